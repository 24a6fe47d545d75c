// Typing a path into FLTK 1.3's file chooser, fl_file_chooser, as a user types it.
#pragma once

// While one lives, the chooser titled title gets its name field's cursor back where the
// user typed. FLTK 1.3.8's chooser makes a relative (or ~) path absolute at every key
// typed into that field and leaves the cursor at the start of the new text, so the next
// key lands in front of the folder: "t", "e" became "e/home/me/t". FLTK 1.4 puts the
// cursor at the end; this does the same, after the chooser's own handling of the key.
class ChooserTyping {
 public:
  explicit ChooserTyping(const char* title);
  ~ChooserTyping();
  ChooserTyping(const ChooserTyping&) = delete;
  ChooserTyping& operator=(const ChooserTyping&) = delete;

 private:
  static void findChooser(void* self);
  const char* title_;
};

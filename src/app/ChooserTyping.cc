#include "app/ChooserTyping.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The chooser's own callback of its name field, which the wrapper calls first.
Fl_Callback* chooserNameCB = nullptr;

// The text cursor, by the name of the FLTK the build has (1.4 renamed it).
int cursorOf(const Fl_Input_& input) {
#if FL_API_VERSION >= 10400
  return input.insert_position();
#else
  return input.position();
#endif
}
void putCursor(Fl_Input_& input, int at) {
#if FL_API_VERSION >= 10400
  input.insert_position(at, at);
#else
  input.position(at, at);
#endif
}

void typedNameCB(Fl_Widget* widget, void* data) {
  auto* input = static_cast<Fl_File_Input*>(widget);
  const std::string before = input->value();
  const int beforeAt = cursorOf(*input);
  chooserNameCB(widget, data);
  const char* after = input->value();
  // The chooser rewrote the text and sent the cursor to its start: the cursor goes back
  // as far from the end as it was, the rewritten part being in front of it. A completion
  // it offers leaves the cursor after the typed part, and stays as it is.
  if (cursorOf(*input) == 0 && beforeAt > 0 && before != after) {
    const int at = std::max(
        0, static_cast<int>(std::strlen(after)) - (static_cast<int>(before.size()) - beforeAt));
    putCursor(*input, at);
  }
}

Fl_File_Input* nameFieldIn(Fl_Group* group) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget* child = group->child(i);
    if (auto* input = dynamic_cast<Fl_File_Input*>(child)) return input;
    if (Fl_Group* inner = child->as_group())
      if (Fl_File_Input* input = nameFieldIn(inner)) return input;
  }
  return nullptr;
}

}  // namespace

ChooserTyping::ChooserTyping(const char* title) : title_(title) {
  // The chooser is made and shown inside fl_file_chooser; its event loop runs this first.
  Fl::add_timeout(0.0, findChooser, this);
}

ChooserTyping::~ChooserTyping() { Fl::remove_timeout(findChooser, this); }

void ChooserTyping::findChooser(void* self) {
  const char* title = static_cast<ChooserTyping*>(self)->title_;
  for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) {
    if (w->label() == nullptr || std::strcmp(w->label(), title) != 0) continue;
    Fl_File_Input* field = nameFieldIn(w);
    if (field == nullptr) break;
    // fl_file_chooser keeps one chooser for every call: wrapped once, it stays wrapped.
    if (field->callback() != typedNameCB) {
      chooserNameCB = field->callback();
      field->callback(typedNameCB, field->user_data());
    }
    return;
  }
  Fl::repeat_timeout(0.02, findChooser, self);
}

// The intro viewer: a plain window with a read-only, word-wrapped text and a Close menu.
#pragma once

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <memory>

// Owns the text buffer; a base class so the buffer outlives the display's own destructor,
// which still detaches its callbacks from it.
struct TextBufferOwner {
  TextBufferOwner();
  std::unique_ptr<Fl_Text_Buffer> ownedBuffer;
};

// A read-only text area with its own buffer, wrapped at its bounds.
class TextWidget : private TextBufferOwner, public Fl_Text_Display {
 public:
  TextWidget(int X, int Y, int W, int H, const char* label = nullptr);
  ~TextWidget() override;
  // Appends text at the end of the buffer; the display follows by itself.
  virtual void appendText(const char* text);
  // Empties the buffer.
  void clearText();
  // The buffer shown, created with the widget and held for its whole life.
  Fl_Text_Buffer* textBuffer;
#if FL_API_VERSION >= 10400
  // Wraps the lines anew and applies a scroll at once, as FLTK 1.3 does: FLTK 1.4 puts both
  // off until the display next draws, and until then counts lines as if wrapped at no width
  // and keeps the old top line. Start-up scrolls the viewer before it was ever drawn.
  void display_needs_recalc() override;
#endif
};

// The window: a File/Close menu over the text area, which takes every resize.
class SimpleViewer : public Fl_Double_Window {
 public:
  // The title is not copied and must outlive the window.
  SimpleViewer(int W, int H, const char* title);
  ~SimpleViewer() override;
  Fl_Menu_Bar menuBar;
  TextWidget textWidget;
  // File/Close and Alt+C: hides the viewer given as data.
  static void closeCB(Fl_Widget* widget, void* viewer);
};

// The intro viewer; start-up owns it and Info/Intro shows it, this only points.
extern SimpleViewer* infoViewer;

// The program's German introduction for the user.
extern const char* const introText;

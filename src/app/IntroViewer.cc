#include "app/IntroViewer.h"

#include <FL/Fl_Menu_Item.H>

TextBufferOwner::TextBufferOwner() : ownedBuffer(new Fl_Text_Buffer(0, 1024)) {}

TextWidget::TextWidget(int X, int Y, int W, int H, const char* label)
    : Fl_Text_Display(X, Y, W, H, label), textBuffer(ownedBuffer.get()) {
  buffer(textBuffer);
  box(FL_DOWN_BOX);
  scrollbar_align(FL_ALIGN_BOTTOM_RIGHT);
  textcolor(FL_BLACK);
  wrap_mode(WRAP_AT_BOUNDS, 0);
}

TextWidget::~TextWidget() { clearText(); }

void TextWidget::appendText(const char* text) { textBuffer->append(text); }

void TextWidget::clearText() { textBuffer->text(""); }

SimpleViewer::SimpleViewer(int W, int H, const char* title)
    : Fl_Double_Window(W, H, title), menuBar(0, 0, W, 25), textWidget(0, 25, W, H - 25) {
  const Fl_Menu_Item items[4] = {
      {"File", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
      {"Close", FL_ALT + 'c', closeCB, this, 0, 0, 0, 0, 0},
      {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
      {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
  };
  menuBar.copy(items);
  menuBar.textfont(FL_HELVETICA_BOLD);
  menuBar.textsize(14);
  textWidget.textsize(14);
  resizable(textWidget);
  free_position();
  end();
}

SimpleViewer::~SimpleViewer() = default;

void SimpleViewer::closeCB(Fl_Widget*, void* viewer) {
  static_cast<SimpleViewer*>(viewer)->hide();
}

const char* const introText = "PLACEHOLDER";

#include "app/FindBar.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>

#include <string>

#include "app/ShownFile.h"
#include "core/files/SignalList.h"
#include "core/match/NameSearch.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

FindBar* findBar = nullptr;

namespace {

// The field: Enter finds the next match, Shift+Enter the previous one, Up and Down too;
// Escape closes the bar.
class FindInput : public Fl_Input {
 public:
  FindInput(int X, int Y, int W, int H, const char* label) : Fl_Input(X, Y, W, H, label) {}
  int handle(int event) override {
    if (event == FL_KEYBOARD) {
      auto* bar = static_cast<FindBar*>(parent());
      switch (Fl::event_key()) {
        case FL_Enter:
        case FL_KP_Enter:
          bar->find(Fl::event_state(FL_SHIFT) ? -1 : 1);
          return 1;
        case FL_Down:
          bar->find(1);
          return 1;
        case FL_Up:
          bar->find(-1);
          return 1;
        case FL_Escape:
          bar->close();
          return 1;
        default:
          break;
      }
    }
    return Fl_Input::handle(event);
  }
};

void changedCB(Fl_Widget* widget, void*) { static_cast<FindBar*>(widget->parent())->find(1, true); }

// The main window's tables group: the window's resizable widget.
Fl_Widget* tablesArea(Fl_Window* window) { return window->resizable(); }

}  // namespace

FindBar::FindBar(int X, int Y, int W, int H) : Fl_Group(X, Y, W, H) {
  box(FL_UP_BOX);
  field = new FindInput(X + 45, Y + 3, W / 2, H - 6, "Find");
  field->tooltip(
      "a part of a name, or a pattern with * and ?; Enter: next, Shift+Enter: "
      "previous, Escape: close");
  field->when(FL_WHEN_CHANGED);
  field->callback(changedCB);
  status = new Fl_Box(X + 45 + W / 2 + 5, Y + 3, W - W / 2 - 55, H - 6);
  status->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  resizable(field);
  end();
  hide();
  // A load brings other rows: the count said is of the rows shown.
  shown_ = shownFile.listen([this](const ShownChange& change) {
    if (change.loaded && target_ != nullptr) showCount();
  });
}

FindBar::~FindBar() {
  if (findBar == this) findBar = nullptr;
}

void FindBar::open(BaseTable* table) {
  if (!visible()) {
    // The tables give the bar its height at the foot of the window, and the window's
    // resizes keep that layout until the bar closes.
    Fl_Window* window = this->window();
    Fl_Widget* area = tablesArea(window);
    area->resize(area->x(), area->y(), area->w(), window->h() - area->y() - findBarH);
    resize(0, window->h() - findBarH, window->w(), findBarH);
    show();
    window->init_sizes();
    window->redraw();
  }
  if (target_ != nullptr && target_ != table) target_->markWithoutFocus(false);
  target_ = table;
  target_->markWithoutFocus(true);
  field->take_focus();
  field->position(field->size(), 0);  // all of it selected: typing replaces it
  find(1, true);
}

void FindBar::close() {
  if (!visible()) return;
  Fl_Window* window = this->window();
  hide();
  Fl_Widget* area = tablesArea(window);
  area->resize(area->x(), area->y(), area->w(), window->h() - area->y());
  window->init_sizes();
  window->redraw();
  if (target_ != nullptr) {
    target_->markWithoutFocus(false);
    target_->take_focus();
  }
  target_ = nullptr;
}

size_t FindBar::showCount() {
  const std::string pattern = field->value();
  if (pattern.empty()) {
    status->copy_label("");
    return 0;
  }
  size_t count = 0;
  for (const Signal* s : target_->rowSignals()) count += matchesPattern(s->name, pattern) ? 1 : 0;
  const Fl_Color color = count == 0 ? FL_RED : FL_FOREGROUND_COLOR;
  status->labelcolor(color);
  field->textcolor(color);
  field->redraw();
  const std::string said = count == 0
                               ? "no match"
                               : std::to_string(count) + (count == 1 ? " match" : " matches");
  status->copy_label(said.c_str());
  return count;
}

bool FindBar::find(int direction, bool fromCurrent) {
  if (target_ == nullptr || showCount() == 0) return false;
  const std::string pattern = field->value();
  const std::vector<Signal*>& rows = target_->rowSignals();
  auto matches = [&rows, &pattern](size_t r) { return matchesPattern(rows[r]->name, pattern); };
  const long current = target_->currentRow();
  const long from = current < 0 ? (direction > 0 ? 0 : -1)
                                : current + (fromCurrent ? 0 : direction);
  const long row = findFrom(rows.size(), from, direction, matches);
  target_->setCurrentRow(static_cast<int>(row));
  return true;
}

int FindBar::handle(int event) {
  if (event == FL_KEYBOARD && Fl::event_key() == FL_Escape) {
    close();
    return 1;
  }
  return Fl_Group::handle(event);
}

void findCB(Fl_Widget*, void*) {
  if (findBar == nullptr || sigTable == nullptr) return;
  BaseTable* table = sigTable;
  if (selTable != nullptr && selTable->contains(Fl::focus())) table = selTable;
  // From the field itself a second Ctrl+F keeps the table it searches.
  if (findBar->visible() && findBar->target() != nullptr && findBar->contains(Fl::focus()))
    table = findBar->target();
  findBar->open(table);
}

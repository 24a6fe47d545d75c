#include "app/FindBar.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Window.H>

#include <string>

#include "app/ShownFile.h"
#include "core/files/SignalList.h"
#include "core/match/Matching.h"
#include "core/match/NameSearch.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

FindBar* findBar = nullptr;

namespace {

// The field: Enter finds the next match, Shift+Enter the previous one, Up and Down too;
// Escape closes the bar. A shortcut of the menu is the menu's: the field lets it go, and
// FLTK offers it to the menu bar as it does from the tables (Fl_Input would type Ctrl+M
// into the pattern as a carriage return).
class FindInput : public Fl_Input {
 public:
  FindInput(int X, int Y, int W, int H, const char* label, const Fl_Menu_* menu)
      : Fl_Input(X, Y, W, H, label), menu_(menu) {}
  int handle(int event) override {
    if (event == FL_KEYBOARD) {
      auto* bar = static_cast<FindBar*>(parent());
      switch (Fl::event_key()) {
        case FL_Enter:
        case FL_KP_Enter:
          // With Ctrl, every match at once: on, or with Shift too, off.
          if (Fl::event_state(FL_CTRL))
            bar->switchMatches(!Fl::event_state(FL_SHIFT));
          else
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
          if (menu_ != nullptr && menu_->menu() != nullptr && menu_->menu()->test_shortcut())
            return 0;
          break;
      }
    }
    return Fl_Input::handle(event);
  }

 private:
  const Fl_Menu_* menu_;
};

// Searches from the current row itself, so typing one more letter stays on a row that still
// matches.
void changedCB(Fl_Widget* widget, void*) { static_cast<FindBar*>(widget->parent())->find(1, true); }

void switchCB(Fl_Widget* widget, void* on) {
  auto* bar = static_cast<FindBar*>(widget->parent());
  bar->switchMatches(on != nullptr);
  // The keys stay in the field, to type the next pattern.
  bar->field->take_focus();
}

constexpr int switchButtonW = 60;

// The main window's tables group: the window's resizable widget.
Fl_Widget* tablesArea(Fl_Window* window) { return window->resizable(); }

}  // namespace

FindBar::FindBar(int X, int Y, int W, int H, const Fl_Menu_* menu) : Fl_Group(X, Y, W, H) {
  box(FL_UP_BOX);
  field = new FindInput(X + 45, Y + 3, W / 3, H - 6, "Find", menu);
  field->tooltip(
      "a part of a name, or a pattern with * and ?; Enter: next, Shift+Enter: "
      "previous, Escape: close");
  field->when(FL_WHEN_CHANGED);
  field->callback(changedCB);
  const int buttonsX = X + W - 2 * switchButtonW - 5;
  const int statusX = X + 45 + W / 3 + 5;
  status = new Fl_Box(statusX, Y + 3, buttonsX - statusX - 5, H - 6);
  status->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  onButton = new Fl_Button(buttonsX, Y + 3, switchButtonW, H - 6, "All on");
  onButton->tooltip(
      "switch on every signal that matches, each in the marker colour picked last "
      "(Ctrl+Enter)");
  onButton->callback(switchCB, this);
  offButton = new Fl_Button(buttonsX + switchButtonW, Y + 3, switchButtonW, H - 6, "All off");
  offButton->tooltip("switch off every signal that matches (Ctrl+Shift+Enter)");
  offButton->callback(switchCB, nullptr);
  for (Fl_Button* b : {onButton, offButton}) b->clear_visible_focus();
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
  // The bar can be reopened for the other table while visible; the old one must then lose its
  // mark.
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
  // Makes the restored layout the base for later resizes; otherwise the next one would work from
  // the sizes kept while the bar was open.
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

size_t FindBar::switchMatches(bool on) {
  if (target_ == nullptr || sigTable == nullptr || selTable == nullptr || showCount() == 0)
    return 0;
  const std::string pattern = field->value();
  std::vector<Signal*> matches;
  for (Signal* s : target_->rowSignals())
    if (matchesPattern(s->name, pattern)) matches.push_back(s);
  const uint32_t colour = lastPickedColor % markerColorCount;
  const size_t changed = on ? switchOn(matches, colour, *sigTable, *selTable)
                            : switchOff(matches, *sigTable, *selTable);
  // What was done stays said until the field changes: every match is on in that colour now,
  // or off.
  const std::string said = std::to_string(matches.size()) +
                           (on ? std::string(" on in ") + markerColorNames[colour] : " off");
  status->copy_label(said.c_str());
  return changed;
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

/*
 * Builds the table of menu items and turns picks into calls, those on lengths, units and chains
 * going to the shown file. A rule, unit or scheme choice travels as a small number packed into the
 * item's user data pointer, which the callback unpacks. The way back is separate: showLengthRules
 * reads the shown file and sets labels, marks and greying in the live menu bar, so it has to run
 * after the file or the way it was read changes.
 */
#include "app/Menu.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/fl_ask.H>

#include <array>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "app/Chooser.h"
#include "app/FindBar.h"
#include "app/IntroViewer.h"
#include "app/MatchWindow.h"
#include "app/ShownFile.h"
#include "core/lengths/LengthRules.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

namespace {
// The pointer carries the enum's number itself: it points at nothing, is never dereferenced, and
// only ruleOf may turn it back.
void* ruleData(LengthRule rule) { return reinterpret_cast<void*>(static_cast<intptr_t>(rule)); }

LengthRule ruleOf(void* data) { return static_cast<LengthRule>(reinterpret_cast<intptr_t>(data)); }

void* unitData(LengthUnit unit) { return reinterpret_cast<void*>(static_cast<intptr_t>(unit)); }

LengthUnit unitOf(void* data) { return static_cast<LengthUnit>(reinterpret_cast<intptr_t>(data)); }

// A View/Lengths item, labelled with the rule's title.
Fl_Menu_Item ruleItem(LengthRule rule) {
  // The item starts active and unmarked; showLengthRules decides both once it runs. FLTK keeps the
  // label pointer and copies no text.
  return {ruleTitle(rule), 0, lengthRuleCB, ruleData(rule), FL_MENU_RADIO, 0, 0, 0, 0};
}

// The label of the rule of the release that wrote the file shown.
const char* thisFileLabel(LengthRule rule) {
  // Built once, at the first call, and kept for the life of the program, because a menu item holds
  // on to the c_str() returned below.
  static const auto labels = [] {
    std::array<std::string, std::size(kAllRules)> out;
    // Each label sits at its rule's own number, so the values in kAllRules must stay below their
    // count.
    for (LengthRule r : kAllRules)
      out[static_cast<size_t>(r)] = std::string(ruleTitle(r)) + " (this file)";
    return out;
  }();
  return labels.at(static_cast<size_t>(rule)).c_str();
}
}  // namespace

// Every field not written here is zero: label type, font, size and colour included.
const Fl_Menu_Item mainMenu[] = {
    {"File", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"Open", FL_CTRL + 'o', openCB, nullptr, 0, 0, 0, 0, 0},
    {"Quit", FL_CTRL + 'q', quitCB, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"View", FL_F + 2, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"GUI scheme", 0, nullptr, nullptr, FL_SUBMENU | FL_MENU_DIVIDER, 0, 0, 0, 0},
    {"Standard", 0, schemeCB, reinterpret_cast<void*>(1), FL_MENU_RADIO | FL_MENU_VALUE, 0, 0, 0,
     0},
    {"Gtk+", 0, schemeCB, reinterpret_cast<void*>(2), FL_MENU_RADIO, 0, 0, 0, 0},
    {"Plastic", 0, schemeCB, reinterpret_cast<void*>(3), FL_MENU_RADIO, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"Lengths", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    ruleItem(LengthRule::kicad6),
    ruleItem(LengthRule::kicad8),
    ruleItem(LengthRule::kicad9),
    ruleItem(LengthRule::kicad10),
    ruleItem(LengthRule::tracks),
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"Unit", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"Lengths in mm", 0, lengthUnitCB, unitData(LengthUnit::millimetres), FL_MENU_RADIO, 0, 0, 0,
     0},
    {"Delays in ps", 0, lengthUnitCB, unitData(LengthUnit::picoseconds), FL_MENU_RADIO, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"Signals through series parts", 0, seriesPartsCB, nullptr, FL_MENU_TOGGLE | FL_MENU_DIVIDER, 0,
     0, 0, 0},
    {"Match groups", FL_CTRL + 'm', matchGroupsCB, nullptr, 0, 0, 0, 0, 0},
    {"Find signal", FL_CTRL + 'f', findCB, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"Info", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"Intro", 0, introCB, nullptr, 0, 0, 0, 0, 0},
    {"About", 0, aboutCB, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
};
// Other files see mainMenu without its bound, so the count has to be taken here.
const int mainMenuSize = static_cast<int>(std::size(mainMenu));

const char* const aboutFormat = "netspan, by the netspan developers, 2020\nVersion of %s";

void openCB(Fl_Widget*, void*) {
  // An empty path means no file was picked. After a failed load the old records are back in place,
  // so the alert names the path tried, not currentFile.
  const std::string path = chooseFile();
  if (path.empty()) return;
  ReadInfo info;
  if (!shownFile.open(path, &info)) alertLoadError(path, info);
}

// Static destructors and atexit handlers still run, but the stack is not unwound: locals of the
// calling functions are not destroyed.
void quitCB(Fl_Widget*, void*) { std::exit(0); }

void schemeCB(Fl_Widget*, void* data) {
  // Slot 0 is filler so that the user data indexes directly: 2 gives "gtk+". A new scheme item
  // needs an entry here and a higher bound in the assert.
  static const char* const schemes[] = {nullptr, "none", "gtk+", "plastic"};
  const intptr_t pick = reinterpret_cast<intptr_t>(data);
  assert(pick >= 1 && pick <= 3 && "schemeCB(): no scheme for this user data");
  Fl::scheme(schemes[pick]);
  // Schemes differ in the width of the tables' frame and of their scrollbars.
  if (sigTable != nullptr) showLengthColumn(sigTable);
  if (selTable != nullptr) showLengthColumn(selTable);
}

void introCB(Fl_Widget*, void*) {
  assert(infoViewer != nullptr && "introCB(): no intro viewer");
  infoViewer->show();
}

// Nothing is read here, so there is no failure to report, unlike for a unit or chains choice.
void lengthRuleCB(Fl_Widget*, void* data) { shownFile.chooseRule(ruleOf(data)); }

// A KiCad or EAGLE board is read again within this call, which is why it can fail. Picking the
// unit already chosen, or any unit over a lengths file, reads nothing and succeeds.
void lengthUnitCB(Fl_Widget*, void* data) {
  ReadInfo info;
  if (!shownFile.chooseUnit(unitOf(data), &info)) alertLoadError(currentFile, info);
}

// A rule or unit item greyed or not, marked or not.
void markItem(Fl_Menu_Item& item, bool active, bool on) {
  // set() marks this item alone and leaves the rest of its radio group as it was, so the caller
  // has to visit every item of the group.
  if (active)
    item.activate();
  else
    item.deactivate();
  if (on)
    item.set();
  else
    item.clear();
}

void showLengthRules(Fl_Menu_Bar& bar) {
  // May be null, so it is dereferenced only behind kicad, which is true only when the lengths
  // exist.
  const BoardLengths* shown = shownFile.lengths().get();
  const bool kicad = shownFile.kicadBoard();
  const FileKind kind = shownFile.kind();
  bool changed = false;
  // Delays in ps only where the board gives a net one; lengths wherever the rule can be chosen.
  const LengthUnit shownUnit = kicad ? shown->unit : LengthUnit::millimetres;
  const bool delays = kicad && shown->timeDomain();
  for (int i = 0; i < bar.size(); ++i) {
    // The bar must hold its own writable copy of the items, since this writes through the const.
    // Items are known by their callback, so they can move within the menu; end markers have none
    // and are passed over.
    auto* item = const_cast<Fl_Menu_Item*>(bar.menu() + i);
    if (item->callback_ == lengthUnitCB) {
      const LengthUnit unit = unitOf(item->user_data_);
      const bool active = unit == LengthUnit::picoseconds ? delays : kicad;
      // An EAGLE board gets millimetres marked though both unit items are greyed; a lengths file
      // gets neither marked.
      const bool on = unit == shownUnit && (kicad || kind == FileKind::eagleBoard);
      if ((item->active() != 0) == active && (item->value() != 0) == on) continue;
      changed = true;
      markItem(*item, active, on);
      continue;
    }
    if (item->callback_ != lengthRuleCB) continue;
    const LengthRule rule = ruleOf(item->user_data_);
    // For a board written by KiCad 9 but read by the KiCad 8 rule, the KiCad 9 item says "(this
    // file)" while the KiCad 8 item has the mark. The test below compares label addresses, not
    // text.
    const char* label = kicad && rule == shown->fileRule ? thisFileLabel(rule) : ruleTitle(rule);
    // An EAGLE board counts its tracks only, whatever was chosen; a lengths file, nothing.
    const bool on = kicad ? rule == shown->rule
                          : kind == FileKind::eagleBoard && rule == LengthRule::tracks;
    // Every poll that read the file comes here: the bar is drawn again only for a change.
    if (item->label() == label && (item->active() != 0) == kicad && (item->value() != 0) == on)
      continue;
    changed = true;
    item->label(label);
    markItem(*item, kicad, on);
  }
  if (changed) bar.redraw();
}

void matchGroupsCB(Fl_Widget*, void*) { showMatchWindow(); }

void seriesPartsCB(Fl_Widget* widget, void*) {
  // The widget must be the menu itself. FLTK flips a toggle item before calling back, so its value
  // is already the new state.
  const auto* bar = static_cast<Fl_Menu_*>(widget);
  assert(bar != nullptr && bar->mvalue() != nullptr && "seriesPartsCB(): no menu item");
  const bool on = bar->mvalue()->value() != 0;
  ReadInfo info;
  if (!shownFile.showChains(on, &info)) alertLoadError(currentFile, info);
}

// The date is that of this source file's compilation, which an incremental build may leave older
// than the program.
void aboutCB(Fl_Widget*, void*) { fl_message(aboutFormat, __DATE__); }

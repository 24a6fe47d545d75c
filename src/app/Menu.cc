#include "app/Menu.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/fl_ask.H>

#include <cassert>
#include <cstdint>
#include <cstdlib>

#include "app/App.h"
#include "app/FindBar.h"
#include "app/IntroViewer.h"
#include "app/FileWatcher.h"
#include "app/MatchWindow.h"
#include "core/lengths/LengthRules.h"
#include "core/files/SignalList.h"
#include "tables/Labels.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

// Every field not written here is zero: label type, font, size and colour included.
const Fl_Menu_Item mainMenu[mainMenuSize] = {
    {"File", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"Open", FL_CTRL + 'o', openCB, nullptr, 0, 0, 0, 0, 0},
    {"Quit", FL_CTRL + 'q', quitCB, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"View", FL_F + 2, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"GUI scheme", 0, nullptr, nullptr, FL_SUBMENU | FL_MENU_DIVIDER, 0, 0, 0, 0},
    {"Standard", 0, schemeCB, reinterpret_cast<void*>(1), FL_MENU_RADIO | FL_MENU_VALUE, 0, 0, 0, 0},
    {"Gtk+", 0, schemeCB, reinterpret_cast<void*>(2), FL_MENU_RADIO, 0, 0, 0, 0},
    {"Plastic", 0, schemeCB, reinterpret_cast<void*>(3), FL_MENU_RADIO, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"Lengths", 0, nullptr, nullptr, FL_SUBMENU | FL_MENU_DIVIDER, 0, 0, 0, 0},
    {"KiCad 6–7 DRC", 0, lengthRuleCB, reinterpret_cast<void*>(static_cast<intptr_t>(LengthRule::kicad6)), FL_MENU_RADIO, 0, 0, 0, 0},
    {"KiCad 8 DRC", 0, lengthRuleCB, reinterpret_cast<void*>(static_cast<intptr_t>(LengthRule::kicad8)), FL_MENU_RADIO, 0, 0, 0, 0},
    {"KiCad 9 DRC", 0, lengthRuleCB, reinterpret_cast<void*>(static_cast<intptr_t>(LengthRule::kicad9)), FL_MENU_RADIO, 0, 0, 0, 0},
    {"KiCad 10 DRC", 0, lengthRuleCB, reinterpret_cast<void*>(static_cast<intptr_t>(LengthRule::kicad10)), FL_MENU_RADIO, 0, 0, 0, 0},
    {"Copper tracks only", 0, lengthRuleCB, reinterpret_cast<void*>(static_cast<intptr_t>(LengthRule::tracks)), FL_MENU_RADIO, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"Match groups", FL_CTRL + 'm', matchGroupsCB, nullptr, 0, 0, 0, 0, 0},
    {"Find signal", FL_CTRL + 'f', findCB, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"Info", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"Intro", 0, introCB, nullptr, 0, 0, 0, 0, 0},
    {"About", 0, aboutCB, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
};

const char* const aboutFormat = "netspan, by the netspan developers, 2020\nVersion of %s";

void openCB(Fl_Widget*, void*) {
  const std::string path = chooseFile();
  if (path.empty()) return;
  ReadInfo info;
  if (!reloadFile(path, &info)) {
    alertLoadError(path, info);
    return;
  }
  // Tolerances belong to the file they were typed for.
  forgetMatchTolerances();
}

void quitCB(Fl_Widget*, void*) { std::exit(0); }

void schemeCB(Fl_Widget*, void* data) {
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

namespace {
// The items' labels, plain and for the rule of the release that wrote the file shown.
const char* ruleItemText(LengthRule rule, bool thisFile) {
  switch (rule) {
    case LengthRule::kicad6: return thisFile ? "KiCad 6–7 DRC (this file)" : "KiCad 6–7 DRC";
    case LengthRule::kicad8: return thisFile ? "KiCad 8 DRC (this file)" : "KiCad 8 DRC";
    case LengthRule::kicad9: return thisFile ? "KiCad 9 DRC (this file)" : "KiCad 9 DRC";
    case LengthRule::kicad10: return thisFile ? "KiCad 10 DRC (this file)" : "KiCad 10 DRC";
    case LengthRule::tracks: break;
  }
  return thisFile ? "Copper tracks only (this file)" : "Copper tracks only";
}

LengthRule ruleOf(void* data) {
  return static_cast<LengthRule>(reinterpret_cast<intptr_t>(data));
}
}  // namespace

void lengthRuleCB(Fl_Widget*, void* data) {
  const LengthRule rule = ruleOf(data);
  const BoardLengths* shown = currentLengths.get();
  if (shown != nullptr && shown->kicad && rule == shown->fileRule)
    setRuleChoice(std::nullopt);
  else
    setRuleChoice(rule);
  // The watcher reads the file again for a new choice, and relabels what changed.
  if (!currentFile.empty() && signalListKind == FileKind::kicadBoard)
    updateFromFile(currentFile);
  showLengthRules();
  // Its heading names the rule, even where no length changed.
  refreshMatchWindow();
}

void showLengthRules() {
  if (mainBar == nullptr) return;
  const BoardLengths* shown = currentLengths.get();
  const bool kicad = signalListKind == FileKind::kicadBoard && shown != nullptr && shown->kicad;
  for (int i = 0; i < mainBar->size(); ++i) {
    auto* item = const_cast<Fl_Menu_Item*>(mainBar->menu() + i);
    if (item->callback_ != lengthRuleCB) continue;
    const LengthRule rule = ruleOf(item->user_data_);
    item->label(ruleItemText(rule, kicad && rule == shown->fileRule));
    if (kicad)
      item->activate();
    else
      item->deactivate();
    // An EAGLE board counts its tracks only, whatever was chosen; a lengths file, nothing.
    const bool on = kicad ? rule == shown->rule
                          : signalListKind == FileKind::eagleBoard && rule == LengthRule::tracks;
    if (on)
      item->set();
    else
      item->clear();
  }
  mainBar->redraw();
}

void matchGroupsCB(Fl_Widget*, void*) { showMatchWindow(); }

void aboutCB(Fl_Widget*, void*) { fl_message(aboutFormat, __DATE__); }

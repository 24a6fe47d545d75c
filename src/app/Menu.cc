#include "app/Menu.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>

#include <cassert>
#include <cstdint>
#include <cstdlib>

#include "app/App.h"
#include "app/FindBar.h"
#include "app/IntroViewer.h"
#include "app/MatchWindow.h"
#include "core/SignalList.h"
#include "tables/Labels.h"
#include "tables/Selection.h"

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

void matchGroupsCB(Fl_Widget*, void*) { showMatchWindow(); }

void aboutCB(Fl_Widget*, void*) { fl_message(aboutFormat, __DATE__); }

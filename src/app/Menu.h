// The main window's menu and the commands behind it.
#pragma once

#include <FL/Fl_Menu_Item.H>

class Fl_Menu_Bar;

// File, View, Info; start-up installs a copy so the scheme radio marks never touch this.
extern const Fl_Menu_Item mainMenu[];
// Entries of mainMenu, end markers included.
extern const int mainMenuSize;

// File/Open: shows another lengths file instead of the current one, with no tolerances.
void openCB(Fl_Widget* widget, void* data);
// File/Quit: ends the process at once with status 0.
void quitCB(Fl_Widget* widget, void* data);
// View/GUI scheme: user data 1, 2, 3 pick FLTK's standard, gtk+ and plastic looks.
void schemeCB(Fl_Widget* widget, void* data);
// View/Lengths: user data is the LengthRule, which the shown file chooses (ShownFile::
// chooseRule); both tables and the match window follow at once.
void lengthRuleCB(Fl_Widget* widget, void* data);
// View/Unit: user data is the LengthUnit, which the shown file chooses (ShownFile::
// chooseUnit): a KiCad board's lengths in mm, or its KiCad 10 delays in ps.
void lengthUnitCB(Fl_Widget* widget, void* data);
// Brings View/Lengths and View/Unit in a menu bar holding mainMenu up to the file shown: the
// rule its lengths follow marked, the rule of the release that wrote it labelled as this
// file's, and the items inactive unless it is a KiCad board (EAGLE boards and lengths files
// have no choice); the unit its numbers are in marked, delays inactive unless a net of it
// has one.
void showLengthRules(Fl_Menu_Bar& bar);
// View/Match groups: shows (or raises) the match window beside the main window.
void matchGroupsCB(Fl_Widget* widget, void* data);
// View/"Signals through series parts": chains on or off, as the item's mark says.
void seriesPartsCB(Fl_Widget* widget, void* data);
// Info/Intro: shows (or raises) the intro viewer.
void introCB(Fl_Widget* widget, void* data);
// Info/About: the maker and the build date.
void aboutCB(Fl_Widget* widget, void* data);

// The About box's text for a given build date.
extern const char* const aboutFormat;

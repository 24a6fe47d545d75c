// The application shell: the main window, and the program from start-up to its end.
#pragma once

#include <memory>

#include "app/ShownFile.h"

class Fl_Double_Window;
class Fl_Widget;
class Fl_Group;
class Fl_Menu_Bar;
struct Fl_Menu_Item;
class SigTable;
class SelTable;
class FindBar;

// The main window title: the program's directory, "/", its file name.
std::string windowTitle(const char* programPath);

// The main window with its menu bar and the two tables, filled from signalList. Start-up
// and the tests build it the same way; destroying it tears it down in reverse order. While
// it stands its tables, its menu marks and the watcher follow the shown file.
struct MainWindow {
  explicit MainWindow(const char* title);  // title is not copied
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  Fl_Double_Window* window;
  Fl_Menu_Bar* menuBar;
  std::unique_ptr<Fl_Menu_Item[]> menuCopy;  // the menu bar's items; holds the radio marks
  Fl_Group* group;
  SigTable* signals;
  SelTable* selection;
  FindBar* find;  // hidden until Ctrl+F

 private:
  // A load rebuilds both tables (keeping what the user set for the same file), new lengths
  // relabel their boxes, and View/Lengths marks what the lengths follow.
  void follow(const ShownChange& change);
  void rebuildTables(const ShownChange& change);
  ShownFile::Listening tables_;
  ShownFile::Listening watcher_;
};

// The main window's callback: closes it, and the match window with it, except on Escape.
void mainWindowCB(Fl_Widget* window, void*);

// The whole program: chooser, first load, main window, event loop. Returns the exit status.
int runNetspan(int argc, char** argv);

// Initial main window size.
constexpr int mainWindowW = 400;
constexpr int mainWindowH = 500;
// Least main window size: both headers and a length below a metre (in mm) still readable
// in the narrower selection table with a vertical scrollbar beside its columns; a few rows.
constexpr int mainWindowMinW = 340;
constexpr int mainWindowMinH = 150;
// The X window class of every netspan window, as StartupWMClass in netspan.desktop names it.
constexpr const char* windowClass = "netspan";
// Height of every menu bar.
constexpr int menuBarH = 25;

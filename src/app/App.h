// The application shell: start-up, the main window, and replacing the shown file.
#pragma once

#include <memory>
#include <string>

class Fl_Double_Window;
class Fl_Widget;
class Fl_Group;
class Fl_Menu_Bar;
struct Fl_Menu_Item;
class SigTable;
class SelTable;
class SimpleViewer;
class FindBar;
struct ReadInfo;

// Path of the lengths file shown and watched; empty until start-up has loaded one.
extern std::string currentFile;
// The two tables and the intro viewer; the entry point owns them, these only point.
extern SigTable* sigTable;
extern SelTable* selTable;
extern SimpleViewer* infoViewer;
// The main window's menu bar while it stands: View/Lengths marks the rule in force there.
extern Fl_Menu_Bar* mainBar;

// What a reload is: another file, which starts with nothing selected, or the watched file
// saved anew, which keeps what the user set on it.
enum class Reload { otherFile, sameFile };

// Loads path and, on success, rebuilds both tables and watches the file from the status
// it was read in. For another file nothing is selected afterwards; for the same file every
// selected signal it still names stays selected, in its colour and place in the selection,
// every marker colour stays, and both tables keep their scroll places. False when the file
// holds no record; then nothing at all has changed. Shows no message; info, when given,
// learns the file's kind and why it failed.
bool reloadFile(const std::string& path, ReadInfo* info = nullptr,
                Reload kind = Reload::otherFile);

// The alert of a failed load at start-up or File/Open: the usual first line, then why in
// the user's words, then, for a file read as a lengths file, what one looks like.
void alertLoadError(const std::string& path, const ReadInfo& info);
// That alert's text, as the alert box is given it.
std::string loadErrorText(const std::string& path, const ReadInfo& info);

// The file chooser of start-up and File/Open; "" when cancelled. The path comes back as the
// user sees it (pathAsGiven).
std::string chooseFile();
// A chosen absolute path as alerts and reports show it: relative to the working directory
// when the file lies below it, otherwise whole, never climbing out with "../".
std::string pathAsGiven(const std::string& absolute, const std::string& workingDirectory);

// What a shown length counts, as the match window and its report name it: the rule a KiCad
// board was read by (ruleTitle), "copper tracks only" for an EAGLE board, "as in the file"
// for a lengths file.
std::string lengthRuleText();

// The main window title: the program's directory, "/", its file name.
std::string windowTitle(const char* programPath);

// The main window with its menu bar and the two tables, filled from signalList. Start-up
// and the tests build it the same way; destroying it tears it down in reverse order.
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

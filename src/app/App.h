// The application shell: start-up, the main window, and replacing the shown file.
#pragma once

#include <string>

class SigTable;
class SelTable;
class SimpleViewer;

// Path of the lengths file shown and watched; empty until start-up has loaded one.
extern std::string currentFile;
// The two tables and the intro viewer; the entry point owns them, these only point.
extern SigTable* sigTable;
extern SelTable* selTable;
extern SimpleViewer* infoViewer;

// Loads path and, on success, rebuilds both tables with nothing selected. False when the
// file holds no record; then nothing at all has changed. Shows no message.
bool reloadFile(const std::string& path);

// The main window title: the program's directory, "/", its file name.
std::string windowTitle(const char* programPath);

// The whole program: chooser, first load, main window, event loop. Returns the exit status.
int runNetspan(int argc, char** argv);

// Initial main window size.
constexpr int mainWindowW = 400;
constexpr int mainWindowH = 500;
// Height of every menu bar.
constexpr int menuBarH = 25;

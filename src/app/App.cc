#include "app/App.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_ask.H>
#include <libgen.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "app/Icon.xpm"
#include "app/FindBar.h"
#include "app/IntroViewer.h"
#include "app/MatchWindow.h"
#include "app/Menu.h"
#include "app/ShownRules.h"
#include "diagnostics/Diagnostics.h"
#include "app/FileWatcher.h"
#include "core/lengths/LengthRules.h"
#include "core/match/Matching.h"
#include "core/files/SignalList.h"
#include "tables/Labels.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

std::string currentFile;
SigTable* sigTable = nullptr;
SelTable* selTable = nullptr;
SimpleViewer* infoViewer = nullptr;
Fl_Menu_Bar* mainBar = nullptr;

bool reloadFile(const std::string& path, ReadInfo* info, Reload kind) {
  ReadInfo read;
  if (info == nullptr) info = &read;
  // Taken while the rows still point at the old records.
  const bool keep = kind == Reload::sameFile;
  const SelectionMemo memo = keep ? rememberSelection(*sigTable, *selTable) : SelectionMemo{};
  const double sigPlace = sigTable->scrollPlace(), selPlace = selTable->scrollPlace();
  if (loadSignals(path, info) == 0) return false;
  currentFile = path;
  currentLengths = info->lengths;
  loadShownRules();
  watchFrom(*info);
  sigTable->clearRows();
  selTable->clearRows();
  sigTable->addSigRows(signalList);
  showLengthRules();
  if (keep) {
    restoreSelection(memo, *sigTable, *selTable);
    sigTable->scrollTo(sigPlace);
    selTable->scrollTo(selPlace);
  }
  notifySelectionChanged();
  // Last: its poll may find a save newer than this read, and rebuild again.
  followEvents(path);
  return true;
}

std::string loadErrorText(const std::string& path, const ReadInfo& info) {
  std::string text = loadErrorFormat;
  text.replace(text.find("%s"), 2, alertPath(path));
  if (!info.why.empty()) text += "\n" + escapeLabel(info.why, LabelUse::box);
  if (info.asLengths) text += "\n" + escapeLabel(lengthsFileShape, LabelUse::box);
  return text;
}

void alertLoadError(const std::string& path, const ReadInfo& info) {
  fl_alert("%s", loadErrorText(path, info).c_str());
}

std::string pathAsGiven(const std::string& absolute, const std::string& workingDirectory) {
  const std::string& dir = workingDirectory;
  if (dir.empty() || dir == "/" || absolute.size() <= dir.size() + 1) return absolute;
  if (absolute.compare(0, dir.size(), dir) != 0 || absolute[dir.size()] != '/') return absolute;
  return absolute.substr(dir.size() + 1);
}

std::string chooseFile() {
  // Not the chooser's own relative form: it climbs out of the working directory with
  // "../../usr/...", which no user typed.
  const char* chosen = fl_file_chooser("Load an eagle signal lengths file", "*", "", 0);
  if (chosen == nullptr) return {};
  const std::string path = chosen;  // the chooser's buffer is reused by the next chooser
  std::vector<char> cwd(4096);
  return pathAsGiven(path, ::getcwd(cwd.data(), cwd.size()) != nullptr ? cwd.data() : "");
}

std::string lengthRuleText() {
  if (signalListKind == FileKind::kicadBoard && currentLengths != nullptr && currentLengths->kicad)
    return ruleTitle(currentLengths->rule);
  return defaultLengthRule(signalListKind);
}

std::string windowTitle(const char* programPath) {
  // basename and dirname may both write into their argument, so each gets its own copy.
  const std::string path = programPath ? programPath : "";
  std::vector<char> forBase(path.c_str(), path.c_str() + path.size() + 1);
  std::vector<char> forDir(forBase);
  const std::string fileName = basename(forBase.data());
  const std::string directory = dirname(forDir.data());
  return directory + "/" + fileName;
}

void mainWindowCB(Fl_Widget* window, void*) {
  // Escape closes an FLTK window by default: a stray press, meant for a menu, would end
  // netspan and lose the selection. The window manager's close button still closes it.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  window->hide();
  // The match window shows nothing without the tables, and would keep netspan running with
  // no way back to them. The intro viewer is a text of its own: it may stay.
  if (matchWindow != nullptr) matchWindow->hide();
}

MainWindow::MainWindow(const char* title)
    : window(new Fl_Double_Window(mainWindowW, mainWindowH, title)),
      menuBar(new Fl_Menu_Bar(0, 0, mainWindowW, menuBarH)),
      menuCopy(new Fl_Menu_Item[mainMenuSize]) {
  menuBar->tooltip("access to all functions");
  // The menu bar uses this copy in place: the scheme radio marks move here, and mainMenu
  // itself never changes.
  std::copy(mainMenu, mainMenu + mainMenuSize, menuCopy.get());
  menuBar->textfont(FL_HELVETICA_BOLD);
  menuBar->textsize(14);
  menuBar->menu(menuCopy.get());
  mainBar = menuBar;
  showLengthRules();

  group = new Fl_Group(0, menuBarH, mainWindowW, mainWindowH - menuBarH);
  const int gx = group->x(), gy = group->y(), gh = group->h(), half = group->w() / 2;
  signals = new SigTable(gx, gy, half + 20, gh);
  signals->addSigRows(signalList);
  selection = new SelTable(gx + half + 20, gy, half - 20, gh);
  signals->selection = selection;
  sigTable = signals;
  selTable = selection;
  group->end();
  group->resizable(group);
  find = new FindBar(0, mainWindowH - findBarH, mainWindowW, findBarH);
  findBar = find;
  window->end();
  window->box(FL_NO_BOX);
  window->resizable(group);
  window->size_range(mainWindowMinW, mainWindowMinH);
  window->callback(mainWindowCB);
  // The class names the window for task bars, which group it with netspan.desktop.
  window->xclass(windowClass);
  // The window keeps a copy of the picture.
  const Fl_Pixmap pixmap(netspanIcon);
  const Fl_RGB_Image icon(&pixmap);
  window->icon(&icon);
}

MainWindow::~MainWindow() {
  // Each widget leaves its parent as it goes, so children go first and nothing is freed twice.
  sigTable = nullptr;
  selTable = nullptr;
  findBar = nullptr;
  mainBar = nullptr;
  delete find;
  delete selection;
  delete signals;
  delete group;
  delete menuBar;
  delete window;
}

int runNetspan(int argc, char** argv) {
  // Every window of the program, the chooser and the alerts too, belongs to netspan.
  Fl_Window::default_xclass(windowClass);
  // An alert says whose it is, also where the window manager lists it on its own.
  fl_message_title_default(windowClass);
  Fl::scheme(nullptr);
  Fl::visual(FL_RGB);
  const std::string title = windowTitle(argc > 0 && argv[0] ? argv[0] : "netspan");

  const std::string path = chooseFile();
  if (path.empty()) {
    fl_alert("Missing file name...");
    return 0;
  }
  ReadInfo info;
  if (loadSignals(path, &info) == 0) {
    alertLoadError(path, info);
    return 0;
  }
  currentFile = path;
  currentLengths = info.lengths;
  loadShownRules();
  watchFrom(info);

  MainWindow* mainWindow = new MainWindow(title.c_str());
  mainWindow->window->show();

  Fl::add_timeout(static_cast<double>(pollInterval), pollTimerCB, &signalList);
  startEvents(currentFile);

  SimpleViewer* viewer = new SimpleViewer(640, 400, "Info Text");
  infoViewer = viewer;
  viewer->textWidget.appendText(introText);
  viewer->textWidget.scroll(0, 0);
  viewer->redraw();

  const int status = Fl::run();

  Fl::remove_timeout(pollTimerCB);
  stopEvents();
  destroyMatchWindow();
  delete viewer;
  infoViewer = nullptr;
  delete mainWindow;
  return status;
}

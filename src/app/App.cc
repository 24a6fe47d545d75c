#include "app/App.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_ask.H>
#include <libgen.h>

#include <algorithm>
#include <vector>

#include "app/Chooser.h"
#include "app/FileWatcher.h"
#include "app/FindBar.h"
#include "app/Icon.xpm"
#include "app/IntroViewer.h"
#include "app/MatchWindow.h"
#include "app/Menu.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

namespace {
std::string tooltipOfShown(size_t record) {
  // A lengths file that says where it comes from says what its numbers count.
  if (shownFile.kind() == FileKind::lengths && shownFile.source() != nullptr) {
    std::string text = "live from the KiCad plugin: " + shownFile.lengthRuleText();
    if (!shownFile.savedBoardRuleText().empty()) text += "\n" + shownFile.savedBoardRuleText();
    return text;
  }
  return lengthTooltip(record, shownFile.kind(), shownFile.lengths().get());
}
}  // namespace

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
  showLengthRules(*menuBar);

  group = new Fl_Group(0, menuBarH, mainWindowW, mainWindowH - menuBarH);
  const int gx = group->x(), gy = group->y(), gh = group->h(), half = group->w() / 2;
  signals = new SigTable(gx, gy, half + 20, gh);
  signals->addSigRows(signalList);
  selection = new SelTable(gx + half + 20, gy, half - 20, gh);
  signals->selection = selection;
  sigTable = signals;
  selTable = selection;
  lengthTooltipOf = tooltipOfShown;
  group->end();
  group->resizable(group);
  find = new FindBar(0, mainWindowH - findBarH, mainWindowW, findBarH, menuBar);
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
  tables_ = shownFile.listen([this](const ShownChange& change) { follow(change); },
                             ShownFile::Turn::tables);
  watcher_ = followShownFile();
}

MainWindow::~MainWindow() {
  watcher_ = {};
  tables_ = {};
  // Each widget leaves its parent as it goes, so children go first and nothing is freed twice.
  sigTable = nullptr;
  selTable = nullptr;
  findBar = nullptr;
  lengthTooltipOf = nullptr;
  delete find;
  delete selection;
  delete signals;
  delete group;
  delete menuBar;
  delete window;
}

void MainWindow::rebuildTables(const ShownChange& change) {
  // Taken while the rows still point at the records of before.
  const bool keep = change.sameFile && change.previous != nullptr;
  const SelectionMemo memo = keep ? rememberSelection(*change.previous, *signals, *selection)
                                  : SelectionMemo{};
  const double sigPlace = signals->scrollPlace(), selPlace = selection->scrollPlace();
  signals->clearRows();
  selection->clearRows();
  signals->addSigRows(signalList);
  if (keep) {
    restoreSelection(memo, *signals, *selection);
    signals->scrollTo(sigPlace);
    selection->scrollTo(selPlace);
  }
}

void MainWindow::follow(const ShownChange& change) {
  if (change.loaded) rebuildTables(change);
  if (change.relabelled && change.changed != nullptr)
    for (size_t i : *change.changed) relabelSignal(signalList[i]);
  if (change.loaded || change.relabelled || change.ruleChosen) showLengthRules(*menuBar);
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
  if (!shownFile.open(path, &info)) {
    alertLoadError(path, info);
    return 0;
  }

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

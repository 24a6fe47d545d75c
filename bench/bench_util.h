// Shared set-up of the benchmarks: synthetic lengths files and a main window like the
// program's, built and torn down around every benchmark.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "app/App.h"
#include "core/SignalList.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

namespace bench {

// Which lengths a generated file carries; the two variants differ in every length, so a
// re-read of one after the other relabels every box.
enum class Variant { A, B };

// The text of a lengths file with n signals named N$1..N$n, as a dump writes it.
std::string lengthsText(int n, Variant variant = Variant::A);

// Path of a lengths file with n signals, written once per run into a scratch directory
// that is removed when the program ends.
const std::string& lengthsFile(int n, Variant variant = Variant::A);

// A scratch path of the run's own, for files a benchmark rewrites.
std::string scratchPath(const std::string& name);

// Lets FLTK map, lay out and draw everything that is pending.
void settle();

// Reads one "Vm..." line of /proc/self/status, in kB; -1 when it is missing.
long procStatusKb(const char* field);

// Per-item cost in the console output: CPU seconds per item, next to items_per_second.
void setItems(benchmark::State& state, int64_t itemsPerIteration);

// The program's main window with its two tables side by side, shown on the display. The
// globals sigTable and selTable point at its tables while it exists, as reloadFile needs.
// Sig lets a benchmark swap in a signal-table subclass with another layout.
template <class Sig = SigTable>
class MainWindow {
 public:
  MainWindow() {
    Fl_Group::current(nullptr);
    window = new Fl_Double_Window(mainWindowW, mainWindowH, "netspan bench");
    auto* group = new Fl_Group(0, menuBarH, mainWindowW, mainWindowH - menuBarH);
    const int half = group->w() / 2;
    sig = new Sig(group->x(), group->y(), half + 20, group->h());
    sel = new SelTable(group->x() + half + 20, group->y(), half - 20, group->h());
    group->end();
    group->resizable(group);
    window->end();
    window->resizable(group);
    sigTable = sig;
    selTable = sel;
    window->show();
    settle();
  }
  ~MainWindow() {
    // The records outlive the widgets; no pointer into the deleted tables may remain.
    for (Signal& s : signalList) {
      s.sigBox = nullptr;
      s.selBox = nullptr;
      s.selTable = nullptr;
    }
    sigTable = nullptr;
    selTable = nullptr;
    delete window;
    Fl_Group::current(nullptr);
    Fl::check();
  }
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  Fl_Double_Window* window = nullptr;
  Sig* sig = nullptr;
  SelTable* sel = nullptr;
};

}  // namespace bench

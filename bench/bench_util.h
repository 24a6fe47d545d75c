// Shared set-up of the benchmarks: synthetic lengths files, and the program's own main
// window built and torn down around every benchmark.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "app/App.h"
#include "core/files/SignalList.h"
#include "support/Widgets.h"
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

// Reads one "Vm..." line of /proc/self/status, in kB; -1 when it is missing.
long procStatusKb(const char* field);

// Per-item cost in the console output: CPU seconds per item, next to items_per_second.
void setItems(benchmark::State& state, int64_t itemsPerIteration);

// The program's MainWindow, built from signalList as start-up builds it and shown. The
// records outlive it here, so on the way out they forget its boxes.
class Window {
 public:
  Window();
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  SigTable* sig() const { return main->signals; }
  SelTable* sel() const { return main->selection; }

  // The signal table as a Sig: a subclass with another layout takes the table's place,
  // empty. For SigTable itself, the window's own table.
  template <class Sig>
  Sig* sigAs() {
    if constexpr (std::is_same_v<Sig, SigTable>) {
      return main->signals;
    } else {
      SigTable* old = main->signals;
      const int X = old->x(), Y = old->y(), W = old->w(), H = old->h();
      for (Signal& s : signalList) s.sigBox = nullptr;
      delete old;  // leaves the group as it goes
      Fl_Group::current(nullptr);
      Sig* sig = new Sig(X, Y, W, H);
      main->group->insert(*sig, 0);
      main->group->init_sizes();
      sig->selection = main->selection;
      main->signals = sig;
      sigTable = sig;
      settle();
      return sig;
    }
  }

 private:
  std::unique_ptr<MainWindow> main;
};

}  // namespace bench

// Helpers for code that builds real FLTK widgets on a display: the widget tests and the
// benchmarks.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/FileWatcher.h"
#include "app/ShownFile.h"
#include "core/files/SignalList.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

// Lets FLTK draw and lay out everything that is pending.
inline void settle() {
  for (int i = 0; i < 5; ++i) Fl::check();
}

// Every test builds its own widgets: a group left current would adopt the next test's.
struct NoCurrentGroup {
  ~NoCurrentGroup() { Fl_Group::current(nullptr); }
};

// The light button of row i of the signal table sigTable points at.
inline LightButGrp* lightOf(size_t row) {
  return dynamic_cast<LightButGrp*>(sigTable->cellWidgets()[2 * row]);
}

// Switches the light of row i the way a click does: new state first, then the callback.
inline void clickLight(size_t row) {
  Fl_Light_Button& b = lightOf(row)->button;
  b.value(!b.value());
  b.do_callback();
}

// What every record's signal-table box shows, in list order; "-" for a record without one.
inline std::vector<std::string> sigLabels() {
  std::vector<std::string> out;
  for (const Signal& s : signalList) out.push_back(s.sigBox ? s.sigBox->label() : "-");
  return out;
}

// Closes every modal dialog (fl_alert, fl_message) as soon as it is up and keeps its text,
// so code that alerts can run inside a test without a person to press the button.
class AlertCatcher {
 public:
  AlertCatcher() { Fl::add_timeout(0.0, poll, this); }
  ~AlertCatcher() { Fl::remove_timeout(poll, this); }
  std::vector<std::string> texts;

 private:
  static void poll(void* self) {
    auto* catcher = static_cast<AlertCatcher*>(self);
    if (Fl_Window* modal = Fl::modal()) {
      std::string text;
      for (int i = 0; i < modal->children(); ++i) {
        Fl_Widget* w = modal->child(i);
        // The message is the widest plain box; the icon box holds a single character.
        if (dynamic_cast<Fl_Button*>(w) == nullptr && w->label() &&
            std::string(w->label()).size() > text.size())
          text = w->label();
      }
      catcher->texts.push_back(text);
      modal->hide();
    }
    Fl::repeat_timeout(0.005, poll, self);
  }
};

// Start-up on path as the watcher tests need it: loaded, shown, and watched from the status
// the load read, so that the next change of the file is the next thing the watcher sees.
inline void showWatched(const std::string& path, std::unique_ptr<MainWindow>& main) {
  ReadInfo read;
  ASSERT_TRUE(shownFile.open(path, &read)) << path;
  ASSERT_TRUE(read.opened) << path;
  main = std::make_unique<MainWindow>("test");
  main->window->show();
  settle();
}

// Helpers for tests that build real FLTK widgets on the test's private display.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Group.H>

// Lets FLTK draw and lay out everything that is pending.
inline void settle() {
  for (int i = 0; i < 5; ++i) Fl::check();
}

// Every test builds its own widgets: a group left current would adopt the next test's.
struct NoCurrentGroup {
  ~NoCurrentGroup() { Fl_Group::current(nullptr); }
};

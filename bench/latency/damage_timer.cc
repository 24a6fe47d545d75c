// Times how long a running netspan takes to show a dump: writes a lengths file, closes
// it, and waits for the X server to report that the watching window's pixels changed
// (XDamage), with no screenshots in a loop. Several windows, each watching its own file,
// take their trials in turn, so the paths compared share the machine's load.
//
// Usage: netspan_damage_timer TRIALS SAMPLES_OUT (LABEL WINDOW FILE TEXT_A TEXT_B)...
// Each trial writes the text other than the last one written (A first), so every trial
// changes every length. Prints one line per window: label, median, 90th percentile and
// worst case in milliseconds; the samples go to SAMPLES_OUT, one line per trial.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Target {
  std::string label;
  Window window = 0;
  std::string file;
  std::string texts[2];
  Damage damage = 0;
  int next = 0;                 // which text the next trial writes
  std::vector<double> samples;  // milliseconds
  int unchanged = 0;            // trials after which the window looked as before
};

Display* dpy = nullptr;
int damageEvent = 0;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "damage_timer: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return out.str();
}

// Waits up to ms for the next X event; false when none came.
bool nextEvent(XEvent& ev, double ms) {
  const auto t0 = Clock::now();
  while (XPending(dpy) == 0) {
    const double left = ms - msSince(t0);
    if (left <= 0) return false;
    struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left) + 1);
  }
  XNextEvent(dpy, &ev);
  return true;
}

// Acknowledges a damage report so that the next drawing reports again; returns the window.
Window takeDamage(const XEvent& ev) {
  const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(ev);
  XDamageSubtract(dpy, notify.damage, None, None);
  return notify.drawable;
}

// Lets every window finish drawing: returns once none was damaged for quietMs.
void waitQuiet(double quietMs) {
  XEvent ev;
  for (;;) {
    if (!nextEvent(ev, quietMs)) return;
    if (ev.type == damageEvent + XDamageNotify) takeDamage(ev);
  }
}

std::vector<char> picture(Window w) {
  XWindowAttributes a;
  XGetWindowAttributes(dpy, w, &a);
  XImage* img = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(a.width),
                          static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  std::vector<char> out;
  if (img) {
    out.assign(img->data, img->data + static_cast<size_t>(img->bytes_per_line) * img->height);
    XDestroyImage(img);
  }
  return out;
}

// One trial: the file rewritten as a dump does (truncated, written, closed), then the
// time from the close to the window's first change.
void trial(Target& t) {
  XDamageSubtract(dpy, t.damage, None, None);
  XSync(dpy, False);
  XEvent ev;
  while (XPending(dpy)) XNextEvent(dpy, &ev);
  const std::vector<char> before = picture(t.window);

  const std::string& text = t.texts[t.next];
  t.next ^= 1;
  const int fd = ::open(t.file.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::perror(t.file.c_str());
    std::exit(2);
  }
  const auto closed = Clock::now();
  ::close(fd);
  double latency = -1;
  while (latency < 0) {
    if (!nextEvent(ev, 5000 - msSince(closed))) {
      std::fprintf(stderr, "damage_timer: %s: no change on screen within 5 s\n", t.label.c_str());
      std::exit(1);
    }
    if (ev.type == damageEvent + XDamageNotify && takeDamage(ev) == t.window)
      latency = msSince(closed);
  }
  t.samples.push_back(latency);
  waitQuiet(100);
  if (picture(t.window) == before) ++t.unchanged;
}

double rank(const std::vector<double>& sorted, double fraction) {
  // Nearest rank: the smallest sample with at least that fraction of samples at or below.
  size_t k = static_cast<size_t>(fraction * static_cast<double>(sorted.size()) + 0.999999);
  k = std::max<size_t>(1, std::min(k, sorted.size()));
  return sorted[k - 1];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8 || (argc - 3) % 5 != 0) {
    std::fprintf(stderr, "usage: %s TRIALS SAMPLES_OUT (LABEL WINDOW FILE TEXT_A TEXT_B)...\n",
                 argv[0]);
    return 2;
  }
  const int trials = std::atoi(argv[1]);
  dpy = XOpenDisplay(nullptr);
  int damageError = 0;
  if (dpy == nullptr || !XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
    std::fprintf(stderr, "damage_timer: no X display with the DAMAGE extension\n");
    return 2;
  }
  std::vector<Target> targets;
  for (int i = 3; i + 4 < argc; i += 5) {
    Target t;
    t.label = argv[i];
    t.window = static_cast<Window>(std::strtoul(argv[i + 1], nullptr, 0));
    t.file = argv[i + 2];
    t.texts[0] = readWhole(argv[i + 3]);
    t.texts[1] = readWhole(argv[i + 4]);
    t.damage = XDamageCreate(dpy, t.window, XDamageReportNonEmpty);
    targets.push_back(std::move(t));
  }
  waitQuiet(300);

  // A random pause before each trial, up to a little more than a poll interval, so that a
  // trial lands anywhere in the poll path's cycle rather than always at the same phase.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> pause(0.0, 400.0);
  for (int n = 0; n < trials; ++n) {
    for (size_t k = 0; k < targets.size(); ++k) {
      // Alternate who goes first, so neither always follows the other's redraw.
      Target& t = targets[(k + static_cast<size_t>(n)) % targets.size()];
      waitQuiet(pause(rng));
      trial(t);
    }
  }

  std::FILE* out = std::fopen(argv[2], "w");
  int status = 0;
  for (Target& t : targets) {
    if (out)
      for (double s : t.samples) std::fprintf(out, "%s %.3f\n", t.label.c_str(), s);
    std::vector<double> sorted = t.samples;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%s %.2f %.2f %.2f %zu\n", t.label.c_str(), rank(sorted, 0.5), rank(sorted, 0.9),
                sorted.back(), sorted.size());
    if (t.unchanged > 0) {
      std::fprintf(stderr, "damage_timer: %s: %d trials left the window as it was\n",
                   t.label.c_str(), t.unchanged);
      status = 1;
    }
  }
  if (out) std::fclose(out);
  XCloseDisplay(dpy);
  return status;
}

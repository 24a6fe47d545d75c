// Keeps the X server busy creating and destroying windows, so that a window search of the
// end-to-end tests meets windows that vanish while it looks at them (xdotool then fails with
// BadWindow). Maps one lasting window named NAME and, with --unnamed, a second one without
// a name, prints their ids (decimal, one a line), then churns short-lived windows named
// "churn" until it is killed. Every window carries this process's _NET_WM_PID, so that
// searches by pid look at the churned windows too.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

Window makeWindow(Display* display, const char* name) {
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 20, 20, 0, 0, 0);
  if (name != nullptr) XStoreName(display, window, name);
  const long pid = getpid();
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapWindow(display, window);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  const bool unnamed = argc == 3 && std::strcmp(argv[2], "--unnamed") == 0;
  if (argc != 2 && !unnamed) {
    std::fprintf(stderr, "usage: %s NAME [--unnamed]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "%s: no X display\n", argv[0]);
    return 1;
  }
  std::printf("%lu\n", makeWindow(display, argv[1]));
  if (unnamed) std::printf("%lu\n", makeWindow(display, nullptr));
  XSync(display, False);
  std::fflush(stdout);
  for (;;) {
    Window churned[8];
    for (Window& window : churned) window = makeWindow(display, "churn");
    XSync(display, False);
    for (Window window : churned) XDestroyWindow(display, window);
    XSync(display, False);
  }
}

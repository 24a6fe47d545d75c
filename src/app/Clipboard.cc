#include "app/Clipboard.h"

#include <FL/Fl.H>

#include <climits>
#include <limits>

#if defined(_WIN32) || defined(__APPLE__)

bool copyToClipboard(std::string text) {
  Fl::copy(text.data(), static_cast<int>(text.size()), 1);
  return true;
}

size_t clipboardWholeBytes() { return std::numeric_limits<int>::max(); }

#else

#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

// What of a ChangeProperty request is not the text: its head, and a big request's length.
constexpr size_t requestHead = 28;
// The pieces of a large text: well within every server's request size.
constexpr size_t pieceBytes = size_t{256} << 10;
// A requestor that took no piece for this long has gone or hung: its transfer is dropped.
constexpr auto staleAfter = std::chrono::seconds(30);

size_t wholeBytes(Display* display) {
  const long words = XExtendedMaxRequestSize(display) > 0 ? XExtendedMaxRequestSize(display)
                                                          : XMaxRequestSize(display);
  return static_cast<size_t>(words) * 4 - requestHead;
}

// One requestor taking a large text piece by piece: each time it deletes the property, the
// next piece goes there; an empty piece ends it.
struct Transfer {
  Window requestor;
  Atom property;
  Atom type;
  std::shared_ptr<const std::string> text;
  size_t sent;
  std::chrono::steady_clock::time_point lastStep;
};

// The owner of the clipboard for large texts, on its own connection: FLTK answers every
// request its own connection receives with its buffer whole, so the requests for these
// must never reach it.
class Owner {
 public:
  bool own(std::string text);
  const Display* display() const { return display_; }

 private:
  bool open();
  Time serverTime();
  void serve();
  void answer(const XSelectionRequestEvent& request);
  bool give(Window requestor, Atom property, Atom type);
  void nextPiece(const XPropertyEvent& deleted);
  void forget(std::vector<Transfer>::iterator transfer);
  static void eventsCB(int, void* self) { static_cast<Owner*>(self)->serve(); }
  static void staleCB(void* self);

  Display* display_ = nullptr;
  Window window_ = 0;
  Atom clipboard_ = 0, targets_ = 0, timestamp_ = 0, incr_ = 0, utf8_ = 0, textAtom_ = 0,
       plain_ = 0, plainUtf8_ = 0, clock_ = 0;
  std::shared_ptr<const std::string> text_;  // null while another program owns the clipboard
  Time since_ = CurrentTime;
  std::vector<Transfer> transfers_;
};

Owner owner;
XErrorHandler fltkErrors = nullptr;

// Errors on the owner's connection are requestors that went away during a transfer, which
// then goes stale; FLTK's own connection keeps FLTK's handler.
int onError(Display* display, XErrorEvent* error) {
  if (display == owner.display()) return 0;
  return fltkErrors != nullptr ? fltkErrors(display, error) : 0;
}

bool Owner::open() {
  if (display_ != nullptr) return true;
  display_ = XOpenDisplay(DisplayString(fl_display));
  if (display_ == nullptr) return false;
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display_, window_, PropertyChangeMask);
  const char* names[] = {"CLIPBOARD",    "TARGETS", "TIMESTAMP",  "INCR",
                         "UTF8_STRING",  "TEXT",    "text/plain", "text/plain;charset=utf-8",
                         "NETSPAN_CLOCK"};
  Atom atoms[9];
  XInternAtoms(display_, const_cast<char**>(names), 9, False, atoms);
  clipboard_ = atoms[0], targets_ = atoms[1], timestamp_ = atoms[2], incr_ = atoms[3];
  utf8_ = atoms[4], textAtom_ = atoms[5], plain_ = atoms[6], plainUtf8_ = atoms[7];
  clock_ = atoms[8];
  fltkErrors = XSetErrorHandler(onError);
  Fl::add_fd(ConnectionNumber(display_), FL_READ, eventsCB, this);
  return true;
}

// The server's time now, as the ownership must be taken at a time (not CurrentTime): an
// empty append to a property of the owner's window, and the time its notice carries.
Time Owner::serverTime() {
  XChangeProperty(display_, window_, clock_, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent notice;
  XWindowEvent(display_, window_, PropertyChangeMask, &notice);
  return notice.xproperty.time;
}

bool Owner::own(std::string text) {
  if (!open()) return false;
  since_ = serverTime();
  XSetSelectionOwner(display_, clipboard_, window_, since_);
  if (XGetSelectionOwner(display_, clipboard_) != window_) return false;
  text_ = std::make_shared<const std::string>(std::move(text));
  // The round trip above may have queued events that the descriptor no longer announces.
  serve();
  return true;
}

void Owner::serve() {
  // XPending flushes, and reads what came meanwhile: the loop ends with nothing left either
  // way (a large piece may have had Xlib read events while it waited to write).
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == SelectionRequest) {
      answer(event.xselectionrequest);
    } else if (event.type == SelectionClear && event.xselectionclear.selection == clipboard_) {
      text_.reset();  // transfers under way keep their text
    } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
      nextPiece(event.xproperty);
    }
  }
}

void Owner::answer(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = display_;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  // Requestors of the oldest kind name no property: the target is the property then.
  reply.property = request.property != None ? request.property : request.target;
  bool given = text_ != nullptr && request.selection == clipboard_ &&
               (request.time == CurrentTime || request.time >= since_);
  if (given && request.target == targets_) {
    const Atom list[] = {targets_, timestamp_, utf8_, XA_STRING, textAtom_, plain_, plainUtf8_};
    XChangeProperty(display_, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list), 7);
  } else if (given && request.target == timestamp_) {
    const long time = static_cast<long>(since_);
    XChangeProperty(display_, request.requestor, reply.property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&time), 1);
  } else if (given && (request.target == utf8_ || request.target == XA_STRING ||
                       request.target == textAtom_ || request.target == plain_ ||
                       request.target == plainUtf8_)) {
    // UTF-8 whatever was asked, as FLTK answers; STRING keeps its name, which some insist on.
    given = give(request.requestor, reply.property,
                 request.target == XA_STRING ? XA_STRING : utf8_);
  } else {
    given = false;
  }
  if (!given) reply.property = None;
  XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

bool Owner::give(Window requestor, Atom property, Atom type) {
  const std::string& text = *text_;
  if (text.size() <= wholeBytes(display_)) {
    XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    return true;
  }
  // netspan's own fields: FLTK 1.3 takes pieces in a busy wait on its own connection, which
  // the event loop, and so this owner, never gets to answer. Nothing, at once, instead.
  if (fl_find(requestor) != nullptr) return false;
  XSelectInput(display_, requestor, PropertyChangeMask);
  const long size = static_cast<long>(std::min<size_t>(text.size(), LONG_MAX));
  XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  if (transfers_.empty()) Fl::add_timeout(10.0, staleCB, this);
  transfers_.push_back(
      Transfer{requestor, property, type, text_, 0, std::chrono::steady_clock::now()});
  return true;
}

void Owner::nextPiece(const XPropertyEvent& deleted) {
  auto it = std::find_if(transfers_.begin(), transfers_.end(), [&deleted](const Transfer& t) {
    return t.requestor == deleted.window && t.property == deleted.atom;
  });
  if (it == transfers_.end()) return;
  const size_t piece = std::min(pieceBytes, it->text->size() - it->sent);
  XChangeProperty(display_, it->requestor, it->property, it->type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(it->text->data() + it->sent),
                  static_cast<int>(piece));
  it->sent += piece;
  it->lastStep = std::chrono::steady_clock::now();
  if (piece == 0) forget(it);  // the empty piece is written: the requestor has it all
}

void Owner::forget(std::vector<Transfer>::iterator transfer) {
  const Window requestor = transfer->requestor;
  transfers_.erase(transfer);
  const bool more = std::any_of(
      transfers_.begin(), transfers_.end(),
      [requestor](const Transfer& t) { return t.requestor == requestor; });
  if (!more) XSelectInput(display_, requestor, NoEventMask);
  XFlush(display_);
}

void Owner::staleCB(void* self) {
  Owner& o = *static_cast<Owner*>(self);
  const auto now = std::chrono::steady_clock::now();
  for (auto it = o.transfers_.begin(); it != o.transfers_.end();)
    if (now - it->lastStep > staleAfter)
      o.forget(it), it = o.transfers_.begin();
    else
      ++it;
  if (!o.transfers_.empty()) Fl::repeat_timeout(10.0, staleCB, self);
}

}  // namespace

size_t clipboardWholeBytes() {
  fl_open_display();
  return wholeBytes(fl_display);
}

bool copyToClipboard(std::string text) {
  if (text.size() <= clipboardWholeBytes()) {
    Fl::copy(text.data(), static_cast<int>(text.size()), 1);
    return true;
  }
  return owner.own(std::move(text));
}

#endif

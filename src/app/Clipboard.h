// The clipboard Copy report fills. FLTK 1.3 hands a selection to the X server in one request,
// and the server takes no request above its size (16 MiB on Xorg and Xvfb): a larger report
// reached nobody, silently. Such a text netspan hands over itself, from a connection of its
// own that owns the clipboard, in pieces as X11 passes large selections (ICCCM's INCR);
// smaller texts, and every text where the clipboard is not X11's, go through Fl::copy.
#pragma once

#include <cstddef>
#include <string>

// Puts text on the clipboard (FLTK's clipboard 1, Ctrl+V elsewhere). False when it could not
// be put there.
bool copyToClipboard(std::string text);

// The most that goes whole through Fl::copy here, in bytes; a larger text goes in pieces.
// Opens the display.
size_t clipboardWholeBytes();

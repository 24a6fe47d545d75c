// Selecting signals: the light buttons of the signal table and the marker buttons of the
// selection table.
#pragma once

#include <FL/Enumerations.H>

class Fl_Widget;

// The six marker colours a selection button steps through.
extern const Fl_Color selColors[6];

// Light button of a signal row: on appends the signal to the selection, off removes it.
void selSigButtonCB(Fl_Widget* widget, void* signal);

// Marker button of a selection row: steps the signal to its next colour.
void selSelButtonCB(Fl_Widget* widget, void* signal);

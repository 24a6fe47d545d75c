// The match window: the selected signals as length-matching groups, one block per marker
// colour, drawn from the core's matching result and following every change at once.
#pragma once

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Table.H>

#include <array>
#include <string>
#include <vector>

#include "core/Matching.h"

class Fl_Button;
class Fl_Input;

// The rows of the matching result as a table; draws only the rows in view, so an update
// costs the computation, not a widget per row. Holds one tolerance field per colour,
// shown in that colour's title row.
class MatchTable : public Fl_Table {
 public:
  MatchTable(int X, int Y, int W, int H);
  ~MatchTable() override;
  // Takes the new result and lays the rows and tolerance fields out for it.
  void setResult(std::vector<MatchGroup> groups);
  const std::vector<MatchGroup>& groups() const { return groups_; }
  const std::vector<MatchLine>& lines() const { return lines_; }
  // The tolerance field of a colour; hidden while that colour has no block.
  Fl_Input* toleranceField(size_t color) const { return fields_[color]; }
  void resize(int X, int Y, int W, int H) override;

 protected:
  void draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) override;

 private:
  void placeFields();
  void fitColumns(int W);
  std::vector<MatchGroup> groups_;
  std::vector<MatchLine> lines_;
  std::array<Fl_Input*, markerColorCount> fields_{};
};

// The window: the table over a "Copy report" button.
class MatchWindow : public Fl_Double_Window {
 public:
  MatchWindow(int X, int Y);
  ~MatchWindow() override;
  // Recomputes from signalList and the tolerances, when shown; otherwise at the next show.
  void refresh();
  void show() override;
  // Puts matchReport of what is shown on the clipboard (Fl::copy, clipboard 1).
  void copyReport();
  // Ctrl+C anywhere in the window copies the report, unless a field copies its own text.
  int handle(int event) override;
  MatchTable* table;
  Fl_Button* copyButton;

 private:
  bool stale = true;
};

// Initial size of the match window.
constexpr int matchWindowW = 560;
constexpr int matchWindowH = 500;

// The one match window; null until View/Match groups first opens it.
extern MatchWindow* matchWindow;
// Tolerance per colour as typed into the window; kept while netspan runs, never stored.
extern Tolerances matchTolerances;

// View/Match groups: creates the window beside the main window and shows it, or raises
// it, and makes it follow every change of the selection.
void showMatchWindow();
// The selectionChanged hook: refreshes the match window if there is one.
void refreshMatchWindow();
// Deletes the window and unhooks it (program end, tests).
void destroyMatchWindow();

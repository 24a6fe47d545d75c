// The match window: the selected signals as length-matching groups, one block per marker
// colour, drawn from the core's matching result and following every change at once; beside
// them, on a tab of its own, the board's own length rules with their verdicts.
#pragma once

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Table.H>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ShownFile.h"
#include "core/drc/RulesView.h"
#include "core/match/Matching.h"

class Fl_Box;
class Fl_Button;
class Fl_Group;
class Fl_Input;
class Fl_Tabs;

// The rows of the matching result as a table; draws only the rows in view, so an update
// costs the computation, not a widget per row. Holds two tolerance fields per colour: the
// gap field in that colour's title row, the skew field in the row below it. The columns
// always fill the width: the table never scrolls sideways, and a number too wide for its
// cell shows an overflow mark, never some of its digits.
class MatchTable : public Fl_Table {
 public:
  MatchTable(int X, int Y, int W, int H);
  ~MatchTable() override;
  // Takes the new result and lays the rows and tolerance fields out for it.
  void setResult(std::vector<MatchGroup> groups);
  const std::vector<MatchGroup>& groups() const { return groups_; }
  const std::vector<MatchLine>& lines() const { return lines_; }
  // The tolerance fields of a colour; hidden while that colour has no block.
  Fl_Input* gapField(size_t color) const { return gapFields_[color]; }
  Fl_Input* skewField(size_t color) const { return skewFields_[color]; }
  // Empties every field, as a new file starts without tolerances.
  void clearFields();
  // The least table width at which names keep some room and numbers of up to four digits
  // before the point, at decimals, show whole.
  int leastWidth(int decimals);
  void resize(int X, int Y, int W, int H) override;

 protected:
  void draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) override;

 private:
  void placeFields();
  void fitColumns(int W);
  std::vector<MatchGroup> groups_;
  std::vector<MatchLine> lines_;
  int decimals_ = 2;
  std::array<Fl_Input*, markerColorCount> gapFields_{}, skewFields_{};
};

// What the drawn numbers show instead of digits that do not fit.
constexpr const char* matchOverflowMark = "###";

// The board's rules as a table that, like MatchTable, draws only the rows in view: a board
// has tens of thousands of nets. It draws the rows of the core's rules view (the report
// writes the same rows as text), each cell in its ink, a row's tooltip where the mouse is.
// Columns: net, length, difference (to the target, or the skew), verdict; they fill the
// width.
class RulesTable : public Fl_Table {
 public:
  RulesTable(int X, int Y, int W, int H);
  // Lays the rows out for these verdicts; the table reads them again as it draws, so they
  // must stay until the next call (the match window passes the shown rules).
  void setReport(const RulesReport& report, const RuleFile& rules,
                 const std::vector<RuleNet>& nets);
  const RulesView& view() const { return view_; }
  // What a cell shows and in which colour: the drawing and the tests ask alike. A broken
  // limit is red, with the amount in the verdict.
  std::string cellText(int R, int C) const;
  Fl_Color cellColor(int R, int C) const;
  // The tooltip of row R as the table gives it to FLTK; "" for none.
  std::string rowTooltip(int R) const;
  void resize(int X, int Y, int W, int H) override;
  int handle(int event) override;

 protected:
  void draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) override;

 private:
  void fitColumns(int W);
  bool inView(int R) const { return R >= 0 && static_cast<size_t>(R) < view_.size(); }
  void tooltipUnderMouse();
  RulesView view_;
  int tipRow_ = -1;  // the row whose tooltip FLTK holds
  std::string tips_[2];
  int tipBuffer_ = 0;
};

// The window: two tabs, the colour groups and the board's rules, over a "Copy report" button.
class MatchWindow : public Fl_Double_Window {
 public:
  MatchWindow(int X, int Y);
  ~MatchWindow() override;
  // Recomputes from signalList and the tolerances, when shown; otherwise at the next show.
  // The line beside the button names what the lengths count at once, shown or not. The
  // window calls it for every change of the shown file it hears of.
  void refresh();
  void show() override;
  // Puts matchReport of what is shown on the clipboard (copyToClipboard), whatever its size;
  // alerts when it could not.
  void copyReport();
  // The report as copyReport puts it: the heading for the shown file, then the colour
  // groups' rows, then the board's rules (rulesReportText).
  std::string report() const;
  // Ctrl+C anywhere in the window copies the report, unless a field copies its own text.
  int handle(int event) override;
  Fl_Tabs* tabs;
  Fl_Group* groupsTab;  // the colour groups: table
  Fl_Group* rulesTab;   // the board's rules: rulesLine over rulesTable
  MatchTable* table;
  Fl_Box* rulesLine;
  RulesTable* rulesTable;
  Fl_Button* copyButton;
  // Left of the button: "Lengths: " and the rule, as lengthRuleText names it.
  Fl_Box* ruleLine;

 private:
  bool stale = true;
  uint64_t rulesShown = UINT64_MAX;  // the rules' generation when rulesTable was laid out
  ShownFile::Listening shown_;
};

// Initial size of the match window.
constexpr int matchWindowW = 560;
constexpr int matchWindowH = 525;
// Height of the tab row above either table.
constexpr int matchTabsH = 25;

// The one match window; null until View/Match groups first opens it.
extern MatchWindow* matchWindow;

// View/Match groups: creates the window beside the main window and shows it, or raises
// it, and makes it follow every change of the selection.
void showMatchWindow();
// The selectionChanged hook, for the user's clicks in the tables: refreshes the match
// window if there is one.
void refreshMatchWindow();
// Deletes the window and unhooks it (program end, tests).
void destroyMatchWindow();

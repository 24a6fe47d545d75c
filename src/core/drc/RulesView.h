// The Board rules view: the rows that the match window's tab draws and that its report
// writes as text, both from here, so that "Copy report" copies what the tab shows. Built from
// the verdicts (core/drc/BoardRules) like the colour groups' rows (core/match), it holds
// cheap row records and gives each row's cells, inks, style and tooltip when asked: a board
// has tens of thousands of nets, and the tab draws only the rows in view. Toolkit-free: inks
// and styles are data, the tab maps them to colours and fonts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/drc/BoardRules.h"

// The columns: net, its length (a via count for via_count), the difference to the target or
// the skew, the verdict.
constexpr size_t rulesColumnCount = 4;
extern const char* const rulesColumns[rulesColumnCount];

// How a text is inked; the report leaves inks out.
enum class RulesInk : uint8_t {
  plain,
  broken,  // a broken limit, a failed rule, a file KiCad refuses, a tally with failures
  quiet,   // what KiCad does not check; a rule's own text
};

// One row: which part of the verdicts it shows.
struct RulesLine {
  enum Kind : uint8_t {
    message,      // a sentence across the row: what the file holds, a note (text)
    error,        // the same, broken: a file KiCad refuses (text)
    rule,         // a rule's name and state (item: its verdict)
    constraint,   // a constraint's limits (item, sub)
    member,       // a net under a constraint (item, sub, entry: index into its members)
    ruleText,     // why netspan cannot evaluate a rule, or a line of its text (text)
    netClass,     // a net class with its spread (item: the class)
    classMember,  // a net of that class (item, entry: index into the class's nets)
  };
  Kind kind = message;
  uint32_t item = 0, sub = 0, entry = 0;
  uint32_t text = 0;  // index into the view's sentences
};

// A row as the tab draws it and the report writes it.
struct RulesRow {
  std::array<std::string, rulesColumnCount> cells;  // "" where a column shows nothing
  std::array<RulesInk, rulesColumnCount> inks{};
  bool across = false;   // one sentence (cells[0]) across the whole row
  bool heading = false;  // a rule's or a net class's head: a shaded row, its name in bold
  bool numbers = false;  // cells 1 and 2 are numbers: right-aligned, never shown cut
};

class RulesView {
 public:
  // Lays the rows out for these verdicts. The view reads them again for each row, so they
  // must stay, unchanged, until the next build (the match window gives the shown rules).
  void build(const RulesReport& report, const RuleFile& rules, const std::vector<RuleNet>& nets);

  size_t size() const { return lines_.size(); }
  const std::vector<RulesLine>& lines() const { return lines_; }
  // Row r, r < size().
  RulesRow row(size_t r) const;
  // What row r means beyond its cells: where a rule stands and what its state means, what a
  // constraint holds each net against, what a net's difference is taken to; "" for nothing.
  std::string tooltip(size_t r) const;

  // The line above the rows: the rules passed and failed, or what the file has instead;
  // broken when a rule failed or a file is refused.
  const std::string& summary() const { return summary_; }
  RulesInk summaryInk() const { return summaryInk_; }
  static const char* const summaryTooltip;

  // The view as text: the summary, the column headings, then each row, its cells separated
  // by tabs with trailing empty cells dropped, a heading row after a blank line. Every line
  // ends in '\n'.
  std::string text() const;

 private:
  void say(RulesLine::Kind kind, std::string text);
  void addHead(const RulesReport& report, const RuleFile& rules);
  void addRule(size_t verdict, const RulesReport& report, const RuleFile& rules);
  void addClass(size_t index, const ClassSummary& summary);
  RulesRow ruleRow(const RulesLine& line) const;
  RulesRow memberRow(const RulesLine& line) const;
  RulesRow classRow(const RulesLine& line) const;
  std::string ruleTooltip(const RulesLine& line) const;
  std::string memberTooltip(const RulesLine& line) const;
  std::string classTooltip(const RulesLine& line) const;

  const RulesReport* report_ = nullptr;
  const RuleFile* rules_ = nullptr;
  const std::vector<RuleNet>* nets_ = nullptr;
  std::vector<RulesLine> lines_;
  std::vector<std::string> texts_;
  std::string summary_;
  RulesInk summaryInk_ = RulesInk::plain;
};

// The rules part of the report the match window copies: the view of these verdicts as text.
std::string rulesReportText(const RulesReport& report, const RuleFile& rules,
                            const std::vector<RuleNet>& nets);

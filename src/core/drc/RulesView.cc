/*
 * Turns the result of a board's rule check into a flat list of lines and serves each one as a
 * table row, a tooltip or a piece of a plain text report. build() has to run first: it keeps
 * pointers to its three arguments and stores small lines that hold a kind and indices. Messages
 * and quoted rule text are the exception, their strings being kept in texts_. row() and tooltip()
 * follow the indices back into the arguments on every call, so these must outlive the view and
 * keep their order. text() goes through row(), so the written report carries the same cells as the
 * table.
 */
#include "core/drc/RulesView.h"

#include <algorithm>
#include <cmath>

#include "core/files/Quoting.h"
#include "core/units/NumberText.h"

// A heading's position is the index into RulesRow::cells that the row builders below write by
// number, so reordering these means changing each cells[n] and inks[n] with them. Rows that run
// across put their whole text in cell 0.
const char* const rulesColumns[rulesColumnCount] = {"Net", "Length", "Difference", "Verdict"};

const char* const RulesView::summaryTooltip =
    "the length rules of the rule file beside the board (NAME.kicad_dru) and the net classes "
    "of its project (NAME.kicad_pro), as KiCad's DRC checks them";

namespace {

// The singular goes with exactly 1, so an empty class reads "0 nets".
std::string countOf(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool isCount(const RuleConstraint& c) { return c.type == ConstraintType::viaCount; }

// A limit, a via count as a whole number.
std::string limitCell(const RuleConstraint& c, double value) {
  // Limits are doubles even for vias; rounding prints a limit of 2.0 as "2", without the decimals
  // of a length.
  return isCount(c) ? std::to_string(std::llround(value)) : limitText(value);
}

// A delay constraint's numbers are picoseconds, and say so.
std::string unitOf(const RuleConstraint& c) { return c.timeDomain ? " ps" : ""; }

// Which skew a skew constraint takes under release: KiCad 8 on holds each net against the
// longest of its group (or of its pair), KiCad 6 and 7 against the average.
std::string skewTaken(const RuleConstraint& c, KicadRelease release) {
  const bool longest = release >= KicadRelease::kicad8;
  if (c.withinDiffPairs)
    return longest ? " within pairs: each net to its pair's longer"
                   : " within pairs: each net to its pair's average";
  return longest ? ": each net to the group's longest" : ": each net to the group's average";
}

// "length min 26.000 opt 28.000 max 30.000", "skew max 0.050: each net to the group's
// longest", "skew max 0.050 within pairs: each net to its pair's longer", "via_count max 2",
// "length max 29.850 ps".
std::string limitsText(const RuleConstraint& c, KicadRelease release) {
  // A limit that is not set leaves no trace, so a constraint with a max alone reads "length max
  // 30.000". The unit is written once, after the last number, and the skew wording has to follow
  // it because it starts with its own colon or " within pairs".
  std::string text = constraintName(c.type);
  if (c.limits.min) text += " min " + limitCell(c, *c.limits.min);
  if (c.limits.opt) text += " opt " + limitCell(c, *c.limits.opt);
  if (c.limits.max) text += " max " + limitCell(c, *c.limits.max);
  text += unitOf(c);
  if (c.type == ConstraintType::skew) text += skewTaken(c, release);
  return text;
}

// The switch has no default, which lets a compiler warn when a state is added; notUnderstood
// leaves it for the return at the end, so every path gives a text.
const char* ruleStateText(RuleVerdict::State state) {
  switch (state) {
    case RuleVerdict::passed:
      return "passed";
    case RuleVerdict::failed:
      return "failed";
    case RuleVerdict::noMembers:
      return "no net falls under it";
    case RuleVerdict::ignored:
      return "not checked";
    case RuleVerdict::notUnderstood:
      break;
  }
  return "not understood";
}

// "3 passed, 1 failed", with ", 2 not understood" where there are such.
std::string rulesTally(const RulesReport& report) {
  std::string text = std::to_string(report.passed) + " passed, " + std::to_string(report.failed) +
                     " failed";
  if (!report.notUnderstood.empty())
    text += ", " + std::to_string(report.notUnderstood.size()) + " not understood";
  return text;
}

// One line for the head of the view. Sources other than KiCad have no length rules to count and
// return at once.
std::string summaryOf(const RulesReport& report, const RuleFile& rules) {
  switch (report.source) {
    case RulesReport::none:
      return "No board rules: a lengths file holds none";
    case RulesReport::eagle:
      return "EAGLE board: net classes, no length rules";
    case RulesReport::kicad:
      break;
  }
  // The enum's numeric value is printed as the version, so the enumerators must keep the numbers
  // of their releases.
  std::string text = "Board rules (KiCad " + std::to_string(static_cast<int>(report.release)) +
                     "): ";
  // A refusal is tested before the tally, since counts of passed and failed rules would suggest
  // that some rule had been applied.
  if (!report.ruleFileError.empty()) return text + "the rule file is refused, no rule applies";
  if (!rules.present) return text + "no rule file beside the board";
  return text + rulesTally(report);
}

// A member's cells after its net's name: its length (a via count for via_count), the
// difference to the target or the skew ("" where the constraint has neither), the verdict
// ("ok", "over max by 1.200"; "" when unchecked).
void memberCells(const ConstraintVerdict& c, const MemberVerdict& m, RulesRow& row) {
  // Fills cells 1 to 3 of a row whose cell 0 the caller has set. With a max of 30.000 and a length
  // of 31.200 the verdict cell reads "over max by 1.200"; for vias, 3 against a max of 2 reads
  // "over max by 1".
  const bool count = isCount(c.constraint);
  const std::string unit = unitOf(c.constraint);
  row.cells[1] = count ? std::to_string(m.vias) : millimetresText(m.length) + unit;
  // A length without a target has no difference; a count has none either.
  if (c.constraint.type == ConstraintType::skew || (!count && c.constraint.limits.opt))
    row.cells[2] = millimetresText(m.delta) + unit;
  // A failure is asked about first, and "ok" needs a constraint that was really checked. A member
  // of an unchecked one that does not fail keeps an empty verdict, so it cannot be mistaken for a
  // pass.
  if (m.fails())
    row.cells[3] = std::string(m.belowMin ? "under min by " : "over max by ") +
                   (count ? std::to_string(std::llround(m.excess)) : excessText(m.excess) + unit);
  else if (c.checked)
    row.cells[3] = "ok";
}

// What a constraint holds each net against, as the release whose rules apply does.
std::string constraintTooltip(const ConstraintVerdict& c, KicadRelease release) {
  switch (c.constraint.type) {
    case ConstraintType::length:
      // The time domain is tested before the target, so a delay constraint gets this text even
      // when it has an opt limit.
      if (c.constraint.timeDomain)
        return "each net's delay in ps by its tuning profile (KiCad 10's time domain; 0 for a "
               "net without one, as KiCad counts it) against the limits";
      return c.constraint.limits.opt ? "each net's length against the limits; the difference "
                                       "is to the target (opt)"
                                     : "each net's length against the limits";
    case ConstraintType::skew: {
      std::string text = release >= KicadRelease::kicad8
                             ? "each net's skew to the longest net of its group (KiCad 8 on)"
                             : "each net's skew to its group's average (KiCad 6 and 7)";
      return text + (c.constraint.withinDiffPairs ? "; each differential pair is a group"
                                                  : "; every net under the rule is one group");
    }
    case ConstraintType::viaCount:
      break;
  }
  return "the vias of each net against the limits";
}

}  // namespace

// Adds a line that carries its own text, for the kinds message, error and ruleText. Its item, sub
// and entry stay at their defaults, as row() and tooltip() do not read them for these kinds.
void RulesView::say(RulesLine::Kind kind, std::string text) {
  RulesLine line;
  line.kind = kind;
  // The index is taken before the push, so it is the place the new string is about to get: 0 for
  // the first one.
  line.text = static_cast<uint32_t>(texts_.size());
  texts_.push_back(std::move(text));
  lines_.push_back(line);
}

// What the file holds, what KiCad refuses, the notes and the rules about other things.
void RulesView::addHead(const RulesReport& report, const RuleFile& rules) {
  switch (report.source) {
    case RulesReport::none:
      say(RulesLine::message,
          "A lengths file holds no rules: open the KiCad or EAGLE board itself.");
      break;
    case RulesReport::eagle:
      say(RulesLine::message, "EAGLE keeps no length rules; the board's net classes follow.");
      break;
    case RulesReport::kicad:
      if (!rules.present)
        say(RulesLine::message,
            "No rule file (.kicad_dru) beside the board; its net classes follow.");
      break;
  }
  // Both errors can appear, the project's first. Neither ends the head: the notes and the count of
  // other rules still follow.
  if (!report.projectError.empty()) say(RulesLine::error, "Project file: " + report.projectError);
  if (!report.ruleFileError.empty()) {
    say(RulesLine::error, "Rule file refused, as KiCad refuses it: " + report.ruleFileError);
    say(RulesLine::error, "KiCad then checks no custom rule at all.");
  }
  for (const std::string& note : report.notes) say(RulesLine::message, "Note: " + note);
  if (report.otherRules > 0)
    say(RulesLine::message, std::to_string(report.otherRules) +
                                (report.otherRules == 1 ? " rule is" : " rules are") +
                                " about other things than length.");
}

// The index is a place in report.rules, not in the rule file; the verdict's own rule field leads
// on to the file's rule. Lines go out as the rule, then each constraint directly followed by its
// members.
void RulesView::addRule(size_t verdict, const RulesReport& report, const RuleFile& rules) {
  const RuleVerdict& v = report.rules[verdict];
  RulesLine line;
  line.kind = RulesLine::rule;
  line.item = static_cast<uint32_t>(verdict);
  lines_.push_back(line);
  if (v.state == RuleVerdict::notUnderstood) {
    // The rule's own row says "not understood"; the room goes to why, then the rule as
    // written, line by line.
    say(RulesLine::ruleText, v.why);
    const std::string& text = rules.rules.at(v.rule).text;
    // The bound is <= so that an empty last line still gets a row. "a\n" has size 2: the first
    // pass takes "a" and moves start to 2, the second finds no break and adds an empty row, then
    // start is 3 and the loop ends. An empty text gives one empty row.
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      say(RulesLine::ruleText, "    " + text.substr(start, end - start));
      start = end + 1;
    }
    // No constraint or member lines follow a rule that was not understood.
    return;
  }
  for (size_t c = 0; c < v.constraints.size(); ++c) {
    // One line object is copied into the list again and again, keeping item from the rule and sub
    // from the constraint. The kind must be set back here on each pass because the member loop
    // leaves it at member. A leftover entry does no harm, as constraint lines are read without it.
    line.kind = RulesLine::constraint;
    line.sub = static_cast<uint32_t>(c);
    lines_.push_back(line);
    line.kind = RulesLine::member;
    for (size_t m = 0; m < v.constraints[c].members.size(); ++m) {
      line.entry = static_cast<uint32_t>(m);
      lines_.push_back(line);
    }
  }
}

// The index must be the summary's own place in report.classes, because classRow() and
// classTooltip() look the class up there again. Each entry is a place in summary.nets, which in
// turn holds indices into the nets.
void RulesView::addClass(size_t index, const ClassSummary& summary) {
  RulesLine line;
  line.kind = RulesLine::netClass;
  line.item = static_cast<uint32_t>(index);
  lines_.push_back(line);
  line.kind = RulesLine::classMember;
  for (size_t m = 0; m < summary.nets.size(); ++m) {
    line.entry = static_cast<uint32_t>(m);
    lines_.push_back(line);
  }
}

// Can be called again for a new report: everything the last call stored is replaced. The order of
// the calls at the end is the order of the rows: head, rules, net classes.
void RulesView::build(const RulesReport& report, const RuleFile& rules,
                      const std::vector<RuleNet>& nets) {
  report_ = &report;
  rules_ = &rules;
  nets_ = &nets;
  // Both lists go together, since the lines hold indices into the texts.
  lines_.clear();
  texts_.clear();
  summary_ = summaryOf(report, rules);
  // A broken rule, a refused rule file or a project file error colours the summary. Rules that
  // were not understood do not, though the summary counts them.
  const bool bad = report.failed > 0 || !report.ruleFileError.empty() ||
                   !report.projectError.empty();
  summaryInk_ = bad ? RulesInk::broken : RulesInk::plain;
  addHead(report, rules);
  for (size_t r = 0; r < report.rules.size(); ++r) addRule(r, report, rules);
  for (size_t k = 0; k < report.classes.size(); ++k) addClass(k, report.classes[k]);
}

// Serves both a rule's heading and its constraints. The lookups use at(), so an index that no
// longer fits the report throws std::out_of_range instead of reading past the end.
RulesRow RulesView::ruleRow(const RulesLine& line) const {
  RulesRow row;
  const RuleVerdict& v = report_->rules.at(line.item);
  if (line.kind == RulesLine::rule) {
    row.heading = true;
    row.cells[0] = "Rule " + rules_->rules.at(v.rule).name;
    row.cells[3] = ruleStateText(v.state);
    if (v.state == RuleVerdict::failed) row.inks[3] = RulesInk::broken;
    return row;
  }
  // A constraint's limits.
  const ConstraintVerdict& c = v.constraints.at(line.sub);
  row.across = true;
  row.cells[0] = limitsText(c.constraint, report_->release);
  // The two additions are independent: a constraint that was not checked and took no net shows the
  // reason in brackets and then ": no net".
  if (!c.checked) {
    row.cells[0] += " (not checked: " + c.notChecked + ")";
    row.inks[0] = RulesInk::quiet;
  }
  if (c.members.empty()) row.cells[0] += ": no net";
  return row;
}

RulesRow RulesView::memberRow(const RulesLine& line) const {
  RulesRow row;
  row.numbers = true;
  const ConstraintVerdict& c = report_->rules.at(line.item).constraints.at(line.sub);
  const MemberVerdict& m = c.members.at(line.entry);
  // The member holds an index into the nets given to build(), not a name. The suffix warns that
  // the length shown may be less than the whole net's.
  row.cells[0] = reportName(nets_->at(m.net)) + (m.partial ? " (part of the net)" : "");
  memberCells(c, m, row);
  // The length that breaks a limit, and the verdict with the amount.
  if (m.fails()) row.inks[1] = row.inks[3] = RulesInk::broken;
  return row;
}

RulesRow RulesView::classRow(const RulesLine& line) const {
  RulesRow row;
  const ClassSummary& k = report_->classes.at(line.item);
  if (line.kind == RulesLine::netClass) {
    // Lengths are shown without a unit in the table, so the spread gets one only when the class is
    // measured in delays.
    row.across = row.heading = true;
    row.cells[0] = "Net class " + k.name + ": " + countOf(k.nets.size(), "net", "nets") +
                   ", spread " + millimetresText(k.spread()) + (k.delays ? " ps" : "");
    return row;
  }
  row.numbers = true;
  const RuleNet& net = nets_->at(k.nets.at(line.entry));
  row.cells[0] = reportName(net);
  // Three cases: a class measured by length shows the length, one measured by delay shows the
  // delay, and a net without a delay gets a text of its own so that it does not look like a delay
  // of zero.
  row.cells[1] = !k.delays      ? millimetresText(net.length)
                 : net.hasDelay ? millimetresText(net.delay) + " ps"
                                : noDelayText;
  return row;
}

// Rows are made anew on every call and nothing is cached. A row number past the last line throws
// std::out_of_range.
RulesRow RulesView::row(size_t r) const {
  const RulesLine& line = lines_.at(r);
  switch (line.kind) {
    case RulesLine::message:
    case RulesLine::error:
    case RulesLine::ruleText: {
      RulesRow row;
      row.across = true;
      row.cells[0] = texts_[line.text];
      if (line.kind == RulesLine::error) row.inks[0] = RulesInk::broken;
      if (line.kind == RulesLine::ruleText) row.inks[0] = RulesInk::quiet;
      return row;
    }
    case RulesLine::rule:
    case RulesLine::constraint:
      return ruleRow(line);
    case RulesLine::member:
      return memberRow(line);
    case RulesLine::netClass:
    // The class kinds leave the switch for the return below it, so the function returns a row on
    // every path.
    case RulesLine::classMember:
      break;
  }
  return classRow(line);
}

std::string RulesView::ruleTooltip(const RulesLine& line) const {
  const RuleVerdict& v = report_->rules.at(line.item);
  const DrcRule& rule = rules_->rules.at(v.rule);
  std::string text = "rule " + quote(rule.name, '\'') + ", line " + std::to_string(rule.line) +
                     " of the rule file: ";
  // Failures are added up over all constraints of the rule: 2 under one and 1 under another read
  // "3 limits broken".
  int broken = 0;
  for (const ConstraintVerdict& c : v.constraints) broken += c.failures;
  switch (v.state) {
    case RuleVerdict::passed:
      return text + "every net under it keeps every limit";
    case RuleVerdict::failed:
      return text + countOf(size_t(broken), "limit", "limits") + " broken";
    case RuleVerdict::noMembers:
      return text + "no net falls under it; does its condition name a net of the board?";
    case RuleVerdict::ignored:
      return text + "KiCad does not check it";
    case RuleVerdict::notUnderstood:
      break;
  }
  return text + "netspan cannot evaluate it, so it counts neither way here; KiCad checks it";
}

std::string RulesView::memberTooltip(const RulesLine& line) const {
  const ConstraintVerdict& c = report_->rules.at(line.item).constraints.at(line.sub);
  const MemberVerdict& m = c.members.at(line.entry);
  std::string text;
  if (c.constraint.type == ConstraintType::skew) {
    // The group the member was compared in, and what it was compared against.
    for (size_t g = 0; g < c.groups.size() && g < c.references.size(); ++g) {
      // A group lists places in c.members, which is why it is searched for line.entry and not for
      // the net's index. groups and references run in parallel, and the loop stops at the shorter
      // of the two.
      const std::vector<size_t>& group = c.groups[g];
      if (std::find(group.begin(), group.end(), size_t(line.entry)) == group.end()) continue;
      text = (report_->release >= KicadRelease::kicad8 ? "skew to the group's longest, "
                                                       : "skew to the group's average, ") +
             millimetresText(c.references[g]) + (c.constraint.timeDomain ? " ps" : " mm") +
             ", of " + countOf(group.size(), "net", "nets");
    }
    // Still empty means that no group holds this member, so there is no reference to name.
    if (text.empty()) text = "in no pair: no skew to hold against the limit";
  } else if (c.constraint.type == ConstraintType::length && c.constraint.limits.opt) {
    text = "difference to the target, " + limitText(*c.constraint.limits.opt) +
           (c.constraint.timeDomain ? " ps" : " mm");
  }
  // This note can stand alone or below the text above, hence the line break only when there is
  // one. A whole net under a length rule without a target, or under a via count, ends with an
  // empty tooltip.
  if (m.partial) {
    if (!text.empty()) text += "\n";
    text +=
        "only the items the rule takes: those of its layer, or of the item types its "
        "condition names";
  }
  return text;
}

// Names the two nets that make up the spread shown in the class's heading row.
std::string RulesView::classTooltip(const RulesLine& line) const {
  const ClassSummary& k = report_->classes.at(line.item);
  const RuleNet* longest = nullptr;
  const RuleNet* shortest = nullptr;
  auto value = [&k](const RuleNet& n) { return k.delays ? n.delay : n.length; };
  for (size_t i : k.nets) {
    const RuleNet& n = nets_->at(i);
    // A net without a delay is left out, or its meaningless value could win as the shortest.
    if (k.delays && !n.hasDelay) continue;
    // The comparisons are strict, so among equal nets the first in the class's order is named. A
    // class of one net names it as both longest and shortest.
    if (longest == nullptr || value(n) > value(*longest)) longest = &n;
    if (shortest == nullptr || value(n) < value(*shortest)) shortest = &n;
  }
  // The first net that counts sets both pointers, so testing one covers the other. An empty class
  // measured by length gets no tooltip.
  if (longest == nullptr) return k.delays ? "no net of the class has a delay" : "";
  const char* unit = k.delays ? " ps" : " mm";
  return std::string(k.delays ? "spread of the delays" : "spread") + ": the longest, " +
         reportName(*longest) + " " + millimetresText(value(*longest)) + unit +
         ", less the shortest, " + reportName(*shortest) + " " + millimetresText(value(*shortest)) +
         unit;
}

// Messages, errors, quoted rule text and the nets of a class have no tooltip and give an empty
// string.
std::string RulesView::tooltip(size_t r) const {
  const RulesLine& line = lines_.at(r);
  switch (line.kind) {
    case RulesLine::rule:
      return ruleTooltip(line);
    case RulesLine::constraint:
      return constraintTooltip(report_->rules.at(line.item).constraints.at(line.sub),
                               report_->release);
    case RulesLine::member:
      return memberTooltip(line);
    case RulesLine::netClass:
      return classTooltip(line);
    case RulesLine::message:
    case RulesLine::error:
    case RulesLine::ruleText:
    case RulesLine::classMember:
      break;
  }
  return {};
}

std::string RulesView::text() const {
  std::string text = summary_ + "\n";
  // A row that names rules, nets and classes keeps each name in its field and its line: a
  // tab in one is written {tab}, a line break {return}. Messages and rules as written are
  // text of their own (a rule file indents with tabs).
  auto append = [&text](const std::array<std::string, rulesColumnCount>& cells, bool names) {
    // Empty cells are dropped from the end only. A row with just a name has no tabs, while one
    // without a difference keeps its place: name, length, an empty field, then the verdict, so the
    // columns still line up.
    size_t used = cells.size();
    while (used > 0 && cells[used - 1].empty()) --used;
    for (size_t c = 0; c < used; ++c) {
      if (c > 0) text += '\t';
      text += names ? fieldText(cells[c]) : cells[c];
    }
    text += '\n';
  };
  append({rulesColumns[0], rulesColumns[1], rulesColumns[2], rulesColumns[3]}, false);
  for (size_t r = 0; r < lines_.size(); ++r) {
    const RulesRow shown = row(r);
    // A blank line sets off each rule and class, except when the heading is the very first row and
    // stands right under the column names.
    if (shown.heading && r > 0) text += '\n';
    const RulesLine::Kind kind = lines_[r].kind;
    append(shown.cells,
           kind != RulesLine::message && kind != RulesLine::error && kind != RulesLine::ruleText);
  }
  return text;
}

// The view lives only for this call and the text is returned by value, so nothing keeps a pointer
// to the arguments afterwards.
std::string rulesReportText(const RulesReport& report, const RuleFile& rules,
                            const std::vector<RuleNet>& nets) {
  RulesView view;
  view.build(report, rules, nets);
  return view.text();
}

// The board rules' verdicts for lengths given from outside, for the tests that hold them
// against KiCad's own DRC (written in Python, they cannot call the C++ core):
//   netspan_rule_check [--release N] BOARD.kicad_pcb LENGTHS
// reads the board's release (or takes KiCad N's rules), net table and layer table,
// NAME.kicad_pro and NAME.kicad_dru beside it, and
// LENGTHS: one net a line, tab-separated, names as KiCad reports them (escapes undone):
//   NAME<TAB>LENGTH[<TAB>KIND LAYER LENGTH COUNT]...   a net KiCad's length check measures,
//                                                      with its parts (KIND track, via, pad)
//   <no net><TAB>LENGTH[...]                           the items on no net
// A net of the board's table not listed is one the length check finds no item of. Prints
// the violations as `netspan-lengths --check` will ("RULE<TAB>CONSTRAINT<TAB>NET<TAB>MEASURED
// <TAB>LIMIT", four decimals); the rule file's error, notes and rules netspan does not evaluate go
// to standard error. Exit status 2 for a usage or file error.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/board/ReadBoard.h"
#include "core/drc/BoardRules.h"
#include "core/files/FileText.h"
#include "core/kicad/KicadBoard.h"

namespace {

// The names of the board's net table, as KiCad stores them: every (net N "NAME").
std::vector<std::string> netTable(std::string_view text) {
  std::vector<std::string> names;
  std::map<std::string, bool> seen;
  size_t at = 0;
  while ((at = text.find("(net ", at)) != std::string_view::npos) {
    at += 5;
    size_t i = at;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == at || i + 1 >= text.size() || text[i] != ' ' || text[i + 1] != '"') continue;
    std::string name;
    for (i += 2; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      name += text[i];
    }
    if (!name.empty() && !seen[name]) {
      seen[name] = true;
      names.push_back(name);
    }
  }
  return names;
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) out.push_back(field);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<KicadRelease> chosen;
  if (argc == 5 && std::string(argv[1]) == "--release") {
    chosen = KicadRelease(std::atoi(argv[2]));
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: netspan_rule_check [--release N] BOARD.kicad_pcb LENGTHS\n");
    return 2;
  }
  FileText board;
  if (!board.read(argv[1])) {
    std::fprintf(stderr, "netspan_rule_check: cannot read %s\n", argv[1]);
    return 2;
  }
  const std::optional<KicadRelease> release = chosen ? chosen : kicadReleaseOf(board.view());
  if (!release) {
    std::fprintf(stderr, "netspan_rule_check: %s is no KiCad board\n", argv[1]);
    return 2;
  }
  std::vector<RuleNet> nets;
  std::map<std::string, size_t> byShownName;
  for (const std::string& raw : netTable(board.view())) {
    RuleNet n;
    n.kicadName = raw;
    n.name = unescapeKicadName(raw);
    n.measured = false;
    byShownName[n.name] = nets.size();
    nets.push_back(std::move(n));
  }
  FILE* in = std::fopen(argv[2], "r");
  if (!in) {
    std::fprintf(stderr, "netspan_rule_check: cannot read %s\n", argv[2]);
    return 2;
  }
  char buffer[1 << 16];
  while (std::fgets(buffer, sizeof buffer, in)) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const std::vector<std::string> fields = split(line, '\t');
    if (fields.size() < 2) continue;
    RuleNet* n;
    if (fields[0] == "<no net>") {
      nets.emplace_back();
      n = &nets.back();
      n->noNet = true;
    } else {
      auto it = byShownName.find(fields[0]);
      if (it == byShownName.end()) {
        std::fprintf(stderr, "netspan_rule_check: no net '%s' on the board\n", fields[0].c_str());
        return 2;
      }
      n = &nets[it->second];
    }
    n->measured = true;
    n->length = std::strtod(fields[1].c_str(), nullptr);
    for (size_t f = 2; f < fields.size(); ++f) {
      const std::vector<std::string> p = split(fields[f], ' ');
      if (p.size() != 4) continue;
      LengthShare part;
      part.kind = p[0] == "via"   ? LengthShare::via
                  : p[0] == "pad" ? LengthShare::pad
                                  : LengthShare::track;
      part.place = static_cast<int8_t>(copperPlace(p[1]));
      part.nm = std::llround(std::strtod(p[2].c_str(), nullptr) * 1e6);
      part.count = std::atoi(p[3].c_str());
      n->parts.push_back(part);
    }
  }
  std::fclose(in);

  // The board's own reading for its layer table, which the layer clauses may name.
  std::vector<BoardNet> read;
  BoardLengths lengths;
  std::string why;
  const bool layers = readBoard(FileKind::kicadBoard, board.view(), {}, read, why, &lengths);
  BoardRules rules;
  loadKicadRules(rules, argv[1], *release, layers ? &lengths : nullptr);
  const RulesReport& report = rules.evaluate(nets);
  if (!report.projectError.empty())
    std::fprintf(stderr, "project: %s\n", report.projectError.c_str());
  if (!report.ruleFileError.empty())
    std::fprintf(stderr, "rule file: %s\n", report.ruleFileError.c_str());
  for (const std::string& note : report.notes) std::fprintf(stderr, "note: %s\n", note.c_str());
  for (size_t i : report.notUnderstood)
    std::fprintf(stderr, "not understood: %s: %s\n",
                 rules.rules().rules[report.rules[i].rule].name.c_str(),
                 report.rules[i].why.c_str());
  // Four decimals: KiCad's reports give 0.1 um.
  std::fputs(violationLines(report, rules.rules(), nets, 4).c_str(), stdout);
  return 0;
}

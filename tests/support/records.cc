// What netspan itself reads, for the KiCad plugin's tests (written in Python, they cannot
// call the C++ readers):
//   netspan_records LENGTHS_FILE   the records netspan's lengths-file reader takes, one a
//                                  line ("NAME<TAB>LENGTH", the float netspan holds, three
//                                  decimals), then "records N"; so a record the reader drops
//                                  or splits (a blank in a name, a stop before the end) shows.
//   netspan_records --board BOARD  the nets netspan's KiCad board reader takes from a
//                                  .kicad_pcb ("NAME<TAB>MILLIMETRES", names as shown), then
//                                  "records N"; exit status 1 with the reason when it fails.
//   netspan_records --source LENGTHS_FILE  what netspan takes from the file's word on where
//                                  it comes from: "KEY<TAB>VALUE" lines (board, kicad, rule,
//                                  unit, nets, then "stored<TAB>RECORD<TAB>STORED" each), or
//                                  "none".
#include <cstdio>
#include <string>
#include <vector>

#include "core/board/Board.h"
#include "core/files/FileText.h"
#include "core/files/ReadFile.h"
#include "core/files/SignalList.h"
#include "core/kicad/KicadBoard.h"

namespace {

int printBoard(const char* path) {
  FileText text;
  std::vector<BoardNet> nets;
  std::string why = "not a regular file";
  if (!text.read(path) || !readKicadBoard(text.view(), nets, why)) {
    std::fprintf(stderr, "netspan_records: %s: %s\n", path, why.c_str());
    return 1;
  }
  for (const BoardNet& net : nets)
    std::printf("%s\t%lld.%03lld\n", net.name.c_str(),
                static_cast<long long>(net.micrometres / 1000),
                static_cast<long long>(net.micrometres % 1000));
  std::printf("records %zu\n", nets.size());
  return 0;
}

int printSource(const char* path) {
  ReadInfo info;
  if (readRecords(
          path, [](const std::string&, float) {}, &info) < 0) {
    std::fprintf(stderr, "netspan_records: cannot open %s\n", path);
    return 1;
  }
  if (info.source == nullptr) {
    std::printf("none\n");
    return 0;
  }
  const LengthsSource& s = *info.source;
  std::printf("board\t%s\nkicad\t%s\nrule\t%s\nunit\t%s\nnets\t%lld\n", s.board.c_str(),
              s.kicad.c_str(), s.rule.c_str(), s.unit.c_str(), static_cast<long long>(s.nets));
  for (const auto& [record, stored] : s.storedNames)
    std::printf("stored\t%s\t%s\n", record.c_str(), stored.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--board") return printBoard(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--source") return printSource(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: netspan_records LENGTHS_FILE | --board BOARD.kicad_pcb\n");
    return 2;
  }
  int64_t count = readRecords(argv[1], [](const std::string& name, float length) {
    std::printf("%s\t%.3f\n", name.c_str(), static_cast<double>(length));
  });
  if (count < 0) {
    std::fprintf(stderr, "netspan_records: cannot open %s\n", argv[1]);
    return 1;
  }
  std::printf("records %lld\n", static_cast<long long>(count));
  return 0;
}

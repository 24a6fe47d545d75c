/*
 * Reads and writes text of name and length pairs, explains a text that gave no pair, and handles a
 * closing block that tells where the lengths come from. Text in memory goes through the same
 * stream loop as a file, and the explanation repeats that loop's first extraction, so both judge a
 * number alike. The record count the loop returns is needed to check the closing block, so records
 * are read first. Names are written with their blanks replaced, because the reader splits at
 * blanks.
 */
#include "core/files/LengthsFile.h"

#include <algorithm>
#include <istream>
#include <sstream>
#include <streambuf>

#include "core/files/Quoting.h"
#include "core/units/NumberText.h"

const char* const lengthsFileShape =
    "A lengths file has one signal per line: a name, blanks or tabs, a length (GND 912.142).";

int64_t readLengths(std::istream& in, const RecordFn& onRecord) {
  int64_t count = 0;
  std::string name;
  float length = 0.0f;
  while (in.good()) {
    in >> name;
    // A name that runs into the end of the stream sets eof, so a last "GND" with nothing after it
    // gives no record.
    if (!in.good()) break;
    in >> length;
    // Eof counts as a stop even when the number parsed: "GND 12.5" at the very end is dropped,
    // "GND 12.5" and a line break is taken.
    if (!in.good()) break;
    ++count;
    onRecord(name, length);
  }
  return count;
}

namespace {

// An istream over text already in memory, without a copy.
class TextBuf : public std::streambuf {
 public:
  explicit TextBuf(std::string_view text) {
    // setg wants a plain char*, but this buffer only reads. It does not own the text, which must
    // outlive it.
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

}  // namespace

int64_t readLengths(std::string_view text, const RecordFn& onRecord) {
  TextBuf buf(text);
  std::istream in(&buf);
  return readLengths(in, onRecord);
}

std::string lengthsFailure(std::string_view text, bool complete) {
  constexpr std::string_view blanks = " \t\n\v\f\r";
  if (text.empty()) return "The file is empty.";
  auto lineOf = [text](size_t at) {
    return "Line " + std::to_string(1 + std::count(text.begin(), text.begin() + at, '\n'));
  };
  const size_t nameAt = text.find_first_not_of(blanks);
  if (nameAt == std::string_view::npos) {
    if (complete) return "The file holds nothing but blanks and line breaks.";
    return "The file begins with more than a megabyte of blanks and line breaks.";
  }
  // Without a blank after it the word ends with the text: min turns npos into the size.
  const size_t nameEnd = std::min(text.find_first_of(blanks, nameAt), text.size());
  const std::string_view name = text.substr(nameAt, nameEnd - nameAt);
  // In a partial text a word touching the end may go on beyond it, so it is not quoted as a name.
  if (nameEnd == text.size() && !complete)
    return lineOf(nameAt) + " begins with a word of more than a megabyte: no signal name.";
  const size_t lengthAt = text.find_first_not_of(blanks, nameEnd);
  if (lengthAt == std::string_view::npos) {
    if (complete) return lineOf(nameAt) + ": " + quote(name) + " has no length after it.";
    return lineOf(nameAt) + ": " + quote(name) + " is followed by more than a megabyte of blanks.";
  }
  const size_t lengthEnd = std::min(text.find_first_of(blanks, lengthAt), text.size());
  const std::string_view token = text.substr(lengthAt, lengthEnd - lengthAt);
  // The reader's own number parsing, on the token and the character after it.
  std::istringstream in(std::string(text.substr(lengthAt, lengthEnd + 1 - lengthAt)));
  float length = 0.0f;
  in >> length;
  if (in.fail())
    return lineOf(lengthAt) + ": " + quote(token) + " stands where the length of " + quote(name) +
           " should be, a number such as 12.5.";
  // The blank after a number keeps eof unset, so eof here means the digits touch the end of the
  // text, which is where readLengths drops the pair.
  if (in.eof() && lengthEnd == text.size() && complete)
    return lineOf(lengthAt) + ": the file ends right after the length " + quote(token) +
           "; the last line needs a line break.";
  // Empty when the first pair reads well, or when a partial text breaks off at its number.
  return {};
}

std::string lengthsFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    // Comparing single bytes cannot split a UTF-8 character, whose later bytes are all 0x80 or
    // above.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\0')
      out += "\xc2\xa0";
    else
      out += c;
  }
  return out;
}

std::string lengthsFileText(const std::vector<BoardNet>& nets) {
  std::string out;
  out.reserve(nets.size() * 40);
  for (const BoardNet& net : nets) {
    out += lengthsFileName(net.name);
    out += ' ';
    // Micrometres times 1000 are nanometres: 912142 becomes 912142000, written as 912.142.
    out += millimetresText(net.micrometres * 1000);
    out += '\n';
  }
  return out;
}

const char* const lengthsSourceMarker = "# netspan lengths file";

namespace {

// The next line of text from at (without its line break, a CR before it dropped); at moves
// past it. False at the end.
bool nextLine(std::string_view text, size_t& at, std::string_view& line) {
  if (at >= text.size()) return false;
  size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  line = text.substr(at, end - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // After a last line without a line break, at is one past the size, which the test at the top
  // takes as the end.
  at = end + 1;
  return true;
}

}  // namespace

std::optional<LengthsSource> readLengthsSource(std::string_view text, int64_t records) {
  // The last block of the text: a record name can never be the marker line, whose second
  // token is no number.
  const std::string_view marker = lengthsSourceMarker;
  size_t at = text.size();
  for (;;) {
    // Searches backwards, each time from just before the last hit. A hit at 0 ends the search, as
    // at - 1 would wrap round.
    at = at == 0 ? std::string_view::npos : text.rfind(marker, at - 1);
    if (at == std::string_view::npos) return std::nullopt;
    // A line of its own, with either line end.
    const std::string_view after = text.substr(at + marker.size());
    const bool lineStart = at == 0 || text[at - 1] == '\n';
    if (lineStart && (after.substr(0, 1) == "\n" || after.substr(0, 2) == "\r\n")) break;
  }
  // The test that ended the loop guarantees a line end here, two bytes with a CR and one without.
  at += marker.size() + (text[at + marker.size()] == '\r' ? 2 : 1);
  LengthsSource source;
  bool counted = false, complete = false;
  std::string_view line;
  while (nextLine(text, at, line)) {
    if (complete) return std::nullopt;  // the block's last line is its last
    if (line == "complete") {
      complete = true;
      continue;
    }
    // Only the first tab separates key from value, so a value may hold tabs itself, as "stored"
    // does.
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, tab), value = line.substr(tab + 1);
    if (key == "board") {
      source.board = std::string(value);
    } else if (key == "kicad") {
      source.kicad = std::string(value);
    } else if (key == "rule") {
      source.rule = std::string(value);
    } else if (key == "unit") {
      source.unit = std::string(value);
    } else if (key == "nets") {
      const std::string digits(value);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
      source.nets = std::stoll(digits);
      counted = true;
    } else if (key == "stored") {
      const size_t second = value.find('\t');
      if (second == std::string_view::npos) return std::nullopt;
      source.storedNames.emplace_back(std::string(value.substr(0, second)),
                                      std::string(value.substr(second + 1)));
    }
    // Another key is a later writer's: left for it.
  }
  // A block cut short lacks "complete", and one whose records were changed in number no longer
  // fits: "nets" 120 with 118 records read is refused.
  if (!complete || !counted || source.nets != records) return std::nullopt;
  return source;
}

std::string lengthsSourceText(const LengthsSource& source) {
  std::string out = std::string(lengthsSourceMarker) + "\n";
  out += "board\t" + source.board + "\n";
  out += "kicad\t" + source.kicad + "\n";
  out += "rule\t" + source.rule + "\n";
  out += "unit\t" + source.unit + "\n";
  out += "nets\t" + std::to_string(source.nets) + "\n";
  for (const auto& [record, stored] : source.storedNames)
    out += "stored\t" + record + "\t" + stored + "\n";
  // Must stay last: the reader refuses a block with any line after it.
  return out + "complete\n";
}

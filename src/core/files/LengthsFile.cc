#include "core/files/LengthsFile.h"

#include <algorithm>
#include <istream>
#include <sstream>
#include <streambuf>

#include "core/units/NumberText.h"
#include "core/files/Quoting.h"

const char* const lengthsFileShape =
    "A lengths file has one signal per line: a name, blanks or tabs, a length (GND 912.142).";

int64_t readLengths(std::istream& in, const RecordFn& onRecord) {
  int64_t count = 0;
  std::string name;
  float length = 0.0f;
  while (in.good()) {
    in >> name;
    if (!in.good()) break;
    in >> length;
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
  const size_t nameEnd = std::min(text.find_first_of(blanks, nameAt), text.size());
  const std::string_view name = text.substr(nameAt, nameEnd - nameAt);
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
  if (in.eof() && lengthEnd == text.size() && complete)
    return lineOf(lengthAt) + ": the file ends right after the length " + quote(token) +
           "; the last line needs a line break.";
  return {};
}

std::string lengthsFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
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
    out += millimetresText(net.micrometres * 1000);
    out += '\n';
  }
  return out;
}

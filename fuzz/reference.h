// A second, deliberately naive reading of the lengths file, written from the rules alone
// and sharing no code with the program's reader, so that the fuzzers can tell a reader
// fault from a harness fault.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct RefRecord {
  std::string name;
  float length;
};

// The complete records of a file holding exactly these bytes, up to the stop rule: reading
// ends at the first name or length after which the stream would not be good (failed, or
// at the end of the file), and that last token's record is dropped.
std::vector<RefRecord> referenceRecords(const unsigned char* data, size_t size);

// What std::istream >> float does with the bytes at pos (after skipping whitespace):
// false when the extraction fails or ends at the end of the input; otherwise the value
// and pos moved past the characters the extraction consumed.
bool referenceLength(const unsigned char* data, size_t size, size_t& pos, float& value);

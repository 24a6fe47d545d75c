/*
 * Streams a file's records into one global list, replacing the old signals only when the read
 * yields something.
 */
#include "core/files/SignalList.h"

#include "core/units/NumberText.h"

std::vector<Signal> signalList;

const char* const loadErrorFormat = "Could not read signals/lengths from '%s'";

int32_t loadSignals(const std::string& path, ReadInfo* info, const ReadChoices& choices) {
  ReadInfo own;
  // The empty-board test below reads info->lengths even when the caller passed no info.
  if (info == nullptr) info = &own;
  int32_t count = 0;
  int64_t result = readRecords(
      path,
      [&count](const std::string& name, float length) {
        // Clearing before the read would lose the old list whenever no record comes.
        if (++count == 1) signalList.clear();
        Signal s;
        s.name = name;
        s.length = length;
        signalList.push_back(std::move(s));
      },
      info, choices);
  if (result == 0 && info->lengths != nullptr) signalList.clear();  // a board without nets
  return result < 0 ? 0 : count;
}

const char* lengthText(const Signal& signal) {
  // Each call overwrites the text of the one before.
  static char buffer[tableTextSize];
  return tableLengthText(signal.length, buffer);
}

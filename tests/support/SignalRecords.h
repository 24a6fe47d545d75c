// The signal list as (name, length) records, for tests of what a load leaves in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/files/SignalList.h"

using Records = std::vector<std::pair<std::string, float>>;

inline Records listRecords() {
  Records out;
  for (const Signal& s : signalList) out.emplace_back(s.name, s.length);
  return out;
}

// Exact: -0 is not 0, and a name's bytes are all compared, NULs included.
inline bool sameRecords(const Records& a, const Records& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first || std::memcmp(&a[i].second, &b[i].second, sizeof(float)) != 0)
      return false;
  return true;
}

// Records with every byte shown and every length in hexadecimal, for a failure's message.
inline std::string printable(const Records& records) {
  std::string out;
  for (const auto& [name, length] : records) {
    for (unsigned char c : name) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += (c > 0x20 && c < 0x7f) ? std::string(1, static_cast<char>(c)) : hex;
    }
    char value[32];
    std::snprintf(value, sizeof value, "=%a ", static_cast<double>(length));
    out += value;
  }
  return out;
}

// What a failed load must leave behind untouched.
inline const Records previousRecords = {{"PREVIOUS", 7.0f}};

inline void setPrevious() {
  signalList.clear();
  for (const auto& [name, length] : previousRecords)
    signalList.push_back(Signal{name, length, nullptr, nullptr, 0, nullptr});
}

// Loads path over the previous list and checks the outcome: the record count, and the
// records exactly; no records means a failed load.
inline void expectLoad(const std::string& path, const Records& want) {
  setPrevious();
  EXPECT_EQ(loadSignals(path), static_cast<int32_t>(want.size()));
  const Records got = listRecords();
  const Records& expected = want.empty() ? previousRecords : want;
  EXPECT_TRUE(sameRecords(got, expected))
      << "got " << printable(got) << "\nwant " << printable(expected);
}

// Rewrites of a watched file that change lengths in place, shared by the two levels that
// test them: the poll's decision (tests/core) and the relabelled boxes (tests/app).
#pragma once

#include <cstddef>
#include <vector>

struct InPlaceCase {
  const char* what;
  const char* start;            // the file as loaded
  const char* rewrite;          // the file at the next poll
  std::vector<float> lengths;   // every record's length after the poll
  std::vector<size_t> changed;  // what the poll reports as changed, in its order
  bool anyRecord = true;        // the rewrite holds a complete record: something to show
};

inline const std::vector<InPlaceCase>& inPlaceCases() {
  static const std::vector<InPlaceCase> cases = {
      {"every length", "A 1\nB 1\nC 1\n", "A 2\nB 3\nC 4\n", {2, 3, 4}, {0, 1, 2}},
      {"only some names", "A 1\nB 1\nC 1\n", "C 9.5\n", {1, 1, 9.5f}, {2}},
      {"bad length mid-file stops there", "A 1\nB 1\nC 1\n", "A 5\nB x\nC 9\n", {5, 1, 1}, {0}},
      {"emptied file", "A 1\nB 1\nC 1\n", "", {1, 1, 1}, {}, false},
      {"first record bad", "A 1\nB 1\nC 1\n", "A oops\n", {1, 1, 1}, {}, false},
      // Equal values written differently store nothing, so nothing is relabelled.
      {"equal value written differently", "A 1.5\nB 2\n", "A 1.50\nB 2.25\n", {1.5f, 2.25f}, {1}},
      {"duplicate names all take the last value",
       "A 1\nB 1\nA 1\n",
       "A 3\nA 4\n",
       {4, 1, 4},
       {0, 2, 0, 2}},
  };
  return cases;
}

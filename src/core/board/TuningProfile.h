// KiCad 10's time domain as a project sets it up: the tuning profiles of NAME.kicad_pro,
// which give each copper layer a delay per millimetre of track and vias a delay per
// millimetre of height (or a fixed one for a pair of layers), and which profile each net
// follows through its net class. Plain data; the project reader fills it, KiCad 10's length
// calculation (core/lengths) turns it into delays.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Delays are whole attoseconds (KiCad's time unit), as lengths are whole nanometres.
struct TuningProfile {
  std::string name;
  bool timeDomain = false;  // enable_time_domain_tuning: without it tracks and vias take no time
  // Attoseconds per millimetre of track by copper place (F.Cu 0 ... B.Cu 31): 0 for a layer
  // without an entry.
  std::array<int32_t, 32> trackDelay{};
  int32_t viaDelay = 0;  // attoseconds per millimetre of via height (via_prop_delay)
  // A fixed delay for a via whose signal goes from one layer to another and whose own layers
  // are these: places top first, as KiCad looks them up (an entry written bottom first never
  // matches).
  struct ViaOverride {
    int8_t signalTop = 0, signalBottom = 0, viaTop = 0, viaBottom = 0;
    int32_t delay = 0;  // attoseconds
  };
  std::vector<ViaOverride> overrides;  // a later entry for the same layers wins
};

// What a net's net class makes of the time domain: the class that decides (the highest-
// priority class of the net that names a profile, else Default), the profile it names and
// which profile of the project that is.
struct NetTuning {
  std::string netClass;  // the effective class's name, as KiCad shows it ("DDR", "DDR,HS")
  std::string profile;   // the profile it names; "" for none
  int32_t index = -1;    // into the project's profiles (the last of that name); -1 none
};

// The project's tuning profiles and every net's choice among them.
struct BoardTuning {
  std::vector<TuningProfile> profiles;  // in the project's order
  std::vector<NetTuning> choices;       // the distinct choices the nets make
  std::vector<uint32_t> netChoice;      // per net of the board: index into choices
  // Where KiCad stopped reading the profiles (it drops a profile it cannot read and every
  // one after it), "" when it read them all.
  std::string stopped;
  bool any() const { return !netChoice.empty(); }
};

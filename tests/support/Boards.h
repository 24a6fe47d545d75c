// Small EAGLE boards written by the tests, for what no real board shows.
#pragma once

#include <string>
#include <utility>
#include <vector>

// One signal: its name (markup already escaped) and the lengths of its straight wires on
// the Top layer, in millimetres.
using EagleSignal = std::pair<std::string, std::vector<double>>;

// A complete EAGLE XML board holding the signals in this order.
inline std::string eagleBoard(const std::vector<EagleSignal>& signals) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE eagle SYSTEM \"eagle.dtd\">\n"
      "<eagle version=\"9.6.2\">\n<drawing>\n<board>\n<signals>\n";
  for (const auto& [name, wires] : signals) {
    text += "<signal name=\"" + name + "\">\n";
    double x = 0;
    for (double mm : wires) {
      text += "<wire x1=\"" + std::to_string(x) + "\" y1=\"1\" x2=\"" + std::to_string(x + mm) +
              "\" y2=\"1\" width=\"0.2\" layer=\"1\"/>\n";
      x += mm;
    }
    text += "</signal>\n";
  }
  return text + "</signals>\n</board>\n</drawing>\n</eagle>\n";
}

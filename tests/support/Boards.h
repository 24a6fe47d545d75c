// Small EAGLE and KiCad boards written by the tests, for what no real board shows.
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

// Nets of a KiCad board: a name and the length of its one straight track, in millimetres.
using KicadNets = std::vector<std::pair<std::string, double>>;

// A KiCad 9 board whose nets are straight tracks on F.Cu: a net's length is its track's
// under every length rule.
inline std::string kicadBoard(const KicadNets& nets) {
  std::string text =
      "(kicad_pcb (version 20241229) (generator \"pcbnew\") (generator_version \"9.0\")\n"
      "  (general (thickness 1.6))\n  (paper \"A4\")\n"
      "  (layers (0 \"F.Cu\" signal) (2 \"B.Cu\" signal) (25 \"Edge.Cuts\" user))\n"
      "  (setup (pad_to_mask_clearance 0))\n  (net 0 \"\")\n";
  for (size_t i = 0; i < nets.size(); ++i)
    text += "  (net " + std::to_string(i + 1) + " \"" + nets[i].first + "\")\n";
  for (size_t i = 0; i < nets.size(); ++i) {
    const std::string y = std::to_string(10 + 5 * i);
    text += "  (segment (start 10 " + y + ") (end " + std::to_string(10 + nets[i].second) + " " +
            y + ") (width 0.2) (layer \"F.Cu\") (net " + std::to_string(i + 1) + ") (uuid \"s" +
            std::to_string(i) + "\"))\n";
  }
  return text + ")\n";
}

#include "core/KicadBoard.h"

// Stands in until the reader lands, so that the dispatch can be built and tested.
bool readKicadBoard(std::string_view, std::vector<BoardNet>&, std::string& why) {
  why = "KiCad boards cannot be read yet.";
  return false;
}

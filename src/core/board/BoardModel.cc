#include "core/board/BoardModel.h"

#include <cmath>
#include <cstdlib>

int copperPlace(std::string_view name) {
  if (name == "F.Cu") return kFrontCopper;
  if (name == "B.Cu") return kBackCopper;
  // "In1.Cu" to "In30.Cu", without leading zeros, as KiCad writes and accepts them.
  if (name.size() < 6 || name.size() > 7 || name.substr(0, 2) != "In" ||
      name.substr(name.size() - 3) != ".Cu")
    return -1;
  const std::string_view digits = name.substr(2, name.size() - 5);
  if (digits[0] == '0') return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 30 ? n : -1;
}

std::string copperName(int place) {
  if (place == kFrontCopper) return "F.Cu";
  if (place == kBackCopper) return "B.Cu";
  return "In" + std::to_string(place) + ".Cu";
}

int BoardModel::copperCount() const {
  int n = 0;
  for (CopperSet c = copper; c; c &= c - 1) ++n;
  return n;
}

void ExactLength::addFloat(long double v) {
  const long double t = sum_ + v;
  if (std::fabs(sum_) >= std::fabs(v))
    carry_ += (sum_ - t) + v;
  else
    carry_ += (v - t) + sum_;
  sum_ = t;
}

void ExactLength::straight(BoardPoint p, BoardPoint q) {
  const int64_t dx = int64_t{q.x} - p.x, dy = int64_t{q.y} - p.y;
  if (dx == 0 || dy == 0) {
    exact_ += std::llabs(dx) + std::llabs(dy);
    return;
  }
  const unsigned __int128 square = static_cast<unsigned __int128>(static_cast<__int128>(dx) * dx) +
                                   static_cast<unsigned __int128>(static_cast<__int128>(dy) * dy);
  const long double root = std::sqrt(static_cast<long double>(square));
  const auto whole = static_cast<uint64_t>(std::llround(root));
  if (static_cast<unsigned __int128>(whole) * whole == square)
    exact_ += static_cast<int64_t>(whole);
  else
    addFloat(root);
}

void ExactLength::arc(BoardPoint s, BoardPoint m, BoardPoint e) {
  const long double pi = 3.141592653589793238462643383279502884L;
  const int64_t ax = int64_t{s.x} - m.x, ay = int64_t{s.y} - m.y;
  const int64_t bx = int64_t{e.x} - m.x, by = int64_t{e.y} - m.y;
  if (s == e) {
    // Closed: the circle whose diameter runs from start to mid.
    if (s != m)
      addFloat(pi * std::hypot(static_cast<long double>(ax), static_cast<long double>(ay)));
    return;
  }
  const __int128 cross = static_cast<__int128>(ax) * by - static_cast<__int128>(ay) * bx;
  const __int128 dot = static_cast<__int128>(ax) * bx + static_cast<__int128>(ay) * by;
  if (cross == 0) {
    // No circle through three points on a line: the track runs straight through mid.
    straight(s, m);
    straight(m, e);
    return;
  }
  // The angle at mid between the chord's ends is pi - delta, delta being half the
  // central angle; the chord is 2 r sin(delta), so the arc, 2 r delta, is
  // chord * delta / sin(delta). Both come from the exact cross and dot products.
  const long double c = std::fabs(static_cast<long double>(cross));
  const long double d = static_cast<long double>(dot);
  const long double chord = std::hypot(static_cast<long double>(int64_t{e.x} - s.x),
                                       static_cast<long double>(int64_t{e.y} - s.y));
  const long double delta = std::atan2(c, -d);
  addFloat(chord * delta * std::hypot(c, d) / c);
}

void ExactLength::add(const ExactLength& other) {
  exact_ += other.exact_;
  addFloat(other.sum_);
  addFloat(other.carry_);
}

int64_t ExactLength::micrometres(int64_t extraNanometres) const {
  const long double total = static_cast<long double>(exact_ + extraNanometres) + (sum_ + carry_);
  return static_cast<int64_t>(std::floor((total + 500.0L) / 1000.0L));
}

int64_t ExactLength::nanometres() const {
  return exact_ + static_cast<int64_t>(std::llround(sum_ + carry_));
}

int64_t ExactLength::floorNanometres() const {
  return exact_ + static_cast<int64_t>(std::floor(sum_ + carry_));
}

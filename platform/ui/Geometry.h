/*
 * Plain value types for points, sizes, rectangles and edge insets, each compared member by member.
 * The toJson overloads write every component through jsonNumber under fixed keys. A CGRect stores
 * an origin and a size, and its edge and midpoint accessors are derived from those two.
 */
#pragma once

#include "platform/foundation/PlatformValue.h"

namespace ostrel::platform {

using CGFloat = double;

struct CGPoint {
  CGFloat x = 0, y = 0;
  bool operator==(const CGPoint&) const = default;
};
struct CGSize {
  CGFloat width = 0, height = 0;
  bool operator==(const CGSize&) const = default;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
  bool operator==(const CGRect&) const = default;

  // Arguments are in the order x, y, width, height.
  static CGRect make(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }
  static CGRect zero() { return {}; }
  CGFloat minX() const { return origin.x; }
  CGFloat minY() const { return origin.y; }
  // For origin (10, 20) and size (100, 50): maxX is 110, maxY is 70, midX is 60 and midY is 45.
  CGFloat maxX() const { return origin.x + size.width; }
  CGFloat maxY() const { return origin.y + size.height; }
  CGFloat midX() const { return origin.x + size.width / 2; }
  CGFloat midY() const { return origin.y + size.height / 2; }
  CGFloat width() const { return size.width; }
  CGFloat height() const { return size.height; }
  // A zero or negative width or height counts as empty, so zero() is empty.
  bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
};
struct UIEdgeInsets {
  CGFloat top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const UIEdgeInsets&) const = default;
};

inline Json toJson(const CGRect& r) {
  return Json{{"x", jsonNumber(r.origin.x)},
              {"y", jsonNumber(r.origin.y)},
              {"width", jsonNumber(r.size.width)},
              {"height", jsonNumber(r.size.height)}};
}
inline Json toJson(const CGSize& s) { return Json{{"width", jsonNumber(s.width)}, {"height", jsonNumber(s.height)}}; }
inline Json toJson(const CGPoint& p) { return Json{{"x", jsonNumber(p.x)}, {"y", jsonNumber(p.y)}}; }
inline Json toJson(const UIEdgeInsets& i) {
  return Json{{"top", jsonNumber(i.top)},
              {"left", jsonNumber(i.left)},
              {"bottom", jsonNumber(i.bottom)},
              {"right", jsonNumber(i.right)}};
}

}  // namespace ostrel::platform

/*
 * Small value types that hold layout coordinates and do the arithmetic on them. Rect stores just
 * an origin and a size; edges and centre are computed from these on demand, so they cannot go
 * stale. Rect operations return a new value and leave the original unchanged, and equality
 * compares the doubles exactly, without a tolerance.
 */
#pragma once
// Points, sizes and rectangles in points (one point is one pixel at scale 1), y growing downwards.

#include <algorithm>
#include <cmath>

namespace zuvo::platform::ui {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
  Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
  Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  Rect(Point o, Size s) : origin(o), size(s) {}

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  Point center() const { return {midX(), midY()}; }
  // A negative width or height counts as empty, the same as zero.
  bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

  // Half-open: the right and bottom edges are outside.
  bool contains(const Point& p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  // Rectangles that merely share an edge do not intersect, and an empty one intersects nothing.
  bool intersects(const Rect& o) const {
    return !isEmpty() && !o.isEmpty() && minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() &&
           o.minY() < maxY();
  }
  Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
  // Negative amounts grow the rectangle. The size stops at zero but the origin still moves:
  // insetting x 0, width 10 by dx 6 gives x 6, width 0.
  Rect insetBy(double dx, double dy) const {
    return {origin.x + dx, origin.y + dy, std::max(0.0, size.width - 2 * dx), std::max(0.0, size.height - 2 * dy)};
  }
  // Rounds the edges outwards, not the size: x 0.5 with width 1 spans 0.5 to 1.5 and becomes x 0,
  // width 2.
  Rect integral() const {
    double x0 = std::floor(minX()), y0 = std::floor(minY());
    return {x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0};
  }

  bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

}  // namespace zuvo::platform::ui

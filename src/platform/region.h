#pragma once
// A set of pixels built as a union of rectangles: the shape of a window.
#include <vector>

#include "platform/image.h"

namespace kvdl::platform {

class Region {
 public:
  // Adds the rectangle's pixels to the set; empty rectangles add nothing.
  void Union(const Rect& rect);
  bool Contains(int x, int y) const;
  bool Empty() const { return rects_.empty(); }
  // The rectangles in the order they were added (they may overlap).
  const std::vector<Rect>& Rects() const { return rects_; }
  Rect Bounds() const;

 private:
  std::vector<Rect> rects_;
};

}  // namespace kvdl::platform

/*
 * Keeps a pixel set as an unmerged list of rectangles that Contains and Bounds walk linearly.
 */
#include "platform/region.h"

#include <algorithm>

namespace kvdl::platform {

void Region::Union(const Rect& rect) {
  if (rect.Width() > 0 && rect.Height() > 0) rects_.push_back(rect);
}

bool Region::Contains(int x, int y) const {
  return std::any_of(rects_.begin(), rects_.end(), [&](const Rect& r) { return r.Contains(x, y); });
}

Rect Region::Bounds() const {
  if (rects_.empty()) return {};
  // Starting from a real rectangle keeps the origin out: spans 10..20 and 30..40 give 10..40.
  Rect b = rects_.front();
  for (const Rect& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

}  // namespace kvdl::platform

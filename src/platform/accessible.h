#pragma once
// What a window that paints its own controls tells assistive technologies
// (screen readers) about them: one item per button, link, text or bar, in
// reading order. The window system shows them as children of the window.
#include <string>

#include "platform/image.h"

namespace kvdl::platform {

enum class AccessibleRole { kPushButton, kLink, kLabel, kText, kProgressBar };

struct AccessibleItem {
  // The window's own name for the item; an action on it arrives as
  // WM_ACCESSIBLE_ACTION with this id.
  unsigned id = 0;
  AccessibleRole role = AccessibleRole::kLabel;
  std::wstring name;
  Rect rect;  // client coordinates
  // A button shown on a page where it does nothing is not enabled.
  bool enabled = true;
  // Pressable items are buttons and links that are enabled; the focused one
  // carries the keyboard focus ring.
  bool focused = false;
  // Progress bars: the percentage, 0 to 100.
  double value = 0;

  bool Pressable() const {
    return enabled && (role == AccessibleRole::kPushButton || role == AccessibleRole::kLink);
  }
  bool operator==(const AccessibleItem&) const = default;
};

}  // namespace kvdl::platform

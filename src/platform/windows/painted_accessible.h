#pragma once
// What screen readers see of a window's painted controls on Windows: an
// MSAA IAccessible for the client area, answered on WM_GETOBJECT, whose
// children are the window's accessible items (simple elements, ids 1..n).
#include <functional>
#include <vector>

#include "platform/accessible.h"
#include "platform/windows/win32.h"

namespace kvdl::platform {

class PaintedAccessible {
 public:
  PaintedAccessible();
  ~PaintedAccessible();
  PaintedAccessible(const PaintedAccessible&) = delete;
  PaintedAccessible& operator=(const PaintedAccessible&) = delete;

  // The window whose client area it describes, and what pressing an item does.
  void Attach(HWND window, std::function<void(unsigned id)> press);
  // The window is going: clients that still hold the object get errors.
  void Detach();
  void SetItems(const std::vector<AccessibleItem>& items);
  // WM_GETOBJECT: true with `result` set when the request is for the client area.
  bool Answer(WPARAM wParam, LPARAM lParam, LRESULT& result);

  class Object;

 private:
  Object* object_;  // counted: clients may hold it past the window
};

}  // namespace kvdl::platform

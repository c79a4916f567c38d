#pragma once
// Window message identifiers. The values follow the numbering the program's
// message handlers were designed around, so posted parameters keep their layout.
#include <cstdint>

namespace kvdl::platform {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr unsigned WM_NULL = 0x0000;
inline constexpr unsigned WM_DESTROY = 0x0002;
inline constexpr unsigned WM_PAINT = 0x000F;
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_QUERYDRAGICON = 0x0037;
inline constexpr unsigned WM_KEYDOWN = 0x0100;
// A key pressed with Alt held; Alt+Space opens the window menu.
inline constexpr unsigned WM_SYSKEYDOWN = 0x0104;
inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr unsigned WM_SYSCOMMAND = 0x0112;
inline constexpr unsigned WM_TIMER = 0x0113;
inline constexpr unsigned WM_MOUSEMOVE = 0x0200;
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_LBUTTONUP = 0x0202;
inline constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
inline constexpr unsigned WM_RBUTTONUP = 0x0205;
inline constexpr unsigned WM_MOUSELEAVE = 0x02A3;
inline constexpr unsigned WM_USER = 0x0400;
// An assistive technology pressed a painted control: wParam is the
// AccessibleItem's id. Posted, so the request returns before any prompt runs.
inline constexpr unsigned WM_ACCESSIBLE_ACTION = 0x8001;

inline constexpr unsigned VK_TAB = 9;
inline constexpr unsigned VK_RETURN = 13;
inline constexpr unsigned VK_ESCAPE = 27;
inline constexpr unsigned VK_SPACE = 32;
// WM_KEYDOWN's lParam: set when Shift was held.
inline constexpr LPARAM kKeyShift = 1;

// Packs two 16-bit values the way posted notifications carry them.
constexpr WPARAM MakeWParam(unsigned low, unsigned high) {
  return static_cast<WPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr unsigned LowWord(WPARAM v) { return static_cast<unsigned>(v & 0xFFFFu); }
constexpr unsigned HighWord(WPARAM v) { return static_cast<unsigned>((v >> 16) & 0xFFFFu); }

}  // namespace kvdl::platform

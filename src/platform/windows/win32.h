#pragma once
// The Win32 headers for the platform layer. Their macros would rename our
// own functions (DrawText, MessageBox, FindResource) and overwrite our
// message constants (platform/messages.h, whose values are the system's), so
// those macros go: in this layer the names are ours.
#include <windows.h>
#include <windowsx.h>
// Before the macros go: these use them.
#include <oleacc.h>
#include <shobjidl.h>

#undef DrawText
#undef FindResource
#undef MessageBox

#undef WM_NULL
#undef WM_DESTROY
#undef WM_PAINT
#undef WM_CLOSE
#undef WM_QUERYDRAGICON
#undef WM_KEYDOWN
#undef WM_SYSKEYDOWN
#undef WM_COMMAND
#undef WM_SYSCOMMAND
#undef WM_TIMER
#undef WM_MOUSEMOVE
#undef WM_LBUTTONDOWN
#undef WM_LBUTTONUP
#undef WM_LBUTTONDBLCLK
#undef WM_RBUTTONUP
#undef WM_MOUSELEAVE
#undef WM_USER
#undef VK_TAB
#undef VK_RETURN
#undef VK_ESCAPE
#undef VK_SPACE
#undef MK_LBUTTON
#undef MK_RBUTTON

#include "platform/messages.h"

// The ends Windows gives a program: the end of the user's session (logoff,
// shutdown), told to every top-level window, and a console's Ctrl+C, Ctrl+
// Break or closing, told on a thread of the system's. Both run the handler
// on the loop thread, as SIGTERM does on Linux.
#include "platform/termination_signals.h"

#include <windows.h>

#include <chrono>

#include "platform/main_loop.h"

namespace kvdl::platform {

namespace {

// The process is ended soon after the session's end or a console's closing
// has been answered; the close path gets this long to run first.
constexpr auto kEndGrace = std::chrono::milliseconds(4000);

std::function<void()>* g_handler = nullptr;  // set once, lives as long as the process

void RunHandler() {
  if (g_handler != nullptr) (*g_handler)();
}

bool ThreadShowsAWindow(HWND besides) {
  struct Search {
    HWND besides;
    bool found = false;
  } search{besides};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        if (window != search->besides && IsWindowVisible(window)) search->found = true;
        return !search->found;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The session ends when this returns: the close path runs now, inside it,
// until the program's windows are gone or the grace time is over.
void EndWithSession(HWND self) {
  RunHandler();
  const auto deadline = std::chrono::steady_clock::now() + kEndGrace;
  while (ThreadShowsAWindow(self) && std::chrono::steady_clock::now() < deadline) detail::RunPendingWork(50);
}

LRESULT CALLBACK SessionProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_QUERYENDSESSION) return TRUE;
  if (msg == WM_ENDSESSION) {
    if (wParam != FALSE) EndWithSession(window);
    return 0;
  }
  return DefWindowProcW(window, msg, wParam, lParam);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  detail::ScheduleOnLoop(&RunHandler);
  // After a closing console, a logoff or a shutdown the system ends the
  // process as soon as this returns.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    Sleep(static_cast<DWORD>(kEndGrace.count()));
  return TRUE;
}

}  // namespace

void OnTerminationSignals(std::function<void()> handler) {
  if (g_handler != nullptr) return;
  g_handler = new std::function<void()>(std::move(handler));
  // The session's end is sent to top-level windows only (a message-only
  // window never gets it): a hidden one of the platform's own.
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = SessionProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"kvdl session end";
  RegisterClassW(&windowClass);
  CreateWindowExW(WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                  windowClass.hInstance, nullptr);
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

}  // namespace kvdl::platform

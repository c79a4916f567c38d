// The main loop on Windows: the thread's message queue. Scheduled tasks and
// timers go to a message-only window of the loop thread, so that they also
// arrive inside the system's own nested loops (message boxes, menus).
#include "platform/main_loop.h"

#include <windows.h>

#include <map>

namespace kvdl::platform::detail {

namespace {

constexpr UINT kRunTask = WM_APP + 1;

std::map<UINT_PTR, std::function<void()>> g_timers;  // loop thread only
UINT_PTR g_nextTimer = 1;

LRESULT CALLBACK LoopProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kRunTask) {
    reinterpret_cast<void (*)()>(wParam)();
    return 0;
  }
  if (msg == WM_TIMER) {
    auto it = g_timers.find(wParam);
    // A copy: the timer may stop itself while it runs.
    if (it != g_timers.end()) std::function<void()>(it->second)();
    return 0;
  }
  return DefWindowProcW(window, msg, wParam, lParam);
}

HWND MakeLoopWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = LoopProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"kvdl main loop";
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         windowClass.hInstance, nullptr);
}

// A window belongs to the thread that makes it, and the loop thread is the
// main thread: made before main() runs, so that a post from another thread
// can never make it first.
const HWND g_loopWindow = MakeLoopWindow();

HWND LoopWindow() { return g_loopWindow; }

void Dispatch(const MSG& message) {
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace

struct LoopRun::State {
  bool quit = false;
};

void ScheduleOnLoop(void (*task)()) {
  PostMessageW(LoopWindow(), kRunTask, reinterpret_cast<WPARAM>(task), 0);
}

unsigned StartLoopTimer(unsigned ms, std::function<void()> fire) {
  const UINT_PTR id = g_nextTimer++;
  if (SetTimer(LoopWindow(), id, ms, nullptr) == 0) return 0;
  g_timers[id] = std::move(fire);
  return static_cast<unsigned>(id);
}

void StopLoopTimer(unsigned id) {
  KillTimer(LoopWindow(), id);
  g_timers.erase(id);
}

LoopRun::LoopRun() : state_(new State) {}

LoopRun::~LoopRun() { delete state_; }

void LoopRun::Run() {
  MSG message;
  while (!state_->quit) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // WM_QUIT belongs to the outermost loop: leave it for that one.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(message);
  }
}

void LoopRun::Quit() {
  state_->quit = true;
  // Wakes the loop should it be waiting for a message.
  PostMessageW(LoopWindow(), WM_NULL, 0, 0);
}

// One message at a time: a handler that posts again cannot hold the caller.
void RunPendingWork(int maxWaitMs) {
  MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(maxWaitMs), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  MSG message;
  if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return;
  if (message.message == WM_QUIT) {
    PostQuitMessage(static_cast<int>(message.wParam));
    return;
  }
  Dispatch(message);
}

}  // namespace kvdl::platform::detail

// One running copy per session: the named mutex, which the system releases
// when its process ends however it ends. The first copy keeps a message-only
// window named after the mutex; a later copy finds it, lets its process take
// the foreground (the system gives that right to the program the user just
// started, not to one running in the background) and posts the request.
#include "platform/instance_lock.h"

#include <windows.h>

#include <chrono>

namespace kvdl::platform {

namespace {

constexpr wchar_t kListenerClass[] = L"kvdl activation";
constexpr UINT kActivate = WM_APP + 1;  // wParam: the request's time

}  // namespace

struct InstanceLock::State {
  std::wstring name;
  HANDLE mutex = nullptr;
  HWND listener = nullptr;
  std::function<void(const ActivationRequest&)> onActivate;
};

namespace {

LRESULT CALLBACK ListenerProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kActivate) {
    const auto* state = reinterpret_cast<const InstanceLock::State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    ActivationRequest request;
    request.timeMs = static_cast<long long>(wParam);
    if (state != nullptr && state->onActivate) state->onActivate(request);
    return 0;
  }
  return DefWindowProcW(window, msg, wParam, lParam);
}

}  // namespace

// No token: the later copy lets the first take the foreground instead.
ActivationRequest ActivationRequest::FromEnvironment() {
  ActivationRequest request;
  request.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return request;
}

InstanceLock::InstanceLock() : state_(std::make_unique<State>()) {}

InstanceLock::~InstanceLock() {
  if (state_->listener != nullptr) DestroyWindow(state_->listener);
  if (state_->mutex != nullptr) CloseHandle(state_->mutex);
}

bool InstanceLock::Acquire(const std::wstring& name) {
  state_->name = name;
  state_->mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  const DWORD error = GetLastError();
  if (state_->mutex == nullptr) return error != ERROR_ACCESS_DENIED;  // another account's copy holds it
  if (error != ERROR_ALREADY_EXISTS) return true;
  CloseHandle(state_->mutex);
  state_->mutex = nullptr;
  return false;
}

void InstanceLock::ListenForActivation(std::function<void(const ActivationRequest&)> onActivate) {
  State& state = *state_;
  state.onActivate = std::move(onActivate);
  if (state.mutex == nullptr || state.listener != nullptr) return;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ListenerProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kListenerClass;
  RegisterClassW(&windowClass);
  state.listener = CreateWindowExW(0, kListenerClass, state.name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   windowClass.hInstance, nullptr);
  if (state.listener != nullptr) SetWindowLongPtrW(state.listener, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
}

bool InstanceLock::RequestActivation(const ActivationRequest& request) const {
  const HWND listener = FindWindowExW(HWND_MESSAGE, nullptr, kListenerClass, state_->name.c_str());
  if (listener == nullptr) return false;
  DWORD process = 0;
  GetWindowThreadProcessId(listener, &process);
  AllowSetForegroundWindow(process);
  // Posted, never sent: a first copy still fetching its page cannot hold
  // this one up.
  return PostMessageW(listener, kActivate, static_cast<WPARAM>(request.timeMs), 0) != 0;
}

}  // namespace kvdl::platform

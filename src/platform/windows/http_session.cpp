#include "platform/http_session.h"

#include "platform/windows/http_exchange.h"
#include "platform/windows/http_session_state.h"
#include "util/text.h"

namespace kvdl::platform {

namespace {

// The system's proxy settings: those the user chose for the system
// (automatic detection, a script, a named proxy), where the system lets
// WinHTTP take them (Windows 8.1 on); before that, WinHTTP's own default.
HINTERNET OpenSession(const std::wstring& agent) {
  const wchar_t* name = agent.empty() ? nullptr : agent.c_str();  // no User-Agent at all
  for (DWORD access : {WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY}) {
    HINTERNET session = WinHttpOpen(name, access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session != nullptr) return session;
  }
  return nullptr;
}

}  // namespace

HttpSession::HttpSession(std::string agent) : state_(std::make_unique<HttpSessionState>()) {
  state_->handle = OpenSession(FromUtf8(agent));
  if (state_->handle == nullptr) return;
  if (WinHttpSetStatusCallback(state_->handle, &HttpExchange::OnStatus, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    WinHttpCloseHandle(state_->handle);
    state_->handle = nullptr;
  }
}

HttpSession::~HttpSession() {
  state_->callback = nullptr;
  if (state_->handle != nullptr) WinHttpCloseHandle(state_->handle);
}

bool HttpSession::IsOpen() const { return state_->handle != nullptr; }

HttpSessionSettings& HttpSession::Settings() { return *state_; }

}  // namespace kvdl::platform

#include "platform/http_request.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/http_body_limit.h"
#include "platform/windows/http_exchange.h"
#include "platform/windows/http_session_state.h"
#include "platform/windows/system_error.h"
#include "util/text.h"

namespace kvdl::platform {

namespace {

using Clock = std::chrono::steady_clock;

// WinHTTP's notifications under the classic numbers the callers know.
struct StatusName {
  DWORD winhttp;
  HttpStatus status;
};
constexpr StatusName kStatusNames[] = {
    {WINHTTP_CALLBACK_STATUS_RESOLVING_NAME, HttpStatus::kResolvingName},
    {WINHTTP_CALLBACK_STATUS_NAME_RESOLVED, HttpStatus::kNameResolved},
    {WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER, HttpStatus::kConnectingToServer},
    {WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER, HttpStatus::kConnectedToServer},
    {WINHTTP_CALLBACK_STATUS_SENDING_REQUEST, HttpStatus::kSendingRequest},
    {WINHTTP_CALLBACK_STATUS_REQUEST_SENT, HttpStatus::kRequestSent},
    {WINHTTP_CALLBACK_STATUS_RECEIVING_RESPONSE, HttpStatus::kReceivingResponse},
    {WINHTTP_CALLBACK_STATUS_RESPONSE_RECEIVED, HttpStatus::kResponseReceived},
    {WINHTTP_CALLBACK_STATUS_CLOSING_CONNECTION, HttpStatus::kClosingConnection},
    {WINHTTP_CALLBACK_STATUS_CONNECTION_CLOSED, HttpStatus::kConnectionClosed},
};

// What the flags of a failed TLS check say, so that the reason is kept.
struct CertificateFault {
  DWORD flag;
  const char* text;
};
constexpr CertificateFault kCertificateFaults[] = {
    {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "its authority is not trusted"},
    {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "it names another host"},
    {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "it has expired or is not valid yet"},
    {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "it was revoked"},
    {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "its revocation could not be checked"},
    {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "it is not valid"},
    {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, "it is not meant for servers"},
    {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "the secure channel failed"},
};

std::string CertificateText(DWORD flags) {
  std::string text;
  for (const CertificateFault& fault : kCertificateFaults) {
    if ((flags & fault.flag) != 0) text += (text.empty() ? " (the server's certificate: " : "; ") + std::string(fault.text);
  }
  return text.empty() ? text : text + ")";
}

// WinHTTP's time-outs: 0 waits for ever.
int Milliseconds(std::chrono::milliseconds time) {
  return static_cast<int>(std::clamp<long long>(time.count(), 0, 0x7FFFFFFF));
}

}  // namespace

struct HttpRequestState {
  HttpSessionState& session;
  AbortSignal* abort;
  std::shared_ptr<HttpExchange> exchange = std::make_shared<HttpExchange>();
  std::wstring host;
  std::wstring target;  // path and query
  INTERNET_PORT port = 0;
  bool secure = false;
  std::wstring headers;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  DWORD_PTR context = 0;  // the request handle's share of the exchange
  HttpBodyLimit bodyLimit;
  Clock::time_point deadline = Clock::time_point::max();
  DWORD error = 0;         // why the transfer failed; 0 while it has not
  DWORD certificate = 0;   // the flags of a failed TLS check
  std::string failure;     // a reason of our own (time, a short body)
  bool sawResponse = false;
  bool ended = false;      // the whole body has arrived
  long statusCode = 0;
  long long contentLength = -1;
  long long received = 0;
  std::size_t pendingPos = 0;
  std::size_t pendingEnd = 0;

  HttpRequestState(HttpSessionState& s, AbortSignal* a) : session(s), abort(a) {}

  bool Aborted() const { return abort != nullptr && abort->IsSet(); }

  // Web schemes only: WinHTTP knows no others, and says so.
  bool Locate(const std::wstring& url) {
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
      error = GetLastError();
      return false;
    }
    host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";
    port = parts.nPort;
    secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return true;
  }

  // A new attempt: a new request handle with the session's bounds.
  bool Start() {
    CloseRequest();
    error = certificate = 0;
    failure.clear();
    sawResponse = ended = false;
    statusCode = 0;
    contentLength = -1;
    received = 0;
    pendingPos = pendingEnd = 0;
    bodyLimit.Restart();
    deadline = session.totalTimeout.count() > 0 ? Clock::now() + session.totalTimeout : Clock::time_point::max();
    request = WinHttpOpenRequest(connection, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (request == nullptr) return Fail(GetLastError());
    context = HttpExchange::Bind(request, exchange);
    if (context == 0) return Fail(GetLastError());
    // The connect bound covers the name's lookup too, as on other systems;
    // the idle bound every wait for the server, the response's head included.
    const int connect = Milliseconds(session.connectTimeout);
    const int idle = Milliseconds(session.idleTimeout);
    DWORD responseWait = static_cast<DWORD>(idle);
    // Redirects as browsers follow them, https to http included; WinHTTP
    // follows none to another scheme, nor more than ten.
    DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
    if (!WinHttpSetTimeouts(request, connect, connect, idle, idle) ||
        !WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseWait, sizeof responseWait) ||
        !WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects)) {
      return Fail(GetLastError());
    }
    return true;
  }

  // Sends the request and waits for the final response's head.
  bool Exchange() {
    const wchar_t* extra = headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str();
    DWORD value = 0;
    if (!WinHttpSendRequest(request, extra, static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, context))
      return Fail(GetLastError());
    if (!Await(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, value)) return false;
    if (!WinHttpReceiveResponse(request, nullptr)) return Fail(GetLastError());
    if (!Await(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, value)) return false;
    ReadHead();
    return true;
  }

  void ReadHead() {
    DWORD code = 0;
    DWORD size = sizeof code;
    if (WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
      statusCode = static_cast<long>(code);
    }
    // As text: a declared length may pass 32 bits.
    wchar_t length[32] = {};
    size = sizeof length;
    if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length, &size,
                            WINHTTP_NO_HEADER_INDEX)) {
      wchar_t* end = nullptr;
      const long long value = std::wcstoll(length, &end, 10);
      if (end != length && *end == L'\0' && value >= 0) contentLength = value;
    }
  }

  // Brings the next piece of the body into the exchange's buffer.
  bool Fill() {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, nullptr)) return Fail(GetLastError());
    if (!Await(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE, available)) return false;
    if (available == 0) return End();
    std::vector<char>& piece = exchange->Piece();
    std::size_t want = std::min<std::size_t>(available, piece.size());
    // One byte past the bound shows a body above it; more is never held.
    if (bodyLimit.Room() < want) want = bodyLimit.Room() + 1;
    DWORD got = 0;
    if (!WinHttpReadData(request, piece.data(), static_cast<DWORD>(want), nullptr)) return Fail(GetLastError());
    if (!Await(WINHTTP_CALLBACK_STATUS_READ_COMPLETE, got)) return false;
    if (got == 0) return End();
    if (!bodyLimit.Accept(got)) return Fail(ERROR_FILE_TOO_LARGE);
    received += got;
    pendingPos = 0;
    pendingEnd = got;
    return true;
  }

  // The body ended: whole, or before its declared length.
  bool End() {
    ended = true;
    if (contentLength >= 0 && received < contentLength) {
      failure = "the connection closed with " + std::to_string(contentLength - received) +
                " bytes of the body still to come";
      return Fail(ERROR_WINHTTP_CONNECTION_ERROR);
    }
    Finish(0);
    return true;
  }

  // Waits for the completion of the call under way, telling the
  // notifications that come before it. False when the call failed, or the
  // request was aborted or ran out of time: the call is then abandoned.
  bool Await(DWORD completion, DWORD& value) {
    for (;;) {
      bool completed = false;
      bool failed = false;
      DWORD reason = 0;
      for (const HttpNote& note : exchange->Take()) {
        if (Tell(note)) continue;
        if (note.status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE) {
          certificate = note.value;
        } else if (note.status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
          failed = true;
          reason = note.error;
        } else if (note.status == completion) {
          completed = true;
          value = note.value;
        }
      }
      if (failed) return Fail(reason);
      if (Aborted()) return Fail(ERROR_WINHTTP_OPERATION_CANCELLED);
      // Checked on every step: a trickle completes each call in time.
      const Clock::time_point now = Clock::now();
      if (now >= deadline) {
        failure = "Operation timed out after " + std::to_string(session.totalTimeout.count()) + " milliseconds";
        return Fail(ERROR_WINHTTP_TIMEOUT);
      }
      if (completed) return true;
      DWORD wait = INFINITE;
      if (deadline != Clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        wait = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
      }
      exchange->Wait(wait);
    }
  }

  // Passes a progress notification on; false when `note` is none.
  bool Tell(const HttpNote& note) {
    for (const StatusName& name : kStatusNames) {
      if (name.winhttp != note.status) continue;
      if (name.status == HttpStatus::kResponseReceived) sawResponse = true;
      session.Emit(name.status, ToUtf8(note.text));
      return true;
    }
    return false;
  }

  void TellQueued() {
    for (const HttpNote& note : exchange->Take()) Tell(note);
  }

  void Finish(DWORD code) {
    error = code;
    const HttpCompletion completion{code == 0 ? 1u : 0u, static_cast<std::uint32_t>(code)};
    session.Emit(HttpStatus::kRequestComplete,
                 std::string_view(reinterpret_cast<const char*>(&completion), sizeof completion));
  }

  // Ends the transfer with `code`: closing the handle ends a call still under way.
  bool Fail(DWORD code) {
    Finish(code == 0 ? ERROR_WINHTTP_INTERNAL_ERROR : code);
    CloseRequest();
    return false;
  }

  void CloseRequest() {
    if (request != nullptr) WinHttpCloseHandle(request);
    request = nullptr;
  }
};

HttpRequest::HttpRequest(HttpSession& session, const std::string& url, std::string_view extraHeaders,
                         AbortSignal* abort)
    : state_(std::make_unique<HttpRequestState>(*session.state_, abort)) {
  HttpRequestState& s = *state_;
  if (s.session.handle == nullptr || !s.Locate(FromUtf8(url))) return;
  s.headers = FromUtf8(extraHeaders);
  s.connection = WinHttpConnect(s.session.handle, s.host.c_str(), s.port, 0);
  if (s.connection == nullptr) {
    s.error = GetLastError();
    return;
  }
  if (abort != nullptr) {
    std::shared_ptr<HttpExchange> exchange = s.exchange;
    abort->Attach([exchange] { exchange->Wake(); });
  }
  s.session.Emit(HttpStatus::kHandleCreated);
}

HttpRequest::~HttpRequest() {
  HttpRequestState& s = *state_;
  if (s.abort != nullptr) s.abort->Detach();
  if (s.connection == nullptr) return;
  s.TellQueued();
  s.session.Emit(HttpStatus::kHandleClosing);
  s.CloseRequest();
  WinHttpCloseHandle(s.connection);
}

void HttpRequest::SetBodyLimit(std::size_t limit) { state_->bodyLimit.Set(limit); }

bool HttpRequest::Send() {
  HttpRequestState& s = *state_;
  if (s.connection == nullptr) return false;
  for (unsigned attempt = 1;; ++attempt) {
    if (s.Start() && s.Exchange()) {
      // Refused before anything of the body is read or held.
      if (s.bodyLimit.AcceptDeclared(s.contentLength)) return true;
      return s.Fail(ERROR_FILE_TOO_LARGE);
    }
    const bool connectFailed =
        s.error == ERROR_WINHTTP_CANNOT_CONNECT || (s.error == ERROR_WINHTTP_TIMEOUT && !s.sawResponse);
    if (!connectFailed || attempt >= s.session.connectAttempts || s.Aborted()) return false;
  }
}

long HttpRequest::StatusCode() const { return state_->statusCode; }

long long HttpRequest::ContentLength() const { return state_->contentLength; }

long long HttpRequest::Read(void* buffer, std::size_t size) {
  HttpRequestState& s = *state_;
  if (s.request == nullptr) return -1;
  if (s.Aborted()) {
    s.Fail(ERROR_WINHTTP_OPERATION_CANCELLED);
    return -1;
  }
  if (size == 0) return 0;
  if (s.pendingPos == s.pendingEnd && !s.ended && !s.Fill()) return -1;
  const std::size_t n = std::min(size, s.pendingEnd - s.pendingPos);
  std::memcpy(buffer, s.exchange->Piece().data() + s.pendingPos, n);
  s.pendingPos += n;
  return static_cast<long long>(n);
}

std::string HttpRequest::ErrorText() const {
  const HttpRequestState& s = *state_;
  if (s.session.handle == nullptr) return "The request could not be created";
  if (!s.bodyLimit.Refusal().empty()) return s.bodyLimit.Refusal();
  if (!s.failure.empty()) return s.failure;
  if (s.error == ERROR_WINHTTP_OPERATION_CANCELLED) return "The operation was cancelled";
  if (s.error == 0) return {};
  std::string text = ModuleErrorText(L"winhttp.dll", s.error);
  if (s.error == ERROR_WINHTTP_SECURE_FAILURE) text += CertificateText(s.certificate);
  return text;
}

}  // namespace kvdl::platform

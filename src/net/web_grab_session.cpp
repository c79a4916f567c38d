/*
 * Turns the notifications of an HTTP session into one line of text, each new text replacing the
 * last. The constructor sets the time limits and registers a callback that passes every
 * notification to OnStatusCallback, which picks the wording and stores it through SetStatus.
 * CWebGrab writes its progress and errors into the same text, so the order of closing a request
 * and setting a text decides which one remains.
 */
#include "net/web_grab_session.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "platform/http_status.h"
#include "util/text.h"

namespace kvdl {

namespace {
constexpr char kAgent[] = "VA VEVIVAZEZU";
constexpr std::uintptr_t kContext = 1;
}  // namespace

CWebGrabSession::CWebGrabSession(std::chrono::milliseconds totalTimeout) : internet(kAgent) {
  // The player waits for this page with nothing on screen: a server that
  // sends nothing for a while, or trickles its answer, counts as unreachable.
  internet.SetIdleTimeout(kIdleTimeout);
  internet.SetTotalTimeout(totalTimeout);
  // The callback captures this object's address, so it must be removed before the object goes.
  internet.SetStatusCallback([this](platform::HttpStatus status, std::string_view info) {
    OnStatusCallback(kContext, static_cast<unsigned>(status), info.data(), info.size());
  });
}

// Members are destroyed in reverse order, statusText before internet. Without this, a notification
// sent while the session closes would write to a string that is already gone.
CWebGrabSession::~CWebGrabSession() { internet.SetStatusCallback(nullptr); }

void CWebGrabSession::OnStatusCallback(std::uintptr_t, unsigned status, const void* info,
                                       std::size_t infoLength) {
  using platform::HttpStatus;
  // A null info becomes an empty text whatever length comes with it.
  const std::wstring infoText =
      FromUtf8(std::string_view(static_cast<const char*>(info), info != nullptr ? infoLength : 0));
  switch (static_cast<HttpStatus>(status)) {
    case HttpStatus::kResolvingName:
      SetStatus(L"Resolving name for %ls", infoText.c_str());
      break;
    case HttpStatus::kNameResolved:
      SetStatus(L"Resolved name for %ls", infoText.c_str());
      break;
    case HttpStatus::kConnectingToServer:
      SetStatus(L"Connecting to socket address ");
      break;
    case HttpStatus::kConnectedToServer:
      SetStatus(L"Connected to socket address");
      break;
    case HttpStatus::kSendingRequest:
      SetStatus(L"Sending request...");
      break;
    case HttpStatus::kRequestSent:
      SetStatus(L"Request sent");
      break;
    case HttpStatus::kReceivingResponse:
    // These two leave the previous text standing.
    case HttpStatus::kHandleClosing:
      break;
    case HttpStatus::kResponseReceived:
      SetStatus(L"Response received");
      break;
    case HttpStatus::kClosingConnection:
      SetStatus(L"Closing the connection to the server");
      break;
    case HttpStatus::kConnectionClosed:
      SetStatus(L"Connection to the server closed");
      break;
    case HttpStatus::kHandleCreated:
      // A new handle starts with an empty text, so the last message of an earlier request does not
      // linger.
      SetStatus(L"");
      break;
    case HttpStatus::kRequestComplete:
      // Only data of exactly the struct's size is read as a completion. It is copied out because
      // the bytes come through a string view, which promises no alignment.
      if (info != nullptr && infoLength == sizeof(platform::HttpCompletion)) {
        platform::HttpCompletion completion;
        std::memcpy(&completion, info, sizeof completion);
        SetStatus(L"Request complete, dwResult = %8.8X, dwError = %8.8X", completion.result, completion.error);
      } else {
        SetStatus(L"Request complete");
      }
      break;
    default:
      SetStatus(L"Unknown status: %d", static_cast<int>(status));
      break;
  }
}

// The format is interpreted, so text from elsewhere belongs in a %ls argument. The buffer starts
// zeroed, which leaves an empty text if formatting writes nothing.
void CWebGrabSession::SetStatus(const wchar_t* format, ...) {
  wchar_t buffer[512] = {};
  va_list args;
  va_start(args, format);
  std::vswprintf(buffer, 512, format, args);
  va_end(args);
  buffer[511] = L'\0';  // a cut text stays terminated
  statusText = buffer;
}

}  // namespace kvdl

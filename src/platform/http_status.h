#pragma once
// Progress notifications of HTTP sessions. The numbers are those of the
// classic Internet status codes, which the page grabber's texts are keyed on.
#include <cstdint>
#include <functional>
#include <string_view>

namespace kvdl::platform {

enum class HttpStatus : unsigned {
  kResolvingName = 10,       // info: host name
  kNameResolved = 11,        // info: address
  kConnectingToServer = 20,  // info: address
  kConnectedToServer = 21,   // info: address
  kSendingRequest = 30,
  kRequestSent = 31,
  kReceivingResponse = 40,
  kResponseReceived = 41,
  kClosingConnection = 50,
  kConnectionClosed = 51,
  kHandleCreated = 60,
  kHandleClosing = 70,
  kRequestComplete = 100,  // info: HttpCompletion
};

// Info of kRequestComplete: result 1 on success, 0 on failure, and the
// transfer's error code (0 when none).
struct HttpCompletion {
  std::uint32_t result;
  std::uint32_t error;
};

// Called on the thread that drives the request (inside Send, Read or the
// request's destruction), and for cached connections when the session ends.
using HttpStatusCallback = std::function<void(HttpStatus status, std::string_view info)>;

}  // namespace kvdl::platform

#include "platform/http_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "platform/linux/http_session_state.h"

namespace kvdl::platform {

namespace {

std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  }
  return text;
}

// libcurl resolves on its own; the socket callbacks are where the address
// becomes known and where connections open and close.
curl_socket_t OpenSocket(void* clientp, curlsocktype purpose, curl_sockaddr* address) {
  const auto* state = static_cast<const HttpSessionState*>(clientp);
  if (purpose == CURLSOCKTYPE_IPCXN) {
    const std::string text = AddressText(&address->addr);
    state->Emit(HttpStatus::kNameResolved, text);
    state->Emit(HttpStatus::kConnectingToServer, text);
  }
  const int fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

int CloseSocket(void* clientp, curl_socket_t fd) {
  const auto* state = static_cast<const HttpSessionState*>(clientp);
  state->Emit(HttpStatus::kClosingConnection);
  const int result = close(fd);
  state->Emit(HttpStatus::kConnectionClosed);
  return result;
}

}  // namespace

void ApplySessionOptions(HttpSessionState& state, CURL* easy) {
  if (!state.agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, state.agent.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A request that timed out or was cut while the host name was still being
  // resolved ends at once: libcurl would otherwise wait for its resolver
  // thread (as long as a slow DNS server takes) when the handle is removed.
  // The abandoned lookup finishes on its own thread and frees itself.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(state.connectTimeout.count()));
  if (state.idleTimeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(state.idleTimeout.count()));
  }
  if (state.totalTimeout.count() > 0)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(state.totalTimeout.count()));
  // Addresses come from configuration pages: web schemes only, and
  // redirects followed as browsers follow them, but never to file: or the like.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  // A proxy tunnel's own answer is not the server's response.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &state);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &state);
}

HttpSession::HttpSession(std::string agent) : state_(std::make_unique<HttpSessionState>()) {
  static std::once_flag globalInit;
  std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  state_->agent = std::move(agent);
  state_->multi = curl_multi_init();
}

HttpSession::~HttpSession() {
  // Cached connections close now; nobody listens any more.
  state_->callback = nullptr;
  if (state_->multi != nullptr) curl_multi_cleanup(state_->multi);
}

bool HttpSession::IsOpen() const { return state_->multi != nullptr; }

HttpSessionSettings& HttpSession::Settings() { return *state_; }

}  // namespace kvdl::platform

#include "platform/instance_lock.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/user_folders.h"
#include "util/text.h"

namespace kvdl::platform {

namespace {

// Fills the address, or returns false for a path that does not fit. The path must be shorter than
// sun_path because the terminating zero is copied too: with Linux's 108 bytes, 107 characters is
// the longest.
bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Tokens are short printable ASCII; anything else is not one and is dropped
// rather than handed to the windowing system.
constexpr size_t kMaxToken = 512;

// An empty text passes. Spaces and control characters do not, so a token can never contain the
// line feed that ends it on the wire.
bool IsToken(const std::string& text) {
  if (text.size() > kMaxToken) return false;
  for (char c : text) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// The request on the wire: the token, a line feed, the time in decimal.
std::string Encode(const ActivationRequest& request) {
  // A token that fails the check is sent as empty, so the time still arrives.
  return (IsToken(request.token) ? request.token : std::string()) + "\n" + std::to_string(request.timeMs);
}

// Splits at the first line feed: "abc\n1700" gives the token "abc" and the time 1700. The token is
// checked again because the sender may be any program that can reach the socket. A time without
// digits reads as 0.
ActivationRequest Decode(const std::string& wire) {
  ActivationRequest request;
  const size_t lf = wire.find('\n');
  if (lf == std::string::npos) return request;  // an older copy sends nothing
  request.token = wire.substr(0, lf);
  if (!IsToken(request.token)) request.token.clear();
  request.timeMs = std::strtoll(wire.c_str() + lf + 1, nullptr, 10);
  return request;
}

// Reads what the later copy sent; it writes once and closes, so this is short.
std::string ReadAll(int fd) {
  timeval wait{1, 0};  // a client that never writes cannot hold up the window
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string wire;
  char buffer[256];
  // The 32 extra bytes leave room for the line feed and the longest 64-bit number. The size is
  // tested before each read, so the result can pass the limit by up to one buffer: 544 + 256 = 800
  // bytes at most.
  while (wire.size() <= kMaxToken + 32) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      wire.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      // End of data, a timeout and an error all end the read; Decode then works with whatever
      // arrived.
      break;
    }
  }
  return wire;
}

}  // namespace

// The token of this start: XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID.
ActivationRequest ActivationRequest::FromEnvironment() {
  ActivationRequest request;
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      request.token = value;
      break;
    }
  }
  request.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return request;
}

// The lock lasts as long as lockFd stays open, so the descriptor is kept for the object's whole
// life. A descriptor of -1 or a watch of 0 means there is none.
struct InstanceLock::State {
  std::string lockPath;
  std::string socketPath;
  int lockFd = -1;
  int listenFd = -1;
  unsigned watch = 0;
  std::function<void(const ActivationRequest&)> onActivate;
};

namespace {

// Runs on the main loop for each waiting connection. Returning G_SOURCE_CONTINUE even after a
// failed accept keeps the watch alive for later requests.
int OnConnection(int fd, unsigned, void* data) {
  const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return G_SOURCE_CONTINUE;
  const ActivationRequest request = Decode(ReadAll(client));
  ::close(client);
  auto* state = static_cast<const InstanceLock::State*>(data);
  if (state->onActivate) state->onActivate(request);
  return G_SOURCE_CONTINUE;
}

}  // namespace

InstanceLock::InstanceLock() : state_(std::make_unique<State>()) {}

// The watch goes first, so no callback can run on a freed state. The socket file is removed while
// the lock is still held; after the release it could already belong to the next holder. The lock
// file itself stays.
InstanceLock::~InstanceLock() {
  if (state_->watch != 0) g_source_remove(state_->watch);
  if (state_->listenFd >= 0) {
    ::close(state_->listenFd);
    ::unlink(state_->socketPath.c_str());
  }
  if (state_->lockFd >= 0) ::close(state_->lockFd);
}

// Returns false only when another copy holds the lock. If the folder, the file or the lock itself
// fails for another reason, the answer is true, so the program starts without the lock.
bool InstanceLock::Acquire(const std::wstring& name) {
  State& state = *state_;
  const std::string folder = kvdl::ToUtf8(TempFolder());
  if (folder.empty()) return true;
  state.lockPath = folder + kvdl::ToUtf8(name) + ".lock";
  state.socketPath = folder + kvdl::ToUtf8(name) + ".sock";
  state.lockFd = ::open(state.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (state.lockFd < 0) return true;
  if (::flock(state.lockFd, LOCK_EX | LOCK_NB) == 0) return true;
  // Read before close, which may overwrite errno.
  const bool heldByOther = errno == EWOULDBLOCK;
  ::close(state.lockFd);
  state.lockFd = -1;
  return !heldByOther;
}

void InstanceLock::ListenForActivation(std::function<void(const ActivationRequest&)> onActivate) {
  State& state = *state_;
  state.onActivate = std::move(onActivate);
  sockaddr_un address{};
  // Acquire can return true without a lock; such a copy must not replace a socket that another one
  // may be serving.
  if (state.lockFd < 0 || !MakeAddress(state.socketPath, address)) return;
  // Only the lock holder binds, so a socket file left by a crashed copy can go.
  ::unlink(state.socketPath.c_str());
  state.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (state.listenFd < 0) return;
  // Requests queue up while the first copy still waits for its page.
  if (::bind(state.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state.listenFd, 16) != 0) {
    ::close(state.listenFd);
    // Tells the destructor that there is nothing to close or unlink.
    state.listenFd = -1;
    return;
  }
  state.watch = g_unix_fd_add(state.listenFd, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&OnConnection), &state);
}

// Works without the lock, using the path that Acquire set before it was refused. True means the
// whole request was handed to the socket, not that the first copy has acted on it. MSG_NOSIGNAL
// turns a closed peer into a failed send instead of a SIGPIPE.
bool InstanceLock::RequestActivation(const ActivationRequest& request) const {
  sockaddr_un address{};
  if (!MakeAddress(state_->socketPath, address)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (ok) {
    const std::string wire = Encode(request);
    ok = ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(wire.size());
  }
  ::close(fd);
  return ok;
}

}  // namespace kvdl::platform

/*
 * Lets one process hold a lock file per name and lets later ones wake it through a Unix socket
 * beside that file. Acquire comes first, since it sets the paths the other methods use. The holder
 * then listens, and a later copy just connects: the connection itself is the message, and no bytes
 * are exchanged.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/user_folders.h"
#include "util/text.h"

namespace kvdl::platform {

namespace {

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // sun_path has a fixed size and must hold the terminator too, so a longer path is refused, not
  // cut.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

InstanceLock::~InstanceLock() {
  // The watch goes before its descriptor closes, and the lock goes last, so the unlink cannot
  // remove the socket of a new holder.
  if (watch_ != 0) g_source_remove(watch_);
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());
  }
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool InstanceLock::Acquire(const std::wstring& name) {
  const std::string folder = kvdl::ToUtf8(TempFolder());
  if (folder.empty()) return true;
  lockPath_ = folder + kvdl::ToUtf8(name) + ".lock";
  socketPath_ = folder + kvdl::ToUtf8(name) + ".sock";
  lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // lockFd_ stays negative here, which makes ListenForActivation return without listening.
  if (lockFd_ < 0) return true;
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return true;
  // errno is read before close can change it.
  const bool heldByOther = errno == EWOULDBLOCK;
  ::close(lockFd_);
  lockFd_ = -1;
  return !heldByOther;
}

void InstanceLock::ListenForActivation(std::function<void()> onActivate) {
  onActivate_ = std::move(onActivate);
  sockaddr_un address{};
  if (lockFd_ < 0 || !MakeAddress(socketPath_, address)) return;
  // Only the lock holder binds, so a socket file left by a crashed copy can go.
  ::unlink(socketPath_.c_str());
  // Non-blocking, so accept4 cannot stall the main loop when no connection is waiting.
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 4) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return;
  }
  watch_ = g_unix_fd_add(listenFd_, G_IO_IN,
                         reinterpret_cast<GUnixFDSourceFunc>(&InstanceLock::OnConnection), this);
}

int InstanceLock::OnConnection(int fd, unsigned, void* self) {
  int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client >= 0) ::close(client);
  auto* lock = static_cast<InstanceLock*>(self);
  if (client >= 0 && lock->onActivate_) lock->onActivate_();
  return G_SOURCE_CONTINUE;
}

bool InstanceLock::RequestActivation() const {
  sockaddr_un address{};
  if (!MakeAddress(socketPath_, address)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Success means the connection was queued, not that the holder has already run its callback.
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace kvdl::platform

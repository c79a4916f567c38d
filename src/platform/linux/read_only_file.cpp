#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kvdl::platform {

namespace {

// The name is good only while this process keeps that descriptor open.
std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

void ReadOnlyFile::CloseDescriptor() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

ReadOnlyFile ReadOnlyFile::Open(const std::string& path, Links links) {
  // Non-blocking, so that a FIFO put in the file's place cannot hold the open.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::kRefuse ? O_NOFOLLOW : 0);
  const int fd = open(path.c_str(), flags);
  if (fd < 0 && errno == ELOOP && links == Links::kRefuse) return ReadOnlyFile(std::string("a symbolic link"));
  if (fd < 0) return ReadOnlyFile(std::string(std::strerror(errno)));
  struct stat info {};
  // The check is made on the open descriptor, not the path, so it covers the very file that will
  // be read even if the path changes meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return ReadOnlyFile(std::string("not a regular file"));
  }
  ReadOnlyFile file;
  file.fd_ = fd;
  return file;
}

// Opens the file anew instead of duplicating the descriptor, so the two have separate file
// offsets. The caller's descriptor stays open.
ReadOnlyFile ReadOnlyFile::Reopen(int fd) {
  if (fd < 0) return ReadOnlyFile(std::string("no file"));
  return Open(ProcName(fd));
}

long long ReadOnlyFile::Size() const {
  struct stat info {};
  return fd_ >= 0 && fstat(fd_, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Leaves the file offset alone. Returns 0 at the end of the file, -1 on failure, and possibly
// fewer bytes than asked; only an interrupted read is retried.
long long ReadOnlyFile::ReadAt(void* buffer, std::size_t size, long long offset) const {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t got = pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Linux holds no file against others: nothing to do.
bool ReadOnlyFile::HoldAgainstChanges() { return IsOpen(); }

std::string ReadOnlyFile::DescriptorPath() const { return fd_ >= 0 ? ProcName(fd_) : std::string(); }

// Moves to the lowest free number not below the given one: with 10 in use, asking for 10 may give
// 11. The old descriptor is closed only after the copy exists, so a failure leaves the file
// usable. Earlier results of DescriptorPath no longer apply afterwards.
bool ReadOnlyFile::Renumber(int lowest) {
  if (fd_ < 0) return false;
  const int moved = fcntl(fd_, F_DUPFD_CLOEXEC, lowest);
  if (moved < 0) return false;
  close(fd_);
  fd_ = moved;
  return true;
}

}  // namespace kvdl::platform

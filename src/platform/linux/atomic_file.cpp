/*
 * Builds the new content in a temporary file beside the target and renames it over the target at
 * the end, so a reader finds either the old content or the complete new one. SetMode and Write
 * work on the open descriptor and must come before Commit, which closes it. Destroying the object
 * without a successful Commit deletes the temporary.
 */
#include "platform/atomic_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kvdl::platform {

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  std::string pattern = path_ + ".part-XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ >= 0) tempPath_ = std::move(pattern);
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) unlink(tempPath_.c_str());
  tempPath_.clear();
}

bool AtomicFile::SetMode(unsigned mode) { return fd_ >= 0 && fchmod(fd_, static_cast<mode_t>(mode)) == 0; }

bool AtomicFile::Write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (fd_ >= 0 && size > 0) {
    const ssize_t written = write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than asked, so the loop goes on from the first unwritten one.
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return fd_ >= 0;
}

ReadOnlyFile AtomicFile::ReadBack() const { return ReadOnlyFile::Reopen(fd_); }

bool AtomicFile::Commit() {
  if (fd_ < 0) return false;
  const bool flushed = fsync(fd_) == 0;
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!flushed || !closed || rename(tempPath_.c_str(), path_.c_str()) != 0) {
    Discard();
    return false;
  }
  // The temporary name no longer exists after the rename; clearing it keeps Discard from unlinking
  // it.
  tempPath_.clear();
  return true;
}

}  // namespace kvdl::platform

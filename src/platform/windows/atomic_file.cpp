/*
 * Writes a file under a temporary name and moves it over the target only in Commit, so the target
 * keeps its old content until the new one is complete. The constructor opens the temporary file,
 * Write appends to it and ReadBack views it. Without a successful Commit, Discard removes it, at
 * the latest in the destructor.
 */
#include "platform/atomic_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>

#include "platform/windows/wide_path.h"

namespace kvdl::platform {

namespace {

// A temporary name nobody else uses: the process, a counter and the time.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  // The suffix keeps the file in the target's folder, so the commit is a rename within one volume.
  return path + ".part-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(GetTickCount64());
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  std::string temp = TemporaryName(path_);
  // Delete sharing, so that a read-back view does not keep the commit from
  // renaming the file.
  HANDLE handle = CreateFileW(WidePath(temp).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  // The descriptor takes over the handle, and _close releases both; CloseHandle is right only when
  // this fails.
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd_ < 0) {
    CloseHandle(handle);
    DeleteFileW(WidePath(temp).c_str());
    return;
  }
  tempPath_ = std::move(temp);
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) DeleteFileW(WidePath(tempPath_).c_str());
  tempPath_.clear();
}

// Windows files carry no permission bits; the user's own folders keep
// others out.
bool AtomicFile::SetMode(unsigned) { return fd_ >= 0; }

bool AtomicFile::Write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  while (fd_ >= 0 && size > 0) {
    DWORD written = 0;
    // WriteFile takes a 32-bit length, so large buffers go in pieces of at most 1 GiB: 2.5 GiB
    // takes 1, 1 and 0.5.
    const DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!WriteFile(handle, bytes, piece, &written, nullptr)) return false;
    bytes += written;
    size -= written;
  }
  return fd_ >= 0;
}

ReadOnlyFile AtomicFile::ReadBack() const { return ReadOnlyFile::Reopen(fd_); }

bool AtomicFile::Commit() {
  if (fd_ < 0) return false;
  const bool flushed = FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd_))) != 0;
  const bool closed = _close(fd_) == 0;
  // Reset even when closing failed, so that Discard below does not close the descriptor twice.
  fd_ = -1;
  if (!flushed || !closed ||
      !MoveFileExW(WidePath(tempPath_).c_str(), WidePath(path_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Discard();
    return false;
  }
  // The temporary name is gone after the move; clearing it leaves the destructor nothing to
  // delete.
  tempPath_.clear();
  return true;
}

}  // namespace kvdl::platform

#include "platform/read_only_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <utility>

#include "platform/windows/system_error.h"
#include "platform/windows/wide_path.h"

namespace kvdl::platform {

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) _close(fd_);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::move(other.error_)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) _close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

ReadOnlyFile ReadOnlyFile::Open(const std::string& path, Links links) {
  // Others may go on writing, renaming or removing the file, as on Linux.
  // Refusing links opens a link itself, which is then refused below.
  const DWORD flags = links == Links::kRefuse ? FILE_FLAG_OPEN_REPARSE_POINT : FILE_ATTRIBUTE_NORMAL;
  HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ReadOnlyFile(SystemErrorText());
  BY_HANDLE_FILE_INFORMATION info{};
  if (links == Links::kRefuse && GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    return ReadOnlyFile(std::string("a symbolic link"));
  }
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return ReadOnlyFile(std::string("not a regular file"));
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return ReadOnlyFile(std::string("cannot open another file descriptor"));
  }
  ReadOnlyFile file;
  file.fd_ = fd;
  return file;
}

ReadOnlyFile ReadOnlyFile::Reopen(int fd) {
  if (fd < 0) return ReadOnlyFile(std::string("no file"));
  HANDLE handle = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), HandleOf(fd), GetCurrentProcess(), &handle, GENERIC_READ, FALSE, 0))
    return ReadOnlyFile(SystemErrorText());
  const int copy = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (copy < 0) {
    CloseHandle(handle);
    return ReadOnlyFile(std::string("cannot open another file descriptor"));
  }
  ReadOnlyFile file;
  file.fd_ = copy;
  return file;
}

long long ReadOnlyFile::Size() const {
  LARGE_INTEGER size{};
  return fd_ >= 0 && GetFileSizeEx(HandleOf(fd_), &size) ? size.QuadPart : -1;
}

long long ReadOnlyFile::ReadAt(void* buffer, std::size_t size, long long offset) const {
  if (fd_ < 0) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (ReadFile(HandleOf(fd_), buffer, want, &got, &at)) return got;
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  // Callers say why in the C library's terms, as on Linux.
  errno = EIO;
  return -1;
}

// Loading a module through its open file is the engine module's step on
// Windows; there is no name for a descriptor here.
std::string ReadOnlyFile::DescriptorPath() const { return {}; }

bool ReadOnlyFile::Renumber(int) { return false; }

}  // namespace kvdl::platform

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

void ReadOnlyFile::CloseDescriptor() {
  if (fd_ >= 0) _close(std::exchange(fd_, -1));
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

namespace {

// The open file as a descriptor of its own; not open when there is no handle.
int DescriptorOf(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

}  // namespace

ReadOnlyFile ReadOnlyFile::Reopen(int fd) {
  if (fd < 0) return ReadOnlyFile(std::string("no file"));
  HANDLE handle = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), HandleOf(fd), GetCurrentProcess(), &handle, GENERIC_READ, FALSE, 0))
    return ReadOnlyFile(SystemErrorText());
  ReadOnlyFile file;
  file.fd_ = DescriptorOf(handle);
  if (file.fd_ < 0) return ReadOnlyFile(std::string("cannot open another file descriptor"));
  return file;
}

// A handle that shares reading alone: while it is open nobody can open the
// file to write, rename or remove it, and it opens only when nobody has.
bool ReadOnlyFile::HoldAgainstChanges() {
  if (fd_ < 0) return false;
  HANDLE handle = ReOpenFile(HandleOf(fd_), GENERIC_READ, FILE_SHARE_READ, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    error_ = SystemErrorText();
    return false;
  }
  const int held = DescriptorOf(handle);
  if (held < 0) {
    error_ = "cannot open another file descriptor";
    return false;
  }
  _close(fd_);
  fd_ = held;
  return true;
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

std::string ReadOnlyFile::DescriptorPath() const {
  if (fd_ < 0) return {};
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(HandleOf(fd_), name.data(), static_cast<DWORD>(name.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    name.resize(length);
  }
  // "\\?\C:\..." names a drive path; the plain form is the one every call takes.
  if (name.size() < MAX_PATH + 4 && name.rfind(LR"(\\?\)", 0) == 0 && name.size() > 6 && name[5] == L':')
    name.erase(0, 4);
  return kvdl::ToUtf8(name);
}

bool ReadOnlyFile::Renumber(int) { return false; }

}  // namespace kvdl::platform

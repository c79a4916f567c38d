// The module's system calls on Windows: UTF-16 paths, file handles with
// positional reads and writes, the user's local application data folder.

#include "dlbt_system.h"

#include "util/reserved_names.h"
#include "util/text.h"

#include <windows.h>

#include <cstdlib>

namespace dlbt::internal::sys {
namespace {

// Reads the calling thread's last error, so call it before any other Win32 call can overwrite that
// value. The system category it attaches is what IsMissing and IsDiskFull test for.
lt::error_code LastError() { return lt::error_code(static_cast<int>(GetLastError()), lt::system_category()); }

std::wstring Wide(const std::string& utf8) { return kvdl::FromUtf8(utf8); }

// File carries the handle's bits as an integer; INVALID_HANDLE_VALUE is -1, the same value as
// kNoFile.
HANDLE HandleOf(File file) { return reinterpret_cast<HANDLE>(file); }

// Others may read, write, rename and remove the file while it is open, as
// on Linux: a program started on the files, or the user, is never refused.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The path in its \\?\ form, which Windows takes as it is: no name in it
// is a device and no dot or space at a name's end is cut, so the file
// opened is the file named. "." and ".." are resolved first, as that form
// does not; a relative path is taken from the current folder.
std::wstring VerbatimPath(const std::wstring& path) {
  constexpr std::wstring_view kVerbatim = L"\\\\?\\";
  if (path.starts_with(kVerbatim)) return path;
  fs::path full = fs::path(path).lexically_normal();
  if (!full.is_absolute()) {
    std::error_code ec;
    full = (fs::current_path(ec) / full).lexically_normal();
  }
  const std::wstring text = full.wstring();
  // \\server\share\... is \\?\UNC\server\share\...
  if (text.starts_with(L"\\\\")) return std::wstring(kVerbatim) + L"UNC\\" + text.substr(2);
  return std::wstring(kVerbatim) + text;
}

HANDLE OpenHandle(const std::wstring& path, DWORD access, DWORD disposition) {
  return CreateFileW(VerbatimPath(path).c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Splits a 64-bit offset into two 32-bit halves: 5368709120 (0x140000000) becomes Offset
// 0x40000000 and OffsetHigh 1.
OVERLAPPED At(std::int64_t at) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
  position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at) >> 32);
  return position;
}

}  // namespace

std::string StoredName(const std::string& element) { return kvdl::ToUtf8(kvdl::WindowsPlainName(Wide(element))); }

File Open(const std::string& path, Mode mode, bool& writable, lt::error_code& ec) {
  const std::wstring wide = Wide(path);
  const DWORD disposition = mode == Mode::kCreate ? OPEN_ALWAYS : OPEN_EXISTING;
  HANDLE h = OpenHandle(wide, GENERIC_READ | GENERIC_WRITE, disposition);
  // OPEN_ALWAYS creates the file but not its folders. A failure to create them is ignored here,
  // because the second open then fails and supplies the error.
  if (h == INVALID_HANDLE_VALUE && mode == Mode::kCreate && GetLastError() == ERROR_PATH_NOT_FOUND) {
    std::error_code fec;
    fs::create_directories(fs::path(wide).parent_path(), fec);
    h = OpenHandle(wide, GENERIC_READ | GENERIC_WRITE, disposition);
  }
  // Set before the read-only fallback, so a file opened that way returns a valid handle with
  // writable false.
  writable = h != INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE && mode == Mode::kRead && GetLastError() == ERROR_ACCESS_DENIED)
    h = OpenHandle(wide, GENERIC_READ, OPEN_EXISTING);  // still readable, e.g. to check it
  if (h == INVALID_HANDLE_VALUE) {
    ec = LastError();
    return kNoFile;
  }
  return reinterpret_cast<File>(h);
}

void Close(File file) {
  if (file != kNoFile) CloseHandle(HandleOf(file));
}

lt::error_code WriteAt(File file, const char* data, std::int64_t at, int size) {
  while (size > 0) {
    // Rebuilt on each pass from the advanced offset, so the handle's own file position never
    // matters.
    OVERLAPPED position = At(at);
    DWORD n = 0;
    if (!WriteFile(HandleOf(file), data, static_cast<DWORD>(size), &n, &position)) return LastError();
    // A successful write of nothing would loop forever; this code makes it an error that
    // IsDiskFull recognises.
    if (n == 0) return lt::error_code(ERROR_DISK_FULL, lt::system_category());
    data += n;
    at += n;
    size -= static_cast<int>(n);
  }
  return {};
}

int ReadAt(File file, char* out, std::int64_t at, int size, lt::error_code& ec) {
  int done = 0;
  while (done < size) {
    OVERLAPPED position = At(at + done);
    DWORD n = 0;
    if (!ReadFile(HandleOf(file), out + done, static_cast<DWORD>(size - done), &n, &position)) {
      // Reading at the end of the file fails with ERROR_HANDLE_EOF. That is a normal short read,
      // so ec stays as the caller passed it.
      if (GetLastError() != ERROR_HANDLE_EOF) ec = LastError();
      break;
    }
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  return done;
}

void Touch(const std::string& path) {
  std::error_code ec;
  fs::create_directories(PathOf(path).parent_path(), ec);
  // OPEN_ALWAYS keeps the contents of an existing file.
  HANDLE h = OpenHandle(Wide(path), GENERIC_WRITE, OPEN_ALWAYS);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

lt::error_code Remove(const std::string& path) {
  if (DeleteFileW(VerbatimPath(Wide(path)).c_str())) return {};
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? lt::error_code() : LastError();
}

// RemoveDirectoryW itself refuses a folder that still has entries, so no check is needed first.
void RemoveEmptyFolder(const fs::path& folder) { RemoveDirectoryW(folder.c_str()); }

bool IsMissing(const lt::error_code& ec) {
  // The same number means something else in another category, so the category is compared first.
  return ec.category() == lt::system_category() &&
         (ec.value() == ERROR_FILE_NOT_FOUND || ec.value() == ERROR_PATH_NOT_FOUND);
}

bool IsDiskFull(const lt::error_code& ec) {
  return ec.category() == lt::system_category() &&
         (ec.value() == ERROR_DISK_FULL || ec.value() == ERROR_HANDLE_DISK_FULL);
}

bool Stamp(const std::string& path, std::int64_t& size, std::int64_t& modified) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(VerbatimPath(Wide(path)).c_str(), GetFileExInfoStandard, &data)) return false;
  size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  // 100 ns units since 1601; only equality matters.
  modified = static_cast<std::int64_t>(
                 (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                 data.ftLastWriteTime.dwLowDateTime) *
             100;
  return true;
}

std::int64_t FreeSpace(const std::string& folder) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(Wide(folder).c_str(), &available, nullptr, nullptr)) return -1;
  return static_cast<std::int64_t>(available.QuadPart);
}

// %LOCALAPPDATA%: the user's own, not roaming.
fs::path CacheFolder() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  // With the variable unset or empty, the folder is relative to the current directory.
  return fs::path(local && *local ? local : L".") / L"kvdl";
}

// The user's profile folders admit only the user (and the system) already.
void MakePrivateFolders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
}

bool WriteAtomically(const fs::path& file, const std::vector<char>& bytes) {
  MakePrivateFolders(file.parent_path());
  // Kept beside the target so the rename stays on one volume; MoveFileExW is not given the flag
  // that allows copying to another.
  const std::wstring tmp = file.wstring() + L".tmp";
  // Share mode 0 makes a second writer fail here while the first still holds the temporary file.
  HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Flushed before the rename, so the final name never refers to data still waiting in the cache.
  bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && FlushFileBuffers(h);
  // CloseHandle comes first in the expression so it runs even after a failed write. The unshared
  // handle must also be closed before the file can be renamed.
  ok = CloseHandle(h) && ok;
  if (ok && MoveFileExW(tmp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  DeleteFileW(tmp.c_str());
  return false;
}

// Windows files carry no executable mark: whether a file runs is its name's.
void MarkExecutable(const std::string&) {}

}  // namespace dlbt::internal::sys

/*
 * Answers questions about paths and deletes files through Win32, passing each path through
 * WidePath before the system sees it. The functions share no state and can be called in any order.
 * Failures come back as false or an empty string, without the system's error code.
 */
#include "platform/files.h"

#include <windows.h>

#include "platform/windows/wide_path.h"

namespace kvdl::platform {

bool FileExists(const std::wstring& path) { return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring_view PathSeparators() { return L"\\/"; }

// Accepts "C:\x" and "\\server"; "C:x" and "\x" are refused, as both still depend on the current
// drive or folder.
bool IsAbsolutePath(const std::wstring& path) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (path.size() >= 3 && path[1] == L':' && separator(path[2])) return true;
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

bool RemoveFile(const std::wstring& path) {
  if (DeleteFileW(WidePath(path).c_str())) return true;
  const DWORD error = GetLastError();
  // A file that is already gone counts as removed.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::wstring ResolvedPath(const std::wstring& path) {
  // Opening the path itself (a folder too) resolves links on the way.
  HANDLE handle = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring resolved(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()), 0);
  // When the buffer is too small the call returns the size needed, terminator included; on success
  // it returns the length without it. Hence >= means retry, and the same test below catches a path
  // that grew in between.
  if (length >= resolved.size()) {
    resolved.resize(length);
    length = GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()), 0);
  }
  CloseHandle(handle);
  if (length == 0 || length >= resolved.size()) return {};
  resolved.resize(length);
  // The system answers with its long-path prefix; the rest of the program
  // speaks of ordinary paths.
  static constexpr std::wstring_view kPrefix = L"\\\\?\\";
  // "\\?\C:\x" becomes "C:\x", while "\\?\UNC\server" keeps its prefix, since what follows it is
  // no drive.
  if (resolved.starts_with(kPrefix) && resolved.size() > kPrefix.size() + 1 && resolved[kPrefix.size() + 1] == L':')
    resolved.erase(0, kPrefix.size());
  return resolved;
}

}  // namespace kvdl::platform

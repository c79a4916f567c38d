#pragma once
// Small file-system queries the application needs.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kvdl::platform {

bool FileExists(const std::wstring& path);
// What ends a folder's name in a path: '/' (Windows: a backslash and '/').
std::wstring_view PathSeparators();
// Whether the path names its place without a current folder: "/..."
// (Windows: a drive letter, ':' and a separator, or two separators).
bool IsAbsolutePath(const std::wstring& path);
// Removes a file; a missing file counts as removed.
bool RemoveFile(const std::wstring& path);
// The absolute path with every symbolic link, "." and ".." resolved;
// empty when the path (or a folder on its way) does not exist.
std::wstring ResolvedPath(const std::wstring& path);
// The whole contents of a small regular file, never read through a link or
// from a FIFO or device; `text` is empty, and `error` says why, when it
// cannot be read or holds more than `limit` bytes.
struct SmallFile {
  std::optional<std::string> text;
  std::string error;
};
SmallFile ReadSmallFile(const std::string& path, std::size_t limit);

}  // namespace kvdl::platform

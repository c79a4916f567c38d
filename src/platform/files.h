#pragma once
// Small file-system queries the application needs.
#include <string>

namespace kvdl::platform {

bool FileExists(const std::wstring& path);
// Removes a file; a missing file counts as removed.
bool RemoveFile(const std::wstring& path);
// The absolute path with every symbolic link, "." and ".." resolved;
// empty when the path (or a folder on its way) does not exist.
std::wstring ResolvedPath(const std::wstring& path);

}  // namespace kvdl::platform

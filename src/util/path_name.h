#pragma once
// A file's name and extension from a path or URL, as the C library's path
// splitter gives them (the statistics reports name the torrent this way).
#include <string>

namespace kvdl {

// A "X:" drive prefix is dropped, '\' and '/' both end a folder, the
// extension starts at the last '.' of the file name.
struct PathNameParts {
  std::wstring name;
  std::wstring extension;  // with its '.'
};
PathNameParts SplitPathName(const std::wstring& path);
// The name without folder and extension.
std::wstring BaseNameOf(const std::wstring& path);

}  // namespace kvdl

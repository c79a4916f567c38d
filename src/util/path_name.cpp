/*
 * Strips the drive, then the folders, then the extension, so a dot in a folder name is not taken
 * for an extension.
 */
#include "util/path_name.h"

namespace kvdl {

PathNameParts SplitPathName(const std::wstring& path) {
  std::wstring rest = path;
  if (rest.size() >= 2 && rest[1] == L':') rest = rest.substr(2);
  size_t slash = rest.find_last_of(L"\\/");
  if (slash != std::wstring::npos) rest = rest.substr(slash + 1);
  // ".profile" gives an empty name and the extension ".profile".
  size_t dot = rest.rfind(L'.');
  if (dot == std::wstring::npos) return {rest, L""};
  return {rest.substr(0, dot), rest.substr(dot)};
}

std::wstring BaseNameOf(const std::wstring& path) { return SplitPathName(path).name; }

}  // namespace kvdl

#pragma once
// The platform layer takes UTF-8 paths; Windows takes UTF-16 ones, with
// backslashes (the program joins names with '/', which some calls, module
// loading among them, do not take as a separator).
#include <algorithm>
#include <string>

#include "util/text.h"

namespace kvdl::platform {

inline std::wstring WidePath(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

inline std::wstring WidePath(const std::string& path) { return WidePath(kvdl::FromUtf8(path)); }

}  // namespace kvdl::platform

#pragma once
// The platform layer takes UTF-8 paths; Windows takes UTF-16 ones.
#include <string>

#include "util/text.h"

namespace kvdl::platform {

inline std::wstring WidePath(const std::string& path) { return kvdl::FromUtf8(path); }

}  // namespace kvdl::platform

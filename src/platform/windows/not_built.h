#pragma once
// What the platform pieces that Windows does not have yet answer: one
// reason, the same everywhere.
#include <string>

namespace kvdl::platform {

inline constexpr char kNotBuiltForWindows[] = "not yet built for Windows";

// "kvdl: <what>: not yet built for Windows" on the error stream.
void SayNotBuilt(const std::string& what);

}  // namespace kvdl::platform

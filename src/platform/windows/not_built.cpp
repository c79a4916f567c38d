/*
 * Writes the shared reason after the caller's text, on standard error.
 */
#include "platform/windows/not_built.h"

#include <cstdio>

namespace kvdl::platform {

void SayNotBuilt(const std::string& what) { std::fprintf(stderr, "kvdl: %s: %s\n", what.c_str(), kNotBuiltForWindows); }

}  // namespace kvdl::platform

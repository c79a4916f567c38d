#pragma once
#include <string>

namespace kvdl::platform {

// Full path of the running program file; empty when the system cannot tell.
std::wstring ProgramPath();

// The folder holding the running program file, ending in a separator; empty
// when the system cannot tell.
std::wstring ProgramFolder();

}  // namespace kvdl::platform

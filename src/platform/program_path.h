#pragma once
#include <string>

namespace platform {

// The folder holding the running program file, ending in a separator; empty
// when the system cannot tell.
std::wstring ProgramFolder();

}  // namespace platform

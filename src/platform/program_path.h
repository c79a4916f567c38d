#pragma once
#include <string>
#include <vector>

namespace kvdl::platform {

// Full path of the running program file; empty when the system cannot tell.
std::wstring ProgramPath();

// The folder holding the running program file, ending in a separator; empty
// when the system cannot tell.
std::wstring ProgramFolder();

// The arguments the program was started with, after its own name; `argc`
// and `argv` are main's.
std::vector<std::wstring> ProgramArguments(int argc, char** argv);

}  // namespace kvdl::platform

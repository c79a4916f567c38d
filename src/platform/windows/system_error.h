#pragma once
// The system's own text for a Win32 error code.
#include <string>

namespace kvdl::platform {

// GetLastError()'s text when `error` is 0.
std::string SystemErrorText(unsigned long error = 0);
// The text of an error code that a system library defines (WinHTTP's
// 12000s, say), found in that library's messages or else the system's.
std::string ModuleErrorText(const wchar_t* module, unsigned long error);

}  // namespace kvdl::platform

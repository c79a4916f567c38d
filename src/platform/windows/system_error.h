#pragma once
// The system's own text for a Win32 error code.
#include <string>

namespace kvdl::platform {

// GetLastError()'s text when `error` is 0.
std::string SystemErrorText(unsigned long error = 0);

}  // namespace kvdl::platform

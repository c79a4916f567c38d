#pragma once
// Sets (with nullopt: removes) an environment variable of the test process:
// setenv on Linux, _putenv_s on Windows.
#include <stdlib.h>

#include <optional>
#include <string>

namespace kvdl::testing {

inline void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable there.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) setenv(name.c_str(), value->c_str(), 1);
  else unsetenv(name.c_str());
#endif
}

}  // namespace kvdl::testing

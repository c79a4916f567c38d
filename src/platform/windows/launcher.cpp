// Starting programs and opening links are not built for Windows yet.
#include "platform/launcher.h"

#include "platform/windows/not_built.h"

namespace kvdl::platform {

LaunchResult StartExecutable(const std::string&) { return {false, kNotBuiltForWindows}; }

LaunchResult OpenWithDefaultHandler(const std::string&) { return {false, kNotBuiltForWindows}; }

LaunchResult OpenInBrowser(const std::string&) { return {false, kNotBuiltForWindows}; }

}  // namespace kvdl::platform

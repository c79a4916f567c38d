#pragma once
// Host names to addresses through the system's resolver.
#include <string>
#include <vector>

namespace kvdl::platform {

// True for a numeric IPv4 or IPv6 address, which needs no lookup.
bool IsNumericAddress(const std::string& text);

// The numeric addresses of `name` (IPv4 and IPv6, each once, in the
// resolver's order); none when it cannot be resolved. Blocks for as long as
// the resolver takes: never call it on the window thread.
std::vector<std::string> LookUpAddresses(const std::string& name);

}  // namespace kvdl::platform

#pragma once
// The adapter-address text that every report carries, built once at start-up.
#include <string>

#include "platform/hardware_addresses.h"

namespace kvdl {

// "XX-XX-XX-XX-XX-XX;" per address in list order, upper-case hexadecimal,
// as many whole groups as fit the text's 511 characters; for a failed
// query "Get MAC failed, code: <errno>\n".
std::string MacTextOf(const platform::HardwareAddressList& list);

// MacTextOf the machine's network interfaces.
std::string BuildMacText();

}  // namespace kvdl

#pragma once
#include <cstdint>

namespace kvdl::platform {

// Total physical memory in bytes as the system reports it; 0 when it cannot tell.
std::uint64_t TotalPhysicalMemory();

}  // namespace kvdl::platform

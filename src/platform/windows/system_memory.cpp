/*
 * Reports physical memory in bytes, or 0 when the query fails.
 */
#include "platform/system_memory.h"

#include <windows.h>

namespace kvdl::platform {

std::uint64_t TotalPhysicalMemory() {
  MEMORYSTATUSEX status{};
  // The call fails unless this is set.
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // namespace kvdl::platform

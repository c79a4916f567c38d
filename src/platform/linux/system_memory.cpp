/*
 * Gives the machine's RAM in bytes, multiplying sysinfo's block count by its unit size, or 0 on
 * failure.
 */
#include "platform/system_memory.h"

#include <sys/sysinfo.h>

namespace kvdl::platform {

std::uint64_t TotalPhysicalMemory() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace kvdl::platform

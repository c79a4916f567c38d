#include "engine/engine_tuning.h"

#include <limits>

namespace kvdl {

std::uint32_t MemoryFigure(std::uint64_t totalBytes) {
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max();
  // Clamped rather than cut to 32 bits: exactly 4 GiB would otherwise become 0 and select no cache
  // size, where the clamped figure selects 32768.
  return static_cast<std::uint32_t>(totalBytes < kLargest ? totalBytes : kLargest);
}

unsigned CacheSizeForMemory(std::uint32_t memoryFigure) {
  constexpr std::uint32_t kMiB = 1024u * 1024u;
  if (memoryFigure >= 2048u * kMiB) return 32768;
  if (memoryFigure >= 1024u * kMiB) return 16384;
  if (memoryFigure >= 512u * kMiB) return 8192;
  return 0;
}

std::wstring RememberedPortFile(const std::wstring& tempFolder) {
  if (tempFolder.empty()) return {};
  return tempFolder + L"kvdltemp/config.ini";
}

}  // namespace kvdl

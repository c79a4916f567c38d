#pragma once
// The fixed figures of the engine's start-up: the swarm's identity, the
// cache size by memory and where the listen port is remembered. Pure.
#include <cstdint>
#include <string>

namespace kvdl {

// Every copy of the program must pass the same two, or its peers would not
// find each other.
inline constexpr char kSwarmProtocolName[] = "KVDL Stream";  // 11 ASCII characters, two words
inline constexpr char kSwarmIdentifier[] = "{7C3E2A91-5B4D-4E8F-9A16-2D0C8B3F5E47}";

// The engine's own limit raise asks for this many half-open connections.
inline constexpr unsigned kHalfOpenLimit = 512;

// The figure a 32-bit memory query gives: 4 GiB and more read as its largest value.
std::uint32_t MemoryFigure(std::uint64_t totalBytes);

// The cache size for a memory figure; 0 means "leave the engine's default".
unsigned CacheSizeForMemory(std::uint32_t memoryFigure);

// The file that remembers the listen port, inside the private temporary
// folder (which ends with '/'); empty when there is no such folder. The
// program never creates its kvdltemp folder: without it no port is kept.
std::wstring RememberedPortFile(const std::wstring& tempFolder);
inline constexpr wchar_t kPortSection[] = L"port";
inline constexpr wchar_t kPortKey[] = L"number";
inline constexpr wchar_t kNoRememberedPort[] = L"none";

}  // namespace kvdl

#pragma once
// The order in which the engine is started, tuned and given its task: one
// sequence for the program and for every tool and test that drives the
// engine module the way the program does. Only engine calls: messages,
// timers and remembered files stay with the caller.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/dlbt_module.h"

namespace kvdl {

// Registers the program with the system's firewall and raises a low
// half-open connection limit. True when the limit was raised (the caller
// tells the user a reboot may help).
bool PrepareSystemForEngine(const DlbtModule& engine, const std::wstring& programPath,
                            const std::wstring& applicationName);

// Everything the engine's start-up takes; list fields are handed over one
// by one, in order, empty ones included.
struct EngineSessionSettings {
  // The listen port of an earlier run, tried first; none lets the engine choose.
  std::optional<unsigned> rememberedPort;
  std::vector<std::wstring> serverAddresses;
  std::wstring userAgent;
  // 0 leaves the engine's default.
  unsigned cacheSize = 0;
  std::int32_t maxConnections = 0;
  std::int32_t maxHalfOpenConnections = 0;
};

struct EngineSessionStart {
  // The last start attempt succeeded (the program itself goes on regardless).
  bool started = false;
  // The port the engine chose when none was remembered: the one to remember.
  std::optional<unsigned> chosenPort;
};

// Starts the engine on the remembered port (again on any port when that one
// is refused), adds the server addresses and applies the network and cache
// settings.
EngineSessionStart StartEngineSession(const DlbtModule& engine, const EngineSessionSettings& settings);

// Each address to the engine as a server peer.
void AddServerAddresses(const DlbtModule& engine, const std::vector<std::wstring>& addresses);

// The download task's set-up.
struct EngineTaskSettings {
  const unsigned char* torrent = nullptr;
  std::uint32_t torrentSize = 0;
  std::wstring saveFolder;
  std::vector<std::wstring> peerSources;
  unsigned peerSourcePort = 0;
  // Connections per HTTP mirror; none while the mirrors are off.
  std::optional<std::int32_t> sessionsPerMirror;
  // The mirrors only fill what the peers cannot carry; a module without that
  // extension uses them alongside the peers.
  bool mirrorsFill = false;
};

// The task from the torrent bytes, its peer sources added and its mirror
// connections limited; 0 (and nothing else asked) when the engine refuses it.
DLBT_HANDLE CreateEngineTask(const DlbtModule& engine, const EngineTaskSettings& settings);

// Each address, with the one port, as a peer source of the task.
void AddPeerSources(const DlbtModule& engine, DLBT_HANDLE task, const std::vector<std::wstring>& addresses,
                    unsigned port);

// Each mirror, as the page's values hold it (MirrorAddress), as an HTTP source of the task.
void AddHttpMirrors(const DlbtModule& engine, DLBT_HANDLE task, const std::vector<std::wstring>& mirrors);

}  // namespace kvdl

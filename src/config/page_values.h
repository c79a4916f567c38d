#pragma once
// The page's values as the download uses them, read once from the settings
// record after the page's signature check: the tick, the engine's start-up
// and its tuning take them from here and never convert text again. Numbers
// are clamped to the ranges the field table declares. Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/downloader_config.h"
#include "config/peer_source_list.h"

namespace kvdl {

struct PageValues {
  // httpEnalbe.enable is exactly "yes" ("Yes" is not).
  bool mirrorsEnabled = false;
  // httpSessionNumber.number.
  std::int32_t sessionsPerMirror = 1;
  // httpUse.mode is exactly "fill": the mirrors only for what the peers cannot carry.
  bool mirrorsFill = false;
  // httpDLUrl.Urls split at '|', empty fields kept, each as MirrorAddress gives it.
  std::vector<std::wstring> mirrors;
  // peerSource.source, serverport.number the port of entries without their own.
  PeerSourceList peerSources;
  // MaxConnection.num and HalfConnection.num; 0 leaves the engine's default.
  std::int32_t maxConnections = 0;
  std::int32_t maxHalfOpenConnections = 0;
  // ReportTime.time in minutes; none when it is exactly "0" (no periodic
  // report), while a text that only reads as 0 ("00") reports on every tick.
  std::optional<std::int32_t> reportMinutes;
};

PageValues ReadPageValues(const DownloaderConfig& config);

// One mirror as the engine is given it: one trailing '/' removed (the engine
// puts it back where the torrent's folder follows) and, for a web address,
// the scheme in lower case, as the engine and its web seeds compare it.
std::wstring MirrorAddress(std::wstring field);

}  // namespace kvdl

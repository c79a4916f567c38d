#pragma once
// The session file keeps the session identity between runs, so reports of
// an interrupted and resumed download carry one identity.
#include <string>

#include "config/downloader_config.h"

namespace kvdl {

// If the file exists, its identity (section "Session", key "id", default
// "None") replaces config.SessionID.ID and the run counts as resumed (true).
// Otherwise the configured identity is written to a new file (false).
bool SettleSessionIdentity(DownloaderConfig& config, const std::wstring& sessionFilePath);

}  // namespace kvdl

#pragma once
// What the statistics reports read from the main window. The window gathers
// these for each report; the reports never reach into the window.
#include <cstdint>
#include <string>

#include "config/downloader_config.h"

namespace kvdl {

struct ReportInputs {
  std::wstring url;          // reportUrl.url: the periodic report's address
  std::wstring urlLog;       // reportUrl.urlLog: the event report's address
  std::wstring agentName;    // agentName.name
  std::wstring sessionId;    // SessionID.ID
  std::string macText;       // BuildMacText, made once at start-up
  std::wstring torrentName;  // BaseNameOf of the torrent's path
};

// The inputs from the settings record (null before the page is read or
// after it is released), the adapter-address text and the torrent's path.
ReportInputs ReportInputsOf(const DownloaderConfig* config, const std::string& macText,
                            const std::wstring& torrentPath);

// The main window's download statistics, all 0 when it is created; the
// progress tick updates them on every tick that finds the task downloading.
struct DownloadStatistics {
  std::int32_t m_nDownloadTicks = 0;     // downloading ticks so far
  std::int32_t m_nMaxP2SPSpeed = 0;      // largest kernel httpSpeed (0x50)
  std::int32_t m_nMaxP2PSSpeed = 0;      // largest kernel serverPeerSpeed (0x54)
  std::int32_t m_nMaxP2PSpeed = 0;       // largest kernel peerSpeed (0x58)
  std::uint64_t m_nMaxUploadSpeed = 0;   // largest kernel uploadSpeed (0x14)
  std::int32_t m_nMaxConnections = 0;    // largest downloader connections (0x10)
  std::uint32_t m_nMaxTotalSpeed = 0;    // largest downloader downloadSpeed (0x2C)
  double m_dFinished = 0;                // last downloader completion figure (0x04)
};

}  // namespace kvdl

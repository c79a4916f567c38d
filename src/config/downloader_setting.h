#pragma once
// Parser of the configuration page and holder of the copies the engine
// start-up needs.
#include <memory>
#include <string>

#include "config/downloader_config.h"

namespace kvdl {

class DownLoaderSetting {
 public:
  std::wstring listenPort;  // filled by the engine start-up, never by ParseConfig
  std::wstring applicationName;
  std::wstring agentName;
  std::wstring peerSource;
  std::wstring MaxConnection;
  std::wstring HalfConnection;

  // Builds a new record from the document (every field found or defaulted)
  // and refreshes the five copies above. Never fails on content.
  std::unique_ptr<DownloaderConfig> ParseConfig(const std::wstring& document);
};

}  // namespace kvdl

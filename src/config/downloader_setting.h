#pragma once
// Parser of the configuration page and holder of its copies for the engine
// start-up: the names it passes on and the remembered port. The start-up
// takes the peer sources and the two limits from the page's values
// (config/page_values.h), bounded; the copies here stay as the page wrote them.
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

#include "config/downloader_setting.h"

#include "config/config_reader.h"

namespace kvdl {

std::unique_ptr<DownloaderConfig> DownLoaderSetting::ParseConfig(const std::wstring& document) {
  auto config = std::make_unique<DownloaderConfig>();
  ForEachConfigField(*config, [&](const wchar_t* section, const wchar_t* key,
                                  const wchar_t* defaultValue, std::wstring& field) {
    GetConfigValue(defaultValue, section, key, field, document);
  });
  applicationName = config->applicationName.name;
  agentName = config->agentName.name;
  peerSource = config->peerSource.source;
  HalfConnection = config->HalfConnection.num;
  MaxConnection = config->MaxConnection.num;
  return config;
}

}  // namespace kvdl

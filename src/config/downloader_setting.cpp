/*
 * Turns a configuration page into a filled record and keeps copies of five of its values in the
 * object.
 */
#include "config/downloader_setting.h"

#include <vector>

#include "config/config_reader.h"

namespace kvdl {

std::unique_ptr<DownloaderConfig> DownLoaderSetting::ParseConfig(const std::wstring& document) {
  auto config = std::make_unique<DownloaderConfig>();
  std::vector<ConfigQuery> queries;
  ForEachConfigField(*config, [&](const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                  std::wstring& field) {
    // The default goes in first because GetConfigValues leaves the field alone when it finds no
    // value. The pointers stay good, as the record does not move.
    field = defaultValue;
    queries.push_back({section, key, &field});
  });
  GetConfigValues(document, queries);
  applicationName = config->applicationName.name;
  agentName = config->agentName.name;
  peerSource = config->peerSource.source;
  HalfConnection = config->HalfConnection.num;
  MaxConnection = config->MaxConnection.num;
  return config;
}

}  // namespace kvdl

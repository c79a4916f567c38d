#include "engine/engine_session_setup.h"

#include "engine/engine_tuning.h"
#include "util/text.h"

namespace kvdl {

bool PrepareSystemForEngine(const DlbtModule& engine, const std::wstring& programPath,
                            const std::wstring& applicationName) {
  engine.DLBT_AddAppToWindowsXPFirewall(programPath.c_str(), applicationName.c_str());
  const unsigned limit = engine.DLBT_GetCurrentXPLimit();
  // A reported limit of 0 is left alone, as is one of 512 or more. A limit of 10 is raised to 512,
  // and the result is true only if the engine reports success.
  return limit != 0 && limit < kHalfOpenLimit && engine.DLBT_ChangeXPConnectionLimit(kHalfOpenLimit) != 0;
}

EngineSessionStart StartEngineSession(const DlbtModule& engine, const EngineSessionSettings& settings) {
  EngineSessionStart start;
  if (settings.rememberedPort) {
    // On this branch chosenPort stays empty, even after the fallback to port 0.
    start.started = engine.DLBT_Startup(*settings.rememberedPort, kSwarmProtocolName, nullptr, kSwarmIdentifier) != 0;
    if (!start.started) {
      start.started = engine.DLBT_Startup(0, kSwarmProtocolName, nullptr, kSwarmIdentifier) != 0;
    }
  } else {
    start.started = engine.DLBT_Startup(0, kSwarmProtocolName, nullptr, kSwarmIdentifier) != 0;
    start.chosenPort = engine.DLBT_GetListenPort();
  }

  // From here on the settings are applied whether or not the engine started; the caller learns of
  // a failure from the started field.
  AddServerAddresses(engine, settings.serverAddresses);
  engine.DLBT_DHT_Start(0);
  engine.DLBT_SetUserAgent(ToUtf8(settings.userAgent).c_str());
  engine.DLBT_SetEncryptSetting(2, 0);
  engine.DLBT_SetEncryptSetting(2, 1);
  if (settings.cacheSize != 0) engine.DLBT_SetMaxCacheSize(settings.cacheSize);
  engine.DLBT_SetP2PTransferAsHttp(1, 1);
  engine.DLBT_SetMaxTotalConnection(settings.maxConnections);
  engine.DLBT_SetMaxHalfOpenConnection(settings.maxHalfOpenConnections);
  return start;
}

void AddServerAddresses(const DlbtModule& engine, const std::vector<std::wstring>& addresses) {
  // The converted text lives only until the call returns.
  for (const std::wstring& address : addresses) engine.DLBT_AddServerIP(ToUtf8(address).c_str());
}

DLBT_HANDLE CreateEngineTask(const DlbtModule& engine, const EngineTaskSettings& settings) {
  const DLBT_HANDLE task = engine.DLBT_Downloader_Initialize_FromBuffer(
      settings.torrent, settings.torrentSize, settings.saveFolder.c_str(), "", 1, 0, 0, 0, 0, 1, 0);
  if (task == 0) return 0;
  AddPeerSources(engine, task, settings.peerSources, settings.peerSourcePort);
  if (settings.sessionsPerMirror) engine.DLBT_Downloader_SetMaxSessionPerHttp(task, *settings.sessionsPerMirror);
  if (settings.mirrorsFill && engine.DLBT_Downloader_SetHttpUse)
    engine.DLBT_Downloader_SetHttpUse(task, DLBT_HTTP_FILL);
  return task;
}

void AddPeerSources(const DlbtModule& engine, DLBT_HANDLE task, const std::vector<std::wstring>& addresses,
                    unsigned port) {
  for (const std::wstring& address : addresses) {
    engine.DLBT_Downloader_AddPeerSource(task, ToUtf8(address).c_str(), port);
  }
}

void AddHttpMirrors(const DlbtModule& engine, DLBT_HANDLE task, const std::vector<std::wstring>& mirrors) {
  for (const std::wstring& mirror : mirrors) {
    engine.DLBT_Downloader_AddHttpDownload(task, ToUtf8(mirror).c_str());
  }
}

}  // namespace kvdl

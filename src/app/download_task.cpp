#include "app/download_task.h"

namespace kvdl {

bool DownloadTask::CreateTask(const EngineTaskSettings& settings) {
  m_hDownloader = CreateEngineTask(m_hEngineModule, settings);
  return m_hDownloader != 0;
}

void DownloadTask::AddPeerSource(const std::wstring& address, unsigned port) {
  kvdl::AddPeerSources(m_hEngineModule, m_hDownloader, {address}, port);
}

void DownloadTask::AddServerPeer(const std::wstring& address) { AddServerAddresses(m_hEngineModule, {address}); }

void DownloadTask::AddHttpMirrors(const std::vector<std::wstring>& mirrors) {
  kvdl::AddHttpMirrors(m_hEngineModule, m_hDownloader, mirrors);
}

void DownloadTask::Pause() {
  if (m_hDownloader != 0) m_hEngineModule.DLBT_Downloader_Pause(m_hDownloader);
}

void DownloadTask::Resume() {
  if (m_hDownloader != 0) m_hEngineModule.DLBT_Downloader_Resume(m_hDownloader);
}

bool DownloadTask::IsPaused() const {
  return m_hDownloader != 0 && m_hEngineModule.DLBT_Downloader_IsPaused(m_hDownloader) != 0;
}

void DownloadTask::ShutDownEngine(TaskFiles files) {
  if (!m_hEngineModule.IsLoaded()) return;
  if (m_hDownloader != 0) {
    m_hEngineModule.DLBT_Downloader_Release(m_hDownloader, static_cast<int>(files));
    m_hDownloader = 0;
  }
  // Also without a task (its set-up failed): the engine's threads must end
  // before the module is unloaded under them.
  if (engineStarted_) {
    m_hEngineModule.DLBT_PreShutdown();
    m_hEngineModule.DLBT_Shutdown();
    engineStarted_ = false;
  }
}

}  // namespace kvdl

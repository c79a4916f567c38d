#pragma once
// The download task: the engine module, the task the engine runs for the
// game and the engine's session under it. Its owner asks it to create the
// task, hand it its sources and end it; the engine's state is written here
// alone.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dlbt_module.h"
#include "engine/engine_session_setup.h"

namespace kvdl {

class DownloadTask {
 public:
  // What releasing the task does with what it downloaded: the engine's release flag.
  enum class TaskFiles : int { kKeep = 0, kDelete = 1 };

  // The engine module's entry points once loaded (services.loadEngineModule
  // binds them here).
  DlbtModule& Module() { return m_hEngineModule; }
  const DlbtModule& Module() const { return m_hEngineModule; }
  // The engine's task, 0 while there is none.
  std::uint32_t Handle() const { return m_hDownloader; }
  bool Exists() const { return m_hDownloader != 0; }

  // The engine's session has started: ShutDownEngine must end it.
  void EngineStarted() { engineStarted_ = true; }
  // False when the engine refused the torrent.
  bool CreateTask(const EngineTaskSettings& settings);
  // Numeric addresses only; names are looked up first.
  void AddPeerSource(const std::wstring& address, unsigned port);
  void AddServerPeer(const std::wstring& address);
  void AddHttpMirrors(const std::vector<std::wstring>& mirrors);
  // Only with a task.
  void Pause();
  void Resume();
  bool IsPaused() const;
  // Releases the task and shuts the engine down, each only once; the
  // module stays loaded.
  void ShutDownEngine(TaskFiles files);
  void Unload() { m_hEngineModule.Unload(); }

 private:
  DlbtModule m_hEngineModule;
  std::uint32_t m_hDownloader = 0;
  // Set once the engine started, cleared when it is shut down.
  bool engineStarted_ = false;
};

}  // namespace kvdl

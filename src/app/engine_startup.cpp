// The engine's start-up and tuning, once per run between loading the
// engine module and creating the task.
#include "app/main_dlg.h"
#include "engine/engine_session_setup.h"
#include "engine/engine_tuning.h"
#include "platform/ini_file.h"
#include "platform/program_path.h"
#include "platform/system_memory.h"
#include "platform/user_folders.h"
#include "util/text.h"

namespace kvdl {

namespace {

constexpr wchar_t kOptimizedText[] =
    L"System has been optimized to provide faster download speed. Please reboot the system if the speed is not fast "
    L"enough";
constexpr wchar_t kOptimizedCaption[] = L"Auto Optimizing";

// The temporary folder is read into a buffer of 260 characters.
constexpr std::size_t kPortTextLength = 260;

}  // namespace

bool CKVReziDazudaDlg::StartEngine() {
  const DlbtModule& engine = task_.Module();
  if (PrepareSystemForEngine(engine, platform::ProgramPath(), m_setting.applicationName)) {
    dialogs_->MessageBox(nullptr, kOptimizedText, kOptimizedCaption);
    // A close request while the message was up unloaded the engine module.
    if (Ended()) return false;
  }

  EngineSessionSettings settings;
  if (ReadRememberedPort()) settings.rememberedPort = static_cast<unsigned>(LenientInt32(m_setting.listenPort));
  // Names are looked up away from the window thread with the peer sources,
  // which then hand their addresses over as server peers too.
  for (const PeerSource& source : pageValues_.peerSources.sources) {
    if (!NeedsLookup(source.address)) settings.serverAddresses.push_back(source.address);
  }
  settings.userAgent = m_setting.agentName;
  settings.cacheSize = CacheSizeForMemory(MemoryFigure(platform::TotalPhysicalMemory()));
  settings.maxConnections = pageValues_.maxConnections;
  settings.maxHalfOpenConnections = pageValues_.maxHalfOpenConnections;
  const EngineSessionStart start = StartEngineSession(engine, settings);

  const std::wstring file = RememberedPortFile(platform::TempFolder());
  // Fails quietly when kvdltemp does not exist: the next run lets the engine choose again.
  if (start.chosenPort && !file.empty()) {
    platform::WriteProfileString(file, kPortSection, kPortKey, std::to_wstring(*start.chosenPort));
  }
  task_.EngineStarted();
  return true;
}

bool CKVReziDazudaDlg::ReadRememberedPort() {
  const std::wstring file = RememberedPortFile(platform::TempFolder());
  m_setting.listenPort = file.empty() ? std::wstring(kNoRememberedPort)
                                      : platform::ReadProfileString(file, kPortSection, kPortKey,
                                                                    kNoRememberedPort, kPortTextLength);
  return m_setting.listenPort != kNoRememberedPort;
}

}  // namespace kvdl

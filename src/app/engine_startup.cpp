// The engine's start-up and tuning, once per run between loading the
// engine module and creating the task.
#include "app/main_dlg.h"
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
  const DlbtModule& engine = m_hEngineModule;
  engine.DLBT_AddAppToWindowsXPFirewall(platform::ProgramPath().c_str(), m_setting.applicationName.c_str());

  const unsigned limit = engine.DLBT_GetCurrentXPLimit();
  if (limit != 0 && limit < kHalfOpenLimit && engine.DLBT_ChangeXPConnectionLimit(kHalfOpenLimit) != 0) {
    dialogs_->MessageBox(nullptr, kOptimizedText, kOptimizedCaption);
  }

  if (ReadRememberedPort()) {
    const unsigned port = static_cast<unsigned>(LenientInt32(m_setting.listenPort));
    if (engine.DLBT_Startup(port, kSwarmProtocolName, nullptr, kSwarmIdentifier) == 0) {
      engine.DLBT_Startup(0, kSwarmProtocolName, nullptr, kSwarmIdentifier);
    }
  } else {
    engine.DLBT_Startup(0, kSwarmProtocolName, nullptr, kSwarmIdentifier);
    const std::wstring file = RememberedPortFile(platform::TempFolder());
    // Fails quietly when kvdltemp does not exist: the next run lets the engine choose again.
    if (!file.empty()) {
      platform::WriteProfileString(file, kPortSection, kPortKey, std::to_wstring(engine.DLBT_GetListenPort()));
    }
  }

  AddServerAddresses();
  engine.DLBT_DHT_Start(0);
  engine.DLBT_SetUserAgent(ToUtf8(m_setting.agentName).c_str());
  engine.DLBT_SetEncryptSetting(2, 0);
  engine.DLBT_SetEncryptSetting(2, 1);
  const unsigned cacheSize = CacheSizeForMemory(MemoryFigure(platform::TotalPhysicalMemory()));
  if (cacheSize != 0) engine.DLBT_SetMaxCacheSize(cacheSize);
  engine.DLBT_SetP2PTransferAsHttp(1, 1);
  engine.DLBT_SetMaxTotalConnection(LenientInt32(m_setting.MaxConnection));
  engine.DLBT_SetMaxHalfOpenConnection(LenientInt32(m_setting.HalfConnection));
  return true;
}

bool CKVReziDazudaDlg::ReadRememberedPort() {
  const std::wstring file = RememberedPortFile(platform::TempFolder());
  m_setting.listenPort = file.empty() ? std::wstring(kNoRememberedPort)
                                      : platform::ReadProfileString(file, kPortSection, kPortKey,
                                                                    kNoRememberedPort, kPortTextLength);
  return m_setting.listenPort != kNoRememberedPort;
}

void CKVReziDazudaDlg::AddServerAddresses() {
  for (const std::wstring& field : SplitList(m_setting.peerSource, L':')) {
    m_hEngineModule.DLBT_AddServerIP(ToUtf8(field).c_str());
  }
}

}  // namespace kvdl

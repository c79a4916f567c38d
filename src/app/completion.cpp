// The end of a finished download: the session is forgotten, the final
// report goes out, the task is released and the installer started.
#include <chrono>
#include <thread>
#include <vector>

#include "app/main_dlg.h"
#include "config/name_hash.h"
#include "engine/installer_check.h"
#include "engine/installer_path.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/user_folders.h"
#include "report/statistics_report.h"
#include "util/log_text.h"
#include "util/text.h"

namespace kvdl {

namespace {

constexpr wchar_t kInstallerNotStartedText[] = L"Download completed. Please start the installing the game at :";
// Gives the engine time to close the released task's files before the installer reads them.
constexpr std::chrono::milliseconds kReleaseSettle{3000};

// The task's torrent name, or empty when the engine has none to give.
std::wstring TorrentNameOf(const DlbtModule& engine, DLBT_HANDLE task) {
  int length = 0;
  if (engine.DLBT_Downloader_GetTorrentName(task, nullptr, &length) != 0 || length <= 0) return {};
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
  if (engine.DLBT_Downloader_GetTorrentName(task, buffer.data(), &length) != 0) return {};
  return std::wstring(buffer.data());
}

// Runs an executable installer itself; anything else goes to the desktop's
// opener. When neither starts it, the operator reads both reasons.
bool OpenInstaller(const std::wstring& path) {
  const std::string target = ToUtf8(path);
  const platform::LaunchResult run = platform::StartExecutable(target);
  if (run) return true;
  const platform::LaunchResult opened = platform::OpenWithDefaultHandler(target);
  if (opened) return true;
  platform::SayWhyNotStarted("start the installer " + target,
                             {false, "run: " + run.reason + "; desktop opener: " + opened.reason});
  return false;
}

}  // namespace

void CKVReziDazudaDlg::CompleteDownload() {
  const std::wstring temp = platform::TempFolder();
  if (!temp.empty()) platform::RemoveFile(SessionFilePath(temp, m_pConfig->agentName.name));
  m_bCompleted = true;
  SendEventReport(kReportCompleted);

  const std::wstring torrentName = TorrentNameOf(task_.Module(), task_.Handle());
  m_strSaveFolder = TrimmedSaveFolder(m_strSaveFolder);

  // Released keeping its files, and the engine shut down, once and before
  // the message below: a close request while it is up releases the window,
  // so nothing after it may reach the engine.
  task_.ShutDownEngine(DownloadTask::TaskFiles::kKeep);
  std::this_thread::sleep_for(kReleaseSettle);

  // Checked after the release: the files are as the installer will find them.
  const InstallerPlace installer = PlaceInstaller(m_strSaveFolder, torrentName, m_pConfig->clientname.clientname);
  if (!installer.refusal.empty()) {
    // Nothing outside the game is started; the player is sent to the game's folder.
    Log({"not starting the installer: ", installer.refusal});
    ShowMessage(kInstallerNotStartedText + installer.gameFolder);
  } else if (!installer.startPath.empty() && OpenInstaller(installer.startPath)) {
    // The floating window ends with the download; after a failure it stays
    // beside the message that names the installer. Its object stays: the
    // completion may run inside its menu's loop.
    if (m_pFloatWnd != nullptr) m_pFloatWnd->CloseWindow();
    m_pFloatWnd = nullptr;
  } else {
    ShowMessage(kInstallerNotStartedText + installer.path);
  }
  // A close request while the message was up has ended the window already.
  if (IsCreated()) Destroy();
}

}  // namespace kvdl

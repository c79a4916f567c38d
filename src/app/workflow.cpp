// The download workflow: Next, the torrent's transfer, the engine module's
// installation and the hand-over to the engine.
#include <cstdio>
#include <cwchar>
#include <string_view>

#include "app/engine_module_place.h"
#include "app/game_signature.h"
#include "app/main_dlg.h"
#include "app/resource_strings.h"
#include "net/download_notify.h"
#include "platform/files.h"
#include "platform/user_folders.h"
#include "ui/skin_constants.h"
#include "util/log_text.h"
#include "util/text.h"

namespace kvdl {

void CKVReziDazudaDlg::BeginDownload() {
  // A folder the download cannot use would leave a task that never starts.
  if (!PrepareSaveFolder()) {
    ShowMessage(kFolderUnusableText);
    return;
  }
  DrawDownloadPage();
  DrawTextBox(m_bmBackground, m_fontText, kTextColour, kInitializingText, m_rcClientDl);
  SetPage(PAGE_STARTING);
  if (m_pFloatWnd != nullptr) m_pFloatWnd->ShowFloatText(kFloatInitializingText);
  if (!torrent_.StartTorrentDownload(m_pConfig->httptorrent.address, Handle(), WM_DOWNLOAD_NOTIFY)) {
    Log({"torrent from ", ToUtf8(m_pConfig->httptorrent.address), ": the transfer could not be started"});
    CloseAfterMessage(kTorrentStartFailedText);
  }
}

bool CKVReziDazudaDlg::PrepareSaveFolder() {
  return !m_strSaveFolder.empty() && platform::MakeFolders(m_strSaveFolder) &&
         platform::CanWriteFolder(m_strSaveFolder);
}

platform::LRESULT CKVReziDazudaDlg::OnDownloadNotify(platform::WPARAM wParam, platform::LPARAM) {
  // A closing window stops the getter, which then reports failure: that
  // report is no news, and must not close the window a second time.
  if (m_bClosing || !IsCreated()) return 0;
  switch (platform::LowWord(wParam)) {
    case kDownloadFailed:
      Log({"torrent from ", ToUtf8(m_pConfig->httptorrent.address), ": ", torrent_.FailureReason()});
      CloseAfterMessage(kTorrentFailedText);
      return 0;
    case kDownloadProgress: {
      wchar_t text[128];
      std::swprintf(text, sizeof text / sizeof text[0], kSeedProgressFormat, static_cast<int>(platform::HighWord(wParam)));
      m_strStatus = text;
      return 0;
    }
    case kDownloadDone:
      break;
    default:
      return 0;
  }
  m_strStatus = kSeedDoneText;
  if (!torrent_.TakeDownloaded()) return 0;
  // A torrent the operator did not sign, or not the one the page pins, never reaches the engine.
  const std::string_view torrent = torrent_.Data() == nullptr ? std::string_view()
      : std::string_view(reinterpret_cast<const char*>(torrent_.Data()), torrent_.Size());
  if (const std::string refusal = GameTorrentRefusal(torrent, ToUtf8(m_pConfig->httptorrent.sha256)); !refusal.empty()) {
    Log({refusal});
    CloseAfterMessage(kTorrentFailedText);
    return 0;
  }
  if (const std::wstring failure = LoadEngineModule(); !failure.empty()) {
    CloseAfterMessage(failure);
    return 0;
  }
  if (StartEngine()) {
    SendEventReport(m_bResume ? kReportEngineStartedResumed : kReportEngineStarted);
    CreateTask();
  }
  return 0;
}

std::wstring CKVReziDazudaDlg::LoadEngineModule() {
  const std::wstring path = EngineModulePath();
  if (path.empty()) {
    Log({"engine module: no folder of the user's own to put it in"});
    return kCoreFetchFailedText;
  }
  const auto load = [&](platform::ReadOnlyFile& file, const wchar_t* failureText) -> std::wstring {
    std::string error;
    if (services_.loadEngineModule(task_.Module(), file, error)) return L"";
    Log({"engine module ", ToUtf8(path), " does not load: ", error});
    return failureText;
  };
  // A present module is trusted only with the accepted digest; a stale,
  // half-written or altered one counts as absent and is fetched again.
  if (platform::ReadOnlyFile present = OpenAcceptedEngineModule(path); present.IsOpen()) {
    return load(present, kPresentCoreLoadFailedText);
  }
  const std::wstring& url = m_pConfig->DLLUrl.url;
  CoreFileFetch fetched = services_.fetchCoreFile(url, path, AcceptedEngineDigest());
  if (fetched.outcome != CoreFileFetch::Outcome::kInstalled) {
    Log({"engine module from ", ToUtf8(url), ": ", fetched.reason});
    // A module that arrived whole but is not ours counts as one that does not load.
    return fetched.outcome == CoreFileFetch::Outcome::kRejected ? kFetchedCoreLoadFailedText : kCoreFetchFailedText;
  }
  return load(fetched.file, kFetchedCoreLoadFailedText);
}

}  // namespace kvdl

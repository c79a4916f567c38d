// The stop prompt: leave the download for later (a launcher on the desktop
// resumes it) or discard it with everything downloaded so far.
#include <optional>

#include "app/main_dlg.h"
#include "app/resource_strings.h"
#include "platform/desktop_entry.h"
#include "platform/files.h"
#include "platform/program_path.h"
#include "platform/resources.h"
#include "platform/user_folders.h"
#include "util/log_text.h"
#include "util/safe_name.h"
#include "util/text.h"

namespace kvdl {

void CKVReziDazudaDlg::StopPrompt() {
  // Any other answer, or a window that ended while the prompt was up (the
  // download completed, a close request): nothing more happens here.
  if (QuitDlg2() == IDOK && !Ended()) LeaveForLater();
}

int CKVReziDazudaDlg::QuitDlg2() {
  const int result = dialogs_->Ask(this, {kResumeLaterText}, {{IDOK, L"Yes"}, {IDNO, L"No"}, {IDCANCEL, L"Cancel"}},
                                   IDOK, IDCANCEL);
  if (Ended()) return IDCANCEL;
  if (result != IDNO) return result;
  OnNo();
  return IDCANCEL;
}

void CKVReziDazudaDlg::OnNo() {
  if (QuitDlg3() == IDOK && !Ended()) Send(WM_DISCARD_DOWNLOAD, 0, 0);
}

int CKVReziDazudaDlg::QuitDlg3() {
  return dialogs_->Ask(this, {kCancelDownloadText, kFilesDeletedText}, {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}}, IDOK,
                       IDCANCEL);
}

void CKVReziDazudaDlg::LeaveForLater() {
  CreateResumeShortcut(platform::ProgramPath(), m_strSaveFolder, ResumeShortcutPath());
  m_bResume = true;
  Send(platform::WM_CLOSE, 0, 0);
}

std::wstring CKVReziDazudaDlg::ResumeShortcutPath() const {
  // The name comes from the page: one file name, directly in the desktop
  // folder. Another download may have the same name, and the player may
  // have a file of that name: "Name (2)" and on, this download's launcher
  // where there is one, else the first free name.
  constexpr int kMaxNameNumber = 99;
  const std::wstring name = SafeFileName(m_pConfig != nullptr ? m_pConfig->applicationName.name : L"None");
  const std::wstring folder = platform::DesktopFolder() + L"/";
  std::wstring firstFree;
  for (int number = 1; number <= kMaxNameNumber; ++number) {
    const std::wstring path =
        folder + name + (number == 1 ? L"" : L" (" + std::to_wstring(number) + L")") + platform::LauncherExtension();
    if (IsOwnResumeShortcut(path)) return path;
    if (firstFree.empty() && !platform::FileExists(path)) firstFree = path;
  }
  // Every name taken: the plain one, which CreateResumeShortcut leaves alone.
  return firstFree.empty() ? folder + name + platform::LauncherExtension() : firstFree;
}

bool CKVReziDazudaDlg::IsOwnResumeShortcut(const std::wstring& shortcutPath) const {
  const std::optional<std::string> folder = platform::DesktopEntryOwnerFolder(ToUtf8(shortcutPath));
  return folder && *folder == ToUtf8(m_strSaveFolder);
}

void CKVReziDazudaDlg::CreateResumeShortcut(const std::wstring& target, const std::wstring& arguments,
                                            const std::wstring& shortcutPath) {
  const std::wstring folder = target.substr(0, target.find_last_of(platform::PathSeparators()));
  const std::size_t nameStart = shortcutPath.rfind(L'/') + 1;
  const std::size_t nameEnd = shortcutPath.rfind(platform::LauncherExtension());
  const std::string path = ToUtf8(shortcutPath);
  // Only this download's own launcher may be replaced; another download's,
  // another program's or the player's own file of that name is left alone.
  if (platform::FileExists(shortcutPath) && platform::DesktopEntryOwnerFolder(path) != ToUtf8(arguments)) {
    Log({"not replacing ", path, ": not this download's launcher"});
    return;
  }
  platform::DesktopEntry entry;
  entry.name = ToUtf8(shortcutPath.substr(nameStart, nameEnd - nameStart));
  entry.exec = {ToUtf8(target), ToUtf8(arguments)};
  entry.workingFolder = ToUtf8(folder);
  entry.icon = platform::InstallIcon(platform::LoadIconResource(IDI_APP), "kvdl");
  entry.ownerFolder = ToUtf8(arguments);
  platform::MakeFolders(shortcutPath.substr(0, nameStart));
  // Failures are silent: the run still closes and resumes through a manual start.
  platform::WriteDesktopEntry(path, entry);
}

}  // namespace kvdl

// The desktop's launcher on Windows: a shell link. The download folder it
// resumes is recorded in its description behind a mark of ours, so that the
// program recognises its own links (and only them); the player sees it as
// the link's tip. Its text (DesktopEntryText) is the command line the link
// runs, quoted by the command-line rules; its name is the file's, and its
// icon the program's own, so no icon is installed.
#include "platform/desktop_entry.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <atomic>

#include "platform/windows/com_scope.h"
#include "platform/windows/wide_path.h"
#include "util/text.h"

namespace kvdl::platform {

namespace {

constexpr wchar_t kOwnerMark[] = L"Resumes the download into: ";
// A link of ours is a few hundred bytes; a bigger file is someone else's.
constexpr long long kMaxLinkBytes = 64 * 1024;

ComPtr<IShellLinkW> MakeLink() {
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.Out())))) return {};
  return link;
}

std::string Arguments(const DesktopEntry& entry) {
  std::string arguments;
  for (std::size_t i = 1; i < entry.exec.size(); ++i) {
    if (!arguments.empty()) arguments += ' ';
    arguments += QuoteExecArgument(entry.exec[i]);
  }
  return arguments;
}

bool IsPlainFile(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  const long long size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
         size <= kMaxLinkBytes;
}

}  // namespace

std::wstring LauncherExtension() { return L".lnk"; }

// The rules CommandLineToArgvW and the C runtime read arguments by:
// backslashes are literal unless a quote follows them.
std::string QuoteExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

std::string DesktopEntryText(const DesktopEntry& entry) {
  const std::string arguments = Arguments(entry);
  const std::string program = entry.exec.empty() ? std::string() : QuoteExecArgument(entry.exec[0]);
  return arguments.empty() ? program : program + " " + arguments;
}

bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry) {
  if (entry.exec.empty()) return false;
  const std::wstring description = entry.ownerFolder.empty() ? L"" : kOwnerMark + kvdl::FromUtf8(entry.ownerFolder);
  if (description.size() >= INFOTIPSIZE) return false;  // the mark would not fit, and nothing would know the link
  ComScope com;
  ComPtr<IShellLinkW> link = MakeLink();
  ComPtr<IPersistFile> file;
  if (!link || FAILED(link->SetPath(WidePath(entry.exec[0]).c_str())) ||
      FAILED(link->SetArguments(kvdl::FromUtf8(Arguments(entry)).c_str())) ||
      FAILED(link->SetWorkingDirectory(WidePath(entry.workingFolder).c_str())) ||
      (!description.empty() && FAILED(link->SetDescription(description.c_str()))) ||
      FAILED(link->QueryInterface(IID_PPV_ARGS(file.Out())))) {
    return false;
  }
  // Saved under a name nobody else uses, then put in place in one step.
  static std::atomic<unsigned> counter{0};
  const std::wstring target = WidePath(path);
  const std::wstring temp = target + L".part-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
  if (FAILED(file->Save(temp.c_str(), TRUE)) ||
      !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> DesktopEntryOwnerFolder(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (!IsPlainFile(wide)) return std::nullopt;
  ComScope com;
  ComPtr<IShellLinkW> link = MakeLink();
  ComPtr<IPersistFile> file;
  wchar_t description[INFOTIPSIZE] = L"";
  if (!link || FAILED(link->QueryInterface(IID_PPV_ARGS(file.Out()))) || FAILED(file->Load(wide.c_str(), STGM_READ)) ||
      FAILED(link->GetDescription(description, INFOTIPSIZE))) {
    return std::nullopt;
  }
  const std::wstring text = description;
  if (!text.starts_with(kOwnerMark)) return std::nullopt;
  return kvdl::ToUtf8(text.substr(std::wstring_view(kOwnerMark).size()));
}

std::string InstallIcon(const Image&, const std::string&) { return {}; }

}  // namespace kvdl::platform

#include "engine/installer_path.h"

#include "platform/files.h"
#include "util/text.h"

namespace kvdl {

std::wstring InstallerName(const std::wstring& torrentName, const std::wstring& clientName) {
  if (torrentName == clientName) return clientName;
  return torrentName + L"/" + clientName;
}

std::wstring TrimmedSaveFolder(const std::wstring& folder) {
  const std::size_t last = folder.find_last_not_of(L'/');
  if (last == std::wstring::npos) return folder.empty() ? folder : L"/";
  return folder.substr(0, last + 1);
}

std::wstring InstallerPath(const std::wstring& trimmedFolder, const std::wstring& installerName) {
  // The root folder already ends in the separator.
  if (trimmedFolder == L"/") return trimmedFolder + installerName;
  return trimmedFolder + L"/" + installerName;
}

std::wstring GameFolder(const std::wstring& trimmedFolder, const std::wstring& torrentName,
                        const std::wstring& clientName) {
  if (torrentName.empty() || torrentName == clientName) return trimmedFolder;
  return InstallerPath(trimmedFolder, torrentName);
}

bool StaysInside(const std::wstring& relativePath) {
  if (relativePath.starts_with(L'/')) return false;
  int depth = 0;
  for (const std::wstring& part : SplitList(relativePath, L'/')) {
    if (part == L"..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != L".") {
      ++depth;
    }
  }
  return true;
}

bool IsWithin(const std::wstring& path, const std::wstring& folder) {
  if (folder.empty() || !path.starts_with(folder)) return false;
  // Windows resolves to backslashes, which on Linux belong to a name.
  const std::wstring_view separators = platform::PathSeparators();
  return path.size() == folder.size() || separators.find(folder.back()) != std::wstring_view::npos ||
         separators.find(path[folder.size()]) != std::wstring_view::npos;
}

}  // namespace kvdl

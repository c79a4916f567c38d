#include "engine/installer_path.h"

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

}  // namespace kvdl

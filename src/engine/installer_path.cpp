#include "engine/installer_path.h"

#include <algorithm>

#include "platform/files.h"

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
  const std::wstring_view separators = platform::PathSeparators();
  // Where a backslash separates, a colon names a drive ("C:x" is relative to
  // that drive's own folder) or a file's stream: neither stays below the start.
  const bool drives = separators.find(L'\\') != std::wstring_view::npos;
  if (drives && relativePath.find(L':') != std::wstring::npos) return false;
  if (!relativePath.empty() && separators.find(relativePath.front()) != std::wstring_view::npos) return false;
  int depth = 0;
  std::size_t start = 0;
  while (start <= relativePath.size()) {
    const std::size_t end = std::min(relativePath.find_first_of(separators, start), relativePath.size());
    const std::wstring_view part = std::wstring_view(relativePath).substr(start, end - start);
    if (part == L"..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != L".") {
      ++depth;
    }
    start = end + 1;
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

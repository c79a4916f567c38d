#include "ui/save_folder.h"

#include "util/safe_name.h"

namespace kvdl {

std::wstring OfferedSaveFolder(const std::wstring& commandLine, const std::wstring& programFolder,
                               bool programFolderWritable, const std::wstring& home,
                               const std::wstring& applicationName) {
  if (!commandLine.empty()) return commandLine;
  if (programFolderWritable && !programFolder.empty()) return programFolder;
  // The name comes from the page: one folder name, never a path.
  return home + L"/Games/" + SafeFileName(applicationName) + L"/";
}

std::wstring AbsoluteFolder(const std::wstring& folder, const std::wstring& startFolder) {
  if (folder.empty() || folder.front() == L'/' || startFolder.empty()) return folder;
  return startFolder.back() == L'/' ? startFolder + folder : startFolder + L'/' + folder;
}

}  // namespace kvdl

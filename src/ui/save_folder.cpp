#include "ui/save_folder.h"

namespace kvdl {

std::wstring OfferedSaveFolder(const std::wstring& commandLine, const std::wstring& programFolder,
                               bool programFolderWritable, const std::wstring& home,
                               const std::wstring& applicationName) {
  if (!commandLine.empty()) return commandLine;
  if (programFolderWritable && !programFolder.empty()) return programFolder;
  return home + L"/Games/" + applicationName + L"/";
}

}  // namespace kvdl

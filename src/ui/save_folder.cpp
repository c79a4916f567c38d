/*
 * Picks and completes folder paths by joining text; nothing here creates a folder or checks that
 * it exists.
 */
#include "ui/save_folder.h"

#include "platform/files.h"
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
  if (folder.empty() || platform::IsAbsolutePath(folder) || startFolder.empty()) return folder;
  // The early return above guarantees a last character to look at. A start folder of /a/ and a
  // folder b give /a/b, and so does /a, with the slash added.
  const bool separated = platform::PathSeparators().find(startFolder.back()) != std::wstring_view::npos;
  return separated ? startFolder + folder : startFolder + L'/' + folder;
}

}  // namespace kvdl

#pragma once
// The download folder the first page offers.
#include <string>

namespace kvdl {

// The command line when given; else the program's own folder when the user
// can write there; else ~/Games/<applicationName>/ (an installed program
// lives in a folder its players cannot write), the name made one safe
// folder name (SafeFileName).
std::wstring OfferedSaveFolder(const std::wstring& commandLine, const std::wstring& programFolder,
                               bool programFolderWritable, const std::wstring& home,
                               const std::wstring& applicationName);

// A folder named on the command line, made absolute against the folder the
// program was started in: the resume launcher starts the program in its own
// folder, where a relative name would mean another place. An absolute or
// empty folder stays as it is.
std::wstring AbsoluteFolder(const std::wstring& folder, const std::wstring& startFolder);

}  // namespace kvdl

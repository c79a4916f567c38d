#pragma once
// Downloads the engine module to `path`. The module is code the program
// will load, so the body goes to a temporary file beside the path and is
// moved onto it only when the whole body arrived; on any failure nothing is
// left at the path.
#include <string>

namespace kvdl {

// True when the server answered 200 and the complete body was written.
bool FetchCoreFile(const std::wstring& url, const std::wstring& path);

}  // namespace kvdl

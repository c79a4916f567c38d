#include "platform/program_path.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace kvdl::platform {

std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring ProgramFolder() {
  const std::wstring file = ProgramPath();
  const std::size_t slash = file.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  return file.substr(0, slash + 1);
}

std::vector<std::wstring> ProgramArguments(int, char**) {
  // main's argv holds the arguments in the ANSI code page, which cannot
  // spell every folder name: they are read again from the wide command line.
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {};
  std::vector<std::wstring> arguments(wide + (count > 0 ? 1 : 0), wide + count);
  LocalFree(wide);
  return arguments;
}

}  // namespace kvdl::platform

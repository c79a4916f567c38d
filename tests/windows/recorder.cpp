// A program the Windows launcher tests start: it writes its working folder
// and its arguments, one a line in UTF-8, to %KVDL_RECORDS%\<its own name>.
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "util/text.h"

int wmain() {
  wchar_t records[MAX_PATH];
  wchar_t self[MAX_PATH];
  wchar_t folder[MAX_PATH];
  if (GetEnvironmentVariableW(L"KVDL_RECORDS", records, MAX_PATH) == 0) return 1;
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  GetCurrentDirectoryW(MAX_PATH, folder);
  std::wstring name = self;
  name = name.substr(name.find_last_of(L'\\') + 1);
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  const std::wstring record = std::wstring(records) + L"\\" + name;
  {
    std::ofstream out(std::filesystem::path(record + L".part"), std::ios::binary);
    out << kvdl::ToUtf8(folder) << "\n";
    for (int i = 1; i < count; ++i) out << kvdl::ToUtf8(arguments[i]) << "\n";
  }
  MoveFileExW((record + L".part").c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING);
  return 0;
}

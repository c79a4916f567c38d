// Installer of the local deployment's sample game for the Windows player. It
// installs nothing: it leaves a marker beside itself (its process id on the
// first line, the time on the second), as the Linux installer does, and ends
// without a window, so that nothing waits for a click.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return 1;
  std::wstring marker = self;
  marker = marker.substr(0, marker.find_last_of(L'\\') + 1) + L"installed.marker";
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[64];
  const int size = std::snprintf(text, sizeof text, "%lu\n%04u-%02u-%02u %02u:%02u:%02u\n", GetCurrentProcessId(),
                                 now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  // Written under another name and renamed, so that whoever watches for
  // the marker never reads half of it.
  const std::wstring part = marker + L".part";
  HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const bool ok = WriteFile(file, text, static_cast<DWORD>(size), &written, nullptr) && written == DWORD(size);
  CloseHandle(file);
  if (!ok || !MoveFileExW(part.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
  return 0;
}

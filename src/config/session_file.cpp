#include "config/session_file.h"

#include "platform/files.h"
#include "platform/ini_file.h"

namespace kvdl {

namespace {
constexpr size_t kIdentityRoom = 100;  // 99 characters and a terminator
}

bool SettleSessionIdentity(DownloaderConfig& config, const std::wstring& sessionFilePath) {
  if (platform::FileExists(sessionFilePath)) {
    config.SessionID.ID =
        platform::ReadProfileString(sessionFilePath, L"Session", L"id", L"None", kIdentityRoom);
    return true;
  }
  // A failed write only means the next run starts a fresh session.
  platform::WriteProfileString(sessionFilePath, L"Session", L"id", config.SessionID.ID);
  return false;
}

}  // namespace kvdl

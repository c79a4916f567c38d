#pragma once
// The file getter's report to its window: WM_DOWNLOAD_NOTIFY with the code
// in the low 16 bits of the first parameter and its value in the high 16 bits.
#include "platform/messages.h"

namespace kvdl {

inline constexpr unsigned WM_DOWNLOAD_NOTIFY = platform::WM_USER + 2;

enum DownloadNotifyCode : unsigned {
  kDownloadFailed = 0,
  kDownloadDone = 1,
  kDownloadProgress = 2,  // value: percentage received, 0 to 100
  kDownloadAccepted = 3,  // response accepted, buffer allocated
};

}  // namespace kvdl

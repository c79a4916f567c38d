#pragma once
// Collects the getter's reports as they reach the window's message loop.
#include <vector>

#include "net/async_get_http_file.h"
#include "net/download_notify.h"
#include "platform/message_queue.h"

struct Report {
  unsigned code;
  unsigned value;
  bool operator==(const Report&) const = default;
};

class ReportRecorder : public kvdl::platform::MessageTarget {
 public:
  std::vector<Report> reports;

  bool Finished() const {
    return !reports.empty() &&
           (reports.back().code == kvdl::kDownloadDone || reports.back().code == kvdl::kDownloadFailed);
  }
  // Pumps the loop until the job's last report arrived (bounded, never
  // timed). The bound is loose: under Wine a job of tens of MiB takes tens
  // of seconds.
  bool WaitForEnd() {
    return kvdl::platform::PumpMessagesUntil([this] { return Finished(); }, 90000);
  }
  std::vector<unsigned> Codes() const {
    std::vector<unsigned> codes;
    for (const Report& r : reports) codes.push_back(r.code);
    return codes;
  }

 protected:
  kvdl::platform::LRESULT HandleMessage(unsigned msg, kvdl::platform::WPARAM w, kvdl::platform::LPARAM l) override {
    if (msg == kvdl::WM_DOWNLOAD_NOTIFY && l == 0) {
      reports.push_back({kvdl::platform::LowWord(w), kvdl::platform::HighWord(w)});
    }
    return 0;
  }
};

// Starts a job the way the main window does: Create, set up, Resume.
inline bool StartJob(kvdl::CAsyncGetHttpFile& getter, ReportRecorder& window, const std::wstring& url) {
  if (!getter.Create(window.Handle(), kvdl::WM_DOWNLOAD_NOTIFY, &kvdl::CAsyncGetHttpFile::GetHttpFileThreadProc,
                     0)) {
    return false;
  }
  getter.SetUpJob(url);
  return getter.Resume();
}

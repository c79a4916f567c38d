#pragma once
// One statistics report: a single HTTP GET whose answer matters only as a
// status (and, for the periodic report, a text for the log). Bounded, so a
// dead report server never holds up the caller for long.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kvdl {

struct ReportAnswer {
  std::uint32_t statusCode = 0;  // 0 when no answer came
  std::string body;              // at most kReportBodyLimit bytes of it
};

inline constexpr std::chrono::milliseconds kReportConnectTimeout{5000};
inline constexpr std::chrono::milliseconds kReportTotalTimeout{10000};
inline constexpr std::size_t kReportBodyLimit = 64 * 1024;

// Sends one report GET to `url` with `agent` as its user agent. Tests hand
// the workflow their own (see app/services.h).
using ReportSender = std::function<ReportAnswer(const std::wstring& url, const std::wstring& agent)>;

// The real sender: connects within kReportConnectTimeout and gives up
// kReportTotalTimeout after the start. Callable from any thread.
ReportAnswer SendReportGet(const std::wstring& url, const std::wstring& agent);

}  // namespace kvdl

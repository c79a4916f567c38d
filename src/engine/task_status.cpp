#include "engine/task_status.h"

namespace kvdl {

std::wstring DoneText(const std::wstring& clientName) { return L"Done..Starting  " + clientName; }

ReportTiming NextReportTiming(std::optional<std::int32_t> reportMinutes, std::int32_t countdown) {
  if (!reportMinutes) return {false, countdown};
  // 64-bit so a huge setting cannot overflow; the count itself stays 32-bit.
  const std::int64_t ticks = 60 * static_cast<std::int64_t>(*reportMinutes);
  if (countdown == -1) return {true, static_cast<std::int32_t>(ticks)};
  if (countdown == 0) return {true, static_cast<std::int32_t>(ticks - 1)};
  return {false, countdown - 1};
}

}  // namespace kvdl

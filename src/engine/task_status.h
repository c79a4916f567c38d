#pragma once
// The progress tick's fixed texts and when it sends the periodic report.
// Pure. (The colours are the skin's: ui/skin_constants.h.)
#include <cstdint>
#include <optional>
#include <string>


namespace kvdl {

inline constexpr wchar_t kPausedText[] = L"Paused...";
inline constexpr wchar_t kFloatCheckingText[] = L"Checking Files..";
// "Done..Starting  %s" with the installer's file name (two blanks).
std::wstring DoneText(const std::wstring& clientName);

// Where the periodic report stands after one downloading tick.
struct ReportTiming {
  bool send = false;
  std::int32_t countdown = -1;
};
// `reportMinutes` is the page's interval (PageValues::reportMinutes); none
// turns the report off, 0 reports on every tick. A countdown of -1 (the
// start) reports at once; the first gap is one tick longer than the later
// ones.
ReportTiming NextReportTiming(std::optional<std::int32_t> reportMinutes, std::int32_t countdown);

}  // namespace kvdl

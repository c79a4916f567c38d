#include "config/page_values.h"

#include <algorithm>

#include "util/text.h"
#include "util/web_address.h"

namespace kvdl {

namespace {

// The field as a number within the range the field table declares for it.
// A field declared without one reads as 0, so such a slip shows at once.
std::int32_t ClampedNumber(const DownloaderConfig& config, const std::wstring& field) {
  std::optional<NumberRange> range;
  ForEachConfigFieldWithRange(config, [&](const wchar_t*, const wchar_t*, const wchar_t*, const std::wstring& each,
                                          const std::optional<NumberRange>& declared) {
    if (&each == &field) range = declared;
  });
  if (!range) return 0;
  return std::clamp(LenientInt32(field), range->lowest, range->highest);
}

}  // namespace

PageValues ReadPageValues(const DownloaderConfig& config) {
  PageValues values;
  values.mirrorsEnabled = IsYes(config.httpEnalbe.enable);
  values.sessionsPerMirror = ClampedNumber(config, config.httpSessionNumber.number);
  values.mirrorsFill = config.httpUse.mode == L"fill";
  for (std::wstring& field : SplitList(config.httpDLUrl.Urls, L'|')) {
    values.mirrors.push_back(MirrorAddress(std::move(field)));
  }
  values.peerSources =
      ReadPeerSources(config.peerSource.source, static_cast<unsigned>(ClampedNumber(config, config.serverport.number)));
  values.maxConnections = ClampedNumber(config, config.MaxConnection.num);
  values.maxHalfOpenConnections = ClampedNumber(config, config.HalfConnection.num);
  if (config.ReportTime.time != L"0") values.reportMinutes = ClampedNumber(config, config.ReportTime.time);
  return values;
}

std::wstring MirrorAddress(std::wstring field) {
  if (!field.empty() && field.back() == L'/') field.pop_back();
  // IsWebAddress takes the scheme in any case: "http" or "https" in ASCII letters.
  if (IsWebAddress(ToUtf8(field))) {
    for (std::size_t i = 0; field[i] != L':'; ++i) {
      if (field[i] >= L'A' && field[i] <= L'Z') field[i] = static_cast<wchar_t>(field[i] - L'A' + L'a');
    }
  }
  return field;
}

}  // namespace kvdl

#pragma once
// Texts for byte counts, speeds and numbers shown in status lines, the
// floating window and report query strings. Pure; callable from any thread.
#include <cstdint>
#include <string>

namespace kvdl {

struct ScaledSize {
  float value;
  std::wstring unit;  // "B", "KB", "MB", "GB", or "?" beyond
};

ScaledSize ScaleSize(std::int64_t count);
int SizePrecision(float value);
std::wstring FormatSize(std::uint64_t count);
std::wstring FormatSpeed(std::uint64_t bytesPerSecond);
std::wstring IntText(std::int32_t value);
std::wstring UIntText(std::uint32_t value);
std::wstring U64Text(std::uint64_t value);
std::wstring FloatText(float value);

}  // namespace kvdl

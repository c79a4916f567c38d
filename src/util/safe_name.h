#pragma once
// A name from the configuration page made fit to be one file or folder
// name. The page usually comes over plain http, so a name like "../../x",
// "..\\..\\x", "C:x" or "CON" must never become a path or a device. Pure.
#include <string>

namespace kvdl {

// What stands in for a name that leaves nothing usable.
inline constexpr wchar_t kFallbackFileName[] = L"Game";

// One path element on every system: the parts between separators ('/',
// '\\', ':') joined by '_' (empty, "." and ".." parts dropped), control
// characters and Windows' reserved characters (<>"|?*) as '_', no leading
// '.' (no hidden file, never "." or ".."), no white space at either end and
// no '.' at its end, at most 200 UTF-8 bytes (room for a suffix within the
// usual 255-byte limit), then a device name made plain (WindowsPlainName:
// "CON" -> "CON_"); kFallbackFileName when nothing is left.
std::wstring SafeFileName(const std::wstring& name);

}  // namespace kvdl

#pragma once
// The names Windows gives a meaning of their own, whatever the folder: the
// devices (CON, NUL, COM1, ...; "con.txt" and "NUL .log" too, as the part
// before the first dot names the device) and names ending in a dot or a
// space, which Windows cuts, so that "Game." opens "Game". A name from the
// page becomes a file only in the form below, on every system; the engine
// module stores a torrent's files under it on Windows. Pure.
#include <string>
#include <string_view>

namespace kvdl {

// True when Windows opens `element` (one name, no separators) as a device.
bool IsWindowsDeviceName(std::wstring_view element);

// `element` as a plain file name on Windows: a device name gets '_' after
// its device part ("CON" -> "CON_", "con.txt" -> "con_.txt"), and each
// dot or space at the end becomes '_'. Other names are returned unchanged.
std::wstring WindowsPlainName(std::wstring_view element);

}  // namespace kvdl

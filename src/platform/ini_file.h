#pragma once
// Profile (INI) files with the semantics the program relies on: sections and
// keys compared without regard to ASCII case, values trimmed, a default for
// what is missing, writes that create the file and keep everything else.
#include <string>

namespace kvdl::platform {

// The value of `key` in `section` of the file at `path`, or `defaultValue`
// when the file, section or key is missing. At most maxLength - 1
// characters are returned (the room a caller's buffer has for the terminator).
std::wstring ReadProfileString(const std::wstring& path, const std::wstring& section,
                               const std::wstring& key, const std::wstring& defaultValue,
                               size_t maxLength);

// Sets `key` in `section` to `value`, creating the file, the section or the
// key as needed and keeping every other line. The file is replaced
// atomically. False when the file cannot be written.
bool WriteProfileString(const std::wstring& path, const std::wstring& section,
                        const std::wstring& key, const std::wstring& value);

}  // namespace kvdl::platform

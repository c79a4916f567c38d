#pragma once
// Values in report query strings.
#include <string>
#include <string_view>

namespace kvdl {

// Percent-encodes the UTF-8 bytes of `value` that are not A-Z a-z 0-9
// - . _ ~ or ';' (the MAC text's separator), upper-case hexadecimal. A
// value made only of those characters comes back unchanged, so an "&", a
// blank or a line break in a setting cannot split the query.
std::wstring EncodeQueryValue(std::wstring_view value);

}  // namespace kvdl

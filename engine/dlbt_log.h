#pragma once
// The module's one-line logger: "DLBT: " and the pieces on standard error,
// escaped and cut as the program's own lines are.
#include <initializer_list>
#include <string_view>

namespace dlbt::internal {

void Log(std::initializer_list<std::string_view> pieces);

}  // namespace dlbt::internal

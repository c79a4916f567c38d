#pragma once
// What dlbt-sign checks before it signs a configuration page: a page the
// program would refuse, or read otherwise than its operator wrote it, is
// not signed, so that no signed page leaves the players with a refusal.
#include <string>
#include <string_view>
#include <vector>

namespace kvdl {

// Why the page `bytes` (unsigned, or ending with a signature section that
// is to be replaced) must not be signed; empty when it may. `warnings` gets
// what the operator should look at (kvdl-config's warnings).
std::string PageSigningProblem(std::string_view bytes, std::vector<std::string>& warnings);

}  // namespace kvdl

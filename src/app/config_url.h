#pragma once
#include <string>

namespace kvdl {

// The configuration page's URL (string 102): http, the configured host,
// port 8080, path /ztConfig.aspx. KVDL_CONFIG_URL in the environment
// replaces the whole URL, for operators and tests.
std::wstring ConfigPageUrl();

}  // namespace kvdl

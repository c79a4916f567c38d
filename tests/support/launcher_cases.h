#pragma once
// Cases every system's launcher answers alike.

namespace kvdl::testing {

// What never reaches a browser: options, local files, other schemes, the
// page's "None" and nothing at all.
inline constexpr const char* kRefusedBrowserAddresses[] = {
    "--renderer-cmd-prefix=touch TOUCHED", "-new-instance", "file:///etc/passwd", "kvdl-no-such-scheme:thing",
    "None", "", "javascript:alert(1)"};

}  // namespace kvdl::testing

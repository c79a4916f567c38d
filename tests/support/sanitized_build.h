// Whether this test program runs under AddressSanitizer: its quarantine and
// shadow memory make figures of resident memory meaningless there.
#pragma once

namespace kvdl::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#else
inline constexpr bool kAddressSanitized = false;
#endif

}  // namespace kvdl::testing

#pragma once
// The machine's network hardware addresses, as an adapter list gives them.
#include <array>
#include <vector>

namespace kvdl::platform {

using HardwareAddress = std::array<unsigned char, 6>;

struct HardwareAddressList {
  bool ok = false;
  int error = 0;  // errno of the failed query
  std::vector<HardwareAddress> addresses;
};

// Six-byte hardware addresses of the network interfaces in the system's
// order; the loopback interface and addresses of other lengths are left out.
HardwareAddressList ListHardwareAddresses();

}  // namespace kvdl::platform

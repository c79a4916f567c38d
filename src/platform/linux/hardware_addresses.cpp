/*
 * Collects the six-byte link-level addresses of the non-loopback interfaces from one getifaddrs
 * snapshot, or hands back errno if that fails.
 */
#include "platform/hardware_addresses.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace kvdl::platform {

HardwareAddressList ListHardwareAddresses() {
  HardwareAddressList list;
  ifaddrs* first = nullptr;
  if (getifaddrs(&first) != 0) {
    list.error = errno;
    return list;
  }
  // Set before filtering, so ok with an empty list means that no interface qualified.
  list.ok = true;
  // Link-level entries (one per interface) come in interface index order.
  for (const ifaddrs* entry = first; entry != nullptr; entry = entry->ifa_next) {
    // An entry can lack an address, so the null test precedes the family.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    if ((entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    if (link->sll_halen != 6) continue;
    HardwareAddress address;
    std::memcpy(address.data(), link->sll_addr, address.size());
    list.addresses.push_back(address);
  }
  freeifaddrs(first);
  return list;
}

}  // namespace kvdl::platform

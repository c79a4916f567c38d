// GetAdaptersAddresses is not built in yet: the list fails.
#include "platform/hardware_addresses.h"

namespace kvdl::platform {

HardwareAddressList ListHardwareAddresses() { return {}; }

}  // namespace kvdl::platform

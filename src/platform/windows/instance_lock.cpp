// The named mutex and the bringing forward of the first copy are not built
// for Windows yet: every copy counts as the first, as a broken lock does.
#include "platform/instance_lock.h"

#include <chrono>

#include "platform/windows/not_built.h"

namespace kvdl::platform {

ActivationRequest ActivationRequest::FromEnvironment() {
  ActivationRequest request;
  request.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return request;
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::Acquire(const std::wstring&) {
  SayNotBuilt("single-instance lock");
  return true;
}

void InstanceLock::ListenForActivation(std::function<void(const ActivationRequest&)> onActivate) {
  onActivate_ = std::move(onActivate);
}

bool InstanceLock::RequestActivation(const ActivationRequest&) const { return false; }

int InstanceLock::OnConnection(int, unsigned, void*) { return 0; }

}  // namespace kvdl::platform

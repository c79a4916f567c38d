#include "platform/module.h"

#include <utility>

// Ownership of a loaded module is the same on every system; loading and
// unloading are the system's own (platform/<system>/module.cpp).
namespace kvdl::platform {

Module::~Module() { Unload(); }

Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

}  // namespace kvdl::platform

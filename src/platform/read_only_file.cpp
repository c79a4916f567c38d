#include "platform/read_only_file.h"

#include <utility>

// Ownership of the open file is the same on every system; opening, reading
// and closing it are the system's own (platform/<system>/read_only_file.cpp).
namespace kvdl::platform {

ReadOnlyFile::~ReadOnlyFile() { CloseDescriptor(); }

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::move(other.error_)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    CloseDescriptor();
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

}  // namespace kvdl::platform

/*
 * Manages one heap block of capacity plus one byte; Allocate gives up the old contents before
 * trying, while Reserve keeps them when growth fails.
 */
#include "net/body_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kvdl {

bool BodyBuffer::Allocate(std::size_t size) {
  Free();
  // Adding the terminator to the largest size would wrap to 0.
  if (size == std::numeric_limits<std::size_t>::max()) return false;
  // calloc leaves large zero pages untouched until they are written.
  auto* bytes = static_cast<unsigned char*>(std::calloc(size + 1, 1));
  if (bytes == nullptr) return false;
  bytes_.reset(bytes);
  capacity_ = size;
  return true;
}

bool BodyBuffer::Reserve(std::size_t size, std::size_t ceiling) {
  if (bytes_ && size <= capacity_) return true;
  if (!bytes_) return Allocate(size);
  std::size_t grown = capacity_ < 4096 ? 4096 : capacity_;
  while (grown < size) {
    if (grown > std::numeric_limits<std::size_t>::max() / 2) return false;
    grown *= 2;
  }
  // With capacity 1024 and size 5000, doubling goes from 4096 to 8192; a ceiling of 6000 then
  // brings it down to 6000.
  grown = std::max(size, std::min(grown, ceiling));
  if (grown == std::numeric_limits<std::size_t>::max()) return false;
  auto* bytes = static_cast<unsigned char*>(std::realloc(bytes_.get(), grown + 1));
  // A failed realloc leaves the old block intact and still owned.
  if (bytes == nullptr) return false;
  (void)bytes_.release();
  bytes_.reset(bytes);
  std::memset(bytes + capacity_ + 1, 0, grown - capacity_);
  capacity_ = grown;
  return true;
}

void BodyBuffer::Free() {
  bytes_.reset();
  capacity_ = 0;
}

}  // namespace kvdl

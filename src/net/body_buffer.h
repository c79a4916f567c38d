#pragma once
// A zero-filled byte buffer that always holds one zero byte past its size,
// so a received body can be used as a C string. Allocation failures are
// reported, never thrown: a server's declared length must not end the program.
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace kvdl {

class BodyBuffer {
 public:
  // Replaces the contents with `size` zero bytes (plus the terminator).
  bool Allocate(std::size_t size);
  // Makes room for at least `size` bytes, keeping the contents; new bytes
  // are zero. Grows by doubling, but never past `ceiling` (or `size`, if larger).
  bool Reserve(std::size_t size, std::size_t ceiling = static_cast<std::size_t>(-1));
  void Free();

  unsigned char* get() const { return bytes_.get(); }
  std::size_t capacity() const { return capacity_; }
  explicit operator bool() const { return bytes_ != nullptr; }

 private:
  struct FreeBytes {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  std::unique_ptr<unsigned char[], FreeBytes> bytes_;
  std::size_t capacity_ = 0;  // usable bytes, not counting the terminator
};

}  // namespace kvdl

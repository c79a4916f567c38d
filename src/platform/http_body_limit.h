#pragma once
// The bound a request puts on a response body, the same on every system: a
// declared length above it is refused before any of the body is read, and
// the bytes are counted as they arrive, so that a body without a declared
// length, or longer than declared, ends at the bound too.
#include <cstddef>
#include <limits>
#include <string>

namespace kvdl::platform {

class HttpBodyLimit {
 public:
  void Set(std::size_t limit) { limit_ = limit; }
  // A new attempt: nothing received, nothing refused.
  void Restart();
  // False, with the refusal told, when the response declares more than the
  // bound (`declared` < 0: no length declared).
  bool AcceptDeclared(long long declared);
  // Counts `count` more bytes of the body; false, with the refusal told and
  // nothing counted, when they would pass the bound.
  bool Accept(std::size_t count);
  // How many more bytes the bound allows.
  std::size_t Room() const { return limit_ - received_; }
  // Why the body was refused; empty while it is within the bound.
  const std::string& Refusal() const { return refusal_; }

 private:
  std::size_t limit_ = std::numeric_limits<std::size_t>::max();
  std::size_t received_ = 0;
  std::string refusal_;
};

}  // namespace kvdl::platform

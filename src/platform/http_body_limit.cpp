/*
 * Holds a response body to a byte limit, first by its declared length and then piece by piece;
 * Restart clears the count and the refusal but keeps the limit.
 */
#include "platform/http_body_limit.h"

namespace kvdl::platform {

namespace {
constexpr std::size_t kMiB = std::size_t{1} << 20;

// The one phrasing of a refused body, whichever fetch bounds it.
std::string TooLargeText(std::size_t limit) {
  const std::string bound =
      limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB" : std::to_string(limit) + " bytes";
  return "the body is larger than the " + bound + " allowed";
}
}  // namespace

void HttpBodyLimit::Restart() {
  received_ = 0;
  refusal_.clear();
}

bool HttpBodyLimit::AcceptDeclared(long long declared) {
  // The sign is tested first because a negative length cast to unsigned would look enormous.
  if (declared < 0 || static_cast<unsigned long long>(declared) <= limit_) return true;
  refusal_ = TooLargeText(limit_) + " (the server declares " + std::to_string(declared) + " bytes)";
  return false;
}

bool HttpBodyLimit::Accept(std::size_t count) {
  // Comparing with the room left avoids a sum that could wrap around.
  if (count > Room()) {
    refusal_ = TooLargeText(limit_);
    return false;
  }
  received_ += count;
  return true;
}

}  // namespace kvdl::platform

#pragma once
// Which configuration pages the program takes. The page usually comes over
// plain http and decides the torrent, the installer, the mirrors and the
// report addresses: a program built with the operator's public key
// (KVDL_GAME_PUBLIC_KEY, the key its games are signed with) takes only
// pages signed with that key (util/page_signature.h gives the layout).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kvdl {

struct PageCheck {
  std::string problem;      // why the page is refused; empty when it is taken
  std::string name;         // the taken page's own name
  std::int64_t issued = 0;  // the taken page's signing time
};

// The `issued` time of the newest page of this name taken before; none before the first.
using NewestAccepted = std::function<std::optional<std::int64_t>(std::string_view pageName)>;

// The rule itself: `page` must end with a valid signature by `publicKey`
// (a raw Ed25519 key), must have been issued no later than kMaxIssuedAhead
// after `now` (Unix time), must expire after it was issued and within
// kMaxValidity, must not have expired at `now`, and must not be older than
// the newest page of its name taken with this key.
PageCheck CheckPageSignature(std::string_view page, std::string_view publicKey, std::int64_t now,
                             const NewestAccepted& newestAccepted);

// Why the program refuses the fetched page `text`, in one line, or empty
// when it takes it; a page taken is remembered as the newest of its name,
// whatever address it came from. Without a required key every page is taken.
std::string ConfigPageRefusal(const std::wstring& text);

}  // namespace kvdl

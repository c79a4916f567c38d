#pragma once
// Which configuration pages the program takes. The page usually comes over
// plain http and decides the torrent, the installer, the mirrors and the
// report addresses: a program built with the operator's public key
// (KVDL_GAME_PUBLIC_KEY, the key its games are signed with) takes only
// pages signed with that key (util/page_signature.h gives the layout).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvdl {

struct PageCheck {
  std::string problem;      // why the page is refused; empty when it is taken
  std::int64_t issued = 0;  // the taken page's signing time
};

// The rule itself: `page` must end with a valid signature by `publicKey`
// (a raw Ed25519 key), must not have expired at `now` (Unix time), and must
// not be older than `newestAccepted`, the newest page taken from its address.
PageCheck CheckPageSignature(std::string_view page, std::string_view publicKey, std::int64_t now,
                             std::optional<std::int64_t> newestAccepted);

// Why the program refuses the page `text` fetched from `url`, in one line,
// or empty when it takes it; a page taken is remembered as the newest from
// its address. Without a required key every page is taken.
std::string ConfigPageRefusal(const std::wstring& url, const std::wstring& text);

}  // namespace kvdl

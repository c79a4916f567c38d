#pragma once
// Addresses from the configuration page or a banner page that the program
// hands to the user's browser or sends reports to. Pure.
#include <string_view>

namespace kvdl {

// True for an http:// or https:// URL (scheme in any case) with something
// after the "//" and no unprintable characters (IsUnprintable). Anything else (a browser
// option such as "--flag", file:, a custom scheme, "None") is refused:
// such a value could make the browser run a program, show a local file or
// send reports to a host nobody chose.
bool IsWebAddress(std::string_view address);

// What the banner's web view may show: web pages only (IsWebAddress), and
// about:blank, the empty page frames start from. A local file, a custom
// scheme or a data: address could show or run what is on the player's machine.
bool IsBannerAddress(std::string_view address);

// IsWebAddress, and plain http:// only: the periodic report's worker sends
// nothing else.
bool IsPlainHttpAddress(std::string_view address);

}  // namespace kvdl

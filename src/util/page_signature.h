#pragma once
// Where a signed configuration page carries its signature, shared by the
// tool that signs and the program that checks. The page ends with one
// section of its own:
//
//   ...the page...
//   [signature]
//   page=<the page's own name, the same at each release of it>
//   issued=<Unix time of signing>
//   expires=<Unix time after which the page is refused>
//   value=<base64 of the Ed25519 signature>
//
// The signature covers every byte of the page before the "value=" line: the
// page itself, its name and the times, so that none can be changed or moved
// to another page. The name says which page this is whatever address it is
// fetched from: the program remembers the newest page taken per key and
// name, so that an older one is refused at every spelling of its address. The reader takes [signature] as a section it does not know,
// so a program without a key reads a signed page as before. Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvdl::page_signature {

inline constexpr std::string_view kSection = "[signature]";
inline constexpr std::string_view kPageKey = "page=";
inline constexpr std::string_view kIssuedKey = "issued=";
inline constexpr std::string_view kExpiresKey = "expires=";
inline constexpr std::string_view kValueKey = "value=";

// A page's name: 1 to 64 visible ASCII characters.
inline constexpr std::size_t kMaxPageNameLength = 64;

// How far ahead of the player's clock `issued` may be: a player's clock a
// time zone or a day wrong still takes a page signed now. A page further
// ahead comes from a signing machine with a wrong clock; taken, it would be
// the newest ever, and every real page after it would be refused as older.
inline constexpr std::int64_t kMaxIssuedAhead = 86400;
// How long after `issued` a page may expire: a page the operator has
// replaced can still be served, until it expires, to a player who never saw
// the newer one. A year bounds that and leaves room for a yearly release.
inline constexpr std::int64_t kMaxValidity = 366 * 86400;

struct SignedPage {
  std::string_view signedBytes;  // what the signature covers
  std::string_view content;      // the page before its signature section
  std::string_view name;         // the page's own name
  std::int64_t issued = 0;
  std::int64_t expires = 0;
  std::string signature;         // the decoded value
};

// The parts of `page`, or nullopt with `problem` set when it does not end
// with a well-formed signature section.
std::optional<SignedPage> ReadSignedPage(std::string_view page, std::string& problem);

// The page's text without a signature section it ends with, in this layout
// or the older one without the page's name (the whole page when it has
// none), to be signed afresh.
std::string_view Unsigned(std::string_view page);

// Whether `name` can be a page's name (kMaxPageNameLength).
bool IsPageName(std::string_view name);

// What to sign: `content` (given a CR LF line end when it lacks one), then
// the section's header, the page's name and its times, each line ended by
// CR LF. The page is these bytes, then "value=", the signature in base64 and
// CR LF.
std::string SignedBytes(std::string_view content, std::string_view name, std::int64_t issued,
                        std::int64_t expires);

// Base64 (RFC 4648, with padding).
std::string EncodeBase64(std::string_view bytes);
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace kvdl::page_signature

#pragma once
// Where a signed configuration page carries its signature, shared by the
// tool that signs and the program that checks. The page ends with one
// section of its own:
//
//   ...the page...
//   [signature]
//   issued=<Unix time of signing>
//   expires=<Unix time after which the page is refused>
//   value=<base64 of the Ed25519 signature>
//
// The signature covers every byte of the page before the "value=" line: the
// page itself and the times, so that neither can be changed or moved to
// another page. The reader takes [signature] as a section it does not know,
// so a program without a key reads a signed page as before. Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvdl::page_signature {

inline constexpr std::string_view kSection = "[signature]";
inline constexpr std::string_view kIssuedKey = "issued=";
inline constexpr std::string_view kExpiresKey = "expires=";
inline constexpr std::string_view kValueKey = "value=";

struct SignedPage {
  std::string_view signedBytes;  // what the signature covers
  std::string_view content;      // the page before its signature section
  std::int64_t issued = 0;
  std::int64_t expires = 0;
  std::string signature;         // the decoded value
};

// The parts of `page`, or nullopt with `problem` set when it does not end
// with a well-formed signature section.
std::optional<SignedPage> ReadSignedPage(std::string_view page, std::string& problem);

// The page's text without a signature section it ends with (the whole page
// when it has none), to be signed afresh.
std::string_view Unsigned(std::string_view page);

// What to sign: `content` (given a CR LF line end when it lacks one), then
// the section's header and its times, each line ended by CR LF. The page is
// these bytes, then "value=", the signature in base64 and CR LF.
std::string SignedBytes(std::string_view content, std::int64_t issued, std::int64_t expires);

// Base64 (RFC 4648, with padding).
std::string EncodeBase64(std::string_view bytes);
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace kvdl::page_signature

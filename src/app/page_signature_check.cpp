#include "app/page_signature_check.h"

#include <ctime>

#include "app/accepted_pages.h"
#include "app/game_signature.h"
#include "platform/signature.h"
#include "util/page_signature.h"

namespace kvdl {

namespace {

PageCheck Refused(std::string problem) { return {std::move(problem), "", 0}; }

// The page's bytes: the page text holds one character per byte.
std::string PageBytes(const std::wstring& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const wchar_t c : text) bytes += static_cast<char>(c);
  return bytes;
}

}  // namespace

PageCheck CheckPageSignature(std::string_view page, std::string_view publicKey, std::int64_t now,
                             const NewestAccepted& newestAccepted) {
  std::string problem;
  const auto signedPage = page_signature::ReadSignedPage(page, problem);
  if (!signedPage) return Refused(problem);
  if (!platform::VerifyEd25519(publicKey, signedPage->signedBytes, signedPage->signature)) {
    return Refused("the page's signature is not valid for the game's public key");
  }
  const std::int64_t issued = signedPage->issued, expires = signedPage->expires;
  if (issued > now + page_signature::kMaxIssuedAhead) {
    return Refused("the page was issued at " + std::to_string(issued) + ", ahead of this machine's clock (now " +
                   std::to_string(now) + "); check the signing machine's clock and sign it again");
  }
  if (expires <= issued || expires - issued > page_signature::kMaxValidity) {
    return Refused("the page expires at " + std::to_string(expires) + ", not within " +
                   std::to_string(page_signature::kMaxValidity / 86400) + " days after it was issued (" +
                   std::to_string(issued) + ")");
  }
  if (now > expires) {
    return Refused("the page expired at " + std::to_string(expires) + " (now " + std::to_string(now) +
                   "); sign it again");
  }
  const std::string name(signedPage->name);
  const std::optional<std::int64_t> newest = newestAccepted(name);
  if (newest && issued < *newest) {
    return Refused("the page was issued at " + std::to_string(issued) + ", before the newest page \"" + name +
                   "\" taken (" + std::to_string(*newest) + ")");
  }
  return {"", name, issued};
}

std::string ConfigPageRefusal(const std::wstring& text) {
  const GameKey game = RequiredGameKey();
  if (!game.required) return {};
  if (game.key.empty()) return "page refused: " + game.problem;
  AcceptedPages accepted;
  const PageCheck check = CheckPageSignature(
      PageBytes(text), game.key, static_cast<std::int64_t>(std::time(nullptr)),
      [&](std::string_view pageName) { return accepted.NewestIssued(game.key, pageName); });
  if (!check.problem.empty()) return "page refused: " + check.problem;
  accepted.Accept(game.key, check.name, check.issued);
  return {};
}

}  // namespace kvdl

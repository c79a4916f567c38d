/*
 * Decides whether a fetched configuration page is taken. The wide text is turned back into bytes,
 * then checked in order: layout, Ed25519 signature, expiry, and age against the newest page taken
 * from the same address. Only a page that passes has its issue time recorded, so a refused one
 * cannot shut out later pages.
 */
#include "app/page_signature_check.h"

#include <ctime>

#include "app/accepted_pages.h"
#include "app/game_signature.h"
#include "platform/signature.h"
#include "util/page_signature.h"

namespace kvdl {

namespace {

PageCheck Refused(std::string problem) { return {std::move(problem), 0}; }

// The page's bytes: the page text holds one character per byte.
std::string PageBytes(const std::wstring& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const wchar_t c : text) bytes += static_cast<char>(c);
  return bytes;
}

}  // namespace

PageCheck CheckPageSignature(std::string_view page, std::string_view publicKey, std::int64_t now,
                             std::optional<std::int64_t> newestAccepted) {
  std::string problem;
  const auto signedPage = page_signature::ReadSignedPage(page, problem);
  if (!signedPage) return Refused(problem);
  // Comes before the time checks: the expiry and issue times mean nothing until the signature
  // holds.
  if (!platform::VerifyEd25519(publicKey, signedPage->signedBytes, signedPage->signature)) {
    return Refused("the page's signature is not valid for the game's public key");
  }
  if (now > signedPage->expires) {
    return Refused("the page expired at " + std::to_string(signedPage->expires) + " (now " + std::to_string(now) +
                   "); sign it again");
  }
  // Strictly older only: with 1000 as the newest, a page issued at 1000 is taken again and 999 is
  // refused.
  if (newestAccepted && signedPage->issued < *newestAccepted) {
    return Refused("the page was issued at " + std::to_string(signedPage->issued) +
                   ", before the newest page taken from this address (" + std::to_string(*newestAccepted) + ")");
  }
  return {"", signedPage->issued};
}

std::string ConfigPageRefusal(const std::wstring& url, const std::wstring& text) {
  const GameKey game = RequiredGameKey();
  if (!game.required) return {};
  // A required key that is empty refuses every page instead of skipping the check.
  if (game.key.empty()) return "page refused: " + game.problem;
  AcceptedPages accepted;
  const PageCheck check =
      CheckPageSignature(PageBytes(text), game.key, static_cast<std::int64_t>(std::time(nullptr)),
                         accepted.NewestIssued(url));
  if (!check.problem.empty()) return "page refused: " + check.problem;
  accepted.Accept(url, check.issued);
  return {};
}

}  // namespace kvdl

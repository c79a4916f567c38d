// The operator tools' signer: what it adds to a torrent and a page, what it
// refuses, and that it makes the signed samples the checks are tested on.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/game_signature.h"
#include "signed_samples.h"
#include "torrent_signer.h"
#include "util/bencode.h"

namespace {

using namespace kvdl::testing::signed_samples;

std::string Signed(const std::string& torrent, const std::string& keyName = "operator",
                   std::string_view signer = kvdl::kDefaultSigner) {
  kvdl::TorrentSigner torrentSigner(kKeys + keyName + ".pem");
  EXPECT_TRUE(torrentSigner.ok()) << torrentSigner.error();
  return torrentSigner.Sign(torrent, signer).value_or("");
}

// Ed25519 signatures are deterministic: signing again gives the samples the
// checks are tested on byte for byte, so they cannot drift from the signer.
TEST(TorrentSigner, MakesTheSignedSamplesAgain) {
  EXPECT_EQ(Signed(kTorrent), SignedTorrent("operator"));
  EXPECT_EQ(Signed(kTorrent, "other"), SignedTorrent("other"));
  kvdl::TorrentSigner signer(kKeys + "operator.pem");
  const std::string signedPage = SignedPage();
  EXPECT_EQ(signer.SignPage(kPage, 1000, 2000).value_or(""), signedPage);
  EXPECT_EQ(signer.SignPage(kLfPage, 1, 2).value_or(""), SignedLfPage());
  // Signing again replaces the signature; a page without a last line end gets one.
  EXPECT_EQ(signer.SignPage(signedPage, 1000, 2000).value_or(""), signedPage);
  EXPECT_EQ(signer.SignPage(kPage.substr(0, kPage.size() - 2), 1000, 2000).value_or(""), signedPage);
  for (const PageSample& sample : kPageSamples) {
    EXPECT_EQ(signer.SignPage(kPage, sample.issued, sample.expires, sample.name).value_or(""),
              SignedPageSample(sample.file))
        << sample.file;
  }
  // A page an older signer signed is signed afresh, its old section replaced.
  EXPECT_EQ(signer.SignPage(SignedPageWithoutName(), 1000, 2000).value_or(""), signedPage);
  // A name that is no page's is refused.
  for (const char* name : {"", "two words", "line\r\nbreak"}) {
    EXPECT_FALSE(signer.SignPage(kPage, 1000, 2000, name)) << name;
  }
  EXPECT_FALSE(signer.SignPage(kPage, 1000, 2000, std::string(65, 'x')));
}

// A v2 torrent as deep as the engine loads is signed like any other, and its
// signature holds.
TEST(TorrentSigner, SignsAV2TreeAsDeepAsTheEngineLoads) {
  const std::string deep = Signed(DeepV2Torrent(95));
  ASSERT_FALSE(deep.empty()) << "refused";
  EXPECT_EQ(kvdl::TorrentSignatureProblem(deep, PublicKey("operator")), "");
}

}  // namespace

// A torrent's and a page's signature checked against the game's key, on
// crafted bencode signed in advance by the operator tools' own signer
// (tests/fixtures/signed; the keys in tests/fixtures/keys are made for these
// tests only).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/game_signature.h"
#include "app/page_signature_check.h"
#include "sandbox.h"
#include "signed_samples.h"
#include "util/bencode.h"
#include "util/page_signature.h"

namespace {

using namespace kvdl::testing::signed_samples;

// Every row is a whole torrent checked against the operator's key, and the expected phrase tells
// at which stage it fails: the bencode, the search for a top-level info dictionary, the search for
// signatures, or the verification. Most rows are built by splicing raw bencode, so a row must stay
// well-formed whenever a later stage is the one under test.
TEST(TorrentSignature, OnlyTheTopLevelInfoAsSignedByTheKeyPasses) {
  const std::string signedTorrent = SignedTorrent("operator");
  // Value yields the still encoded bytes, which is what lets the rows paste signatures and
  // signerEntry straight into new dictionaries. Only the signature itself is decoded, by
  // ByteString.
  const std::string signatures = Value(signedTorrent, "signatures");
  const std::string signerEntry = Value(signatures, "operator");
  const std::string signature = std::string(kvdl::bencode::ByteString(Value(signerEntry, "signature")).value_or(""));
  std::string flipped = signature;
  // Flipping one bit keeps the length, so the altered torrent still parses and the refusal has to
  // come from the verification.
  flipped[10] = static_cast<char>(flipped[10] ^ 1);
  // The torrent is taken by value, leaving the signed one intact for the other rows. If the text
  // to replace is not found, replace throws out_of_range, so a changed fixture stops the test
  // instead of quietly checking an unaltered torrent.
  auto replaced = [&](std::string from, const std::string& what, const std::string& with) {
    from.replace(from.find(what), what.size(), with);
    return from;
  };
  // Bencode wants dictionary keys in byte order, so this entry has to follow info and other
  // wherever a row adds it.
  const std::string sigs = "10:signatures" + signatures;
  struct Row {
    const char* name;
    std::string torrent;
    const char* problem;  // part of the reason; "" = accepted
  };
  // Replacements of equal length, such as 4:game by 4:gamf, need no new length prefix. The short
  // signature changes its prefix from 64 to 63 along with its bytes for the same reason. In the
  // row with added signer info, substr(1) drops the entry's opening d because the inserted text
  // brings its own. The moved info shows that a valid signature does not help when the top-level
  // info is not the one it covers.
  const Row rows[] = {
      {"signed", signedTorrent, ""},
      {"signed, and another signer's entry is garbage",
       "d4:info" + kInfo + "10:signaturesd1:ai1e8:operator" + signerEntry + "ee", ""},
      {"signed by another key", SignedTorrent("other"), "no signature"},
      {"unsigned", kTorrent, "not signed"},
      {"unsigned, a v2 file tree as deep as the engine loads", DeepV2Torrent(95), "not signed"},
      {"unsigned, a v2 file tree deeper than the engine loads", DeepV2Torrent(96), "not one well-formed"},
      {"info changed after signing", replaced(signedTorrent, "4:game", "4:gamf"), "no signature"},
      {"a file added to info after signing", replaced(signedTorrent, "6:lengthi5e", "6:lengthi6e"), "no signature"},
      {"signature altered", replaced(signedTorrent, signature, flipped), "no signature"},
      {"signer info added after signing",
       replaced(signedTorrent, signerEntry, "d4:infod3:urli1ee" + signerEntry.substr(1)), "no signature"},
      {"signature of the wrong length",
       replaced(signedTorrent, "64:" + signature, "63:" + signature.substr(1)), "no signature"},
      {"signatures not a dictionary", "d4:info" + kInfo + "10:signatures3:abce", "no signature"},
      {"signed info moved into another dictionary, another info on top",
       "d4:info" + kOtherInfo + "5:otherd4:info" + kInfo + "e" + sigs + "e", "no signature"},
      {"signed info only inside another dictionary", "d5:otherd4:info" + kInfo + "e" + sigs + "e",
       "no info dictionary"},
      {"signed info only inside a list", "d5:otherl4:info" + kInfo + "e" + sigs + "e", "no info dictionary"},
      {"info not a dictionary", "d4:infol" + kInfo + "e" + sigs + "e", "no info dictionary"},
      {"trailing garbage", signedTorrent + "x", "not one well-formed"},
      {"a second torrent after it", signedTorrent + "d4:info" + kOtherInfo + "e", "not one well-formed"},
      {"two info keys, the signed one last", "d4:info" + kOtherInfo + "4:info" + kInfo + sigs + "e",
       "not one well-formed"},
      {"two info keys, the signed one first", "d4:info" + kInfo + "4:info" + kOtherInfo + sigs + "e",
       "not one well-formed"},
      {"keys out of order", "d4:info" + kInfo + "8:announce9:http://t/" + sigs + "e", "not one well-formed"},
      {"cut short", signedTorrent.substr(0, signedTorrent.size() - 1), "not one well-formed"},
      {"empty", "", "not one well-formed"},
  };
  const std::string key = PublicKey("operator");
  // An Ed25519 public key is 32 raw bytes. With any other key the refusals below would prove
  // nothing.
  ASSERT_EQ(key.size(), 32u);
  for (const Row& row : rows) {
    const std::string problem = kvdl::TorrentSignatureProblem(row.torrent, key);
    // Accepted rows need a comparison of their own: searching for an empty phrase succeeds in any
    // string, so the branch below would pass them whatever the reason said.
    if (*row.problem == '\0') {
      EXPECT_EQ(problem, "") << row.name;
    } else {
      EXPECT_NE(problem.find(row.problem), std::string::npos) << row.name << ": " << problem;
    }
  }
}

// ValueLength measures the one value at the front and ignores what follows: 3:abcd gives 5, for
// the prefix and three characters. A second spelling of the same value is refused, such as i03e,
// i-0e, or a dictionary with unsorted or repeated keys, so a value has just one encoding.
TEST(Bencode, ReadsCanonicalFormsOnly) {
  struct Row {
    std::string bytes;
    std::optional<std::size_t> length;
  };
  // Lists nested exactly to the limit are still read. The last row wraps them in one more list and
  // has to be refused.
  const std::string deepest = std::string(kvdl::bencode::kMaxDepth, 'l') + std::string(kvdl::bencode::kMaxDepth, 'e');
  // The 23-digit length does not fit in 64 bits, so it must be refused and not wrap round to a
  // small number. In the sorted dictionary the 12 bytes are the opening d, two entries of five
  // bytes each, and the closing e.
  const Row rows[] = {
      {"i0e", 3},        {"i-12e!", 5},    {"0:", 2},       {"3:abcd", 5},   {"le", 2},
      {"de", 2},         {"d1:a0:1:b0:e", 12}, {deepest, deepest.size()},
      {"i-0e", {}},      {"i03e", {}},     {"ie", {}},      {"i-e", {}},     {"i12", {}},
      {"03:abc", {}},    {"4:abc", {}},    {"3abc", {}},    {"99999999999999999999999:a", {}},
      {"d1:b0:1:a0:e", {}},  {"d1:a0:1:a0:e", {}},  {"di1e0:e", {}},  {"d1:ae", {}},  {"l", {}},
      {"x", {}},         {"", {}},         {"l" + deepest + "e", {}},
  };
  // A refusal is an empty optional, which cannot be confused with a length.
  for (const Row& row : rows) EXPECT_EQ(kvdl::bencode::ValueLength(row.bytes), row.length) << row.bytes;
}

// An unset and an empty variable act alike: no key is required and both torrents are taken. Once a
// file is named, a key is required even if the file is missing or holds something else, and then
// the signed torrent is refused as well. A mistyped path therefore cannot switch the check off.
TEST(GameKey, TheNamedKeyFileDecidesAndABadOneRefusesEverything) {
  kvdl::testing::Sandbox sandbox;
  const std::string signedTorrent = SignedTorrent("operator");
  struct Row {
    std::optional<std::string> keyFile;  // $KVDL_GAME_PUBLIC_KEY
    bool required;
    const char* refusalForSigned;  // part of it; "" = taken
    const char* refusalForUnsigned;
  };
  // This build has no key of its own: without the variable, no key is required.
  const Row rows[] = {
      {std::nullopt, false, "", ""},
      {"", false, "", ""},
      {kKeys + "operator.pub.pem", true, "", "torrent refused: the torrent is not signed"},
      {kKeys + "other.pub.pem", true, "no signature", "not signed"},
      {kKeys + "missing.pub.pem", true, "cannot read the game's public key", "cannot read"},
      {kKeys + "rsa.pub.pem", true, "not an Ed25519 public key", "not an Ed25519 public key"},
      {kKeys + "operator.pem", true, "not an Ed25519 public key", "not an Ed25519 public key"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keyFile.value_or("(unset)"));
    // The variable changes from row to row within one process, so RequiredGameKey and
    // GameTorrentRefusal have to follow its present value. A key kept from the first call would
    // fail the later rows.
    sandbox.SetEnv("KVDL_GAME_PUBLIC_KEY", row.keyFile);
    EXPECT_EQ(kvdl::RequiredGameKey().required, row.required);
    // Both torrents meet the same key file, which separates a wrong signature from a missing one,
    // and both from an unusable key.
    for (const auto& [torrent, expected] : {std::pair{signedTorrent, row.refusalForSigned},
                                            std::pair{kTorrent, row.refusalForUnsigned}}) {
      const std::string refusal = kvdl::GameTorrentRefusal(torrent);
      if (*expected == '\0') {
        EXPECT_EQ(refusal, "");
      } else {
        EXPECT_NE(refusal.find(expected), std::string::npos) << refusal;
        // A refusal has to be a single line of text, whatever its cause.
        EXPECT_EQ(refusal.find('\n'), std::string::npos);
      }
    }
  }
}

}  // namespace

// The page's signature, as the program checks it at start-up.
TEST(PageSignature, OnlyTheSignedBytesWithTheirTimesAndNothingAfterThemAreTaken) {
  const std::string key = PublicKey("operator");
  const std::string signedPage = SignedPage();
  ASSERT_TRUE(signedPage.starts_with(kPage + "[signature]\r\npage=config\r\nissued=1000\r\nexpires=2000\r\nvalue="));
  std::string timeNoNumber = signedPage;
  timeNoNumber.replace(signedPage.find("issued=") + 7, 4, "1e3x");
  std::string nameChanged = signedPage;
  nameChanged.replace(signedPage.find("page=config"), 11, "page=confih");
  constexpr std::int64_t kAhead = kvdl::page_signature::kMaxIssuedAhead;

  struct Case {
    const char* name;
    std::string page;
    std::int64_t now;
    std::optional<std::int64_t> newestConfig;  // the newest page "config" taken before
    const char* problem;                       // empty: taken
  };
  const Case cases[] = {
      {"as signed", signedPage, 1500, std::nullopt, ""},
      {"on its last second, as new as the newest", signedPage, 2000, 1000, ""},
      {"without the last line end", signedPage.substr(0, signedPage.size() - 2), 1500, std::nullopt, ""},
      {"a section added after the signature",
       signedPage + "[httptorrent]\r\naddress=http://evil/g.torrent\r\n", 1500, std::nullopt, "not signed"},
      {"a line added after the signature", signedPage + "# more\r\n", 1500, std::nullopt, "not signed"},
      {"a time that is no number", timeNoNumber, 1500, std::nullopt, "not a signature section"},
      {"a value that is no base64", signedPage.substr(0, signedPage.size() - 4) + "!!\r\n", 1500, std::nullopt,
       "not base64"},
      {"its name changed after signing", nameChanged, 1500, std::nullopt, "signature is not valid"},
      {"one second past its expiry", signedPage, 2001, std::nullopt, "expired"},
      {"older than the newest taken of its name", signedPage, 1500, 1001, "before the newest page \"config\""},
      {"another page's name, older than the newest \"config\"", SignedPageSample("other-name"), 1500, 1001, ""},
      // A signing machine's clock ahead: a little is the players' clocks, more is refused.
      {"issued as far ahead as allowed", signedPage, 1000 - kAhead, std::nullopt, ""},
      {"issued further ahead", signedPage, 1000 - kAhead - 1, std::nullopt, "ahead of this machine's clock"},
      {"expiring before it was issued", SignedPageSample("expires-before-issued"), 1500, std::nullopt,
       "not within 366 days after it was issued"},
      {"expiring when it was issued", SignedPageSample("expires-when-issued"), 1000, std::nullopt, "not within"},
      {"valid a year", SignedPageSample("valid-a-year"), 1500, std::nullopt, ""},
      {"valid a year and a second", SignedPageSample("valid-too-long"), 1500, std::nullopt, "not within"},
      {"signed by an older signer, without a name", SignedPageWithoutName(), 1500, std::nullopt,
       "names no page (signed by an older dlbt-sign); sign it again"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    const kvdl::PageCheck check =
        kvdl::CheckPageSignature(c.page, key, c.now, [&](std::string_view pageName) -> std::optional<std::int64_t> {
          asked.emplace_back(pageName);
          return pageName == "config" ? c.newestConfig : std::nullopt;
        });
    if (*c.problem == '\0') {
      EXPECT_EQ(check.problem, "") << c.name;
      EXPECT_EQ(check.issued, 1000) << c.name;
      EXPECT_EQ(asked, std::vector<std::string>{check.name}) << c.name;
    } else {
      EXPECT_NE(check.problem.find(c.problem), std::string::npos) << c.name << ": " << check.problem;
    }
  }
  // LF line ends are read the same way (the signature then covers those bytes).
  EXPECT_EQ(kvdl::CheckPageSignature(SignedLfPage(), key, 1, [](std::string_view) { return std::nullopt; }).problem,
            "");
}

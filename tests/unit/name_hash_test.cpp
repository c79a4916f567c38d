/*
 * Pins the text form of name hashes. Bytes go through EncodeNameBytes, NameHash gives the same
 * encoding of a SHA-1 digest, and SessionFilePath yields one path per agent name. The expected
 * texts are literal because a changed encoding would give existing names other file names.
 */
#include "config/name_hash.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

TEST(NameHash, EncodesLettersAndDigitsAsThemselvesAndOtherBytesAsHex) {
  // 0x41 is 'A' and stays, 0x05 becomes "05"; 0x2F lies just below '0', so it turns into hex.
  const unsigned char bytes[] = {0x41, 0x05, 0xFF, 0x7A, 0x30, 0x39, 0x2F, 0x80};
  EXPECT_EQ(kvdl::EncodeNameBytes(bytes, 4), "A05FFz");
  EXPECT_EQ(kvdl::EncodeNameBytes(bytes + 4, 4), "092F80");
}

TEST(NameHash, IsTheEncodedSha1OfTheUtf8Text) {
  // SHA-1("abc") = a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d
  EXPECT_EQ(kvdl::NameHash(L"abc"), "A9993E6G0681jBA3E25qxPC2l9CD0D89D");
}

TEST(NameHash, IsStableDistinctAndAValidFileName) {
  const std::string a = kvdl::NameHash(L"kvdemokv1111");
  EXPECT_EQ(a, kvdl::NameHash(L"kvdemokv1111"));
  EXPECT_NE(a, kvdl::NameHash(L"otherkv1111"));
  for (const std::wstring& text : {std::wstring(L"Nonekv1111"), std::wstring(L"J\u00e9r\u00f4me")}) {
    const std::string name = kvdl::NameHash(text);
    // A digest has 20 bytes and each gives one or two characters, hence 20 to 40.
    EXPECT_GE(name.size(), 20u);
    EXPECT_LE(name.size(), 40u);
    for (char c : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
  }
  // Empty text gives "0", shorter than an encoded digest could be.
  EXPECT_EQ(kvdl::NameHash(L""), "0");
}

TEST(NameHash, SessionFilePathUsesTheAgentName) {
  const std::wstring path = kvdl::SessionFilePath(L"/tmp/x/", L"kvdemo");
  EXPECT_EQ(path.rfind(L"/tmp/x/", 0), 0u);
  EXPECT_EQ(path.substr(path.size() - 4), L".tmp");
  EXPECT_NE(path, kvdl::SessionFilePath(L"/tmp/x/", L"other"));
}

}  // namespace

#pragma once
// Derives a stable file name from a text without showing the text itself.
#include <string>

namespace kvdl {

// 20 to 40 characters: each digest byte that is an ASCII letter or digit
// stands as itself, every other byte as two upper-case hex digits.
// "0" for an empty text or a failing digest.
std::string NameHash(const std::wstring& text);

// The encoding NameHash applies to its digest bytes.
std::string EncodeNameBytes(const unsigned char* bytes, size_t count);

// The session file: temporary folder + NameHash(agentName + "kv1111") + ".tmp".
std::wstring SessionFilePath(const std::wstring& tempFolder, const std::wstring& agentName);

}  // namespace kvdl

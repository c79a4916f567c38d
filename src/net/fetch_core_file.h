#pragma once
// Downloads the engine module. The module is code the program will load, so
// the body (at most kMaxCoreFileSize bytes) goes to a temporary file beside
// the path, its SHA-256 is checked on that file, and only then is it moved
// onto the path; on any failure nothing new is left there.
#include <string>

#include "platform/read_only_file.h"

namespace kvdl {

struct CoreFileFetch {
  enum class Outcome {
    kInstalled,    // received with status 200, accepted, moved into place
    kNotReceived,  // no complete body within the bounds, or it could not be written
    kRejected,     // received whole, but its digest is not the accepted one
  };
  Outcome outcome = Outcome::kNotReceived;
  // Why it failed, in words for the operator; empty when installed.
  std::string reason;
  // The installed module, opened at the path, held against changes and
  // checked again under the hold: load it through this, not by its name, so
  // that the file loaded is the file checked.
  platform::ReadOnlyFile file;
};

// `acceptedSha256`: 64 lower-case hex digits; an empty one accepts nothing.
CoreFileFetch FetchCoreFile(const std::wstring& url, const std::wstring& path, const std::string& acceptedSha256);

}  // namespace kvdl

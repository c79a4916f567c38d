#pragma once
// Where the engine module lives and which module the program accepts.
#include <string>

#include "platform/read_only_file.h"

namespace kvdl {

// $XDG_DATA_HOME/VA VEVIVAZEZU/DLBT.so (else under ~/.local/share), the
// folder made when missing. When that folder is not the user's own or
// others may write in it: $XDG_CACHE_HOME/kvdl/VA VEVIVAZEZU/DLBT.so (in
// the program's private cache folder) instead; empty when neither is safe.
std::wstring EngineModulePath();

// The accepted module's SHA-256 (lower-case hex): $KVDL_ENGINE_SHA256 when
// set, else the digest the program was built with.
std::string AcceptedEngineDigest();

// The module at `path`, open, when it is a regular file of at most
// kMaxCoreFileSize bytes with the accepted digest, held against changes
// from before the check (ReadOnlyFile::HoldAgainstChanges); not open otherwise.
// Downloaded code is loaded only after this check, and through the returned
// file, so that the file loaded is the file checked.
platform::ReadOnlyFile OpenAcceptedEngineModule(const std::wstring& path);

}  // namespace kvdl

#pragma once
// Where the engine module lives and which module the program accepts.
#include <string>

namespace kvdl {

// $XDG_DATA_HOME/VA VEVIVAZEZU/DLBT.so (else under ~/.local/share).
std::wstring EngineModulePath();

// The accepted module's SHA-256 (lower-case hex): $KVDL_ENGINE_SHA256 when
// set, else the digest the program was built with.
std::string AcceptedEngineDigest();

// True when the file at `path` has the accepted digest. Downloaded code is
// loaded only after this check.
bool IsAcceptedEngineModule(const std::wstring& path);

}  // namespace kvdl

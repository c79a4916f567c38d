// OpenSSL's life inside DLBT.dll, where it is linked statically. The program
// unloads the module and may load it (or a newer file in its place) again in
// the same process: OpenSSL must neither keep the module pinned in memory
// (it is built with no-pinshared) nor leave an exit handler behind that
// points into an unloaded module. So OpenSSL registers no handler, and the
// module ends it when it is unloaded.

#include <openssl/crypto.h>

#include <windows.h>

namespace {

// Priority 101 runs before every static initialiser of default priority, so
// this is OpenSSL's first initialisation, whoever touches OpenSSL next: the
// option holds only for the first call.
__attribute__((constructor(101))) void StartTlsWithoutExitHandler() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace

// Unloaded by FreeLibrary (`reserved` null): OpenSSL frees what it holds, the
// engine's threads having ended with DLBT_Shutdown. At the end of the process
// (`reserved` set) the other threads were stopped wherever they stood, maybe
// inside OpenSSL holding its locks, and the system takes everything back:
// nothing is done then.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) OPENSSL_cleanup();
  return TRUE;
}

#include "https_test_system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>

namespace https_test {

namespace {

// A fault, also one after the tests in an exit handler that an unloaded
// module left behind, ends the process with a failing status: under Wine a
// process whose exit handler faults still ends with 0.
LONG WINAPI FailOnFault(EXCEPTION_POINTERS* fault) {
  std::fprintf(stderr, "fault %#lx at %p\n", fault->ExceptionRecord->ExceptionCode,
               fault->ExceptionRecord->ExceptionAddress);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}
[[maybe_unused]] const LPTOP_LEVEL_EXCEPTION_FILTER kFaultsEndWithFailure = SetUnhandledExceptionFilter(FailOnFault);

using Der = std::vector<unsigned char>;

bool Holds(PCCERT_CONTEXT c, const Der& der) {
  return c->cbCertEncoded == der.size() && std::equal(der.begin(), der.end(), c->pbCertEncoded);
}

// Whether the store libtorrent copies into OpenSSL holds `der`.
bool InRootStore(const Der& der) {
  HCERTSTORE root = CertOpenSystemStoreW(0, L"ROOT");
  if (!root) return false;
  bool found = false;
  PCCERT_CONTEXT c = nullptr;
  while (!found && (c = CertEnumCertificatesInStore(root, c)) != nullptr) found = Holds(c, der);
  if (c) CertFreeCertificateContext(c);
  CertCloseStore(root, 0);
  return found;
}

// The user's Root store in the registry, which the ROOT system store reads.
// Wine's ROOT system store (and its registry store by name) keeps what is
// added through it in memory alone; this one writes the registry when it is
// closed.
HCERTSTORE OpenUserRootRegistry() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates\\Root", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_REG, 0, 0, 0, key);
  RegCloseKey(key);  // the store keeps its own
  return store;
}

}  // namespace

Trust::Trust(kvdl::testing::Sandbox&, const std::vector<const Certificate*>& authorities) {
  HCERTSTORE root = OpenUserRootRegistry();
  if (!root) return;
  bool added = true;
  for (const Certificate* a : authorities) {
    added = added && CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, a->der.data(),
                                                      static_cast<DWORD>(a->der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                      nullptr);
    added_.push_back(a->der);
  }
  CertCloseStore(root, 0);
  ready_ = added;
  for (const Der& der : added_) ready_ = ready_ && InRootStore(der);
}

Trust::~Trust() {
  HCERTSTORE root = OpenUserRootRegistry();
  if (!root) return;
  for (const Der& der : added_) {
    PCCERT_CONTEXT c = nullptr;
    while ((c = CertEnumCertificatesInStore(root, c)) != nullptr)
      if (Holds(c, der)) {
        CertDeleteCertificateFromStore(CertDuplicateCertificateContext(c));  // frees the duplicate
        CertFreeCertificateContext(c);
        break;
      }
  }
  CertCloseStore(root, 0);
}

bool ReleasedAndRemoved(const std::filesystem::path& module) {
  if (GetModuleHandleW(module.c_str())) return false;
  return DeleteFileW(module.c_str()) != 0;
}

// The module shares the process's C runtime (msvcrt.dll), and with it the
// descriptor of standard error.
StandardErrorToFile::StandardErrorToFile(const std::filesystem::path& file) : file_(file) {
  std::fflush(stderr);
  saved_ = _dup(_fileno(stderr));
  const int fd = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
  _dup2(fd, _fileno(stderr));
  _close(fd);
}

StandardErrorToFile::~StandardErrorToFile() {
  std::fflush(stderr);
  _dup2(saved_, _fileno(stderr));
  _close(saved_);
}

}  // namespace https_test

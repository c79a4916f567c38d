#include "https_test_system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>

namespace https_test {

Trust::Trust(kvdl::testing::Sandbox&, const std::vector<const Certificate*>& authorities) {
  HCERTSTORE root = CertOpenSystemStoreW(0, L"ROOT");
  if (!root) return;
  ready_ = true;
  for (const Certificate* a : authorities) {
    PCCERT_CONTEXT added = nullptr;
    if (CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, a->der.data(), static_cast<DWORD>(a->der.size()),
                                         CERT_STORE_ADD_REPLACE_EXISTING, &added))
      added_.push_back(added);
    else
      ready_ = false;
  }
  CertCloseStore(root, 0);
}

Trust::~Trust() {
  // Deleting frees the context too.
  for (const void* added : added_) CertDeleteCertificateFromStore(static_cast<PCCERT_CONTEXT>(added));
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

#include "util/c_locale.h"

#include <locale.h>

#ifdef _WIN32
#include <string>
#endif

namespace kvdl {

#ifdef _WIN32

// The Windows C library has no uselocale: the thread takes a locale of its
// own for the scope, and its numbers follow the C locale.
namespace {
struct Previous {
  int mode;
  std::string numeric;
};
}  // namespace

CLocaleScope::CLocaleScope()
    : previous_(new Previous{_configthreadlocale(_ENABLE_PER_THREAD_LOCALE), setlocale(LC_NUMERIC, nullptr)}) {
  setlocale(LC_NUMERIC, "C");
}

CLocaleScope::~CLocaleScope() {
  auto* previous = static_cast<Previous*>(previous_);
  setlocale(LC_NUMERIC, previous->numeric.c_str());
  _configthreadlocale(previous->mode);
  delete previous;
}

#else

namespace {

// Made once, never freed: every formatting call may use it.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

}  // namespace

CLocaleScope::CLocaleScope() : previous_(uselocale(CLocale())) {}

CLocaleScope::~CLocaleScope() { uselocale(static_cast<locale_t>(previous_)); }

#endif

}  // namespace kvdl

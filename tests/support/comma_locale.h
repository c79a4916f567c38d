#pragma once
// Switches the process to a locale whose decimal mark is a comma (as a
// German desktop has it) for one test, and back afterwards.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

class CommaLocale {
 public:
  CommaLocale() {
    previous_ = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
      if (std::setlocale(LC_ALL, name) == nullptr) continue;
      char probe[16];
      std::snprintf(probe, sizeof probe, "%.2f", 1.5);
      if (std::strcmp(probe, "1,50") == 0) {
        active_ = true;
        return;
      }
    }
    std::setlocale(LC_ALL, previous_.c_str());
  }
  ~CommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // False when the system has no such locale (scripts/install-deps generates it).
  bool Active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

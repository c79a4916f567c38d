/*
 * Replaces getaddrinfo in the test program so that names ending in the slow suffix hang while a
 * hold is on, and other names go to the real resolver. Lookups and tests share the held state and
 * the count of blocked lookups under one mutex. Ending the hold wakes the lookups, which then fail
 * as unknown names.
 */
#include "slow_resolver.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

namespace {

constexpr std::string_view kSlowSuffix = ".slow.test";
constexpr auto kLongest = std::chrono::minutes(1);

std::mutex mutex;
std::condition_variable changed;
int waiting = 0;
bool holding = false;

bool IsSlow(const char* node) { return node != nullptr && std::string_view(node).ends_with(kSlowSuffix); }

}  // namespace

// Exported from the test program (see CMakeLists.txt), so libcurl's resolver
// thread calls this one.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  if (IsSlow(node)) {
    std::unique_lock<std::mutex> lock(mutex);
    ++waiting;
    changed.notify_all();
    changed.wait(lock, [] { return !holding; });
    --waiting;
    changed.notify_all();
    return EAI_NONAME;
  }
  using Next = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  // RTLD_NEXT finds the definition after this one; calling getaddrinfo by name would recurse.
  static const Next next = reinterpret_cast<Next>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return next(node, service, hints, result);
}

namespace slow_resolver {

int Waiting() {
  std::lock_guard<std::mutex> lock(mutex);
  return waiting;
}

bool WaitForLookups(int count) {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, kLongest, [count] { return waiting >= count; });
}

Hold::Hold() {
  std::lock_guard<std::mutex> lock(mutex);
  holding = true;
}

Hold::~Hold() { Release(); }

void Release() {
  std::unique_lock<std::mutex> lock(mutex);
  holding = false;
  changed.notify_all();
  // Waiting for zero keeps a lookup that has not woken yet from being caught by the next hold.
  changed.wait_for(lock, kLongest, [] { return waiting == 0; });
}

}  // namespace slow_resolver

#pragma once
// A name server that never answers, for host names ending in ".slow.test":
// the test program's own getaddrinfo (slow_resolver.cpp) takes the place of
// the C library's, so a lookup of such a name waits until the resolver is
// let go (and then finds nothing). Every other name goes to the C library,
// so no lookup of a slow name ever leaves the process.
namespace slow_resolver {

// Lookups of slow names under way now.
int Waiting();
// Waits until at least `count` lookups of slow names are under way; false
// when that has not happened within a minute.
bool WaitForLookups(int count);

// Lets every waiting lookup fail, and slow names fail at once from now on;
// returns when the waiting ones have returned (at most a minute).
void Release();

// Holds slow names for as long as it lives (or until Release); its end
// releases them.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

}  // namespace slow_resolver

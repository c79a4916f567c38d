#pragma once
// The program runs in the user's locale (the toolkit sets it), but its
// number texts are fixed: a German desktop must not turn "9.77 KB" or a
// report's "finished=1.50" into "9,77". While a scope lives, the calling thread
// formats in the C locale; other threads keep theirs.

namespace kvdl {

class CLocaleScope {
 public:
  CLocaleScope();
  ~CLocaleScope();
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  void* previous_;  // what the thread had before, in the C library's own terms
};

}  // namespace kvdl

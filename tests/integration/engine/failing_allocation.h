// Allocation failures on demand: this test program replaces the global
// operator new and delete, and while a FailingAllocation is armed on a thread
// the N-th allocation made there fails as a full memory would (std::bad_alloc;
// null from the nothrow forms). Other threads, and this one before and after,
// allocate as usual.
#pragma once

namespace swarm {

class FailingAllocation {
 public:
  // Arms the failure of the n-th allocation (from 1) on the calling thread.
  explicit FailingAllocation(long n);
  // Disarms it, whether it came or not.
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the n-th allocation came (and failed) so far.
  bool Failed() const;
};

}  // namespace swarm

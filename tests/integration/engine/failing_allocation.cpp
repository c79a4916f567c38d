/*
 * Replaces the program's global allocation operators so that one chosen allocation can fail. Each
 * new form asks FailsNow, which counts down a thread-local number set by the FailingAllocation
 * constructor and cleared by its destructor. Blocks come from malloc or posix_memalign, and free
 * accepts both. The state belongs to the thread, not the object, so a second FailingAllocation on
 * the same thread overwrites the first one's countdown and result.
 */
#include "failing_allocation.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Allocations left until the one that fails; 0 while disarmed. Plain values:
// reading them allocates nothing.
thread_local long t_countdown = 0;
// Outlives the destructor; the next constructor on this thread resets it.
thread_local bool t_failed = false;

bool FailsNow() {
  // With 3 armed, two calls leave 2 and 1 and pass, and the third reaches 0 and fails. Later calls
  // find 0 and pass; without that first test the decrement would give -1 and report a failure.
  if (t_countdown == 0 || --t_countdown > 0) return false;
  t_failed = true;
  return true;
}

void* Allocate(std::size_t size) noexcept {
  if (FailsNow()) return nullptr;
  // malloc(0) may return null, which the callers would take for a failure.
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  if (FailsNow()) return nullptr;
  const std::size_t align = static_cast<std::size_t>(alignment);
  void* p = nullptr;
  // posix_memalign rejects alignments below pointer size, so 4 becomes 8 where pointers have 8
  // bytes.
  return posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) == 0 ? p : nullptr;
}

void* AllocateOrThrow(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  if (void* p = AllocateAligned(size, alignment)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace swarm {

FailingAllocation::FailingAllocation(long n) {
  t_failed = false;
  // Zero or a negative n arms nothing, so Failed() stays false.
  t_countdown = n > 0 ? n : 0;
}

FailingAllocation::~FailingAllocation() { t_countdown = 0; }

bool FailingAllocation::Failed() const { return t_failed; }

}  // namespace swarm

// Every form is replaced, so that each block is allocated and freed by the
// same pair (malloc and free) whichever form a library calls, also where a
// sanitizer brings replacements of its own.
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAlignedOrThrow(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAlignedOrThrow(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

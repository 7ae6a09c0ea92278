#include "pictures/heap_watch_test_support.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <malloc.h>

// The C library's own allocator, under the names it keeps for a program that puts functions of
// its own in front of it.
// NOLINTBEGIN(bugprone-reserved-identifier): the C library's own names.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* memory);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

// The bytes held (as the allocator counts them, rounding included) and the most since the last
// watch started. Plain atomics: they are in use before any constructor runs.
std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> highest{0};

void* counted(void* memory) {
  if (!memory) return memory;
  const auto size = static_cast<std::int64_t>(malloc_usable_size(memory));
  const std::int64_t now = held.fetch_add(size) + size;
  std::int64_t seen = highest.load(std::memory_order_relaxed);
  while (now > seen && !highest.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return memory;
}

void uncount(void* memory) {
  if (memory) held.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(memory)));
}

}  // namespace

// The C library's allocator functions, replaced by counting ones.
extern "C" {
void* malloc(std::size_t size) { return counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return counted(__libc_calloc(count, size)); }
void* realloc(void* memory, std::size_t size) {
  const auto before = static_cast<std::int64_t>(memory ? malloc_usable_size(memory) : 0);
  void* moved = __libc_realloc(memory, size);
  // A block that could not be moved is still held as it was.
  if (!moved && size != 0) return nullptr;
  held.fetch_sub(before);
  return counted(moved);
}
void free(void* memory) {
  uncount(memory);
  __libc_free(memory);
}
void* memalign(std::size_t alignment, std::size_t size) { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* memory = memalign(alignment, size);
  if (!memory) return ENOMEM;
  *out = memory;
  return 0;
}
void* valloc(std::size_t size) { return counted(__libc_valloc(size)); }
void* pvalloc(std::size_t size) { return counted(__libc_pvalloc(size)); }
}

namespace tarvelo::picture_tests {

HeapWatch::HeapWatch() : start_(held.load()) { highest.store(start_); }

std::int64_t HeapWatch::peak_growth() const { return highest.load() - start_; }

}  // namespace tarvelo::picture_tests

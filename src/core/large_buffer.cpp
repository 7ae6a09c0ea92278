#include "core/large_buffer.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include <sys/mman.h>

// Older headers than the running kernel may lack it (Linux 5.14).
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace tarvelo {
namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

void advise_large_buffer(void* data, std::size_t size) noexcept {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
  if (last <= first) return;
  auto* const bytes = static_cast<std::byte*>(data);
  ::madvise(bytes + (first - start), last - first, MADV_HUGEPAGE);
  // Taking the pages in one call costs far less than a fault for each; the ends outside whole
  // large pages too, in small ones.
  const std::uintptr_t page_first = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t page_last = (start + size) & ~(kPage - 1);
  ::madvise(bytes + (page_first - start), page_last - page_first, MADV_POPULATE_WRITE);
}

void reserve_large(std::string& text, std::size_t capacity) {
  if (capacity <= text.capacity()) return;
  std::string grown;
  grown.reserve(capacity);
  advise_large_buffer(grown.data(), grown.capacity());
  grown.append(text);
  text = std::move(grown);
}

}  // namespace tarvelo

#pragma once

// The most the process held from the C allocator over a stretch of a test, above what it held at
// the stretch's start. Every allocation of the test program goes through the counting functions
// of heap_watch_test_support.cpp, which stand in for the C library's own (as the C library
// allows), the image library's and its codecs' included.
//
//   const HeapWatch watch;
//   run_the_call();
//   EXPECT_LT(watch.peak_growth(), bound);

#include <cstdint>

namespace tarvelo::picture_tests {

class HeapWatch {
 public:
  HeapWatch();
  // The highest the count of bytes held reached since the watch started, less the count then.
  std::int64_t peak_growth() const;

 private:
  std::int64_t start_;
};

}  // namespace tarvelo::picture_tests

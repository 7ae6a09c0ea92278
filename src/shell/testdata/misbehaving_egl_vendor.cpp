// EGL vendor libraries for the tests whose loading misbehaves the way drivers have been seen to,
// one built per TARVELO_VENDOR_MISBEHAVIOUR:
//   1  spins the CPU for ever as it loads;
//   2  forks a child that spins for ever, and loads (as no vendor: it offers GLVND nothing);
//   3  forks a child that spins for ever, and waits for it.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

[[noreturn]] void spin() {
  for (;;) __asm__ volatile("" ::: "memory");
}

[[gnu::constructor]] void misbehave() {
#if TARVELO_VENDOR_MISBEHAVIOUR == 1
  spin();
#elif TARVELO_VENDOR_MISBEHAVIOUR == 2
  if (::fork() == 0) spin();
#elif TARVELO_VENDOR_MISBEHAVIOUR == 3
  const pid_t child = ::fork();
  if (child == 0) spin();
  int status = 0;
  while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
#endif
}

}  // namespace

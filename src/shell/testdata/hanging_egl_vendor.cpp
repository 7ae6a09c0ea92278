// An EGL vendor library for the tests whose loading never returns, as with a driver that hangs
// as it starts. Signals that are caught or ignored do not end the wait; only one whose default
// action ends the process does.
#include <unistd.h>

namespace {

[[gnu::constructor]] void never_return() {
  for (;;) ::pause();
}

}  // namespace

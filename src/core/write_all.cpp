/*
 * The view shrinks by what each write(2) took, so empty input returns 0 without touching the
 * descriptor, even -1.
 */
#include "core/write_all.h"

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace tarvelo {

int write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace tarvelo

/*
 * Runs write_all on real descriptors: a table of calls checked by the value returned, then a pipe
 * drained by a second thread, whose collected bytes must equal those sent.
 */
#include "core/write_all.h"

#include <cerrno>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(WriteAll, AnswersTheErrnoOfTheFailingWrite) {
  Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  Fd read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_GE(full.fd, 0);
  ASSERT_GE(read_only.fd, 0);
  const struct {
    const char* name;
    int fd;
    std::string bytes;
    int want;
  } cases[] = {
      {"nothing to write needs no descriptor", -1, "", 0},
      {"no descriptor", -1, "abc", EBADF},
      {"opened for reading", read_only.fd, "abc", EBADF},
      {"device with no room", full.fd, "abc", ENOSPC},
  };
  for (const auto& c : cases) EXPECT_EQ(write_all(c.fd, c.bytes), c.want) << c.name;
}

// More than a pipe holds: the write only completes while the other end keeps reading.
TEST(WriteAll, DeliversEveryByteThroughAPipeInOrder) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);
  std::string bytes(1 << 20, '\0');
  // i * 7 alone repeats every 256 bytes; i / 251 shifts it, so byte 256 is 1 where byte 0 is 0,
  // and a lost or swapped chunk shows.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);

  std::string received;
  std::thread reader([&] {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(read_end.fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      received.append(buf, static_cast<std::size_t>(n));
    }
  });
  const int result = write_all(write_end.fd, bytes);
  ::close(write_end.fd);
  // Keeps the destructor from closing the same number a second time.
  write_end.fd = -1;
  // Must follow the close above: the reader's loop ends at end of file, which needs the write end
  // closed.
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes);
}

}  // namespace
}  // namespace tarvelo

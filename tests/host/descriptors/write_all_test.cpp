/*
 * Checks that writeAll either delivers all the bytes and returns 0, or returns the errno of the
 * failure with the count of bytes taken until then. Pipes, /dev/full and a bad descriptor provide
 * the failures. In the two larger tests a thread reads while the main thread writes, and it is
 * joined before its results are looked at.
 */
#include "host/descriptors/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace vortim {
namespace {

// As the program runs: a closed pipe is a failed write, not a kill.
class BrokenPipesIgnored {
 public:
  // By default SIGPIPE would end the whole test process before writeAll could return EPIPE. The
  // old action is kept and put back, as it belongs to the process and not to one test.
  BrokenPipesIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~BrokenPipesIgnored() { sigaction(SIGPIPE, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

// Owns both ends. A descriptor of -1 marks an end already closed, so a test may close one early
// without the destructor closing that number again.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    closeRead();
    if (fds[1] >= 0) close(fds[1]);
  }
  void closeRead() {
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(WriteAllTest, FailuresComeBackAsErrnoWithTheBytesTaken) {
  BrokenPipesIgnored ignored;
  std::string bytes(1000, 'x');
  {
    Pipe pipe;
    pipe.closeRead();
    // Starts at a wrong value to show that the count is set even when nothing was written.
    std::size_t written = 99;
    EXPECT_EQ(writeAll(pipe.fds[1], bytes.data(), bytes.size(), &written), EPIPE);
    EXPECT_EQ(written, 0u);
  }
  // A Linux device on which every write fails with ENOSPC.
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_EQ(writeAll(full, bytes.data(), bytes.size()), ENOSPC);
  close(full);
  std::size_t written = 99;
  EXPECT_EQ(writeAll(-1, bytes.data(), bytes.size(), &written), EBADF);
  EXPECT_EQ(written, 0u);
}

TEST(WriteAllTest, ReaderThatGoesAwayHalfWayEndsTheWriteWithEpipe) {
  BrokenPipesIgnored ignored;
  Pipe pipe;
  // 4 MiB is far more than a pipe holds by default, so the writer is still waiting when the reader
  // leaves after 100 bytes.
  std::string bytes(4 << 20, 'x');
  constexpr std::size_t kRead = 100;
  std::thread reader([&] {
    char buffer[kRead];
    std::size_t got = 0;
    while (got < kRead) {
      // Asks only for what is left of the 100 bytes, so the reader never takes more than kRead.
      ssize_t n = read(pipe.fds[0], buffer, kRead - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    pipe.closeRead();
  });
  std::size_t written = 0;
  int error = writeAll(pipe.fds[1], bytes.data(), bytes.size(), &written);
  // The thread uses `pipe` and closes its read end, so it must be done before `pipe` is destroyed.
  reader.join();
  EXPECT_EQ(error, EPIPE);
  EXPECT_GE(written, kRead);
  EXPECT_LT(written, bytes.size());
}

TEST(WriteAllTest, FullNonBlockingPipeIsWaitedForNotGivenUp) {
  Pipe pipe;
  // Only the write end is set not to block; the reader's read still waits for data.
  ASSERT_EQ(fcntl(pipe.fds[1], F_SETFL, O_NONBLOCK), 0);
  // Far more than the pipe holds, so the writer meets EAGAIN.
  std::string bytes(1 << 20, 'y');
  // The letters show bytes out of place, which equal ones would hide: a block of 4096 that is
  // misplaced shifts them by 14, the rest of 4096 / 26.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe.fds[0], buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  std::size_t written = 0;
  EXPECT_EQ(writeAll(pipe.fds[1], bytes.data(), bytes.size(), &written), 0);
  EXPECT_EQ(written, bytes.size());
  // The reader stops only at the end of the data, which comes when the write end is closed;
  // without this the join would wait forever.
  close(pipe.fds[1]);
  pipe.fds[1] = -1;
  reader.join();
  EXPECT_EQ(received, bytes);
}

}  // namespace
}  // namespace vortim

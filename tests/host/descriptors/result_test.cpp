/*
 * Checks the types that carry either a value or the reason there is none, and the owner of a file
 * descriptor. A HostResult fails with a host error that describe turns into text, while an Allowed
 * fails with a Refusal that makes its own line. In both, ok() is asked before the value or the
 * error is read. The descriptor tests ask the system itself whether a number is still open.
 */
#include "host/descriptors/result.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "host/descriptors/unique_fd.h"

namespace vortim {
namespace {

TEST(HostResult, CarriesAValueOrAFailureWithItsText) {
  HostResult<int> worked(7);
  ASSERT_TRUE(worked.ok());
  EXPECT_EQ(*worked, 7);
  EXPECT_TRUE(worked.status().ok());

  // The errno gives both the kind, NoSpace, and the system's words, which follow the context and a
  // colon. The error made from a kind alone has no context, and so no colon in front.
  HostResult<int> failed(hostError(ENOSPC, "writing /tmp/x"));
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.failedWith(HostErrorKind::NoSpace));
  EXPECT_FALSE(failed.status().ok());
  EXPECT_EQ(describe(failed.error()), "writing /tmp/x: No space left on device");
  EXPECT_EQ(describe(hostError(HostErrorKind::OutsideFolder)), "leads out of its folder");
}

// A refusal is said as one line of the parts it has, in their order.
TEST(Refusal, SaysTheRefusalTheReasonAndTheFixThatItHas) {
  struct Case {
    Refusal refusal;
    const char* text;
  };
  // A colon follows the refusal and a semicolon precedes the fix; a part that is empty takes its
  // separator with it.
  const Case cases[] = {
      {{"refusing to use drive C", "/d is writable by group or others", "chmod go-w /d"},
       "refusing to use drive C: /d is writable by group or others; chmod go-w /d"},
      {{"refusing to use drive C", "/d: not a folder", ""},
       "refusing to use drive C: /d: not a folder"},
      {{"", "another run holds the lock", "wait for it to end"},
       "another run holds the lock; wait for it to end"},
      {{"", "there is no place for drive C: HOME is not set", ""},
       "there is no place for drive C: HOME is not set"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.refusal.text(), c.text);
}

TEST(Allowed, CarriesAValueOrTheRefusalInItsPlace) {
  Allowed<std::string> allowed(std::string("db.fil"));
  ASSERT_TRUE(allowed.ok());
  EXPECT_EQ(*allowed, "db.fil");

  Allowed<std::string> refused(Refusal{"refusing to run", "it leads out of drive C", ""});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().reason, "it leads out of drive C");
  EXPECT_FALSE(refused.status().ok());

  // With no value to carry, a new one counts as allowed until a Refusal is assigned to it.
  Allowed<> check;
  EXPECT_TRUE(check.ok());
  check = Refusal{"", "held by run 42", ""};
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error().text(), "held by run 42");
}

// F_GETFD changes nothing and fails on a closed number. The answer means something only while
// nothing else opens a file, since the system hands out freed numbers again.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

TEST(UniqueFd, ClosesOnceOnEveryWayOut) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd held(raw);
    // Both are destroyed at the end of the block, `moved` first. `held` must be empty by then, or
    // it would close the number a second time.
    UniqueFd moved(std::move(held));
    EXPECT_FALSE(held.valid());  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    EXPECT_TRUE(isOpen(raw));
  }
  EXPECT_FALSE(isOpen(raw));

  int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  {
    UniqueFd held(kept);
    // After release the caller owns the number, so the end of the block must leave it open.
    EXPECT_EQ(held.release(), kept);
  }
  EXPECT_TRUE(isOpen(kept));

  // Takes the released descriptor back, so that the test does not leak it.
  UniqueFd replaced(kept);
  errno = EPROTO;
  replaced.reset();
  EXPECT_EQ(errno, EPROTO);  // a close keeps the errno of the failure before it
  EXPECT_FALSE(isOpen(kept));
}

}  // namespace
}  // namespace vortim

// The two commands of the quit path with each file call failing in turn, on
// the fake file system: the target is always whole, old or new, no
// temporary is left, and a failure is said and ends with status 1.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <sstream>

#include "fakes/fake_files.h"
#include "interpreter/commands.h"

namespace vortim::interpreter {
namespace {

const std::string kDb = "/drive_c/wtools/db.fil";
const std::string kBackup = "/drive_c/wtools/dbbkup.fil";

std::string records(bool sorted) {
  std::string lines;
  for (int i = 0; i < 40; ++i) {
    int n = sorted ? i : 39 - i;
    lines += "\"NAME" + std::to_string(100 + n) + "\",\"Bob\",\"12 Elm St\",\"City\",\"IL\"," +
             "\"sales\",\"123-45-6789\",40,\"555-123-4567\"\r\n";
  }
  return lines;
}

struct Command {
  const char* line;
  std::string target;
  std::string before;
  std::string after;
};

struct Outcome {
  int status;
  std::string said;
  std::string target;
  std::vector<std::string> files;
  std::map<FileCall, int> calls;
};

Outcome runFailing(const Command& c, std::optional<std::tuple<FileCall, int, int>> fault) {
  FakeFileSystem files;
  files.setFile(kDb, records(false), 0600);
  files.setFile(kBackup, "an older backup\r\n", 0600);
  if (fault) files.failCall(std::get<0>(*fault), std::get<1>(*fault), std::get<2>(*fault));
  std::ostringstream out;
  Outcome o;
  o.status = runLine(c.line, Context{"/drive_c", out, files});
  o.said = out.str();
  o.target = files.contents(c.target);
  o.files = files.filePaths();
  for (FileCall call : files.calls) ++o.calls[call];
  return o;
}

TEST(InterpreterFaults, EveryFailingCallLeavesTheTargetWhole) {
  const Command commands[] = {
      {"sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil", kDb, records(false), records(true)},
      {"copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil ", kBackup, "an older backup\r\n",
       records(false)},
  };
  int injected = 0;
  for (const Command& c : commands) {
    Outcome clean = runFailing(c, std::nullopt);
    ASSERT_EQ(clean.status, 0) << c.line << ": " << clean.said;
    ASSERT_EQ(clean.target, c.after) << c.line;
    for (auto [call, count] : clean.calls) {
      for (int nth = 1; nth <= count; ++nth) {
        for (int error : {ENOSPC, EIO, EMFILE, EACCES}) {
          SCOPED_TRACE(std::string(c.line) + ": call " + std::to_string(static_cast<int>(call)) +
                       " #" + std::to_string(nth) + " errno " + std::to_string(error));
          Outcome o = runFailing(c, std::make_tuple(call, nth, error));
          ++injected;
          EXPECT_TRUE(o.target == c.before || o.target == c.after);
          EXPECT_EQ(o.files, (std::vector<std::string>{kDb, kBackup}));
          if (o.status == 0) {
            EXPECT_EQ(o.target, c.after);
          } else {
            EXPECT_EQ(o.status, 1);
            EXPECT_FALSE(o.said.empty());
          }
        }
      }
    }
  }
  std::printf("quit commands: %d faults injected\n", injected);
}

}  // namespace
}  // namespace vortim::interpreter

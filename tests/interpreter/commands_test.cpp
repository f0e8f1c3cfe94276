// Runs the built interpreter as a process, the way the program starts it.
#include "interpreter/commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/forwarding_files.h"
#include "host/drive_c/drive_c_held.h"
#include "host/drive_c/drive_c_lock.h"
#include "host/files/files.h"
#include "interpreter/line_sort.h"

// Checks the sort and copy commands on a scratch drive C under /tmp, judging a run by its exit
// status, its printed text and the bytes, modes and names left in the folder. The fixture makes
// and removes the drive. Some tests hand a command line to run(), which starts the built binary
// with a pipe on its standard output; others call runLine directly, so that they can pass a file
// system that fails or dies at a chosen call, or a small run size for the sort. Tests that loop
// over cases share one drive and reset the files they depend on between cases.
extern char** environ;

namespace {

using namespace std::literals;

// The defaults also stand for a run that never started: if pipe or fork fails, exitStatus stays -1
// and signal 0. A normal end sets only exitStatus, a death by signal only signal, so a check for
// status 0 fails for a killed command too.
struct RunResult {
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;
  // Standard output only; what the command writes to standard error is not captured here.
  std::string output;
};

class CommandTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a pointer
  // to a literal. A failed ASSERT here makes the test framework skip the test body.
  void SetUp() override {
    char pattern[] = "/tmp/vortim-command-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    drive_ = pattern;
    std::filesystem::create_directory(drive_ + "/wtools");
  }
  void TearDown() override { std::filesystem::remove_all(drive_); }

  std::string host(const std::string& relative) const { return drive_ + "/" + relative; }

  // The temporary stream is closed at the end of its statement, so the bytes are on file before
  // chmod runs. chmod sets the mode exactly, whatever the umask is, and sets it after the write
  // because writing can clear set-id bits. An existing file is truncated and gets the new mode.
  void writeFile(const std::string& relative, std::string_view bytes, mode_t mode = 0600) {
    std::ofstream(host(relative), std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(host(relative).c_str(), mode), 0);
  }

  // A file that cannot be opened reads as an empty string, so a comparison with "" does not tell a
  // missing file from an empty one.
  std::string readFile(const std::string& relative) const {
    std::ifstream in(host(relative), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // The mask drops the file type but keeps the set-id and sticky bits, so a test can see that
  // 04750 became 0750. If stat fails, the zeroed struct gives mode 0.
  mode_t modeOf(const std::string& relative) const {
    struct stat info {};
    EXPECT_EQ(::stat(host(relative).c_str(), &info), 0) << relative;
    return info.st_mode & 07777;
  }

  // Names that start with a dot are listed too, so a leftover temporary shows up. The directory
  // order is unspecified; sorting makes the result comparable with a fixed list.
  std::vector<std::string> folderEntries(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(host(relative))) {
      // The lock that the interpreter takes when it is run by hand.
      if (entry.path().filename() == vortim::kDriveCLockName) continue;
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Builds the argument and environment arrays, forks, lets the child become the interpreter, and
  // collects its output until the pipe closes. VORTIM_ variables of the calling shell are dropped
  // so that they cannot steer the command; the scratch drive is then named explicitly, and
  // extraEnv comes last.
  RunResult run(std::vector<std::string> args, std::vector<std::string> extraEnv = {},
                std::optional<rlim_t> fileSizeLimit = std::nullopt) const {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
      if (!std::string_view(*entry).starts_with("VORTIM_")) env.push_back(*entry);
    }
    env.push_back("VORTIM_DRIVE_C=" + drive_);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    args.insert(args.begin(), VORTIM_COMMAND_BINARY);
    // The pointers lead into the strings' own storage, so args and env must be complete before
    // this is called and must stay unchanged until execve. The closing null pointer is how execve
    // finds the end of each list.
    auto pointers = [](std::vector<std::string>& texts) {
      std::vector<char*> list;
      for (std::string& text : texts) list.push_back(text.data());
      list.push_back(nullptr);
      return list;
    };
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);

    RunResult result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return result;
    pid_t pid = ::fork();
    // The alarm, the ignored signal and the size limit all survive execve, which is why they can
    // be set here for the program that follows. Both pipe ends are closed after dup2, leaving
    // standard output as the child's one write end. If execve fails, _exit gives status 127
    // without running the test process's exit handlers or flushing its copied buffers.
    if (pid == 0) {
      ::alarm(20);  // a command that hangs ends by SIGALRM instead
      ::dup2(pipeFds[1], STDOUT_FILENO);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      if (fileSizeLimit) {
        // EFBIG from write instead of a SIGXFSZ death: an ignored signal stays so.
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both set, and only in the child, so the test process can go on
        // writing larger files.
        rlimit limit{*fileSizeLimit, *fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    EXPECT_GT(pid, 0);
    char buffer[4096];
    ssize_t n;
    // The output is drained before waitpid: a child that fills the pipe would block, and waiting
    // for it first would then never end. The loop sees the end of the data only because the parent
    // has closed its own write end. After a failed fork there is no writer left, so it ends at
    // once.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
      result.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    if (pid < 0) return result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
  }

  std::string drive_;
};

TEST_F(CommandTest, SortOrdersLinesAndWritesCrLf) {
  struct Case {
    const char* what;
    std::string_view input;
    std::string_view expected;
  };
  // In the second case the byte \xe9 has to come last, as 233; compared as a signed char it would
  // be -23 and come first. In the first case the three spellings of smith are equal after folding
  // and keep their input order, as do A before a and b before B. A line of spaces alone counts as
  // blank.
  const Case cases[] = {
      {"case folded, equal lines stable", "b\nSMITH\nA\nSmith\nsmith\na\nB\n",
       "A\r\na\r\nb\r\nB\r\nSMITH\r\nSmith\r\nsmith\r\n"},
      // Folding puts "ab" before "_x" ('_' lies between 'Z' and 'a').
      {"other bytes unsigned, after folding", "\xe9\n_x\nab\nz\n", "ab\r\nz\r\n_x\r\n\xe9\r\n"},
      {"prefix first, blank lines left out", "ab\n\n  \na\n", "a\r\nab\r\n"},
      {"CR LF input", "b\r\na\r\n", "a\r\nb\r\n"},
      {"Ctrl-Zs end the data", "b\na\n\x1A\x1A", "a\r\nb\r\n"},
      {"last line without line end", "b\na", "a\r\nb\r\n"},
      {"empty input", "", ""},
      {"only Ctrl-Z", "\x1A", ""},
  };
  for (const Case& c : cases) {
    writeFile("wtools/in.txt", c.input);
    RunResult result = run({"/C sort.exe c:\\wtools\\in.txt /o c:\\wtools\\out.txt"});
    EXPECT_EQ(result.exitStatus, 0) << c.what << ": " << result.output;
    EXPECT_EQ(result.output, "") << c.what;
    EXPECT_EQ(readFile("wtools/out.txt"), c.expected) << c.what;
    // Without this, a run that wrote nothing could pass on the output of the case before.
    std::filesystem::remove(host("wtools/out.txt"));
  }
}

// Short inputs hide an unstable sort: small ranges are sorted by insertion.
TEST_F(CommandTest, SortRefusesBytesBehindTheEndMarkAndWritesNothing) {
  // The two lines take 3 bytes each, so the end mark is at offset 6, counted from 0, which is the
  // number in the expected message. The escaped quote also ends the hex escape; a bare C there
  // would be read as one more hex digit.
  const std::string damaged = "b\r\na\r\n\x1A\"C\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n";
  writeFile("wtools/db.fil", damaged);
  RunResult result = run({"/C sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.output,
            "File damaged, nothing sorted - c:\\wtools\\db.fil: bytes stand behind its end mark "
            "(Ctrl+Z) at byte 6\n");
  EXPECT_EQ(readFile("wtools/db.fil"), damaged);
}

// Sorting must bring all spellings of one name together without changing their order among
// themselves, here over 64 lines in which the two names alternate.
TEST_F(CommandTest, SortKeepsCaseVariantsInTheirOrderInALongFile) {
  std::string input, adams, smith;
  for (unsigned i = 0; i < 32; ++i) {
    // Bit n of i puts letter n in upper case, so 32 values cover all spellings of a five-letter
    // name: 0 gives smith, 1 Smith, 3 SMith and 31 SMITH. The arithmetic needs lower-case letters
    // as input.
    auto variant = [i](std::string name) {
      for (unsigned bit = 0; bit < name.size(); ++bit) {
        if (i & (1u << bit)) name[bit] = static_cast<char>(name[bit] - 'a' + 'A');
      }
      return name;
    };
    input += variant("smith") + "\n" + variant("adams") + "\n";
    smith += variant("smith") + "\r\n";
    adams += variant("adams") + "\r\n";
  }
  writeFile("wtools/in.txt", input);
  RunResult result = run({"/C sort.exe c:\\wtools\\in.txt /o c:\\wtools\\out.txt"});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(readFile("wtools/out.txt"), adams + smith);
}

// Input and output are the same file in the first run, so the sort must have read it before
// replacing it, and the folder listing shows that no temporary stays.
TEST_F(CommandTest, SortInPlaceKeepsModeAndNewOutputIsPrivate) {
  writeFile("wtools/db.fil", "\"SMITH\",\"x\"\r\n\"ADAMS\",\"y\"\r\n", 0640);
  RunResult result = run({"/C sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil"});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(readFile("wtools/db.fil"), "\"ADAMS\",\"y\"\r\n\"SMITH\",\"x\"\r\n");
  EXPECT_EQ(modeOf("wtools/db.fil"), 0640u);
  EXPECT_EQ(folderEntries("wtools"), std::vector<std::string>{"db.fil"});

  // Command, switch, drive letter and folder are given in other letter case than the files on
  // disk, and the path steps back with .. while staying inside the drive.
  result = run({"/C SORT.EXE C:\\WTOOLS\\..\\wtools\\db.fil /O c:\\wtools\\new.fil"});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(modeOf("wtools/new.fil"), 0600u);
}

TEST_F(CommandTest, CopyIsByteForByte) {
  // The sv suffix keeps the length of the literal. As a plain C string it would end at the NUL
  // after the first letter, and the test would no longer cover the NUL, the Ctrl+Z in the middle
  // or the byte 0xff.
  const std::string_view bytes = "a\0b\x1A\r\nrest\xff"sv;
  writeFile("wtools/db.fil", bytes, 0640);
  writeFile("wtools/dbbkup.fil", "old backup", 0600);
  // The quit path's line, trailing blank included.
  RunResult result = run({"/C copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil "});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "        1 file(s) copied\n");
  EXPECT_EQ(readFile("wtools/dbbkup.fil"), bytes);
  EXPECT_EQ(readFile("wtools/db.fil"), bytes);

  // With a folder as the target, the copy takes the name of its source, so it lands in the root of
  // the drive as db.fil. The command name works without .exe as well.
  result = run({"/C copy c:\\wtools\\db.fil c:\\"});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(readFile("db.fil"), bytes);
}

// Words after /c are joined into one command line, and a sort without /o prints its lines, again
// with CR LF ends.
TEST_F(CommandTest, ArgumentsSplitOverSeveralWordsAndSortToStandardOutput) {
  writeFile("wtools/in.txt", "b\na\n");
  RunResult result = run({"/c", "sort.exe", "c:\\wtools\\in.txt"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "a\r\nb\r\n");
}

TEST_F(CommandTest, FailuresSayWhatWentWrongAndLeaveTargetsAlone) {
  // Only the backup is made. That db.fil is missing is what the first two cases rely on, and the
  // backup serves as the target that a failed command must leave as it was.
  writeFile("wtools/dbbkup.fil", "old backup");
  struct Case {
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"/C copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil ",
       "File not found - c:\\wtools\\db.fil\n"},
      {"/C sort.exe c:\\wtools\\db.fil /o c:\\wtools\\dbbkup.fil",
       "File not found - c:\\wtools\\db.fil\n"},
      {"/C copy.exe a:\\db.fil c:\\wtools\\dbbkup.fil", "Invalid drive - a:\\db.fil\n"},
      {"/C sort.exe c:\\wtools\\dbbkup.fil /o d:\\out", "Invalid drive - d:\\out\n"},
      {"/C copy.exe c:\\wtools\\dbbkup.fil c:\\nofolder\\x", "Path not found - c:\\nofolder\\x\n"},
      {"/C dir", "Bad command or file name\n"},
      {"/C copy.exe c:\\wtools\\dbbkup.fil", "Bad command or file name\n"},
      {"/C sort.exe", "Bad command or file name\n"},
      {"/C sort.exe c:\\wtools\\dbbkup.fil /o", "Bad command or file name\n"},
  };
  for (const Case& c : cases) {
    // The whole output is compared, so a failing command may print its one message and nothing
    // else. The folder check catches a temporary or an empty target made before the failure was
    // noticed.
    RunResult result = run({c.line});
    EXPECT_NE(result.exitStatus, 0) << c.line;
    EXPECT_EQ(result.output, c.message) << c.line;
    EXPECT_EQ(readFile("wtools/dbbkup.fil"), "old backup") << c.line;
    EXPECT_EQ(folderEntries("wtools"), std::vector<std::string>{"dbbkup.fil"}) << c.line;
  }
}

TEST_F(CommandTest, AFailedWriteRemovesItsTemporaryFile) {
  writeFile("wtools/db.fil", std::string(4096, 'x'));
  writeFile("wtools/dbbkup.fil", "old backup");
  // The source has 4096 bytes and the child may write no file beyond 1024, so the copy fails part
  // of the way through. The message is checked only up to the colon, because the rest is left open
  // here.
  RunResult result = run({"/C copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil"}, {}, 1024);
  EXPECT_NE(result.exitStatus, 0);
  EXPECT_TRUE(result.output.starts_with("Cannot write c:\\wtools\\dbbkup.fil: ")) << result.output;
  EXPECT_EQ(readFile("wtools/dbbkup.fil"), "old backup");
  EXPECT_EQ(folderEntries("wtools"), (std::vector<std::string>{"db.fil", "dbbkup.fil"}));
}

TEST_F(CommandTest, WithoutSlashCItPrintsUsage) {
  // Status 2 tells wrong use of the program apart from a command that ran and failed, which other
  // tests here expect to give 1.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"copy.exe a b"}}) {
    RunResult result = run(args);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.output.find("usage"), std::string::npos);
  }
}

// Files replaced whole keep their own mode, never set-id bits; new ones
// hold social security numbers and are private.
TEST_F(CommandTest, ReplacedFilesKeepTheirModeAndNewOnesArePrivate) {
  struct Case {
    const char* what;
    mode_t database;
    std::optional<mode_t> backup;  // nullopt: none yet
    std::string line;
    std::string target;
    mode_t expected;
  };
  const std::string copy = "/C copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil ";
  const std::string sort = "/C sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil";
  // The modes of source and target differ in the copy cases, so a mode carried over from the wrong
  // file is noticed: a database with 0644 must not give a new backup 0644. For the set-id cases,
  // 04750 and 06750 both come down to 0750.
  const Case cases[] = {
      {"a backup keeps its own mode", 0644, 0600, copy, "dbbkup.fil", 0600},
      {"a backup keeps a wider mode too", 0600, 0640, copy, "dbbkup.fil", 0640},
      {"a new backup is private", 0644, std::nullopt, copy, "dbbkup.fil", 0600},
      {"copy drops set-id bits", 0600, 04750, copy, "dbbkup.fil", 0750},
      {"sort keeps the mode", 0640, std::nullopt, sort, "db.fil", 0640},
      {"sort drops set-id bits", 06750, std::nullopt, sort, "db.fil", 0750},
  };
  for (const Case& c : cases) {
    // The backup of the case before must go first, or a case with nullopt would find a target and
    // inherit its mode.
    std::filesystem::remove(host("wtools/dbbkup.fil"));
    writeFile("wtools/db.fil", "\"B\"\r\n\"A\"\r\n", c.database);
    if (c.backup) writeFile("wtools/dbbkup.fil", "old backup", *c.backup);
    RunResult result = run({c.line});
    EXPECT_EQ(result.exitStatus, 0) << c.what << ": " << result.output;
    EXPECT_EQ(modeOf("wtools/" + c.target), c.expected) << c.what;
  }
}

// Adds a second scratch folder beside the drive, with one file in it. A test here only has to try
// its commands: TearDown then checks that the folder still holds that one file with the same bytes
// and mode.
class OutsideDriveTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    char pattern[] = "/tmp/vortim-outside.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    outside_ = pattern;
    std::ofstream(outside_ + "/db.fil", std::ios::binary) << "outside";
    ::chmod((outside_ + "/db.fil").c_str(), 0644);
  }
  // The checks come before the folder is removed, and the base TearDown comes last. An extra file,
  // such as a temporary written through a link, makes the name list differ.
  void TearDown() override {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outside_)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"db.fil"});
    std::ifstream in(outside_ + "/db.fil", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
    struct stat info {};
    ::stat((outside_ + "/db.fil").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    std::filesystem::remove_all(outside_);
    CommandTest::TearDown();
  }

  std::string outside_;
};

TEST_F(OutsideDriveTest, NothingOutsideDriveCIsReadOrWritten) {
  struct Case {
    const char* what;
    std::string link;    // in the drive
    std::string target;  // what it points at
    std::string line;
    std::string message;
  };
  const std::string copy = "/C copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil ";
  // Both scratch folders lie in /tmp, two levels above wtools.
  const std::string outsideName = outside_.substr(outside_.rfind('/') + 1);
  // The last case resolves the link from the folder it lies in: wtools/up with ../.. leads to
  // /tmp, and adding the name of the outside folder and db.fil reaches the file there. The other
  // links name their target by its full path.
  const Case cases[] = {
      {"backup links to a folder outside", "wtools/dbbkup.fil", outside_, copy,
       "Access denied - c:\\wtools\\dbbkup.fil\n"},
      {"backup links to a file outside", "wtools/dbbkup.fil", outside_ + "/db.fil", copy,
       "Access denied - c:\\wtools\\dbbkup.fil\n"},
      {"database links to a file outside", "wtools/db.fil", outside_ + "/db.fil",
       "/C sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil",
       "Access denied - c:\\wtools\\db.fil\n"},
      {"a copy source outside", "wtools/db.fil", outside_ + "/db.fil", copy,
       "Access denied - c:\\wtools\\db.fil\n"},
      {"sort output into a linked folder", "wtools/out", outside_,
       "/C sort.exe c:\\wtools\\in.fil /o c:\\wtools\\out\\db.fil",
       "Access denied - c:\\wtools\\out\\db.fil\n"},
      {"a link that climbs with ..", "wtools/up", "../..",
       "/C copy.exe c:\\wtools\\in.fil c:\\wtools\\up\\" + outsideName + "\\db.fil",
       "Access denied - c:\\wtools\\up\\" + outsideName + "\\db.fil\n"},
  };
  for (const Case& c : cases) {
    // remove_all deletes a link itself and does not follow it, so resetting the drive leaves the
    // outside folder alone.
    std::filesystem::remove_all(host("wtools"));
    std::filesystem::create_directory(host("wtools"));
    writeFile("wtools/in.fil", "in");
    // Creating a link throws if the name is taken, so db.fil is left out when the case puts its
    // link there.
    if (c.link != "wtools/db.fil") writeFile("wtools/db.fil", "db");
    std::filesystem::create_symlink(c.target, host(c.link));
    RunResult result = run({c.line});
    EXPECT_EQ(result.exitStatus, 1) << c.what;
    EXPECT_EQ(result.output, c.message) << c.what;
  }
}

TEST_F(CommandTest, OnlyRegularFilesAreReadAndNothingHangs) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no end, so
  // a command that simply opened and read its source would hang on either.
  const Case cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a link to /dev/zero",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
      {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
  };
  for (const Case& c : cases) {
    for (std::string line : {"/C sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil",
                             "/C copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil "}) {
      std::filesystem::remove_all(host("wtools"));
      std::filesystem::create_directory(host("wtools"));
      c.make(host("wtools/db.fil"));
      RunResult result = run({line});
      // A signal of 0 means the alarm set in run() did not have to end the command. The source is
      // refused the same way by both commands, and no backup is started.
      EXPECT_EQ(result.signal, 0) << c.what << ": " << line;
      EXPECT_EQ(result.exitStatus, 1) << c.what << ": " << line;
      EXPECT_EQ(result.output, "Access denied - c:\\wtools\\db.fil\n") << c.what << ": " << line;
      EXPECT_EQ(folderEntries("wtools"), std::vector<std::string>{"db.fil"}) << c.what;
    }
  }
}

TEST_F(CommandTest, SortRefusesAFileTooLargeToHoldInMemory) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  // A larger file goes through runs; only a line too long to hold stops
  // it, which the sort's own tests show.
  const Case cases[] = {
      {"too many lines",
       [](const std::string& path) {
         // The file is nothing but line ends, so its size in bytes is its number of lines, one
         // above the limit. These lines would be left out of the output as blank, yet they count
         // here.
         std::ofstream(path, std::ios::binary)
             << std::string(vortim::interpreter::kMaxSortLines + 1, '\n');
       }},
  };
  for (const Case& c : cases) {
    writeFile("wtools/db.fil", "");
    c.make(host("wtools/db.fil"));
    // The size stands in for the content, since the file consists of one repeated byte.
    std::uintmax_t size = std::filesystem::file_size(host("wtools/db.fil"));
    RunResult result = run({"/C sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil"});
    EXPECT_EQ(result.exitStatus, 1) << c.what;
    EXPECT_EQ(result.output, "File too large to sort - c:\\wtools\\db.fil\n") << c.what;
    EXPECT_EQ(std::filesystem::file_size(host("wtools/db.fil")), size) << c.what;
    EXPECT_EQ(folderEntries("wtools"), std::vector<std::string>{"db.fil"}) << c.what;
  }
}

// What a user installs reads no environment variable of ours that the
// manual page does not name, so no test seam can hide in it: every
// VORTIM_ name in the built programs is the manual's, or the one through
// which the program hands drive C to its interpreter.
TEST(InstalledPrograms, NameNoVariableButTheManualsAndTheHandover) {
  // Each VORTIM_ name in `path`; `whole`: only those that end a string (a
  // NUL follows), as the names a program looks up do.
  auto namesIn = [](const std::string& path, bool whole) {
    // Goes through the file as raw bytes and takes the longest run of capitals, digits and
    // underscores from each place the prefix is found. With `whole`, a string that is just
    // VORTIM_DRIVE_C counts, while the same name inside a longer message does not, as a blank or
    // other byte follows it there.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    auto isNameByte = [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    std::set<std::string> names;
    for (std::size_t at = text.find("VORTIM_"); at != std::string::npos;
         at = text.find("VORTIM_", at + 1)) {
      std::size_t end = at;
      while (end < text.size() && isNameByte(text[end])) ++end;
      if (!whole || (end < text.size() && text[end] == '\0'))
        names.insert(text.substr(at, end - at));
    }
    return names;
  };
  std::set<std::string> allowed = namesIn(VORTIM_SOURCE_DIR "/doc/vortim.1", false);
  // A manual page that cannot be read gives an empty set, so this stops the test instead of
  // letting it go on with nothing allowed.
  ASSERT_TRUE(allowed.count("VORTIM_DRIVE_C")) << "the manual page names VORTIM_DRIVE_C";
  allowed.insert(vortim::kInheritedDriveVariable);
  for (const char* program : {VORTIM_PROGRAM_BINARY, VORTIM_COMMAND_BINARY}) {
    std::set<std::string> named = namesIn(program, true);
    // An unreadable program would also give an empty set, and the loop below would then pass
    // without checking anything.
    EXPECT_TRUE(named.count("VORTIM_DRIVE_C")) << program;
    for (const std::string& name : named)
      EXPECT_TRUE(allowed.count(name)) << program << ": " << name;
  }
}

TEST_F(CommandTest, RunsUnderTheProgramsLockWithoutTakingIt) {
  // The lock object lives until the end of the test, so this process holds the drive while the
  // child runs. A sort that insisted on the lock would fail here.
  vortim::DriveCLock programs;
  ASSERT_TRUE(programs.take(drive_).ok());
  writeFile("wtools/db.fil", "\"B\"\r\n\"A\"\r\n");
  RunResult result = run({"/C sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil"});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(readFile("wtools/db.fil"), "\"A\"\r\n\"B\"\r\n");
}

// The files of drive C as they are, for a test to change one call of.
class DriveFiles : public vortim::ForwardingFileSystem {
 public:
  // The base is constructed before real_, so it is handed a reference to a member that does not
  // exist yet. Its constructor may keep that reference but must not call through it.
  explicit DriveFiles(const std::string& drive) : ForwardingFileSystem(real_), real_(drive) {}

 private:
  vortim::PosixFileSystem real_;
};

// The process killed where a power cut would hurt most: the new file is
// complete but not yet renamed over its target.
class KilledBeforeRename final : public DriveFiles {
 public:
  using DriveFiles::DriveFiles;
  vortim::HostStatus rename(const std::string&, const std::string&) override {
    // SIGKILL cannot be caught, so no destructor or cleanup runs, as in a power cut. It ends the
    // whole process, so this class is for a forked child; the return is there for the compiler.
    std::raise(SIGKILL);
    return vortim::hostError(EINTR);
  }
};

// The system copies a few bytes, then cannot go on.
class CopyStopsHalfway final : public DriveFiles {
 public:
  CopyStopsHalfway(const std::string& drive, int error) : DriveFiles(drive), error_(error) {}
  vortim::HostResult<std::size_t> copyRange(vortim::FileHandle from, vortim::FileHandle to,
                                            std::size_t) override {
    // The first call moves at most 1000 real bytes, whatever size is asked for, and each later
    // call fails. The count belongs to the object, so a new copy needs a new one.
    if (++calls_ > 1) return vortim::hostError(error_);
    return DriveFiles::copyRange(from, to, 1000);
  }

 private:
  int error_;
  int calls_ = 0;
};

TEST_F(CommandTest, ACopyTheSystemCannotFinishGoesOnThroughABlock) {
  std::string bytes;
  // The lines are numbered, so the content does not repeat. A fallback that started again at byte
  // 0 of the source, or skipped some of it after the first 1000 bytes, would give a different
  // file.
  for (int i = 0; bytes.size() < 600000; ++i) bytes += "\"LINE" + std::to_string(i) + "\"\r\n";
  for (int error : {ENOSYS, EIO, EXDEV}) {
    writeFile("wtools/db.fil", bytes);
    writeFile("wtools/dbbkup.fil", "old backup");
    CopyStopsHalfway files(drive_, error);
    std::ostringstream console;
    // runLine takes the command without the /C that the binary expects. Status 0 for all three
    // errors means the copy falls back to reading and writing instead of reporting them.
    EXPECT_EQ(vortim::interpreter::runLine("copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil ",
                                           {drive_, console, files}),
              0)
        << console.str();
    EXPECT_EQ(readFile("wtools/dbbkup.fil"), bytes) << error;
    EXPECT_EQ(folderEntries("wtools"), (std::vector<std::string>{"db.fil", "dbbkup.fil"}));
  }
}

TEST_F(CommandTest, AKillBeforeTheRenameLeavesTheOldFile) {
  const std::string_view oldBytes = "\"SMITH\"\r\n\"ADAMS\"\r\n";
  struct Case {
    std::string line;
    std::string target;
    std::string_view newBytes;
  };
  const Case cases[] = {
      {"sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil", "db.fil", "\"ADAMS\"\r\n\"SMITH\"\r\n"},
      {"copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil ", "dbbkup.fil", oldBytes},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(host("wtools"));
    std::filesystem::create_directory(host("wtools"));
    writeFile("wtools/db.fil", oldBytes);
    writeFile("wtools/dbbkup.fil", "old backup");
    const std::string before = readFile("wtools/" + c.target);

    // The command runs in a child because the file system kills the process it is in. If rename is
    // never called, the child reaches _exit(0), and the signal check below fails.
    pid_t pid = ::fork();
    if (pid == 0) {
      KilledBeforeRename files(drive_);
      std::ostringstream console;
      vortim::interpreter::runLine(c.line, {drive_, console, files});
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.line;
    EXPECT_EQ(readFile("wtools/" + c.target), before) << c.line;
    // The one leftover is the complete new file, so the kill came late.
    std::vector<std::string> entries = folderEntries("wtools");
    // The three names are db.fil, dbbkup.fil and the temporary. Taking entries[0] relies on the
    // temporary's name sorting before db.fil.
    ASSERT_EQ(entries.size(), 3u) << c.line;
    EXPECT_TRUE(vortim::temporaryNameMatches(entries[0], c.target)) << entries[0];
    EXPECT_EQ(readFile("wtools/" + entries[0]), c.newBytes) << c.line;
  }
}

}  // namespace

namespace {

// The sort's writes fail from the `failing`th on, and so do the temporaries
// it makes from the `failingCreate`th on.
class SortFilesFail final : public DriveFiles {
 public:
  SortFilesFail(const std::string& drive, int failing, int failingCreate)
      : DriveFiles(drive), failing_(failing), failingCreate_(failingCreate) {}
  vortim::HostStatus write(vortim::FileHandle handle, const std::uint8_t* bytes,
                           std::size_t size) override {
    // Counts from 1 over all files the sort writes, and goes on failing once it has begun, so a
    // second attempt cannot succeed. A limit of 1 fails the first write.
    if (++writes_ >= failing_) return vortim::hostError(ENOSPC);
    return DriveFiles::write(handle, bytes, size);
  }
  vortim::HostResult<vortim::TemporaryFile> createTemporary(const std::string& target) override {
    // Counted apart from the writes, so a test can let one kind fail by giving the other a limit
    // that is not reached.
    if (++creates_ >= failingCreate_) return vortim::hostError(EDQUOT);
    return DriveFiles::createTemporary(target);
  }

 private:
  int failing_;
  int failingCreate_;
  int writes_ = 0;
  int creates_ = 0;
};

// Gives the expected text by sorting everything at once, without run files, so the tests below
// require the sort in runs to agree with it byte for byte. EXPECT is used because ASSERT does not
// compile in a function that returns a value.
std::string sortedInMemory(std::string_view text) {
  std::string out;
  EXPECT_TRUE(vortim::interpreter::sortLines(text, 1u << 20, [&](std::string_view line) {
    out += line;
    out += "\r\n";
  }));
  return out;
}

}  // namespace

TEST_F(CommandTest, ASortInManyRunsLeavesNoTemporaryBehind) {
  std::string bytes;
  // 7919 and 1000 have no common factor, so each number comes up three times in scattered order: i
  // = 1 gives smith919. The line feed inside the quoted second field must be treated alike by both
  // ways of sorting.
  for (int i = 0; i < 3000; ++i) {
    bytes += "\"" + std::string(i % 2 ? "smith" : "SMITH") + std::to_string(i * 7919 % 1000) +
             "\",\"a\nb\"\r\n";
  }
  bytes += "\x1a\x1a";
  const std::string expected = sortedInMemory(bytes);
  writeFile("wtools/db.fil", bytes, 0644);
  DriveFiles files(drive_);
  std::ostringstream console;
  // The last value limits a run to 200 bytes, far below the size of this input, so many runs are
  // needed. The same context serves both sorts, which is why the console text is cleared between
  // them.
  vortim::interpreter::Context context{drive_, console, files, 200};
  EXPECT_EQ(vortim::interpreter::runLine("sort.exe c:\\wtools\\db.fil", context), 0);
  EXPECT_EQ(console.str(), expected);
  EXPECT_EQ(folderEntries("wtools"), std::vector<std::string>{"db.fil"});
  console.str("");
  EXPECT_EQ(
      vortim::interpreter::runLine("sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil", context), 0)
      << console.str();
  EXPECT_EQ(readFile("wtools/db.fil"), expected);
  EXPECT_EQ(modeOf("wtools/db.fil"), 0644u);
  EXPECT_EQ(folderEntries("wtools"), std::vector<std::string>{"db.fil"});
}

// Each write, then each temporary, fails in turn until the sort gets through.
TEST_F(CommandTest, AFailedSortInRunsLeavesTheTargetAndNoTemporary) {
  std::string bytes;
  // 7919 and 2000 have no common factor, so each number from 0 to 1999 appears once: i = 1 gives
  // N1919. The lines take 16,890 bytes in all, which at 100 bytes a run makes well over the 100
  // failures asked for at the end.
  for (int i = 0; i < 2000; ++i) bytes += "\"N" + std::to_string(i * 7919 % 2000) + "\"\r\n";
  const std::string expected = sortedInMemory(bytes);
  for (bool creating : {false, true}) {
    int failures = 0;
    // `at` is the first call that fails, so each round gets one call further than the round
    // before. The loop ends with the first success, and the assertion keeps a sort that fails for
    // another reason from looping forever.
    for (int at = 1;; ++at) {
      ASSERT_LT(at, 1000);
      writeFile("wtools/db.fil", bytes);
      // The kind not under test gets a limit of 1 << 30, which this sort does not reach.
      SortFilesFail files(drive_, creating ? 1 << 30 : at, creating ? at : 1 << 30);
      std::ostringstream console;
      int status = vortim::interpreter::runLine("sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil",
                                                {drive_, console, files, 100});
      // Checked for success and failure alike: run files must be gone either way. On failure the
      // target must also still hold its unsorted bytes.
      EXPECT_EQ(folderEntries("wtools"), std::vector<std::string>{"db.fil"}) << at;
      if (status == 0) {
        EXPECT_EQ(readFile("wtools/db.fil"), expected);
        break;
      }
      ++failures;
      EXPECT_EQ(status, 1) << at;
      EXPECT_TRUE(console.str().starts_with("Cannot write c:\\wtools\\db.fil: ")) << console.str();
      EXPECT_EQ(readFile("wtools/db.fil"), bytes) << at;
    }
    // Past the many runs, and so past their merges too.
    EXPECT_GT(failures, 100) << creating;
  }
}

TEST_F(CommandTest, ASortInRunsRefusesBytesBehindTheEndMarkAndLeavesNothing) {
  std::string bytes;
  for (int i = 0; i < 500; ++i) bytes += "\"N" + std::to_string(i * 31 % 500) + "\"\r\n";
  // The lines before the mark take 3890 bytes, many times the run size of 64, so run files may
  // exist by the time the bytes behind the mark are found. The message names the first of the two
  // marks, at byte 3890.
  bytes += "\x1a\x1a\"HIDDEN\"\r\n";
  writeFile("wtools/db.fil", bytes);
  DriveFiles files(drive_);
  std::ostringstream console;
  EXPECT_EQ(vortim::interpreter::runLine("sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil",
                                         {drive_, console, files, 64}),
            1);
  EXPECT_EQ(console.str(),
            "File damaged, nothing sorted - c:\\wtools\\db.fil: bytes stand behind "
            "its end mark (Ctrl+Z) at byte " +
                std::to_string(bytes.find('\x1a')) + "\n");
  EXPECT_EQ(readFile("wtools/db.fil"), bytes);
  EXPECT_EQ(folderEntries("wtools"), std::vector<std::string>{"db.fil"});
}

/*
 * Pins down how the command line is turned into one ArgumentsAnswer, and how that answer reaches
 * the streams. readArguments either settles the matter at once, with a text and an exit status, or
 * names a command for the caller to carry out and leaves both texts empty. readCommandLine does
 * the same for argv, past the program name. writeAnswer then prints what there is and gives the
 * exit status, or no status when the caller still has work to do. Status 0 is success, 1 a failure
 * and 2 a usage error.
 */
#include "shell/arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace vortim {
namespace {

using namespace std::literals;

// Follows the message in each usage error, so a new option has to be added here as well.
constexpr std::string_view kUsage =
    "Usage: vortim [--where | --check | --export csv|json | --import FILE | --help |\n"
    "              --version]\n"
    "Try 'vortim --help' for more information.\n";

// Handed in as the folder for drive C, so that the paths --where prints are known beforehand.
constexpr std::string_view kDrive = "/home/ann/.local/share/vortim/drive_c";

ArgumentsAnswer read(std::vector<std::string_view> arguments) {
  return readArguments(arguments, kDrive);
}

// The answer to `arguments`, checked to be one given at once (no run), with
// `status`, and with nothing on the stream it does not use: standard error
// after a success, standard output after a failure.
ArgumentsAnswer answered(const std::vector<std::string_view>& arguments, int status) {
  ArgumentsAnswer answer = read(arguments);
  // Labels a failed check. front() must not be called on an empty list, hence the test for it.
  std::string name(arguments.empty() ? "" : arguments.front());
  EXPECT_EQ(answer.command, Command::Answer) << name;
  EXPECT_EQ(answer.exitStatus, status) << name;
  EXPECT_EQ(status == 0 ? answer.standardError : answer.standardOutput, "") << name;
  return answer;
}

// The full help opens with "[OPTION]" where the short usage text lists the options, so the short
// text does not pass for help.
bool isHelp(const ArgumentsAnswer& answer) {
  return answer.standardOutput.starts_with("Usage: vortim [OPTION]\n");
}

// "vortim (Vortim Database Maker) 1.2.3", then the copyright and the licence
// as GNU programs print them.
bool isVersion(const ArgumentsAnswer& answer) {
  // The number is left open so that a new release does not break the test: the fixed text on both
  // sides is compared, and what lies between must look like a version.
  constexpr std::string_view kName = "vortim (Vortim Database Maker) ";
  constexpr std::string_view kLicence =
      "\nCopyright (C) 2026 the Vortim Database Maker authors\n"
      "License MIT: <https://opensource.org/licenses/MIT>.\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n";
  std::string_view out = answer.standardOutput;
  if (!out.starts_with(kName) || !out.ends_with(kLicence)) return false;
  // The name holds no line end and the licence begins with one, so the two cannot overlap and the
  // length cannot drop below zero.
  std::string_view number = out.substr(kName.size(), out.size() - kName.size() - kLicence.size());
  // Two points, none at either end and none side by side leave three groups of digits: "1.2.3"
  // passes, "1..2" does not.
  return !number.empty() && !number.starts_with('.') && !number.ends_with('.') &&
         number.find_first_not_of("0123456789.") == std::string_view::npos &&
         std::count(number.begin(), number.end(), '.') == 2 && number.find("..") == number.npos;
}

// A lone "--" ends the options without naming one, so it counts as no arguments at all.
TEST(ReadArguments, NoneRunsTheProgram) {
  for (const auto& arguments : {std::vector<std::string_view>{}, {"--"}}) {
    ArgumentsAnswer answer = read(arguments);
    EXPECT_EQ(answer.command, Command::Run);
    EXPECT_EQ(answer.standardOutput, "");
    EXPECT_EQ(answer.standardError, "");
  }
}

TEST(ReadArguments, HelpAndVersionInTheirGnuForms) {
  struct Case {
    std::vector<std::string_view> arguments;
    bool help;
  };
  // An option may be cut short, down to a single letter for these two.
  const Case cases[] = {
      {{"--help"}, true},     {{"--h"}, true},  {{"--hel"}, true},
      {{"--version"}, false}, {{"--v"}, false}, {{"--vers"}, false},
  };
  for (const Case& c : cases) {
    ArgumentsAnswer answer = answered(c.arguments, 0);
    EXPECT_TRUE(c.help ? isHelp(answer) : isVersion(answer))
        << c.arguments.front() << answer.standardOutput;
  }
}

TEST(ReadArguments, WhereNamesDriveCAndTheDatabaseInIt) {
  for (std::string_view option : {"--where", "--wh"}) {
    EXPECT_EQ(answered({option}, 0).standardOutput,
              "drive C: /home/ann/.local/share/vortim/drive_c\n"
              "c:\\wtools\\db.fil: /home/ann/.local/share/vortim/drive_c/wtools/db.fil\n");
  }
  // A folder name is shown, never sent as bytes that drive the terminal.
  const std::string_view hostile[] = {"--where"};
  // The control byte alone becomes "?"; the printable "[2J" behind it stays, in both places where
  // the folder is shown.
  EXPECT_EQ(readArguments(hostile, "/srv/\x1b[2J").standardOutput,
            "drive C: /srv/?[2J\nc:\\wtools\\db.fil: /srv/?[2J/wtools/db.fil\n");
  // With no place for drive C there is nothing to name.
  ArgumentsAnswer none = readArguments(hostile, "");
  EXPECT_EQ((std::pair{none.command, none.exitStatus}), (std::pair{Command::Answer, 1}));
  EXPECT_EQ(none.standardOutput, "");
  EXPECT_NE(none.standardError.find("no place for drive C"), std::string::npos);
}

TEST(ReadArguments, HelpNamesTheOptionsAndFitsTheTerminal) {
  std::string help = read({"--help"}).standardOutput;
  // The line end and six blanks in front tie the match to the option's own entry, so a mention
  // elsewhere in the text does not count.
  EXPECT_NE(help.find("\n      --where "), std::string::npos);
  EXPECT_NE(help.find("\n      --help "), std::string::npos);
  EXPECT_NE(help.find("\n      --version "), std::string::npos);
  EXPECT_NE(help.find("VORTIM_DRIVE_C"), std::string::npos);
  std::size_t start = 0;
  // `start` moves past each line end in turn. At most 79 characters keep a line clear of the last
  // column of an 80-column terminal.
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
  // Text behind the last line end would leave `start` short of the size.
  EXPECT_EQ(start, help.size()) << "the last line has no line end";
}

TEST(ReadArguments, CheckExportAndImportAskForTheirCommands) {
  struct Case {
    std::vector<std::string_view> arguments;
    Command command;
    std::string_view file;
  };
  // "--export csv" and "--export=csv" are two spellings of one request. A "-" is handed on as it
  // is, not turned into a stream here.
  const Case cases[] = {
      {{"--check"}, Command::Check, ""},
      {{"--ch"}, Command::Check, ""},
      {{"--export", "csv"}, Command::ExportCsv, ""},
      {{"--export=json"}, Command::ExportJson, ""},
      {{"--ex", "json"}, Command::ExportJson, ""},
      {{"--import", "people.csv"}, Command::Import, "people.csv"},
      {{"--import=-"}, Command::Import, "-"},
      {{"--import", "-"}, Command::Import, "-"},
      // The file is the next argument, whatever it looks like.
      {{"--import", "--help"}, Command::Import, "--help"},
  };
  for (const Case& c : cases) {
    ArgumentsAnswer answer = read(c.arguments);
    std::string name(c.arguments.front());
    EXPECT_EQ(answer.command, c.command) << name;
    EXPECT_EQ(answer.importFile, c.file) << name;
    // Joining the two texts checks in one step that neither stream has anything to print.
    EXPECT_EQ(answer.standardOutput + answer.standardError, "") << name;
  }
  std::string help = read({"--help"}).standardOutput;
  for (std::string_view option :
       {"--check ", "--export csv ", "--export json ", "--import FILE "}) {
    EXPECT_NE(help.find("\n      "s + std::string(option)), std::string::npos) << option;
  }
}

TEST(ReadArguments, AnythingElseIsAUsageErrorWithStatus2) {
  struct Case {
    std::vector<std::string_view> arguments;
    // The part between "vortim: " and the usage text.
    std::string_view why;
  };
  // With several things wrong, the first one is named: "--foo" wins over the "--help" behind it.
  // Messages spell an option out, so "--vers=1" is reported as '--version'. "--=x" is an unknown
  // option, not a short form of them all, and formats must be in lower case. Behind "--", even
  // "--help" is an operand.
  const Case cases[] = {
      {{"--foo"}, "unrecognized option '--foo'"},
      {{"--helpme"}, "unrecognized option '--helpme'"},
      {{"--=x"}, "unrecognized option '--=x'"},
      {{"--foo", "--help"}, "unrecognized option '--foo'"},
      {{"--help=yes"}, "option '--help' doesn't allow an argument"},
      {{"--vers=1"}, "option '--version' doesn't allow an argument"},
      {{"--check=x"}, "option '--check' doesn't allow an argument"},
      // One option a call, and only --import takes an operand.
      {{"--help", "--version"}, "one option at a time: '--version' after '--help'"},
      {{"--check", "--help"}, "one option at a time: '--help' after '--check'"},
      {{"--export", "csv", "--import", "x"}, "one option at a time: '--import' after '--export'"},
      {{"extra", "--help"}, "extra operand 'extra'"},
      {{"--version", "extra"}, "extra operand 'extra'"},
      {{"--where", "extra"}, "extra operand 'extra'"},
      {{"--check", "extra"}, "extra operand 'extra'"},
      {{"--export", "csv", "extra"}, "extra operand 'extra'"},
      {{"--import", "a.csv", "b.csv"}, "extra operand 'b.csv'"},
      {{"--help", "--"}, "extra operand '--'"},
      {{"--export"}, "option '--export' requires an argument"},
      {{"--import"}, "option '--import' requires an argument"},
      {{"--export", "xml"}, "invalid format 'xml' for '--export': csv or json"},
      {{"--export=CSV"}, "invalid format 'CSV' for '--export': csv or json"},
      {{"--import="}, "option '--import' needs a file name, - for standard input"},
      {{"-h"}, "invalid option -- 'h'"},
      {{"-V"}, "invalid option -- 'V'"},
      {{"db.fil"}, "extra operand 'db.fil'"},
      {{"-"}, "extra operand '-'"},
      {{""}, "extra operand ''"},
      {{"--", "--help"}, "extra operand '--help'"},
      {{"a", "b"}, "extra operand 'a'"},
      // Echoed, but never as bytes that drive the terminal.
      {{"--\x1b]0;x\a"}, "unrecognized option '--?]0;x?'"},
      {{"\x1b[2J"}, "extra operand '?[2J'"},
  };
  for (const Case& c : cases) {
    // The whole text is compared, so a change in wording, order or line ends shows up.
    EXPECT_EQ(answered(c.arguments, 2).standardError,
              "vortim: "s + std::string(c.why) + "\n" + std::string(kUsage))
        << c.arguments.front();
  }
}

// What a stream received, once it is closed.
class Capture {
 public:
  // tmpfile() gives null when it cannot make a file, so a test checks file() before using it. The
  // file vanishes when it is closed.
  Capture() : file_(std::tmpfile()) {}
  ~Capture() {
    if (file_) std::fclose(file_);
  }
  std::FILE* file() const { return file_; }
  std::string text() const {
    // A stream that was written to must be flushed or repositioned before it is read. Starting
    // from the front each time lets text() be called more than once.
    std::fflush(file_);
    std::rewind(file_);
    std::string bytes;
    // `c` is an int so that EOF stays distinct from a byte of value 255.
    for (int c; (c = std::fgetc(file_)) != EOF;) bytes.push_back(static_cast<char>(c));
    return bytes;
  }

 private:
  std::FILE* file_;
};

TEST(WriteAnswer, WritesTheAnswerToItsStream) {
  struct Case {
    std::vector<const char*> argv;
    // No value means that nothing was settled: a plain start and "--check" both leave the work to
    // the caller.
    std::optional<int> status;
    bool toOut;
  };
  const Case cases[] = {
      {{"vortim"}, std::nullopt, false},  {{"vortim", "--check"}, std::nullopt, false},
      {{"vortim", "--version"}, 0, true}, {{"vortim", "--where"}, 0, true},
      {{"vortim", "--bad"}, 2, false},
  };
  for (const Case& c : cases) {
    Capture out, err;
    ASSERT_TRUE(out.file() && err.file());
    std::optional<int> status =
        writeAnswer(readCommandLine(static_cast<int>(c.argv.size()), c.argv.data(), kDrive),
                    out.file(), err.file());
    std::string name = c.argv.back();
    EXPECT_EQ(status, c.status) << name;
    // Leaves out the program name, as readCommandLine is expected to do, so both routes must give
    // the same answer.
    std::vector<std::string_view> rest(c.argv.begin() + 1, c.argv.end());
    ArgumentsAnswer expected = readArguments(rest, kDrive);
    EXPECT_EQ(out.text(), expected.standardOutput) << name;
    EXPECT_EQ(err.text(), expected.standardError) << name;
    // The comparisons above would also hold if both sides were empty; this one demands text on
    // standard output for --version and --where.
    EXPECT_EQ(out.text().empty(), !c.toOut) << name;
  }
}

TEST(WriteAnswer, AnAnswerThatCannotBeWrittenIsAFailure) {
  // On Linux each write to this device fails as if the disk were full. Output through a FILE is
  // buffered, so the failure may not show before a flush.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  Capture err;
  const char* argv[] = {"vortim", "--help"};
  // --help alone would give status 0; the failed write turns it into 1, and the reason goes to the
  // other stream.
  EXPECT_EQ(writeAnswer(readCommandLine(2, argv, kDrive), full, err.file()), 1);
  std::fclose(full);
  EXPECT_EQ(err.text(), "vortim: write error: No space left on device\n");
}

}  // namespace
}  // namespace vortim

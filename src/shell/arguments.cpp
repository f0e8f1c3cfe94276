/*
 * Turns the command line into one ArgumentsAnswer: either a finished text with its exit status, or
 * a command for the caller to carry out. readCommandLine drops the program's name and hands the
 * rest to readArguments, which scans left to right, returns a refusal at the first argument it
 * cannot take and picks the result only after the whole line has passed. writeAnswer then prints
 * finished texts and leaves the other commands to its caller.
 */
#include "shell/arguments.h"

#include <vector>

#include "host/paths/drive_c.h"
#include "host/processes/command_answer.h"
#include "shell/shown_text.h"
#include "store/data_files.h"

namespace vortim {

namespace {

constexpr std::string_view kHelp =
    "Usage: vortim [OPTION]\n"
    "Keep a file of person records on a full-screen 80x25 console: create, edit\n"
    "and delete records by last name; quit sorts the file and backs it up.\n"
    "\n"
    "      --where        print the folder that plays drive C and the path of db.fil\n"
    "      --check        read db.fil as the program does and report, as\n"
    "                     PATH:LINE: message, what it would not take or would\n"
    "                     change; changes nothing\n"
    "      --export csv   write every record of db.fil to standard output, in UTF-8:\n"
    "      --export json  CSV with a header row, or JSON Lines; changes nothing\n"
    "      --import FILE  add the rows of FILE (CSV in UTF-8 with the header that\n"
    "                     --export csv writes; - for standard input) to db.fil;\n"
    "                     a file with any bad row is refused whole\n"
    "      --help         display this help and exit\n"
    "      --version      output version information and exit\n"
    "\n"
    "The records are kept in c:\\wtools\\db.fil on drive C, a folder of yours:\n"
    "$VORTIM_DRIVE_C, else $XDG_DATA_HOME/vortim/drive_c, else\n"
    "~/.local/share/vortim/drive_c. It is prepared on the first run.\n"
    "\n"
    "Exit status: 0 once the program has run; 1 after an error report or a failed\n"
    "quit command, or when it cannot begin (no terminal, or a drive C it must not\n"
    "use); 2 for a bad argument. --check: 0 when db.fil is sound, 1 otherwise.\n"
    "--export and --import: 0 when done, 1 when refused or failed.\n"
    "\n"
    "Full documentation: man vortim\n";

constexpr std::string_view kVersion =
    "vortim (Vortim Database Maker) " VORTIM_VERSION
    "\n"
    "Copyright (C) 2026 the Vortim Database Maker authors\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

constexpr std::string_view kUsage =
    "Usage: vortim [--where | --check | --export csv|json | --import FILE | --help |\n"
    "              --version]\n"
    "Try 'vortim --help' for more information.\n";

std::string shown(std::string_view argument) { return shownText(argument); }

ArgumentsAnswer answer(int status, std::string out, std::string err) {
  ArgumentsAnswer given;
  given.command = Command::Answer;
  given.exitStatus = status;
  given.standardOutput = std::move(out);
  given.standardError = std::move(err);
  return given;
}

ArgumentsAnswer command(Command asked, std::string importFile = {}) {
  ArgumentsAnswer given;
  given.command = asked;
  given.importFile = std::move(importFile);
  return given;
}

ArgumentsAnswer refusal(const std::string& why) {
  return answer(2, "", "vortim: " + why + "\n" + std::string(kUsage));
}

// "--h" to "--help": as getopt_long, any unambiguous start of a long name.
bool abbreviates(std::string_view name, std::string_view longName) {
  // Without the emptiness test "--=x" would match every option, since any name starts with the
  // empty text.
  return !name.empty() && longName.starts_with(name);
}

// Where the operator finds what the closing message calls c:\wtools\db.fil.
ArgumentsAnswer where(std::string_view driveFolder) {
  // Status 1, not 2: the argument was right, but there is no folder to name.
  if (driveFolder.empty()) {
    return answer(1, "",
                  "vortim: there is no place for drive C: HOME is not set; set VORTIM_DRIVE_C (or "
                  "HOME) to a folder of yours\n");
  }
  std::string folder = shown(driveFolder);
  std::string database = shown(mapDrivePath(kDatabaseFile, driveFolder).hostPath);
  return answer(
      0, "drive C: " + folder + "\n" + std::string(kDatabaseFile) + ": " + database + "\n", "");
}

struct Option {
  std::string_view name;
  bool takesArgument;
};
// The six names begin with different letters. The matching loop and the switch in readArguments
// both rely on that: a new name that shares a first letter would make short forms ambiguous and
// could land in the wrong case.
constexpr Option kOptions[] = {{"help", false},  {"version", false}, {"where", false},
                               {"check", false}, {"export", true},   {"import", true}};

}  // namespace

ArgumentsAnswer readArguments(std::span<const std::string_view> arguments,
                              std::string_view driveFolder) {
  const Option* chosen = nullptr;
  std::string_view chosenAs;
  std::optional<std::string_view> value;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    // A lone "--" leaves nothing chosen, which comes out as Command::Run.
    if (argument == "--" && arguments.size() == 1) break;
    if (argument == "-" || !argument.starts_with('-')) {
      return refusal("extra operand '" + shown(argument) + "'");
    }
    if (argument == "--") {
      // Names the operand behind "--", or "--" itself when it comes last: "-- a" reports 'a',
      // "--help --" reports '--'.
      return refusal("extra operand '" +
                     shown(i + 1 < arguments.size() ? arguments[i + 1] : argument) + "'");
    }
    if (!argument.starts_with("--")) {
      return refusal("invalid option -- '" + shown(argument.substr(1, 1)) + "'");
    }
    std::string_view name = argument.substr(2);
    std::size_t equals = name.find('=');
    // Without "=" the position is npos and the whole name is kept. "--exp=csv" splits into "exp"
    // and "csv"; only the first "=" counts, so "--import=a=b" names the file a=b.
    std::string_view bare = name.substr(0, equals);
    const Option* known = nullptr;
    for (const Option& option : kOptions) {
      if (abbreviates(bare, option.name)) known = &option;
    }
    if (!known) return refusal("unrecognized option '" + shown(argument) + "'");
    std::string longName = "--" + std::string(known->name);
    // Comes after the lookup, so an unknown second option is reported as unknown; repeating the
    // same option is refused too.
    if (chosen) {
      return refusal("one option at a time: '" + shown(argument) + "' after '" + shown(chosenAs) +
                     "'");
    }
    chosen = known;
    chosenAs = argument;
    if (!known->takesArgument) {
      if (equals != std::string_view::npos) {
        return refusal("option '" + longName + "' doesn't allow an argument");
      }
    } else if (equals != std::string_view::npos) {
      value = name.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // Takes the next argument whatever it looks like and steps over it: "--import -" gets its
      // "-" here, before the operand test could refuse it, and "--export --help" fails later as an
      // invalid format.
      value = arguments[++i];
    } else {
      return refusal("option '" + longName + "' requires an argument");
    }
  }
  if (!chosen) return {};
  // For export and import the value is set by now, as the loop refuses them without an argument,
  // so the cases below may dereference it.
  switch (chosen->name[0]) {
    case 'w':
      return where(driveFolder);
    case 'c':
      return command(Command::Check);
    case 'h':
      return answer(0, std::string(kHelp), "");
    case 'v':
      return answer(0, std::string(kVersion), "");
    case 'e':
      if (*value == "csv") return command(Command::ExportCsv);
      if (*value == "json") return command(Command::ExportJson);
      return refusal("invalid format '" + shown(*value) + "' for '--export': csv or json");
    default:
      // Reached by "--import=" or an empty argument, which the loop accepts as a value.
      if (value->empty())
        return refusal("option '--import' needs a file name, - for standard input");
      return command(Command::Import, std::string(*value));
  }
}

ArgumentsAnswer readCommandLine(int argc, const char* const* argv, std::string_view driveFolder) {
  std::vector<std::string_view> arguments;
  // The views point into argv, while the answer holds its own copy of the file name, so none of
  // them is needed after this call.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return readArguments(arguments, driveFolder);
}

std::optional<int> writeAnswer(const ArgumentsAnswer& answer, std::FILE* out, std::FILE* err) {
  if (answer.command != Command::Answer) return std::nullopt;
  // A failed write replaces the answer's own status, be it 0 or 2, with 1.
  if (!writeCommandAnswer("vortim", out, err, answer.standardOutput, answer.standardError)) {
    return 1;
  }
  return answer.exitStatus;
}

}  // namespace vortim

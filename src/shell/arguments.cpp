#include "shell/arguments.h"

#include <vector>

#include "host/paths/drive_c.h"
#include "host/processes/command_answer.h"
#include "store/data_files.h"

namespace vortim {

namespace {

constexpr std::string_view kHelp =
    "Usage: vortim [OPTION]\n"
    "Keep a file of person records on a full-screen 80x25 console: create, edit\n"
    "and delete records by last name; quit sorts the file and backs it up.\n"
    "\n"
    "      --where    print the folder that plays drive C and the path of db.fil\n"
    "      --check    read db.fil as the program does and report, line by line,\n"
    "                 what it would not take or would change; changes nothing\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "The records are kept in c:\\wtools\\db.fil on drive C, a folder of yours:\n"
    "$VORTIM_DRIVE_C, else $XDG_DATA_HOME/vortim/drive_c, else\n"
    "~/.local/share/vortim/drive_c. It is prepared on the first run.\n"
    "\n"
    "Exit status: 0 once the program has run; 1 after an error report or a failed\n"
    "quit command, or when it cannot begin (no terminal, or a drive C it must not\n"
    "use); 2 for a bad argument. --check: 0 when db.fil is sound, 1 otherwise.\n"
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
    "Usage: vortim [--where | --check | --help | --version]\n"
    "Try 'vortim --help' for more information.\n";

// An argument echoed in a message: control bytes would drive the terminal.
std::string shown(std::string_view argument) {
  std::string text(argument);
  for (char& c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text;
}

ArgumentsAnswer refusal(const std::string& why) {
  return {false, 2, "", "vortim: " + why + "\n" + std::string(kUsage)};
}

// "--h" to "--help": as getopt_long, any unambiguous start of a long name.
bool abbreviates(std::string_view name, std::string_view longName) {
  return !name.empty() && longName.starts_with(name);
}

// Where the operator finds what the closing message calls c:\wtools\db.fil.
ArgumentsAnswer where(std::string_view driveFolder) {
  if (driveFolder.empty()) {
    return {false, 1, "",
            "vortim: there is no place for drive C: HOME is not set; set VORTIM_DRIVE_C (or "
            "HOME) to a folder of yours\n"};
  }
  std::string folder = shown(driveFolder);
  std::string database = shown(mapDrivePath(kDatabaseFile, driveFolder).hostPath);
  return {false, 0,
          "drive C: " + folder + "\n" + std::string(kDatabaseFile) + ": " + database + "\n", ""};
}

}  // namespace

ArgumentsAnswer readArguments(std::span<const std::string_view> arguments,
                              std::string_view driveFolder) {
  std::vector<std::string_view> operands;
  bool options = true;
  for (std::string_view argument : arguments) {
    if (!options || argument == "-" || !argument.starts_with('-')) {
      operands.push_back(argument);
    } else if (argument == "--") {
      options = false;
    } else if (argument.starts_with("--")) {
      std::string_view name = argument.substr(2);
      std::size_t equals = name.find('=');
      std::string_view bare = name.substr(0, equals);
      const char* known = abbreviates(bare, "help")      ? "help"
                          : abbreviates(bare, "version") ? "version"
                          : abbreviates(bare, "where")   ? "where"
                          : abbreviates(bare, "check")   ? "check"
                                                         : nullptr;
      if (!known) return refusal("unrecognized option '" + shown(argument) + "'");
      if (equals != std::string_view::npos) {
        return refusal("option '--" + std::string(known) + "' doesn't allow an argument");
      }
      if (known[0] == 'w') return where(driveFolder);
      if (known[0] == 'c') return {false, 0, "", "", true};
      return {false, 0, std::string(known[0] == 'h' ? kHelp : kVersion), ""};
    } else {
      return refusal("invalid option -- '" + shown(argument.substr(1, 1)) + "'");
    }
  }
  if (!operands.empty()) return refusal("extra operand '" + shown(operands.front()) + "'");
  return {};
}

std::optional<int> answerArguments(int argc, const char* const* argv, std::string_view driveFolder,
                                   std::FILE* out, std::FILE* err) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  ArgumentsAnswer answer = readArguments(arguments, driveFolder);
  if (answer.run || answer.check) return std::nullopt;
  if (!writeCommandAnswer("vortim", out, err, answer.standardOutput, answer.standardError)) {
    return 1;
  }
  return answer.exitStatus;
}

bool asksForCheck(int argc, const char* const* argv) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return readArguments(arguments, "").check;
}

}  // namespace vortim

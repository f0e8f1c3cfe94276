#include "interpreter/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/drive_c.h"

namespace vortim::interpreter {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr mode_t kNewFileMode = 0600;  // the database holds social security numbers

unsigned char foldCase(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 'a' + 'A') : b;
}

bool lessFolded(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return foldCase(x) < foldCase(y); });
}

bool equalsFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return foldCase(x) == foldCase(y);
         });
}

std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while ((pos = line.find_first_not_of(' ', pos)) != std::string_view::npos) {
    size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

// A failure already reported on the console; the command ends with status 1.
struct Failed {};

class Runner {
 public:
  explicit Runner(const Context& context) : context_(context) {}

  int run(std::string_view line) {
    std::vector<std::string_view> words = splitWords(line);
    if (words.empty()) return 0;
    std::string_view name = words[0];
    std::vector<std::string_view> args(words.begin() + 1, words.end());
    try {
      if (equalsFolded(name, "sort.exe") || equalsFolded(name, "sort")) {
        sort(args);
      } else if (equalsFolded(name, "copy.exe") || equalsFolded(name, "copy")) {
        copy(args);
      } else {
        fail("Bad command or file name");
      }
    } catch (const Failed&) {
      return 1;
    }
    return 0;
  }

 private:
  [[noreturn]] void fail(std::string_view message) {
    context_.out << message << '\n';
    context_.out.flush();
    throw Failed{};
  }

  [[noreturn]] void failErrno(std::string_view what, std::string_view path, int error) {
    fail(std::string(what) + " " + std::string(path) + ": " + std::strerror(error));
  }

  std::string hostPath(std::string_view path) {
    MappedPath mapped = mapDrivePath(path, context_.driveFolder);
    if (mapped.unknownDrive) fail("Invalid drive - " + std::string(path));
    return mapped.hostPath;
  }

  struct Source {
    std::string bytes;
    mode_t mode;
  };

  Source readSource(std::string_view path) {
    std::string host = hostPath(path);
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      int error = errno;
      if (error == ENOENT || error == ENOTDIR) fail("File not found - " + std::string(path));
      failErrno("Cannot read", path, error);
    }
    Source source{{}, 0};
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) {
      error = errno;
    } else if (S_ISDIR(info.st_mode)) {
      error = EISDIR;
    } else {
      source.mode = info.st_mode;
      char buffer[65536];
      for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        source.bytes.append(buffer, static_cast<size_t>(n));
      }
    }
    ::close(fd);
    if (error != 0) failErrno("Cannot read", path, error);
    return source;
  }

  // Replaces `host` whole: a temporary file beside it, synced, then renamed
  // over it, so a reader or a kill never meets a half-written file.
  void replaceFile(const std::string& host, std::string_view path, std::string_view bytes,
                   mode_t mode) {
    size_t slash = host.rfind('/');
    std::string folder = host.substr(0, slash + 1);
    std::string temp = folder + "." + host.substr(slash + 1) + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
      int error = errno;
      if (error == ENOENT || error == ENOTDIR) fail("Path not found - " + std::string(path));
      failErrno("Cannot write", path, error);
    }
    int error = 0;
    size_t done = 0;
    while (error == 0 && done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno != EINTR) error = errno;
      if (n > 0) done += static_cast<size_t>(n);
    }
    if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) {
      if (context_.beforeRename) context_.beforeRename();
      if (::rename(temp.c_str(), host.c_str()) != 0) error = errno;
    }
    if (error != 0) {
      ::unlink(temp.c_str());
      failErrno("Cannot write", path, error);
    }
    // The rename itself lasts only once the folder is synced; it has
    // happened either way, so a failure here is not worth reporting.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }

  // sort.exe IN [/o OUT]
  void sort(const std::vector<std::string_view>& args) {
    std::optional<std::string_view> input;
    std::optional<std::string_view> output;
    for (size_t i = 0; i < args.size(); ++i) {
      if (equalsFolded(args[i], "/o")) {
        if (output || i + 1 == args.size()) fail("Bad command or file name");
        output = args[++i];
      } else if (!input) {
        input = args[i];
      } else {
        fail("Bad command or file name");
      }
    }
    if (!input) fail("Bad command or file name");

    // Map the output first: a bad drive there must not wait for the reading.
    std::string outputHost = output ? hostPath(*output) : std::string();
    std::string sorted = sortText(readSource(*input).bytes);
    if (!output) {
      context_.out << sorted;
      context_.out.flush();
      if (!context_.out) fail("Cannot write the sorted lines");
      return;
    }
    struct stat info {};
    mode_t mode = kNewFileMode;
    if (::stat(outputHost.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) failErrno("Cannot write", *output, EISDIR);
      mode = info.st_mode & 07777;
    }
    replaceFile(outputHost, *output, sorted, mode);
  }

  // copy.exe SRC DST; DST may name a folder to copy into.
  void copy(const std::vector<std::string_view>& args) {
    if (args.size() != 2) fail("Bad command or file name");
    std::string targetHost = hostPath(args[1]);
    std::string sourceHost = hostPath(args[0]);
    Source source = readSource(args[0]);
    struct stat info {};
    if (::stat(targetHost.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      if (targetHost.back() != '/') targetHost += '/';
      targetHost += sourceHost.substr(sourceHost.rfind('/') + 1);
    }
    replaceFile(targetHost, args[1], source.bytes, source.mode & 0777);
    context_.out << "        1 file(s) copied\n";
    context_.out.flush();
  }

  const Context& context_;
};

}  // namespace

std::optional<std::string> lineFromArguments(const std::vector<std::string>& arguments) {
  std::string joined;
  for (const std::string& argument : arguments) {
    if (!joined.empty()) joined += ' ';
    joined += argument;
  }
  if (joined.size() < 2 || !equalsFolded(std::string_view(joined).substr(0, 2), "/C")) {
    return std::nullopt;
  }
  return joined.substr(2);
}

std::string sortText(std::string_view input) {
  input = input.substr(0, input.find(kCtrlZ));
  std::vector<std::string_view> lines;
  while (!input.empty()) {
    size_t end = input.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(input);
      break;
    }
    std::string_view line = input.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    input.remove_prefix(end + 1);
  }
  std::stable_sort(lines.begin(), lines.end(), lessFolded);
  std::string sorted;
  for (std::string_view line : lines) {
    sorted += line;
    sorted += "\r\n";
  }
  return sorted;
}

int runLine(std::string_view line, const Context& context) { return Runner(context).run(line); }

}  // namespace vortim::interpreter

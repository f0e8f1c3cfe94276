#include "interpreter/commands.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>

#include "host/files/file_replacement.h"
#include "host/paths/drive_c.h"
#include "host/processes/processes.h"
#include "host/text/ascii.h"
#include "host/text/end_mark.h"
#include "interpreter/line_sort.h"

namespace vortim::interpreter {

namespace {

// Copy moves the file through one block this size where the system cannot
// copy it itself, asking it for this much at a time; the sort gathers its
// output lines into blocks.
constexpr std::size_t kBlockSize = 256 << 10;
constexpr std::size_t kCopyRangeSize = 64 << 20;
constexpr std::size_t kOutputBlockSize = 1 << 20;

// The file that the sort holds in memory.
struct Contents {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

unsigned char foldCase(char c) { return static_cast<unsigned char>(upperAscii(c)); }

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

enum class Use { Reading, Writing };

// What the console is told when `path` fails with `error`.
std::string messageFor(std::string_view path, const HostError& error, Use use) {
  std::string name(path);
  switch (error.kind) {
    case HostErrorKind::NotFound:
    case HostErrorKind::NotAFolder:
      return (use == Use::Reading ? "File not found - " : "Path not found - ") + name;
    // Led out of drive C, or not a regular file, or the system said no.
    case HostErrorKind::OutsideFolder:
    case HostErrorKind::Denied:
      return "Access denied - " + name;
    default:
      return (use == Use::Reading ? "Cannot read " : "Cannot write ") + name + ": " +
             describe(error);
  }
}

// An open file, closed when it goes.
class OpenFile {
 public:
  OpenFile(FileSystem& files, FileHandle handle) : files_(files), handle_(handle) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { files_.close(handle_); }
  FileHandle handle() const { return handle_; }

 private:
  FileSystem& files_;
  FileHandle handle_;
};

// A failure already reported on the console; the command ends with
// `status`.
struct Failed {
  int status = 1;
};

// The runs of a large sort, as temporaries made beside `besideHost`: each
// is removed once merged, and every one that is left when the sort ends,
// however it ends. `failed` reports a failure and throws.
class TemporaryRuns final : public RunFiles {
 public:
  using OnFailure = std::function<void(const HostError&, Use)>;
  TemporaryRuns(FileSystem& files, std::string besideHost, OnFailure failed)
      : files_(files), besideHost_(std::move(besideHost)), failed_(std::move(failed)) {}
  TemporaryRuns(const TemporaryRuns&) = delete;
  TemporaryRuns& operator=(const TemporaryRuns&) = delete;
  ~TemporaryRuns() override {
    for (std::size_t run = 0; run < runs_.size(); ++run) remove(run);
  }

  std::size_t create() override {
    HostResult<TemporaryFile> made = files_.createTemporary(besideHost_);
    if (!made) failed_(made.error(), Use::Writing);
    runs_.push_back({std::move(*made), true});
    return runs_.size() - 1;
  }
  void write(std::size_t run, std::string_view bytes) override {
    HostStatus written = files_.write(
        runs_[run].file.handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!written) failed_(written.error(), Use::Writing);
  }
  void rewind(std::size_t run) override {
    HostStatus moved = files_.seek(runs_[run].file.handle, 0);
    if (!moved) failed_(moved.error(), Use::Reading);
  }
  std::size_t read(std::size_t run, char* into, std::size_t size) override {
    HostResult<std::size_t> count =
        files_.read(runs_[run].file.handle, reinterpret_cast<std::uint8_t*>(into), size);
    if (!count) failed_(count.error(), Use::Reading);
    return *count;
  }
  void remove(std::size_t run) override {
    Run& held = runs_[run];
    if (!held.open) return;
    held.open = false;
    files_.close(held.file.handle);
    (void)files_.remove(held.file.path);
  }

 private:
  struct Run {
    TemporaryFile file;
    bool open;
  };
  FileSystem& files_;
  std::string besideHost_;
  OnFailure failed_;
  std::vector<Run> runs_;
};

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
    } catch (const Failed& failed) {
      return failed.status;
    }
    return 0;
  }

 private:
  [[noreturn]] void fail(std::string_view message, int status = 1) {
    context_.out << message << '\n';
    context_.out.flush();
    throw Failed{status};
  }

  [[noreturn]] void failOn(std::string_view path, const HostError& error, Use use) {
    fail(messageFor(path, error, use));
  }

  std::string hostPath(std::string_view path) {
    MappedPath mapped = mapDrivePath(path, context_.driveFolder);
    if (mapped.unknownDrive) fail("Invalid drive - " + std::string(path));
    return mapped.hostPath;
  }

  void check(const HostStatus& status, std::string_view path, Use use) {
    if (!status) failOn(path, status.error(), use);
  }

  template <typename T>
  T check(HostResult<T> result, std::string_view path, Use use) {
    if (!result) failOn(path, result.error(), use);
    return std::move(*result);
  }

  FileHandle openSource(std::string_view path) {
    return check(context_.files.openExisting(hostPath(path), FileAccess::Read), path, Use::Reading);
  }

  FileReplacement startReplacing(const std::string& targetHost, std::string_view path) {
    return check(FileReplacement::start(context_.files, targetHost), path, Use::Writing);
  }

  // A failure before the rename leaves `path` as it was; after it, `path`
  // holds the new content and only the sync of its folder failed.
  void commit(FileReplacement& target, std::string_view path) {
    HostStatus committed = target.commit();
    if (committed) return;
    if (!target.inPlace()) failOn(path, committed.error(), Use::Writing);
    std::string name(path);
    fail("Cannot sync the folder of " + name + ": " + describe(committed.error()) + "; " + name +
             " holds the change already: this failed after it was in place",
         kExitChangedThenFailed);
  }

  void write(FileReplacement& target, std::string_view bytes, std::string_view path) {
    check(target.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), path,
          Use::Writing);
  }

  // The whole file, of `size` bytes when it was opened, read with a bound:
  // the sort holds it in memory.
  Contents readWhole(const OpenFile& source, std::uint64_t size, std::string_view path) {
    auto tooLarge = [&] { fail("File too large to sort - " + std::string(path)); };
    if (size > kMaxSortBytes) tooLarge();
    // One byte more than the size: a file that grows while it is read
    // shows itself by filling it.
    Contents contents;
    std::size_t capacity = static_cast<std::size_t>(size) + 1;
    contents.bytes = std::make_unique_for_overwrite<char[]>(capacity);
    for (;;) {
      if (contents.size == capacity) {
        if (capacity > kMaxSortBytes) tooLarge();
        std::size_t larger = std::min<std::size_t>(capacity * 2, kMaxSortBytes + 1);
        auto grown = std::make_unique_for_overwrite<char[]>(larger);
        std::memcpy(grown.get(), contents.bytes.get(), contents.size);
        contents.bytes = std::move(grown);
        capacity = larger;
      }
      std::size_t count = check(
          context_.files.read(source.handle(),
                              reinterpret_cast<std::uint8_t*>(contents.bytes.get()) + contents.size,
                              capacity - contents.size),
          path, Use::Reading);
      if (count == 0) return contents;
      contents.size += count;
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
    std::string inputHost = hostPath(*input);
    OpenFile source(context_.files, openSource(*input));
    std::uint64_t size = check(context_.files.fileSize(source.handle()), *input, Use::Reading);
    if (size > context_.sortRunBytes) {
      sortInRuns(source, *input, output ? outputHost : inputHost, output, outputHost);
      return;
    }
    Contents contents = readWhole(source, size, *input);
    std::string_view text(contents.bytes.get(), contents.size);
    if (std::optional<std::size_t> mark = hiddenBytesAt(text)) damaged(*input, *mark);
    deliver(*input, output, outputHost, [&](const std::function<void(std::string_view)>& emit) {
      return sortLines(text, kMaxSortLines, emit);
    });
  }

  [[noreturn]] void damaged(std::string_view path, std::uint64_t mark) {
    fail("File damaged, nothing sorted - " + std::string(path) +
         ": bytes stand behind its end mark (Ctrl+Z) at byte " + std::to_string(mark));
  }

  // A file larger than one run: read a block at a time, its runs in
  // temporaries beside `runsBeside`, all of them gone when this returns.
  void sortInRuns(const OpenFile& source, std::string_view input, const std::string& runsBeside,
                  std::optional<std::string_view> output, const std::string& outputHost) {
    std::string_view runsPath = output ? *output : input;
    TemporaryRuns runs(context_.files, runsBeside,
                       [&](const HostError& error, Use use) { failOn(runsPath, error, use); });
    SortLimits limits;
    limits.runBytes = context_.sortRunBytes;
    limits.runLines = kMaxSortLines;
    limits.maxLineBytes = kMaxSortBytes;
    BlockSort sorter(runs, limits);
    EndMarkScan scan;
    std::vector<std::uint8_t> block(kBlockSize);
    for (;;) {
      std::size_t count = check(context_.files.read(source.handle(), block.data(), block.size()),
                                input, Use::Reading);
      if (count == 0) break;
      scan.feed(std::span<const std::uint8_t>(block.data(), count));
      if (!sorter.feed(std::string_view(reinterpret_cast<const char*>(block.data()), count))) {
        fail("File too large to sort - " + std::string(input));
      }
    }
    if (std::optional<HiddenBytes> hidden = scan.hidden()) damaged(input, hidden->markOffset);
    deliver(input, output, outputHost, [&](const std::function<void(std::string_view)>& emit) {
      try {
        return sorter.finish(emit);
      } catch (const std::runtime_error& error) {
        fail("Cannot sort " + std::string(input) + ": " + error.what());
      }
    });
  }

  using Sorted = std::function<bool(const std::function<void(std::string_view)>&)>;

  // The lines that `sorted` gives, to the console or to the file `output`
  // replaced whole.
  void deliver(std::string_view input, std::optional<std::string_view> output,
               const std::string& outputHost, const Sorted& sorted) {
    if (!output) {
      writeSorted(sorted, input, [&](std::string_view bytes) {
        context_.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!context_.out) fail("Cannot write the sorted lines");
      });
      context_.out.flush();
      if (!context_.out) fail("Cannot write the sorted lines");
      return;
    }
    FileReplacement target = startReplacing(outputHost, *output);
    writeSorted(sorted, input, [&](std::string_view bytes) { write(target, bytes, *output); });
    commit(target, *output);
  }

  // The lines that `sorted` gives (read from `path`), each with CR LF,
  // handed to `write` in blocks.
  void writeSorted(const Sorted& sorted, std::string_view path,
                   const std::function<void(std::string_view)>& write) {
    std::string block;
    block.reserve(kOutputBlockSize);
    bool done = sorted([&](std::string_view line) {
      if (block.size() + line.size() + 2 > kOutputBlockSize && !block.empty()) {
        write(block);
        block.clear();
      }
      if (line.size() + 2 > kOutputBlockSize) {
        write(line);
        write("\r\n");
        return;
      }
      block += line;
      block += "\r\n";
    });
    if (!done) fail("File too large to sort - " + std::string(path));
    if (!block.empty()) write(block);
  }

  // copy.exe SRC DST; DST may name a folder to copy into.
  void copy(const std::vector<std::string_view>& args) {
    if (args.size() != 2) fail("Bad command or file name");
    std::string targetHost = hostPath(args[1]);
    std::string sourceHost = hostPath(args[0]);
    OpenFile source(context_.files, openSource(args[0]));
    if (context_.files.folderExists(targetHost)) {
      if (targetHost.back() != '/') targetHost += '/';
      targetHost += sourceHost.substr(sourceHost.rfind('/') + 1);
    }
    FileReplacement target = startReplacing(targetHost, args[1]);
    // Inside the system where it can; on any failure there, the rest goes
    // through a block of ours, whose reads and writes say which side failed.
    for (;;) {
      HostResult<std::size_t> count =
          context_.files.copyRange(source.handle(), target.handle(), kCopyRangeSize);
      if (!count) break;
      if (*count == 0) {
        commit(target, args[1]);
        copied();
        return;
      }
    }
    std::vector<std::uint8_t> block(kBlockSize);
    for (;;) {
      std::size_t count = check(context_.files.read(source.handle(), block.data(), block.size()),
                                args[0], Use::Reading);
      if (count == 0) break;
      check(target.write(block.data(), count), args[1], Use::Writing);
    }
    commit(target, args[1]);
    copied();
  }

  void copied() {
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

int runLine(std::string_view line, const Context& context) { return Runner(context).run(line); }

}  // namespace vortim::interpreter

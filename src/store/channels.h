// Numbered file channels: the only way the program reads and writes its
// data files, one record line at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/file_replacement.h"
#include "host/files/files.h"
#include "runtime/stops.h"
#include "store/channel_number.h"
#include "store/record.h"
#include "store/record_line.h"

namespace vortim {

enum class ChannelMode { Input, Output, Append };

// The channels move data in blocks of this size: a system call per block,
// not per few records. Nothing in the files depends on it.
inline constexpr std::size_t kChannelBlockSize = kReadBlockSize;

// Output and Append: the bytes not yet written out, up to `fill`.
struct SequentialFileBuffer {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kChannelBlockSize);
  std::size_t fill = 0;
};

// Output and Append: what goes to the file and how a failed write is undone.
struct ChannelOutput {
  SequentialFileBuffer buffer;
  bool truncatePending = false;  // Output: the old content is cut at the first write
  // Where the buffer goes in the file, and the end of the last whole line
  // on disk, to which a failed block write is cut back.
  std::uint64_t writeOffset = 0;
  std::uint64_t wholeLinesEnd = 0;
  // Where the disk was last set going on what stands before (startWriteBack).
  std::uint64_t writeBackFrom = 0;
  bool blockWritten = false;
  // Append: the bytes from the write start to the end at the open (a Ctrl-Z
  // and what stood behind it), put back if the first block write fails.
  std::vector<std::uint8_t> overwrittenTail;
  // Append: what ends the file's last line, written before the first line.
  std::string_view lineEndOwed;
  // The file was empty at the open and every line since copiesAsItStands.
  bool copiesAsItStands = false;
  // A replacement: the new content goes to its temporary (the channel's
  // handle), which takes the file's place at the close.
  std::optional<FileReplacement> replacement;
};

struct FileChannel {
  int number = 0;
  ChannelMode mode = ChannelMode::Input;
  FileHandle handle = -1;
  std::string path;                     // as given to openChannel, for the same-path check
  std::string hostPath;                 // where the path leads, for the cause of a stop
  std::optional<RecordReader> input;    // Input
  bool readFrom = false;                // Input: the reader has taken bytes
  std::optional<ChannelOutput> output;  // Output and Append
};

// Why a data file is refused whole, before any question: bytes behind its
// end mark, or a UTF-8 byte-order mark at its start (an export of another
// tool, in another character set). Either way no step changes the file.
struct FileDamage {
  enum class Kind { HiddenBytes, Utf8Export };
  Kind kind;
  HiddenBytes hidden;  // for HiddenBytes
};

class Channels {
 public:
  // Registers the end-of-run step that closes every channel still open.
  // Drive-letter paths are mapped under `driveFolder`.
  Channels(FileSystem& files, Stops& stops, std::string driveFolder);
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;
  ~Channels();

  // Opens `path` ("c:\wtools\db.fil") as channel `number` (1 to 255). Input
  // needs an existing file; Output and Append create a missing one (0600).
  // Output cuts the old content at its first block write or its close;
  // Append writes over the Ctrl-Zs that end the file, after ending a last
  // line that has no line end. Stops the run with Bad file name or number
  // (Illegal function call for -1), File already open (the number in use,
  // or for writing a path that an open channel has), Device unavailable
  // (an unknown drive), or the host's failure. Every step that can end the
  // run takes its site (runtime/places.h), which the report names, and
  // hands its failure back: the flow that called it stops the run with it.
  StepResult<> openChannel(std::string_view path, int number, ChannelMode mode, Site site);

  StepResult<> openInput(std::string_view path, InputChannel channel, Site site) {
    return openChannel(path, channel.number, ChannelMode::Input, site);
  }
  StepResult<> openOutput(std::string_view path, OutputChannel channel, Site site) {
    return openChannel(path, channel.number, ChannelMode::Output, site);
  }
  StepResult<> openAppend(std::string_view path, OutputChannel channel, Site site) {
    return openChannel(path, channel.number, ChannelMode::Append, site);
  }

  // An Output channel whose content replaces the file whole: it is written
  // to a new file beside it, which the close syncs and renames over it.
  // Until then the file keeps its old content; a stop before the close
  // (the end-of-run step) throws the new content away. The file keeps its
  // mode, without set-id bits; a new one gets 0600.
  StepResult<> openReplacement(std::string_view path, ReplacementChannel channel, Site site);

  // As openInput, except that a file that does not exist (in a folder that
  // does) opens nothing and gives false.
  StepResult<bool> openInputIfPresent(std::string_view path, InputChannel channel, Site site);

  // When the file open on `from`, nothing read from it yet, holds exactly
  // what copying its records to a replacement of `target` would write (it
  // was last written whole through a channel, each line one that
  // copiesAsItStands, and has not changed since), it takes the target's
  // place as a replacement does at its close: the target's mode, synced,
  // renamed over it, the folder synced. The channel is then closed and the
  // file gone from its name, and the answer is true. Otherwise nothing
  // happens and the answer is false: the caller copies. A failure is handed
  // back as the close of a replacement hands it back, at `site`.
  StepResult<bool> moveOver(InputChannel from, std::string_view target, Site site);

  // Writes what is pending (cut and buffer) and frees the number; nothing
  // when it is not open. A write the disk does not take whole fails, with
  // the file ending on the whole lines it had.
  StepResult<> closeChannel(int number, Site site);
  template <ChannelUse Use>
  StepResult<> closeChannel(ChannelNumber<Use> channel, Site site) {
    return closeChannel(channel.number, site);
  }

  // True once the data has ended (the physical end or the first Ctrl-Z);
  // passes over blank lines and takes nothing else.
  StepResult<bool> atEndOfFile(InputChannel channel, Site site);

  // One record line into the channel's buffer; full blocks go to disk.
  template <ChannelUse Use>
  requires WritingUse<Use> StepResult<> writeRecordLine(ChannelNumber<Use> channel,
                                                        const PersonRecord& record, Site site) {
    return writeLine(channel.number, record, site);
  }

  // Copies records ahead on `from` to `to`, each with its last name in
  // capitals, as RecordReader::copyRecords says: up to one with the last
  // name `keep`, which is read into `record` instead. A read fails as
  // readRecordItems does at `readSite`, a write as writeRecordLine does at
  // `writeSite`. `openTo`, when given, opens `to` before the first byte goes
  // there.
  template <ChannelUse Use>
  requires WritingUse<Use> StepResult<CopiedRecords> copyRecords(
      InputChannel from, ChannelNumber<Use> to, std::optional<std::string_view> keep,
      PersonRecord& record, const std::function<StepResult<>()>& openTo, Site readSite,
      Site writeSite) {
    return copyLines(from.number, to.number, keep, record, openTo, readSite, writeSite);
  }

  // Reads records ahead on `channel` up to one whose last name is `keep`
  // (recordsMatch), which is read into `record`, as RecordReader::skipRecords
  // says; fails as readRecordItems does.
  StepResult<CopiedRecords> skipRecords(InputChannel channel, std::string_view keep,
                                        PersonRecord& record, Site site);

  // Reads the nine items of a record into `record`, and nothing behind the
  // ninth; fails with Input past end of file when the data ends before an
  // item, Overflow or Type mismatch for a bad hours item.
  StepResult<> readRecordItems(InputChannel channel, PersonRecord& record, Site site);

  // The damage of the channel's file; the flows change nothing in a damaged
  // file. Before anything is read from it, the file is looked at to its end
  // from the same descriptor, and the channel is then back at the start
  // (fails as a read does when the file cannot be read). Once atEndOfFile
  // has said true, the bytes other than Ctrl-Z that the reading found behind
  // the end mark, if any.
  StepResult<std::optional<FileDamage>> lookForDamage(InputChannel channel, Site site);

  bool isOpen(int number) const;
  template <ChannelUse Use>
  bool isOpen(ChannelNumber<Use> channel) const {
    return isOpen(channel.number);
  }

  // A replacement renamed into place holds the change from then on; a
  // failure until this is called says so in its cause. The end of the flow that
  // made the change calls it.
  void changeSettled() { committedChange_.clear(); }

 private:
  class Sink;

  // openChannel; with `absentOpensNothing`, an Input file that does not
  // exist in a folder that does gives false.
  StepResult<bool> open(std::string_view path, int number, ChannelMode mode, Site site,
                        bool absentOpensNothing);
  StepResult<> writeLine(int number, const PersonRecord& record, Site site);
  StepResult<CopiedRecords> copyLines(int from, int to, std::optional<std::string_view> keep,
                                      PersonRecord& record,
                                      const std::function<StepResult<>()>& openTo, Site readSite,
                                      Site writeSite);

  struct AppendStart {
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint8_t before = 0;  // the byte before `offset`
    std::vector<std::uint8_t> overwritten;
  };

  FileChannel* find(int number);
  HostStatus readAt(FileHandle handle, std::uint64_t offset, std::vector<std::uint8_t>& bytes);
  HostStatus findAppendStart(FileHandle handle, AppendStart& start);
  StepResult<FileChannel*> channelFor(int number, ErrorLocation where);
  // The failure, its cause saying when the change was in place already.
  Failure failureOf(ErrorNumber error, ErrorLocation where, std::string cause = {}) const;
  // failureOf, once `handle` is closed.
  Failure failureOnOpen(FileHandle handle, ErrorNumber error, ErrorLocation where,
                        std::string cause);
  // "c:\wtools\db.fil (host path)".
  std::string named(std::string_view path, const std::string& hostPath) const;
  std::string modeCause(const FileChannel& channel) const;
  // The open channel of that mode; otherwise the failure a wrong number or
  // mode gives (`badMode` for an Input channel asked for in another mode).
  StepResult<FileChannel*> outputChannel(int number, Site site);
  StepResult<FileChannel*> inputChannel(int number, Site site, ErrorNumber badMode);
  Failure readFailureOf(const FileChannel& channel, ReadFailure failure, Site site);
  // Closes the channel's file; a replacement not yet committed is thrown away.
  void drop(FileChannel& channel);
  StepResult<> putBytes(FileChannel& channel, std::span<const std::uint8_t> bytes, Site site);
  StepResult<> putOwedLineEnd(FileChannel& channel, Site site);
  Failure failureAfterFailedWrite(FileChannel& channel, Failure failure);
  std::optional<Failure> writeOut(FileChannel& channel, ErrorLocation where);
  void restoreAfterFailedWrite(FileChannel& channel);
  // Closes the channel; `commit` puts a replacement in place, otherwise it
  // is thrown away.
  std::optional<Failure> release(int number, ErrorLocation where, bool commit);
  // The commit of `replacement`, for the channel's file at `path`: its
  // failure, or none once the new content stands durably.
  std::optional<Failure> commit(FileReplacement& replacement, const std::string& path,
                                const std::string& hostPath, ErrorLocation where);
  StepResult<> checkOpenable(std::string_view path, int number, ChannelMode mode,
                             ErrorLocation where);
  // The end-of-run step: every channel closed, the first failure handed back.
  StepResult<> closeAll();

  FileSystem& files_;
  Stops& stops_;
  std::string driveFolder_;
  std::array<std::unique_ptr<FileChannel>, kLastChannelNumber + 1> open_;
  std::string committedChange_;  // the path text of a replacement in place
  // The file last closed whole with every line one that copiesAsItStands,
  // and its size then; forgotten when a channel opens it for writing.
  struct WholeCopy {
    std::string path;
    std::uint64_t size = 0;
  };
  std::optional<WholeCopy> copiesAsItStands_;
};

}  // namespace vortim

/*
 * Keeps a table of numbered open files and moves records between them through block buffers. An
 * open checks the number, maps the path and enters a channel in the table; reads, writes and
 * copies look it up by number, and a close writes out the buffer and empties the slot. Failures
 * travel back as values, and a channel whose write failed is removed at once. A replacement takes
 * over its path only at a committed close. The path and size of the last plain file whose lines a
 * copy would repeat unchanged are kept, so that moveOver can rename it instead.
 */
#include "store/channels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "host/paths/drive_c.h"
#include "runtime/errors.h"
#include "store/host_errors.h"

namespace vortim {

namespace {

constexpr std::uint8_t kLf = '\n';
constexpr std::uint8_t kCr = '\r';
// Serves twice: as the window in which an append looks backwards for the last byte that is not
// Ctrl-Z, and as the limit on how many overwritten Ctrl-Zs are kept for putting back.
constexpr std::size_t kAppendLookBack = 128;

// The system's reason, for the cause line of a stop.
std::string reason(const HostError& error) {
  // With code 0 there is no system error number for strerror to put into words, so describe
  // supplies the text.
  return error.code != 0 ? std::string(std::strerror(error.code)) : describe(error);
}

// The file behind an Input channel's reader. A failed read is kept in
// `failure` and ends the data, so the reader goes no further; so does a
// failure kept there by the other end of a copy.
class FileBlocks final : public BlockSource {
 public:
  // `failure` belongs to the caller; copyLines hands the same one to its Sink, which is how a
  // failed write also ends the reading.
  FileBlocks(FileSystem& files, Stops& stops, FileChannel& channel, Site site,
             std::optional<Failure>& failure)
      : files_(files), stops_(stops), channel_(channel), site_(site), failure_(failure) {}

  std::size_t readBlock(std::span<std::uint8_t> space) override {
    if (failure_) return 0;
    HostResult<std::size_t> count = files_.read(channel_.handle, space.data(), space.size());
    if (!count) {
      failure_ = Failure{errorForHostFailure(FileStep::Read, count.error()), stops_.placeOf(site_),
                         "cannot read " + channel_.path + " (" + channel_.hostPath +
                             "): " + reason(count.error())};
      // A read at the end of the file gives 0 as well, so the reader cannot tell the two apart:
      // callers look at `failure` before they use its answer.
      return 0;
    }
    return *count;
  }

 private:
  FileSystem& files_;
  Stops& stops_;
  FileChannel& channel_;
  Site site_;
  std::optional<Failure>& failure_;
};

// What the reader finds behind the end mark, read straight
// from the file in large blocks: the data ends at the first Ctrl-Z, and the
// file is damaged when any other byte stands behind it; and whether it
// begins with a UTF-8 byte-order mark. A failed read fails at `where`.
StepResult<std::optional<FileDamage>> scanForDamage(FileSystem& files, FileHandle handle,
                                                    ErrorLocation where, const std::string& named) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  std::vector<std::uint8_t> block(kChannelBlockSize);
  // Collects the first three bytes even when reads come up short: after a read of 2 bytes `head`
  // holds 2, and the next read adds at most 3 - 2 = 1 more. A file shorter than the mark cannot
  // equal it.
  std::string head;
  EndMarkScan scan;
  for (;;) {
    HostResult<std::size_t> count = files.read(handle, block.data(), block.size());
    if (!count) {
      return Failure{errorForHostFailure(FileStep::Read, count.error()), where,
                     "cannot read " + named + ": " + reason(count.error())};
    }
    if (*count == 0) break;
    if (head.size() < kUtf8Mark.size()) {
      head.append(reinterpret_cast<const char*>(block.data()),
                  std::min(*count, kUtf8Mark.size() - head.size()));
    }
    scan.feed(std::span(block.data(), *count));
  }
  // The mark says the file is UTF-8, not the console's character set; read
  // as it stands, it would join the first last name and never be found.
  std::optional<FileDamage> damage;
  // The byte-order mark is tested first, so a file with both kinds of damage is reported as
  // Utf8Export.
  if (head == kUtf8Mark) {
    damage = FileDamage{FileDamage::Kind::Utf8Export, {}};
  } else if (std::optional<HiddenBytes> hidden = scan.hidden()) {
    damage = FileDamage{FileDamage::Kind::HiddenBytes, *hidden};
  }
  // The file is left read to its end; lookForDamage seeks back to 0 before the reader gets it.
  return damage;
}

}  // namespace

Channels::Channels(FileSystem& files, Stops& stops, std::string driveFolder)
    : files_(files), stops_(stops), driveFolder_(std::move(driveFolder)) {
  // The step holds `this`, so it must not run once this object is gone. It writes out plain output
  // still buffered at the end of a run, which the destructor does not do.
  stops_.addEndOfRunStep([this] { return closeAll(); });
}

// For channels that no close has reached: buffered bytes are lost and an unfinished replacement is
// discarded. Nothing is written here, as a failure could no longer be handed to a caller.
Channels::~Channels() {
  for (auto& channel : open_) {
    if (channel) drop(*channel);
  }
}

// The range is tested before the table is touched, so any int may be asked about. The number is
// the index itself, which leaves slot 0 unused.
bool Channels::isOpen(int number) const {
  return number >= 1 && number <= kLastChannelNumber &&
         open_[static_cast<std::size_t>(number)] != nullptr;
}

FileChannel* Channels::find(int number) {
  if (!isOpen(number)) return nullptr;
  return open_[static_cast<std::size_t>(number)].get();
}

// Turns an empty slot into BadFileNameOrNumber. The pointer lasts only until the slot is emptied
// by a close, a move or a failed write.
StepResult<FileChannel*> Channels::channelFor(int number, ErrorLocation where) {
  FileChannel* channel = find(number);
  if (!channel) {
    return failureOf(ErrorNumber::BadFileNameOrNumber, where,
                     "channel " + std::to_string(number) + " is not open");
  }
  return channel;
}

// Once a replacement has gone into place, failures built here say so too, whichever step they come
// from. A cause "A" becomes "A; P holds the change already: ..." for the path P, and an empty
// cause leaves the note standing alone.
Failure Channels::failureOf(ErrorNumber error, ErrorLocation where, std::string cause) const {
  if (!committedChange_.empty()) {
    if (!cause.empty()) cause += "; ";
    cause += committedChange_ + " holds the change already: this failed after it was in place";
  }
  return {error, where, std::move(cause)};
}

std::string Channels::named(std::string_view path, const std::string& hostPath) const {
  return std::string(path) + " (" + hostPath + ")";
}

std::string Channels::modeCause(const FileChannel& channel) const {
  return "channel " + std::to_string(channel.number) + " for " + channel.path +
         " is not open in the mode that the step needs";
}

// Until the channel is in the table nothing else would close the handle, so a failure between the
// two has to go through here.
Failure Channels::failureOnOpen(FileHandle handle, ErrorNumber error, ErrorLocation where,
                                std::string cause) {
  files_.close(handle);
  return failureOf(error, where, std::move(cause));
}

// One read may give fewer bytes than asked, so reading repeats until `bytes` is full or the file
// ends. `bytes` is then cut to what came, which is how the caller notices a short file. The
// position is left behind the last byte read.
HostStatus Channels::readAt(FileHandle handle, std::uint64_t offset,
                            std::vector<std::uint8_t>& bytes) {
  HostStatus status = files_.seek(handle, offset);
  std::size_t got = 0;
  while (status && got < bytes.size()) {
    HostResult<std::size_t> count = files_.read(handle, bytes.data() + got, bytes.size() - got);
    status = count.status();
    if (!count || *count == 0) break;
    got += *count;
  }
  bytes.resize(got);
  return status;
}

// Steps back from the end in windows of up to 128 bytes until one holds a byte that is not Ctrl-Z.
// For 300 bytes of which the last 130 are Ctrl-Z, the window 172 to 299 is all marks, so `end`
// becomes 172; in 44 to 171 two marks follow the last data byte, so the offset is 172 - 2 = 170
// and `before` is the byte at 169. An empty file gives offset 0 without a read.
HostStatus Channels::findAppendStart(FileHandle handle, AppendStart& start) {
  HostResult<std::uint64_t> fileSize = files_.fileSize(handle);
  if (!fileSize) return fileSize.status();
  std::uint64_t size = *fileSize;
  start.size = size;
  start.offset = size;
  // The Ctrl-Zs that end the file are written over: the new line then
  // stands where the data ends. Bytes behind an earlier Ctrl-Z are left.
  std::uint64_t end = size;
  while (end > 0) {
    std::size_t window = static_cast<std::size_t>(std::min<std::uint64_t>(end, kAppendLookBack));
    std::vector<std::uint8_t> bytes(window);
    if (HostStatus status = readAt(handle, end - window, bytes); !status) return status;
    // The file ended sooner than its size promised, so an offset counted back from that size would
    // be wrong.
    if (bytes.size() < window) return hostError(HostErrorKind::Io);
    auto last =
        std::find_if(bytes.rbegin(), bytes.rend(), [](std::uint8_t b) { return b != kCtrlZ; });
    if (last != bytes.rend()) {
      start.offset = end - static_cast<std::uint64_t>(last - bytes.rbegin());
      start.before = *last;
      break;
    }
    end -= window;
    // Stands if the loop runs out: a file of nothing but Ctrl-Zs is written from offset 0.
    start.offset = end;
  }
  if (start.offset < size) {
    // Kept so that restoreAfterFailedWrite can put the marks back when the very first block fails.
    start.overwritten.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(size - start.offset, kAppendLookBack)));
    return readAt(handle, start.offset, start.overwritten);
  }
  return {};
}

// A replacement owns its handle and channel.handle is only a copy of it, so it is discarded
// through its own object and not closed here. Buffered bytes are lost either way; release writes
// them out beforehand when they are wanted.
void Channels::drop(FileChannel& channel) {
  if (channel.output && channel.output->replacement) {
    channel.output->replacement->discard();
  } else {
    files_.close(channel.handle);
  }
}

// Runs before any file is touched, so a refused open changes nothing on the disk. The number -1
// has an error of its own, while 0, -2 and 256 all give BadFileNameOrNumber.
StepResult<> Channels::checkOpenable(std::string_view path, int number, ChannelMode mode,
                                     ErrorLocation where) {
  std::string channel = "channel " + std::to_string(number) + " for " + std::string(path);
  if (number == -1) {
    return failureOf(ErrorNumber::IllegalFunctionCall, where, channel + ": no such channel number");
  }
  if (number < 1 || number > kLastChannelNumber) {
    return failureOf(ErrorNumber::BadFileNameOrNumber, where, channel + ": no such channel number");
  }
  if (isOpen(number)) {
    return failureOf(ErrorNumber::FileAlreadyOpen, where,
                     channel + ": the channel is open already");
  }
  // Reading may share a file: an Input open skips this test, while an Output, Append or
  // replacement open is refused when a channel of whatever mode holds the same path.
  if (mode != ChannelMode::Input) {
    for (const auto& other : open_) {
      if (other && other->path == path) {
        return failureOf(ErrorNumber::FileAlreadyOpen, where,
                         channel + ": another channel has the file open");
      }
    }
  }
  return {};
}

// Passes the same checks as an Output open, but the file under `path` stays as it is: the lines go
// to a new file beside it, which takes the name when closeChannel commits. A failed write or an
// end of the run before that discards the new file.
StepResult<> Channels::openReplacement(std::string_view path, ReplacementChannel replaced,
                                       Site site) {
  int number = replaced.number;
  ErrorLocation where = stops_.placeOf(site);
  if (StepResult<> openable = checkOpenable(path, number, ChannelMode::Output, where); !openable) {
    return openable;
  }
  MappedPath mapped = mapDrivePath(path, driveFolder_);
  if (mapped.unknownDrive) {
    return failureOf(ErrorNumber::DeviceUnavailable, where,
                     std::string(path) + ": there is no such drive");
  }
  // The note on this path is dropped before its content can change; otherwise moveOver might
  // rename a file by a note that no longer fits it.
  if (copiesAsItStands_ && copiesAsItStands_->path == path) copiesAsItStands_.reset();
  HostResult<FileReplacement> replacement = FileReplacement::start(files_, mapped.hostPath);
  if (!replacement) {
    return failureOf(errorForHostFailure(FileStep::CreateOutput, replacement.error()), where,
                     "cannot create the new " + named(path, mapped.hostPath) +
                         " beside it: " + reason(replacement.error()));
  }
  auto channel = std::make_unique<FileChannel>();
  channel->output.emplace();
  channel->output->replacement.emplace(std::move(*replacement));
  // Copied here so that writeOut can treat a replacement and a plain file alike; closing it stays
  // with the replacement.
  channel->handle = channel->output->replacement->handle();
  channel->number = number;
  channel->mode = ChannelMode::Output;
  channel->path = std::string(path);
  channel->hostPath = mapped.hostPath;
  open_[static_cast<std::size_t>(number)] = std::move(channel);
  return {};
}

StepResult<> Channels::openChannel(std::string_view path, int number, ChannelMode mode, Site site) {
  StepResult<bool> opened = open(path, number, mode, site, false);
  if (!opened) return opened.error();
  return {};
}

// Gives true with the channel in the table. It gives false only for a missing file in an existing
// folder, opened for Input with `absentOpensNothing` set; other cases without a channel are
// failures.
StepResult<bool> Channels::open(std::string_view path, int number, ChannelMode mode, Site site,
                                bool absentOpensNothing) {
  ErrorLocation where = stops_.placeOf(site);
  if (StepResult<> openable = checkOpenable(path, number, mode, where); !openable) {
    return openable.error();
  }
  MappedPath mapped = mapDrivePath(path, driveFolder_);
  if (mapped.unknownDrive) {
    return failureOf(ErrorNumber::DeviceUnavailable, where,
                     std::string(path) + ": there is no such drive");
  }
  const std::string& hostPath = mapped.hostPath;
  std::string file = named(path, hostPath);
  if (mode != ChannelMode::Input && copiesAsItStands_ && copiesAsItStands_->path == path) {
    copiesAsItStands_.reset();
  }
  const char* purpose = mode == ChannelMode::Input    ? " for reading: "
                        : mode == ChannelMode::Output ? " for writing: "
                                                      : " for appending: ";

  FileAccess access = mode == ChannelMode::Input    ? FileAccess::Read
                      : mode == ChannelMode::Output ? FileAccess::Write
                                                    : FileAccess::ReadWrite;
  FileStep openStep = mode == ChannelMode::Input    ? FileStep::OpenInput
                      : mode == ChannelMode::Output ? FileStep::OpenOutput
                                                    : FileStep::OpenAppend;
  // A missing file is sorted out below by folder and mode: no folder gives PathNotFound, Input
  // gives false or a failure, and Output and Append create the file and open it again.
  HostResult<FileHandle> opened = files_.openExisting(hostPath, access);
  bool missing = opened.failedWith(HostErrorKind::NotFound);
  if (missing && !files_.folderExists(folderOf(hostPath))) {
    return failureOf(
        ErrorNumber::PathNotFound, where,
        "cannot open " + file + purpose + "its folder " + folderOf(hostPath) + " does not exist");
  }
  if (missing && mode == ChannelMode::Input && absentOpensNothing) return false;
  if (missing && mode != ChannelMode::Input) {
    FileStep createStep =
        mode == ChannelMode::Output ? FileStep::CreateOutput : FileStep::CreateAppend;
    HostStatus created = files_.createEmpty(hostPath);
    // Exists: it appeared meanwhile, and is opened as it is.
    if (!created && !created.failedWith(HostErrorKind::Exists)) {
      return failureOf(errorForHostFailure(createStep, created.error()), where,
                       "cannot create " + file + ": " + reason(created.error()));
    }
    // Covers a file just created and one that appeared meanwhile alike; if it has gone again by
    // now, the next test reports that.
    opened = files_.openExisting(hostPath, access);
  }
  if (!opened) {
    return failureOf(errorForHostFailure(openStep, opened.error()), where,
                     "cannot open " + file + purpose + reason(opened.error()));
  }
  FileHandle handle = *opened;

  auto channel = std::make_unique<FileChannel>();
  channel->number = number;
  channel->mode = mode;
  channel->handle = handle;
  channel->path = std::string(path);
  channel->hostPath = hostPath;
  if (mode == ChannelMode::Input) {
    channel->input.emplace();
  } else {
    channel->output.emplace();
    // The cut is only noted here. The old content stands until the first writeOut, which is either
    // a full block or the close.
    channel->output->truncatePending = mode == ChannelMode::Output;
    // Output cuts what stands; Append adds to it, as it is.
    channel->output->copiesAsItStands = mode == ChannelMode::Output;
  }

  if (mode == ChannelMode::Append) {
    AppendStart start;
    HostStatus status = findAppendStart(handle, start);
    // findAppendStart leaves the position wherever its last read ended, so without this seek the
    // first block could land in the wrong place.
    if (status) status = files_.seek(handle, start.offset);
    if (!status) {
      return failureOnOpen(handle, errorForHostFailure(FileStep::Read, status.error()), where,
                           "cannot read the end of " + file + ": " + reason(status.error()));
    }
    // Nobody has checked the lines already in the file, so the channel can speak for the whole
    // file only when it was empty.
    channel->output->copiesAsItStands = start.size == 0;
    channel->output->overwrittenTail = std::move(start.overwritten);
    channel->output->writeOffset = start.offset;
    // Until a line feed has gone out, a failed write cuts the file back to here, the end of the
    // old data.
    channel->output->wholeLinesEnd = start.offset;
    // The new line begins a line of its own, also behind a last line that
    // another tool left without its line end.
    if (start.before != kLf && start.offset > 0) {
      // A last line ending in CR lacks only its LF and gets "\n"; one ending in "x" gets "\r\n".
      // It is owed and not yet written, so an append that adds no line leaves the file as it was.
      channel->output->lineEndOwed = start.before == kCr ? "\n" : "\r\n";
    }
  }
  // Entered last, when nothing more can fail, so that the table holds no half-opened channel.
  open_[static_cast<std::size_t>(number)] = std::move(channel);
  return true;
}

// Sends the buffer to the file and empties it. After a failure the channel must be dropped, as
// putBytes and release see to. The pending cut comes before the test for an empty buffer:
// otherwise an Output channel closed without a line would leave the old content standing.
std::optional<Failure> Channels::writeOut(FileChannel& channel, ErrorLocation where) {
  if (channel.output->truncatePending) {
    if (HostStatus cut = files_.truncate(channel.handle, 0); !cut) {
      return Failure{
          errorForHostFailure(FileStep::Write, cut.error()), where,
          "cannot empty " + named(channel.path, channel.hostPath) + ": " + reason(cut.error())};
    }
    channel.output->truncatePending = false;
  }
  SequentialFileBuffer& buffer = channel.output->buffer;
  if (buffer.fill == 0) return std::nullopt;
  if (HostStatus written = files_.write(channel.handle, buffer.bytes.data(), buffer.fill);
      !written) {
    restoreAfterFailedWrite(channel);
    std::string file = channel.output->replacement
                           ? "the new " + named(channel.path, channel.hostPath)
                           : named(channel.path, channel.hostPath);
    return Failure{errorForHostFailure(FileStep::Write, written.error()), where,
                   "cannot write " + file + ": " + reason(written.error())};
  }
  // The search goes back from the end of the filled part, as bytes of an earlier block may stand
  // behind it. With writeOffset 1000, 60 bytes filled and the last LF at index 49, rend() - lf is
  // 50, so whole lines end at 1050 while writeOffset moves on to 1060. If the next write fails,
  // the cut at 1050 drops the 10 bytes of the line just begun.
  auto filledEnd = buffer.bytes.begin() + static_cast<std::ptrdiff_t>(buffer.fill);
  auto lf = std::find(std::make_reverse_iterator(filledEnd), buffer.bytes.rend(), kLf);
  if (lf != buffer.bytes.rend()) {
    channel.output->wholeLinesEnd =
        channel.output->writeOffset + static_cast<std::uint64_t>(buffer.bytes.rend() - lf);
  }
  channel.output->writeOffset += buffer.fill;
  channel.output->blockWritten = true;
  buffer.fill = 0;
  // A long file goes to the disk while the rest of it is made, so the sync
  // that ends a rewrite waits for its last few blocks, not for all of it.
  if (channel.output->writeOffset - channel.output->writeBackFrom >= kWriteBackStep) {
    files_.startWriteBack(channel.handle);
    channel.output->writeBackFrom = channel.output->writeOffset;
  }
  return std::nullopt;
}

void Channels::restoreAfterFailedWrite(FileChannel& channel) {
  // Best effort: the disk is failing already, and the stop follows anyway.
  // Cutting back to the last whole line drops the head of a line that began
  // in an earlier block, so the file never ends inside a record.
  (void)files_.truncate(channel.handle, channel.output->wholeLinesEnd);
  // The old Ctrl-Zs go back only while no block has gone out: wholeLinesEnd is then still the
  // start of the append, where they came from. Later on, records stand in their place.
  if (!channel.output->blockWritten && !channel.output->overwrittenTail.empty()) {
    if (files_.seek(channel.handle, channel.output->wholeLinesEnd)) {
      (void)files_.write(channel.handle, channel.output->overwrittenTail.data(),
                         channel.output->overwrittenTail.size());
    }
  }
}

// A commit can fail after the new file has taken its name, so inPlace is asked besides the status.
// The path is noted before the failure is returned, so that the callers' failureOf can already add
// that the change is there.
std::optional<Failure> Channels::commit(FileReplacement& replacement, const std::string& path,
                                        const std::string& hostPath, ErrorLocation where) {
  HostStatus committed = replacement.commit();
  std::string file = named(path, hostPath);
  if (replacement.inPlace()) committedChange_ = path;
  if (committed) return std::nullopt;
  std::string cause = replacement.inPlace()
                          ? "cannot sync the folder " + folderOf(hostPath) + " after the new " +
                                file + " was put in place: "
                          : "cannot put the new " + file + " in place, the old one stands: ";
  return Failure{errorForHostFailure(FileStep::Write, committed.error()), where,
                 cause + reason(committed.error())};
}

// Closes for closeChannel with `commit` true and for closeAll with false. Plain output is written
// out in both cases. A replacement is written and put in place only with `commit`; without it, or
// after a failed write, drop discards it. The number must be open, as the slot is not tested here.
std::optional<Failure> Channels::release(int number, ErrorLocation where, bool commit) {
  // Taken out of the table first, so that the number is free again however the close goes.
  std::unique_ptr<FileChannel> channel = std::move(open_[static_cast<std::size_t>(number)]);
  std::optional<Failure> failure;
  bool replacing = channel->output && channel->output->replacement.has_value();
  if (channel->mode != ChannelMode::Input && (commit || !replacing)) {
    failure = writeOut(*channel, where);
  }
  if (replacing && commit && !failure) {
    // The parameter `commit` hides the method of that name, hence `this->`.
    return this->commit(*channel->output->replacement, channel->path, channel->hostPath, where);
  }
  if (channel->output && !replacing) {
    // After the last write writeOffset is the length of the whole file, which moveOver compares
    // with the size on the disk. One file is remembered at a time: a later close that qualifies
    // replaces the note, and one that does not qualify removes the note on its own path only.
    if (!failure && channel->output->copiesAsItStands) {
      copiesAsItStands_ = WholeCopy{channel->path, channel->output->writeOffset};
    } else if (copiesAsItStands_ && copiesAsItStands_->path == channel->path) {
      copiesAsItStands_.reset();
    }
  }
  drop(*channel);
  return failure;
}

// Closing a number that is not open counts as success. The failure from release is built again
// through failureOf, which adds the note on a change already in place.
StepResult<> Channels::closeChannel(int number, Site site) {
  if (!isOpen(number)) return {};
  if (std::optional<Failure> failure = release(number, stops_.placeOf(site), true)) {
    return failureOf(failure->error, failure->where, std::move(failure->cause));
  }
  return {};
}

StepResult<> Channels::closeAll() {
  // Every channel is closed before a failure is reported, and only the first
  // is: the run is ending already.
  std::optional<Failure> first;
  for (int number = 1; number <= kLastChannelNumber; ++number) {
    if (!isOpen(number)) continue;
    // A replacement still open at a stop is unfinished: the old file stays.
    std::optional<Failure> failure = release(number, stops_.placeOf(Site::CloseAtEnd), false);
    if (failure && !first) first = failure;
  }
  if (first) return failureOf(first->error, first->where, std::move(first->cause));
  return {};
}

// Fills the buffer and writes it out the moment it is full, so a return without failure leaves
// room for at least one byte. With 10 bytes of room, 25 bytes go in as 10, then a write, then the
// rest into the emptied buffer. Bytes short of a full block wait there, so their write can fail in
// a later call or at the close. After a failure `channel` no longer exists.
StepResult<> Channels::putBytes(FileChannel& channel, std::span<const std::uint8_t> bytes,
                                Site site) {
  SequentialFileBuffer& buffer = channel.output->buffer;
  while (!bytes.empty()) {
    std::size_t count = std::min(bytes.size(), buffer.bytes.size() - buffer.fill);
    std::copy_n(bytes.begin(), count,
                buffer.bytes.begin() + static_cast<std::ptrdiff_t>(buffer.fill));
    buffer.fill += count;
    bytes = bytes.subspan(count);
    if (buffer.fill < buffer.bytes.size()) return {};
    if (std::optional<Failure> failure = writeOut(channel, stops_.placeOf(site))) {
      return failureAfterFailedWrite(channel, *failure);
    }
  }
  return {};
}

// The number is copied first because the reset destroys `channel`; callers must not touch their
// reference or pointer afterwards. With the slot empty, neither a later close nor closeAll tries
// to write the lost bytes again.
Failure Channels::failureAfterFailedWrite(FileChannel& channel, Failure failure) {
  // Nothing more goes to this file; the rest of the buffer is lost, and an
  // unfinished replacement with it.
  int number = channel.number;
  drop(channel);
  open_[static_cast<std::size_t>(number)].reset();
  return failureOf(failure.error, failure.where, std::move(failure.cause));
}

// A channel open for Output or Append is returned at once. Otherwise two failures are told apart:
// an empty slot is BadFileNameOrNumber, an Input channel is BadFileMode.
StepResult<FileChannel*> Channels::outputChannel(int number, Site site) {
  FileChannel* channel = find(number);
  if (channel && channel->mode != ChannelMode::Input) return channel;
  // The place is worked out only for a failure: it costs more than a line.
  ErrorLocation where = stops_.placeOf(site);
  StepResult<FileChannel*> open = channelFor(number, where);
  if (!open) return open;
  return failureOf(ErrorNumber::BadFileMode, where, modeCause(**open));
}

// `badMode` lets each step choose its error for a channel open for writing: the reads and copies
// pass InputPastEndOfFile, while atEndOfFile and moveOver pass BadFileMode. An empty slot is
// BadFileNameOrNumber for all of them.
StepResult<FileChannel*> Channels::inputChannel(int number, Site site, ErrorNumber badMode) {
  FileChannel* channel = find(number);
  if (channel && channel->mode == ChannelMode::Input) return channel;
  ErrorLocation where = stops_.placeOf(site);
  StepResult<FileChannel*> open = channelFor(number, where);
  if (!open) return open;
  return failureOf(badMode, where, modeCause(**open));
}

StepResult<> Channels::putOwedLineEnd(FileChannel& channel, Site site) {
  if (channel.output->lineEndOwed.empty()) return {};
  std::string_view owed = channel.output->lineEndOwed;
  // Cleared before the put, so that the line end goes out once, ahead of the first new line.
  channel.output->lineEndOwed = {};
  channel.output->copiesAsItStands = false;
  return putBytes(channel,
                  std::span(reinterpret_cast<const std::uint8_t*>(owed.data()), owed.size()), site);
}

// The owed line end has to come before the record, or the record would join the old last line. One
// line that is not `asItStands` settles copiesAsItStands for the whole file, since nothing after
// the open sets it back to true.
StepResult<> Channels::writeLine(int number, const PersonRecord& record, Site site) {
  StepResult<FileChannel*> channel = outputChannel(number, site);
  if (!channel) return channel.error();
  if (StepResult<> owed = putOwedLineEnd(**channel, site); !owed) return owed;
  bool asItStands = false;
  std::string line = recordLine(record, asItStands);
  if (!asItStands) (*channel)->output->copiesAsItStands = false;
  return putBytes(**channel,
                  std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()), site);
}

// The block of an Output or Append channel, opened on first use. A failure
// is kept in `failure`, and nothing more goes out after it.
class Channels::Sink final : public LineSink {
 public:
  Sink(Channels& channels, int number, const std::function<StepResult<>()>& open, Site site,
       std::optional<Failure>& failure)
      : channels_(channels), number_(number), open_(open), site_(site), failure_(failure) {}

  // Asking for room already opens the target if need be. As putBytes never leaves the buffer full,
  // 0 here means that something failed.
  std::size_t room() override {
    FileChannel* channel = ready();
    if (!channel) return 0;
    return channel->output->buffer.bytes.size() - channel->output->buffer.fill;
  }

  void put(std::span<const std::uint8_t> bytes, bool asTheyStand) override {
    FileChannel* channel = ready();
    if (!channel) return;
    if (!asTheyStand) channel->output->copiesAsItStands = false;
    if (StepResult<> put = channels_.putBytes(*channel, bytes, site_); !put) {
      failure_ = put.error();
    }
  }

 private:
  // The channel, or nullptr once something failed.
  FileChannel* ready() {
    // This test must stay first: a failed put has destroyed the channel, and channel_ still points
    // to where it was.
    if (failure_) return nullptr;
    if (!channel_) {
      // The target is opened when the reader first asks for room or puts bytes, so a copy that
      // never does either leaves it unopened. A channel already open under the number is used as
      // it is.
      if (open_ && !channels_.isOpen(number_)) {
        if (StepResult<> opened = open_(); !opened) {
          failure_ = opened.error();
          return nullptr;
        }
      }
      StepResult<FileChannel*> channel = channels_.outputChannel(number_, site_);
      if (!channel) {
        failure_ = channel.error();
        return nullptr;
      }
      // Done once, before channel_ is set, so that room() already counts the bytes of the line
      // end.
      if (StepResult<> owed = channels_.putOwedLineEnd(**channel, site_); !owed) {
        failure_ = owed.error();
        return nullptr;
      }
      channel_ = *channel;
    }
    return channel_;
  }

  Channels& channels_;
  int number_;
  const std::function<StepResult<>()>& open_;
  Site site_;
  std::optional<Failure>& failure_;
  FileChannel* channel_ = nullptr;
};

// The reader pulls blocks from `from` through FileBlocks and pushes lines into `to` through Sink;
// both share one `failure`. The target stays open afterwards with lines still in its buffer, so a
// caller learns whether the copy reached the file only when it closes that channel.
StepResult<CopiedRecords> Channels::copyLines(int from, int to,
                                              std::optional<std::string_view> keep,
                                              PersonRecord& record,
                                              const std::function<StepResult<>()>& openTo,
                                              Site readSite, Site writeSite) {
  StepResult<FileChannel*> source = inputChannel(from, readSite, ErrorNumber::InputPastEndOfFile);
  if (!source) return source.error();
  // Without `openTo` the target has to be open already, and a wrong number or mode is reported
  // before anything is read. With it, Sink finds that out on first use.
  if (!openTo) {
    if (StepResult<FileChannel*> target = outputChannel(to, writeSite); !target) {
      return target.error();
    }
  }
  // Whichever end fails first ends the copy, and that failure is the one
  // handed back.
  std::optional<Failure> failure;
  (*source)->readFrom = true;
  FileBlocks blocks(files_, stops_, **source, readSite, failure);
  Sink sink(*this, to, openTo, writeSite, failure);
  CopiedRecords copied = (*source)->input->copyRecords(blocks, keep, sink, record);
  // Looked at before the reader's own verdict: a failed read appears to the reader as the end of
  // the data and could pass for a record cut short.
  if (failure) return *failure;
  if (copied.failure != ReadFailure::None) return readFailureOf(**source, copied.failure, readSite);
  return copied;
}

// Looking for the end may take a block from the file, so the channel counts as read from here on,
// and lookForDamage no longer scans the file itself.
StepResult<bool> Channels::atEndOfFile(InputChannel input, Site site) {
  int number = input.number;
  StepResult<FileChannel*> channel = inputChannel(number, site, ErrorNumber::BadFileMode);
  if (!channel) return channel.error();
  std::optional<Failure> failure;
  (*channel)->readFrom = true;
  FileBlocks blocks(files_, stops_, **channel, site, failure);
  bool atEnd = (*channel)->input->atEnd(blocks);
  // After a failed read the reader may well answer "at the end", so the failure goes first.
  if (failure) return *failure;
  return atEnd;
}

// A host failure comes back with the system's reason, while a fault in the data goes through
// readFailureOf. After either, `record` must not be taken for a whole record.
StepResult<> Channels::readRecordItems(InputChannel input, PersonRecord& record, Site site) {
  int number = input.number;
  StepResult<FileChannel*> channel = inputChannel(number, site, ErrorNumber::InputPastEndOfFile);
  if (!channel) return channel.error();
  std::optional<Failure> failure;
  (*channel)->readFrom = true;
  FileBlocks blocks(files_, stops_, **channel, site, failure);
  ReadFailure read = (*channel)->input->readRecord(blocks, record);
  if (failure) return *failure;
  if (read != ReadFailure::None) return readFailureOf(**channel, read, site);
  return {};
}

// Works as copyLines does on its reading side, but without a target: `keep` and `record` go to the
// reader, and a host failure again takes precedence over what the reader reports.
StepResult<CopiedRecords> Channels::skipRecords(InputChannel input, std::string_view keep,
                                                PersonRecord& record, Site site) {
  StepResult<FileChannel*> channel =
      inputChannel(input.number, site, ErrorNumber::InputPastEndOfFile);
  if (!channel) return channel.error();
  std::optional<Failure> failure;
  (*channel)->readFrom = true;
  FileBlocks blocks(files_, stops_, **channel, site, failure);
  CopiedRecords skipped = (*channel)->input->skipRecords(blocks, keep, record);
  if (failure) return *failure;
  if (skipped.failure != ReadFailure::None) return readFailureOf(**channel, skipped.failure, site);
  return skipped;
}

Failure Channels::readFailureOf(const FileChannel& channel, ReadFailure failure, Site site) {
  // Named and placed only now: either, for every record read, would cost
  // more than the read.
  ErrorLocation where = stops_.placeOf(site);
  std::string file = named(channel.path, channel.hostPath);
  switch (failure) {
    // Callers come here only for a value other than None; it is listed so that the switch names
    // every case.
    case ReadFailure::None:
    case ReadFailure::PastEnd:
      return failureOf(ErrorNumber::InputPastEndOfFile, where,
                       file +
                           " ends before the record that was to be read (an empty file, or a "
                           "last line with fewer than nine items)");
    case ReadFailure::Overflow:
      return failureOf(ErrorNumber::Overflow, where,
                       file + " holds an hours value outside -32768 to 32767");
    case ReadFailure::TypeMismatch:
      return failureOf(ErrorNumber::TypeMismatch, where,
                       file + " holds an hours value that its type mark does not allow");
  }
  return failureOf(ErrorNumber::InputPastEndOfFile, where);
}

// Before the first read the whole file is scanned and then rewound, so the reader still starts at
// byte 0. Once reading has begun, the reader is asked instead, because a scan would move the
// position its next block comes from. The byte-order mark is looked for only in the scan, so a
// caller that wants to learn of it has to ask before reading.
StepResult<std::optional<FileDamage>> Channels::lookForDamage(InputChannel input, Site site) {
  int number = input.number;
  ErrorLocation where = stops_.placeOf(site);
  StepResult<FileChannel*> channel = channelFor(number, where);
  if (!channel) return channel.error();
  if ((*channel)->readFrom) {
    if ((*channel)->mode != ChannelMode::Input) {
      return failureOf(ErrorNumber::BadFileMode, where, modeCause(**channel));
    }
    std::optional<FileDamage> damage;
    if (std::optional<HiddenBytes> hidden = (*channel)->input->hiddenBytes()) {
      damage = FileDamage{FileDamage::Kind::HiddenBytes, *hidden};
    }
    return damage;
  }
  if ((*channel)->mode != ChannelMode::Input) {
    return failureOf(ErrorNumber::InputPastEndOfFile, where, modeCause(**channel));
  }
  FileHandle handle = (*channel)->handle;
  std::string file = named((*channel)->path, (*channel)->hostPath);
  StepResult<std::optional<FileDamage>> damage = scanForDamage(files_, handle, where, file);
  if (!damage) return damage;
  // Without this the reader would begin at the end of the file and find no records.
  if (HostStatus status = files_.seek(handle, 0); !status) {
    return failureOf(errorForHostFailure(FileStep::Read, status.error()), where,
                     "cannot go back to the start of " + file + ": " + reason(status.error()));
  }
  return damage;
}

// Tries to put the source file in place of `target` by a rename. False means that nothing was
// changed and the source is still open and unread, so the caller can copy instead. True means that
// the target is replaced and the source channel is gone. A failure after the source has left the
// table also leaves its number free.
StepResult<bool> Channels::moveOver(InputChannel from, std::string_view target, Site site) {
  StepResult<FileChannel*> source = inputChannel(from.number, site, ErrorNumber::BadFileMode);
  if (!source) return source.error();
  FileChannel& channel = **source;
  // All three are needed: no block already taken by the reader, a file remembered from its close,
  // and the same path. Otherwise a plain rename might not give what a copy of the lines would.
  if (channel.readFrom || !copiesAsItStands_ || copiesAsItStands_->path != channel.path) {
    return false;
  }
  MappedPath mapped = mapDrivePath(target, driveFolder_);
  // A rename moves a name within its folder only; a target open for writing
  // is refused by the copy, as it refuses it.
  if (mapped.unknownDrive || folderOf(mapped.hostPath) != folderOf(channel.hostPath)) return false;
  for (const auto& other : open_) {
    if (other && other->path == target && other->mode != ChannelMode::Input) return false;
  }
  // Another program may have written to it since the close.
  HostResult<std::uint64_t> size = files_.fileSize(channel.handle);
  // If 5000 bytes were noted at the close and the file now has 5100, the note no longer describes
  // it and the copy has to read it. A size that cannot be learnt is treated the same way.
  if (!size || *size != copiesAsItStands_->size) return false;

  // From here on there is no way back to the copy, so the note is used up whatever the outcome.
  copiesAsItStands_.reset();
  // `channel` still refers to this object, which now lives only as long as `moved`.
  std::unique_ptr<FileChannel> moved = std::move(open_[static_cast<std::size_t>(from.number)]);
  ErrorLocation where = stops_.placeOf(site);
  std::string file = named(target, mapped.hostPath);
  HostResult<FileReplacement> replacement =
      FileReplacement::byMove(files_, moved->handle, moved->hostPath, mapped.hostPath);
  if (!replacement) {
    return failureOf(errorForHostFailure(FileStep::Write, replacement.error()), where,
                     "cannot give " + named(moved->path, moved->hostPath) + " the mode of " + file +
                         ", the old one stands: " + reason(replacement.error()));
  }
  if (std::optional<Failure> failure =
          commit(*replacement, std::string(target), mapped.hostPath, where)) {
    return failureOf(failure->error, failure->where, std::move(failure->cause));
  }
  return true;
}

// A missing file is an answer here, false, and not a failure; a missing folder or a file that
// cannot be opened still fails. After false the channel number stays free.
StepResult<bool> Channels::openInputIfPresent(std::string_view path, InputChannel channel,
                                              Site site) {
  return open(path, channel.number, ChannelMode::Input, site, true);
}

}  // namespace vortim

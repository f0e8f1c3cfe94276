#include "store/channels.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "console/errors.h"
#include "host/drive_c.h"
#include "store/host_errors.h"

namespace vortim {

namespace {

constexpr std::uint8_t kLf = '\n';
constexpr std::size_t kAppendLookBack = 128;

std::string reason(HostError error) { return std::strerror(error); }

std::string parentFolder(const std::string& hostPath) {
  std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

// Feeds a channel's reader from its file; a failed read stops the run at
// the step that asked.
class FileBlocks final : public BlockSource {
 public:
  FileBlocks(FileSystem& files, Stops& stops, FileHandle handle, ErrorLocation where,
             std::string named)
      : files_(files), stops_(stops), handle_(handle), where_(where), named_(std::move(named)) {}

  std::size_t readBlock(std::span<std::uint8_t> space) override {
    std::size_t count = 0;
    HostError error = files_.read(handle_, space.data(), space.size(), count);
    if (error != 0) {
      stops_.stopWithError(errorForHostFailure(FileStep::Read, error), where_,
                           "cannot read " + named_ + ": " + reason(error));
    }
    return count;
  }

 private:
  FileSystem& files_;
  Stops& stops_;
  FileHandle handle_;
  ErrorLocation where_;
  std::string named_;
};

}  // namespace

Channels::Channels(FileSystem& files, Stops& stops, std::string driveFolder)
    : files_(files), stops_(stops), driveFolder_(std::move(driveFolder)) {
  stops_.addEndOfRunStep([this] { closeAll(); });
}

Channels::~Channels() {
  for (auto& channel : open_) {
    if (channel) files_.close(channel->handle);
  }
}

bool Channels::isOpen(int number) const {
  return number >= 1 && number <= 255 && open_[static_cast<std::size_t>(number)] != nullptr;
}

FileChannel* Channels::find(int number) {
  if (!isOpen(number)) return nullptr;
  return open_[static_cast<std::size_t>(number)].get();
}

FileChannel& Channels::channelFor(int number, ErrorLocation where) {
  FileChannel* channel = find(number);
  if (!channel) {
    stop(kBadFileNameOrNumber, where, "channel " + std::to_string(number) + " is not open");
  }
  return *channel;
}

void Channels::stop(int error, ErrorLocation where, std::string cause) {
  if (!committedChange_.empty()) {
    if (!cause.empty()) cause += "; ";
    cause += committedChange_ + " holds the change already: this failed after it was in place";
  }
  stops_.stopWithError(error, where, std::move(cause));
}

void Channels::stopOnOpen(FileHandle handle, int error, ErrorLocation where, std::string cause) {
  files_.close(handle);
  stop(error, where, std::move(cause));
}

std::string Channels::named(std::string_view path, const std::string& hostPath) const {
  return std::string(path) + " (" + hostPath + ")";
}

void Channels::checkOpenable(std::string_view path, int number, ChannelMode mode,
                             ErrorLocation where) {
  std::string channel = "channel " + std::to_string(number) + " for " + std::string(path);
  if (number == -1) stop(kIllegalFunctionCall, where, channel + ": no such channel number");
  if (number < 1 || number > 255) {
    stop(kBadFileNameOrNumber, where, channel + ": no such channel number");
  }
  if (isOpen(number)) stop(kFileAlreadyOpen, where, channel + ": the channel is open already");
  if (mode != ChannelMode::Input) {
    for (const auto& other : open_) {
      if (other && other->path == path) {
        stop(kFileAlreadyOpen, where, channel + ": another channel has the file open");
      }
    }
  }
}

void Channels::openReplacement(std::string_view path, int number, Site site) {
  ErrorLocation where = stops_.placeOf(site);
  checkOpenable(path, number, ChannelMode::Output, where);
  MappedPath mapped = mapDrivePath(path, driveFolder_);
  if (mapped.unknownDrive) {
    stop(kDeviceUnavailable, where, std::string(path) + ": there is no such drive");
  }
  auto channel = std::make_unique<FileChannel>();
  HostError error =
      files_.createTemporary(mapped.hostPath, channel->handle, channel->temporaryPath);
  if (error != 0) {
    stop(errorForHostFailure(FileStep::CreateOutput, error), where,
         "cannot create the new " + named(path, mapped.hostPath) + " beside it: " +
             reason(error));
  }
  channel->number = number;
  channel->mode = ChannelMode::Output;
  channel->path = std::string(path);
  channel->hostPath = mapped.hostPath;
  channel->targetHostPath = mapped.hostPath;
  open_[static_cast<std::size_t>(number)] = std::move(channel);
}

void Channels::openChannel(std::string_view path, int number, ChannelMode mode, Site site) {
  ErrorLocation where = stops_.placeOf(site);
  checkOpenable(path, number, mode, where);
  MappedPath mapped = mapDrivePath(path, driveFolder_);
  if (mapped.unknownDrive) {
    stop(kDeviceUnavailable, where, std::string(path) + ": there is no such drive");
  }
  const std::string& hostPath = mapped.hostPath;
  std::string file = named(path, hostPath);
  const char* purpose = mode == ChannelMode::Input    ? " for reading: "
                        : mode == ChannelMode::Output ? " for writing: "
                                                      : " for appending: ";

  FileAccess access = mode == ChannelMode::Input    ? FileAccess::Read
                      : mode == ChannelMode::Output ? FileAccess::Write
                                                    : FileAccess::ReadWrite;
  FileStep openStep = mode == ChannelMode::Input    ? FileStep::OpenInput
                      : mode == ChannelMode::Output ? FileStep::OpenOutput
                                                    : FileStep::OpenAppend;
  FileHandle handle = -1;
  HostError error = files_.openExisting(hostPath, access, handle);
  if (error == ENOENT && !files_.folderExists(parentFolder(hostPath))) {
    stop(kPathNotFound, where,
         "cannot open " + file + purpose + "its folder " + parentFolder(hostPath) +
             " does not exist");
  }
  if (error == ENOENT && mode != ChannelMode::Input) {
    FileStep createStep =
        mode == ChannelMode::Output ? FileStep::CreateOutput : FileStep::CreateAppend;
    HostError created = files_.createEmpty(hostPath);
    // EEXIST: it appeared meanwhile, and is opened as it is.
    if (created != 0 && created != EEXIST) {
      stop(errorForHostFailure(createStep, created), where,
           "cannot create " + file + ": " + reason(created));
    }
    error = files_.openExisting(hostPath, access, handle);
  }
  if (error != 0) {
    stop(errorForHostFailure(openStep, error), where,
         "cannot open " + file + purpose + reason(error));
  }

  auto channel = std::make_unique<FileChannel>();
  channel->number = number;
  channel->mode = mode;
  channel->handle = handle;
  channel->path = std::string(path);
  channel->hostPath = hostPath;
  channel->truncatePending = mode == ChannelMode::Output;

  if (mode == ChannelMode::Append) {
    std::uint64_t size = 0;
    error = files_.fileSize(handle, size);
    std::uint64_t start = size;
    if (error == 0 && size > 0) {
      std::size_t lookBack =
          static_cast<std::size_t>(std::min<std::uint64_t>(size, kAppendLookBack));
      std::vector<std::uint8_t> tail(lookBack);
      error = files_.seek(handle, size - lookBack);
      std::size_t got = 0;
      while (error == 0 && got < lookBack) {
        std::size_t count = 0;
        error = files_.read(handle, tail.data() + got, lookBack - got, count);
        if (error == 0 && count == 0) break;
        got += count;
      }
      tail.resize(got);
      auto ctrlZ = std::find(tail.begin(), tail.end(), kCtrlZ);
      if (ctrlZ != tail.end()) {
        start = size - lookBack + static_cast<std::uint64_t>(ctrlZ - tail.begin());
        channel->overwrittenTail.assign(ctrlZ, tail.end());
      }
    }
    if (error == 0) error = files_.seek(handle, start);
    if (error != 0) {
      stopOnOpen(handle, errorForHostFailure(FileStep::Read, error), where,
                 "cannot read the end of " + file + ": " + reason(error));
    }
    channel->writeOffset = start;
    channel->wholeLinesEnd = start;
  }
  open_[static_cast<std::size_t>(number)] = std::move(channel);
}

std::optional<Channels::Failure> Channels::writeOut(FileChannel& channel, ErrorLocation where) {
  if (channel.truncatePending) {
    if (HostError error = files_.truncate(channel.handle, 0); error != 0) {
      return Failure{errorForHostFailure(FileStep::Write, error), where,
                     "cannot empty " + named(channel.path, channel.hostPath) + ": " +
                         reason(error)};
    }
    channel.truncatePending = false;
  }
  SequentialFileBuffer& buffer = channel.buffer;
  if (buffer.fill == 0) return std::nullopt;
  std::size_t written = 0;
  HostError error = files_.write(channel.handle, buffer.bytes.data(), buffer.fill, written);
  if (error == 0 && written < buffer.fill) error = ENOSPC;
  if (error != 0) {
    restoreAfterFailedWrite(channel);
    std::string file = channel.temporaryPath.empty()
                           ? named(channel.path, channel.hostPath)
                           : "the new " + named(channel.path, channel.temporaryPath);
    return Failure{errorForHostFailure(FileStep::Write, error), where,
                   "cannot write " + file + ": " + reason(error)};
  }
  auto filledEnd = buffer.bytes.begin() + static_cast<std::ptrdiff_t>(buffer.fill);
  auto lf = std::find(std::make_reverse_iterator(filledEnd), buffer.bytes.rend(), kLf);
  if (lf != buffer.bytes.rend()) {
    channel.wholeLinesEnd =
        channel.writeOffset + static_cast<std::uint64_t>(buffer.bytes.rend() - lf);
  }
  channel.writeOffset += buffer.fill;
  channel.blockWritten = true;
  buffer.fill = 0;
  return std::nullopt;
}

void Channels::restoreAfterFailedWrite(FileChannel& channel) {
  // Best effort: the disk is failing already, and the stop follows anyway.
  // Cutting back to the last whole line drops the head of a line that began
  // in an earlier block, so the file never ends inside a record.
  files_.truncate(channel.handle, channel.wholeLinesEnd);
  if (!channel.blockWritten && !channel.overwrittenTail.empty()) {
    std::size_t written = 0;
    if (files_.seek(channel.handle, channel.wholeLinesEnd) == 0) {
      files_.write(channel.handle, channel.overwrittenTail.data(), channel.overwrittenTail.size(),
                   written);
    }
  }
}

std::optional<Channels::Failure> Channels::release(int number, ErrorLocation where, bool commit) {
  std::unique_ptr<FileChannel> channel = std::move(open_[static_cast<std::size_t>(number)]);
  std::optional<Failure> failure;
  bool replacing = !channel->temporaryPath.empty();
  if (channel->mode != ChannelMode::Input && (commit || !replacing)) {
    failure = writeOut(*channel, where);
  }
  if (replacing && commit && !failure) return commitReplacement(*channel, where);
  files_.close(channel->handle);
  if (replacing) files_.remove(channel->temporaryPath);
  return failure;
}

std::optional<Channels::Failure> Channels::commitReplacement(FileChannel& channel,
                                                             ErrorLocation where) {
  // Durable before it takes the old file's place, and the new name durable
  // before anyone is told it is done.
  std::string file = named(channel.path, channel.targetHostPath);
  HostError error = files_.sync(channel.handle);
  files_.close(channel.handle);
  if (error != 0) {
    files_.remove(channel.temporaryPath);
    return Failure{errorForHostFailure(FileStep::Write, error), where,
                   "cannot sync the new " + file + " (" + channel.temporaryPath +
                       "), which was removed; the old one stands: " + reason(error)};
  }
  error = files_.rename(channel.temporaryPath, channel.targetHostPath);
  if (error != 0) {
    files_.remove(channel.temporaryPath);
    return Failure{errorForHostFailure(FileStep::Write, error), where,
                   "cannot put the new " + file + " in place; the old one stands: " +
                       reason(error)};
  }
  committedChange_ = channel.path;
  error = files_.syncFolder(parentFolder(channel.targetHostPath));
  if (error != 0) {
    return Failure{errorForHostFailure(FileStep::Write, error), where,
                   "cannot sync the folder " + parentFolder(channel.targetHostPath) +
                       " after the new " + file + " was put in place: " + reason(error)};
  }
  return std::nullopt;
}

void Channels::closeChannel(int number, Site site) {
  if (!isOpen(number)) return;
  if (std::optional<Failure> failure = release(number, stops_.placeOf(site), true)) {
    stop(failure->error, failure->where, std::move(failure->cause));
  }
}

void Channels::closeAll() {
  // Every channel is closed before a failure is reported, and only the first
  // is: the run is ending already.
  std::optional<Failure> first;
  for (int number = 1; number <= 255; ++number) {
    if (!isOpen(number)) continue;
    // A replacement still open at a stop is unfinished: the old file stays.
    std::optional<Failure> failure = release(number, stops_.placeOf(), false);
    if (failure && !first) first = failure;
  }
  if (first) stop(first->error, first->where, std::move(first->cause));
}

void Channels::putByte(FileChannel& channel, std::uint8_t byte, ErrorLocation where) {
  SequentialFileBuffer& buffer = channel.buffer;
  buffer.bytes[buffer.fill++] = byte;
  if (buffer.fill < kBlockSize) return;
  if (std::optional<Failure> failure = writeOut(channel, where)) {
    stopAfterFailedWrite(channel, *failure);
  }
}

void Channels::stopAfterFailedWrite(FileChannel& channel, Failure failure) {
  // Nothing more goes to this file; the rest of the buffer is lost, and an
  // unfinished replacement with it.
  int number = channel.number;
  files_.close(channel.handle);
  if (!channel.temporaryPath.empty()) files_.remove(channel.temporaryPath);
  open_[static_cast<std::size_t>(number)].reset();
  stop(failure.error, failure.where, std::move(failure.cause));
}

void Channels::writeOutNow(int number, Site site) {
  ErrorLocation where = stops_.placeOf(site);
  FileChannel& channel = channelFor(number, where);
  if (channel.mode == ChannelMode::Input) stop(kBadFileMode, where, modeCause(channel));
  if (std::optional<Failure> failure = writeOut(channel, where)) {
    stopAfterFailedWrite(channel, *failure);
  }
}

void Channels::writeRecordLine(int number, const PersonRecord& record, Site site) {
  ErrorLocation where = stops_.placeOf(site);
  FileChannel& channel = channelFor(number, where);
  if (channel.mode == ChannelMode::Input) stop(kBadFileMode, where, modeCause(channel));
  for (char c : recordLine(record)) putByte(channel, static_cast<std::uint8_t>(c), where);
}

bool Channels::atEndOfFile(int number, Site site) {
  ErrorLocation where = stops_.placeOf(site);
  FileChannel& channel = channelFor(number, where);
  if (channel.mode != ChannelMode::Input) stop(kBadFileMode, where, modeCause(channel));
  FileBlocks blocks(files_, stops_, channel.handle, where, named(channel.path, channel.hostPath));
  return channel.reader.atEnd(blocks);
}

void Channels::readRecordItems(int number, PersonRecord& record, Site site) {
  ErrorLocation where = stops_.placeOf(site);
  FileChannel& channel = channelFor(number, where);
  if (channel.mode != ChannelMode::Input) stop(kInputPastEndOfFile, where, modeCause(channel));
  std::string file = named(channel.path, channel.hostPath);
  FileBlocks blocks(files_, stops_, channel.handle, where, file);
  switch (channel.reader.readRecord(blocks, record)) {
    case ReadFailure::None:
      return;
    case ReadFailure::PastEnd:
      stop(kInputPastEndOfFile, where,
           file + " ends before the record that was to be read (an empty file, or a last line "
                  "with fewer than nine items)");
    case ReadFailure::Overflow:
      stop(kOverflow, where, file + " holds an hours value outside -32768 to 32767");
    case ReadFailure::TypeMismatch:
      stop(kTypeMismatch, where, file + " holds an hours value that its type mark does not allow");
  }
}

std::string Channels::modeCause(const FileChannel& channel) const {
  return "channel " + std::to_string(channel.number) + " for " + channel.path +
         " is not open in the mode that the step needs";
}

bool Channels::openInputIfPresent(std::string_view path, int number, Site site) {
  MappedPath mapped = mapDrivePath(path, driveFolder_);
  if (!mapped.unknownDrive) {
    FileHandle handle = -1;
    HostError error = files_.openExisting(mapped.hostPath, FileAccess::Read, handle);
    if (error == 0) files_.close(handle);
    if (error == ENOENT && files_.folderExists(parentFolder(mapped.hostPath))) return false;
  }
  openChannel(path, number, ChannelMode::Input, site);
  return true;
}

}  // namespace vortim

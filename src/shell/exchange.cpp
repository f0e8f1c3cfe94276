#include "shell/exchange.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "console/input_parser.h"
#include "host/files/file_replacement.h"
#include "host/paths/drive_c.h"
#include "ops/damage_report.h"
#include "runtime/errors.h"
#include "runtime/number_syntax.h"
#include "shell/exchange_format.h"
#include "shell/file_blocks.h"
#include "shell/shown_text.h"
#include "store/data_files.h"
#include "store/record_line.h"

namespace vortim {

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr std::array<std::string_view, 8> kFieldNames{
    "last name", "first name", "address", "city", "state", "dept", "ssn", "phone"};

std::string_view nameOf(Field field) { return kFieldNames[static_cast<std::size_t>(field)]; }

std::string damageRefusal(const HiddenBytes& hidden);
std::optional<std::string> damageOf(FileBlocks& blocks);

// What reading db.fil as the dialogues do found.
struct DatabaseRead {
  bool present = false;
  std::string refusal;        // not empty: the file must not be used, for this reason
  std::uint64_t dataEnd = 0;  // where the data ends: the first Ctrl-Z, or the end
  std::uint64_t size = 0;
};

// db.fil open for reading, and closed when this goes: what is read, looked
// at and (by an import) copied is this one file, whatever its name comes to
// stand for meanwhile. No handle where there is no db.fil yet.
class OpenDatabase {
 public:
  OpenDatabase(FileSystem& files, const std::string& path)
      : files_(files), shown_(shownText(path)) {
    HostResult<FileHandle> opened = files.openExisting(path, FileAccess::Read);
    if (opened) {
      handle_ = *opened;
    } else if (!opened.failedWith(HostErrorKind::NotFound) || !files.folderExists(folderOf(path))) {
      refusal_ = "cannot read " + shown_ + ": " + describe(opened.error());
    }
  }
  OpenDatabase(const OpenDatabase&) = delete;
  OpenDatabase& operator=(const OpenDatabase&) = delete;
  ~OpenDatabase() {
    if (handle_) files_.close(*handle_);
  }

  const std::optional<FileHandle>& handle() const { return handle_; }
  const std::string& refusal() const { return refusal_; }
  const std::string& shown() const { return shown_; }

 private:
  FileSystem& files_;
  std::string shown_;
  std::optional<FileHandle> handle_;
  std::string refusal_;
};

// Reads every record of the database, handing the texts of each to `each`;
// a damaged file is refused before the first.
template <typename Each>
DatabaseRead readDatabase(FileSystem& files, const OpenDatabase& database, Each each) {
  DatabaseRead read;
  const std::string& shown = database.shown();
  if (!database.refusal().empty()) {
    read.refusal = database.refusal();
    return read;
  }
  if (!database.handle()) return read;
  read.present = true;
  FileHandle opened = *database.handle();
  FileBlocks blocks(files, opened);
  if (std::optional<std::string> damage = damageOf(blocks)) {
    read.refusal = *damage;
    return read;
  }
  blocks.seek(0);
  RecordReader reader;
  PersonRecord record{};
  RecordTexts texts;
  while (!reader.atEnd(blocks)) {
    ReadFailure failure = reader.readTexts(blocks, record, texts);
    if (blocks.failure()) break;
    if (failure != ReadFailure::None) {
      ErrorNumber error = failure == ReadFailure::Overflow       ? ErrorNumber::Overflow
                          : failure == ReadFailure::TypeMismatch ? ErrorNumber::TypeMismatch
                                                                 : ErrorNumber::InputPastEndOfFile;
      read.refusal = "the record of db.fil that begins at byte " +
                     std::to_string(reader.recordStart()) + " does not read (\"" +
                     std::string(errorMessage(error)) +
                     "\"), where create, edit and delete stop too; see what is wrong with: "
                     "vortim --check";
      return read;
    }
    each(texts);
  }
  if (blocks.failure()) {
    read.refusal = "cannot read " + shown + ": " + describe(*blocks.failure());
    return read;
  }
  if (std::optional<HiddenBytes> hidden = reader.hiddenBytes()) {
    read.refusal = damageRefusal(*hidden);
    return read;
  }
  read.dataEnd = reader.offset();
  HostResult<std::uint64_t> size = files.fileSize(opened);
  if (!size) {
    read.refusal = "cannot read " + shown + ": " + describe(size.error());
    return read;
  }
  read.size = *size;
  return read;
}

ExchangeAnswer refused(const std::string& why) { return {1, "", "vortim: " + why + "\n"}; }

std::string damageRefusal(const HiddenBytes& hidden) {
  std::array<std::string, 2> words = damageWords(hidden);
  return words[0] + " " + words[1] + " " + std::string(kNothingChanged) +
         " See what is wrong with: vortim --check";
}

// Before anything of the file is used, as the dialogues look: bytes behind
// its end mark, if any; the first Ctrl-Z is found a block at a time and the
// reader looks behind it. A failure to read is left to the reading proper.
std::optional<std::string> damageOf(FileBlocks& blocks) {
  std::vector<std::uint8_t> block(kBlock);
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t count = blocks.readBlock(block);
    if (count == 0) return std::nullopt;
    if (offset == 0 && std::string_view(reinterpret_cast<const char*>(block.data()), count)
                           .starts_with(kByteOrderMark)) {
      std::string words;
      for (std::string_view line : kUtf8ExportWords)
        words += (words.empty() ? "" : " ") + std::string(line);
      return words;
    }
    if (const void* mark = std::memchr(block.data(), kCtrlZ, count)) {
      offset += static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(mark) - block.data());
      break;
    }
    offset += count;
  }
  blocks.seek(offset);
  RecordReader reader;
  reader.atEnd(blocks);
  std::optional<HiddenBytes> hidden = reader.hiddenBytes();
  if (!hidden) return std::nullopt;
  hidden->markOffset += offset;
  hidden->firstHidden += offset;
  return damageRefusal(*hidden);
}

}  // namespace

ExchangeAnswer exportRecords(FileSystem& files, const std::string& driveFolder, ExportFormat format,
                             const std::function<void(std::string_view)>& out) {
  std::string path = mapDrivePath(kDatabaseFile, driveFolder).hostPath;
  // Rows are written in place into one block, which goes out when full.
  std::vector<char> block(2 * kBlock);
  std::size_t used = 0;
  if (format == ExportFormat::Csv) {
    std::memcpy(block.data(), kCsvHeader.data(), kCsvHeader.size());
    std::memcpy(block.data() + kCsvHeader.size(), "\r\n", 2);
    used = kCsvHeader.size() + 2;
  }
  auto put = format == ExportFormat::Csv ? putCsvRow : putJsonLine;
  bool wentOut = false;
  OpenDatabase database(files, path);
  DatabaseRead read = readDatabase(files, database, [&](const RecordTexts& record) {
    PutRow row = put(record, std::span(block).subspan(used));
    if (row.written == 0) {
      out(std::string_view(block.data(), used));
      wentOut = true;
      used = 0;
      if (block.size() < row.needed) block.resize(row.needed);
      row = put(record, std::span(block));
    }
    used += row.written;
    if (used >= kBlock) {
      out(std::string_view(block.data(), used));
      wentOut = true;
      used = 0;
    }
  });
  if (!read.refusal.empty()) {
    // What went out already stays out; the status tells it is short.
    return refused(read.refusal + (wentOut ? "; the export stopped there, short of the file's end"
                                           : "; nothing was exported"));
  }
  out(std::string_view(block.data(), used));
  return {};
}

namespace {

// One row of the CSV: either the record it gives, or why it is refused.
struct RowOutcome {
  PersonRecord record{};
  std::string refusal;
};

// The names of the database's records and of the rows taken so far.
struct Names {
  std::unordered_set<std::string> inDatabase;
  std::unordered_map<std::string, std::uint64_t> inFile;
};

bool isHeader(const CsvRows::Row& row) {
  if (!row.fault.empty() || row.fieldCount != 9) return false;
  std::string joined;
  for (const std::string& field : row.fields) joined += (joined.empty() ? "" : ",") + field;
  return joined == kCsvHeader;
}

RowOutcome readRow(const CsvRows::Row& row, Names& names) {
  RowOutcome outcome;
  if (!row.fault.empty()) return {{}, row.fault};
  if (row.fieldCount == 1 && row.fields[0].empty()) return {{}, "an empty line, not a row"};
  if (row.fieldCount != 9) {
    return {{}, "a row of " + std::to_string(row.fieldCount) + " fields, not 9"};
  }
  // The CSV's columns in the order of the record's fields, hours between ssn and phone.
  constexpr std::array<std::size_t, 8> kColumns{0, 1, 2, 3, 4, 5, 6, 8};
  std::array<std::string, 8> texts;
  for (Field field : kTextFields) {
    auto index = static_cast<std::size_t>(field);
    ImportedText text = importedText(row.fields[kColumns[index]]);
    if (!text.refusal.empty())
      return {{}, "the " + std::string(nameOf(field)) + " " + text.refusal};
    texts[index] =
        field == Field::LastName ? normaliseLastName(text.bytes) : trimTrailingBlanks(text.bytes);
    std::size_t length = texts[index].size();
    if (length > fieldWidth(field)) {
      return {{},
              "the " + std::string(nameOf(field)) + " is " + std::to_string(length) +
                  " characters, more than the " + std::to_string(fieldWidth(field)) +
                  " its field holds"};
    }
  }
  const std::string& lastName = texts[0];
  if (lastName.empty()) return {{}, "the last name is empty"};
  std::string shownName = shownText(row.fields[0]);
  if (names.inDatabase.count(lastName) != 0) {
    return {{}, "the last name " + shownName + " is in the database already"};
  }
  if (auto earlier = names.inFile.find(lastName); earlier != names.inFile.end()) {
    return {{},
            "the last name " + shownName + " is on line " + std::to_string(earlier->second) +
                " already"};
  }
  const std::string& hoursText = row.fields[7];
  std::string shownHours = "the hours " + shownText(hoursText);
  InputItem hours = parseInputItem(hoursText, InputKind::Number);
  std::int16_t hoursWorked = 0;
  if (hours.failure == NumberFailure::TypeMismatch || hours.behind) {
    return {{}, shownHours + " are not a number"};
  }
  if (hours.failure != NumberFailure::None ||
      roundToInteger16(hours.number, hoursWorked) != NumberFailure::None) {
    return {{}, shownHours + " do not fit in -32768 to 32767"};
  }
  names.inFile.emplace(lastName, row.line);
  for (Field field : kTextFields) {
    storeField(outcome.record, field, texts[static_cast<std::size_t>(field)]);
  }
  outcome.record.hoursWorked = hoursWorked;
  return outcome;
}

// The new db.fil: the old one's bytes up to the end of its data, then the
// new lines, as appending them one by one would leave it.
class NewDatabase {
 public:
  NewDatabase(FileSystem& files, std::string path, const OpenDatabase& database,
              const DatabaseRead& old)
      : files_(files), path_(std::move(path)), database_(database), old_(old) {}

  // Nothing when the replacement could not be started or filled.
  std::string add(const PersonRecord& record) {
    if (!started_) {
      started_ = true;
      if (std::string failure = start(); !failure.empty()) return failure;
    }
    block_ += recordLine(record);
    if (block_.size() >= kBlock) return put();
    return {};
  }

  // Puts the new file in place; what went wrong, if anything.
  std::string commit(bool& inPlace) {
    inPlace = false;
    if (old_.size > old_.dataEnd + written_ + block_.size()) {
      // Ctrl-Zs the new lines did not reach stay behind them, as an append leaves them.
      block_.append(static_cast<std::size_t>(old_.size - old_.dataEnd - written_ - block_.size()),
                    static_cast<char>(kCtrlZ));
    }
    if (std::string failure = put(); !failure.empty()) return failure;
    HostStatus committed = replacement_->commit();
    inPlace = replacement_->inPlace();
    if (!committed) return describe(committed.error());
    return {};
  }

 private:
  std::string start() {
    HostResult<FileReplacement> started = FileReplacement::start(files_, path_);
    if (!started) return "cannot make the new db.fil beside it: " + describe(started.error());
    replacement_.emplace(std::move(*started));
    if (!old_.present || old_.dataEnd == 0) return {};
    // The bytes that were read, from the file that was read.
    FileHandle opened = *database_.handle();
    if (HostStatus sought = files_.seek(opened, 0); !sought) {
      return "cannot read db.fil again: " + describe(sought.error());
    }
    std::vector<std::uint8_t> bytes(kBlock);
    std::uint64_t left = old_.dataEnd;
    std::uint8_t last = 0;
    while (left > 0) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, bytes.size()));
      HostResult<std::size_t> count = files_.read(opened, bytes.data(), want);
      if (!count) return "cannot read db.fil again: " + describe(count.error());
      if (*count == 0) return "db.fil was cut short while it was read";
      if (HostStatus wrote = replacement_->write(bytes.data(), *count); !wrote) {
        return "cannot write the new db.fil: " + describe(wrote.error());
      }
      last = bytes[*count - 1];
      left -= *count;
    }
    // The first new line stands on a line of its own.
    if (last != '\n') block_ += last == '\r' ? "\n" : "\r\n";
    return {};
  }

  std::string put() {
    if (block_.empty()) return {};
    HostStatus wrote =
        replacement_->write(reinterpret_cast<const std::uint8_t*>(block_.data()), block_.size());
    written_ += block_.size();
    block_.clear();
    if (!wrote) return "cannot write the new db.fil: " + describe(wrote.error());
    return {};
  }

  FileSystem& files_;
  std::string path_;
  const OpenDatabase& database_;
  const DatabaseRead& old_;
  bool started_ = false;
  std::optional<FileReplacement> replacement_;
  std::string block_;
  std::uint64_t written_ = 0;  // behind the old data
};

}  // namespace

ExchangeAnswer importRecords(FileSystem& files, const std::string& driveFolder, std::FILE* input,
                             const std::string& inputName) {
  std::string path = mapDrivePath(kDatabaseFile, driveFolder).hostPath;
  std::string shownInput = shownText(inputName);
  Names names;
  OpenDatabase opened(files, path);
  DatabaseRead old = readDatabase(files, opened, [&](const RecordTexts& record) {
    // As a search compares it: the field's bytes, a text kept whole cut to them.
    names.inDatabase.insert(
        trimTrailingBlanks(record[Field::LastName].substr(0, fieldWidth(Field::LastName))));
  });
  if (!old.refusal.empty()) return refused(old.refusal + "; nothing was added");

  NewDatabase database(files, path, opened, old);
  CsvRows rows;
  std::string refusals;
  std::size_t refusedRows = 0;
  std::uint64_t added = 0;
  std::string writeFailure;
  bool headerRead = false;
  bool wrongHeader = false;
  auto take = [&](const CsvRows::Row& row) {
    if (!headerRead) {
      headerRead = true;
      if (!isHeader(row)) {
        wrongHeader = true;
        refusals += shownInput + ":" + std::to_string(row.line) +
                    ": the first line is not the header " + std::string(kCsvHeader) + "\n";
        ++refusedRows;
      }
      return;
    }
    RowOutcome outcome = readRow(row, names);
    if (!outcome.refusal.empty()) {
      refusals += shownInput + ":" + std::to_string(row.line) + ": " + outcome.refusal + "\n";
      ++refusedRows;
      return;
    }
    ++added;
    // Once a row is refused nothing will be added: the rest are only looked at.
    if (refusedRows == 0 && writeFailure.empty()) writeFailure = database.add(outcome.record);
  };

  std::vector<char> chunk(kBlock);
  bool first = true;
  while (!wrongHeader) {
    std::size_t count = std::fread(chunk.data(), 1, chunk.size(), input);
    std::string_view bytes(chunk.data(), count);
    // A spreadsheet's UTF-8 export may begin with a byte-order mark.
    if (first && bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    first = false;
    if (count == 0) {
      if (std::ferror(input)) {
        return refused("cannot read " + shownInput + ": " + std::strerror(errno) +
                       "; nothing was added");
      }
      rows.finish();
    } else {
      rows.feed(bytes);
    }
    while (std::optional<CsvRows::Row> row = rows.next()) {
      take(*row);
      if (wrongHeader) break;
    }
    if (count == 0) break;
  }
  if (!headerRead) {
    refusals +=
        shownInput + ":1: the first line is not the header " + std::string(kCsvHeader) + "\n";
    ++refusedRows;
  }
  if (refusedRows > 0) {
    return {1, "",
            refusals + "vortim: " + shownInput + ": " + std::to_string(refusedRows) +
                (refusedRows == 1 ? " row" : " rows") + " refused; nothing was added to db.fil\n"};
  }
  if (!writeFailure.empty()) return refused(writeFailure + "; nothing was added");
  std::string count = std::to_string(added) + (added == 1 ? " record" : " records");
  if (added == 0) return {0, "0 records added to db.fil\n", ""};
  bool inPlace = false;
  if (std::string failure = database.commit(inPlace); !failure.empty()) {
    if (inPlace) {
      return refused("the new db.fil with the " + count +
                     " added is in place, but its folder could not be synced (" + failure +
                     "): a power cut may still undo the change");
    }
    return refused("cannot put the new db.fil in place: " + failure + "; nothing was added");
  }
  return {0, count + " added to db.fil\n", ""};
}

}  // namespace vortim

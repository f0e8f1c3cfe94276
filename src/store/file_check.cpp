#include "store/file_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

#include "runtime/errors.h"
#include "store/record.h"

namespace vortim {

namespace {

constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kLf = '\n';
// A record longer than this is not compared byte for byte with its
// rewritten form; its line ends are still known.
constexpr std::size_t kKeptBytes = 1 << 20;

enum class LineEnd : std::uint8_t { CrLf, Lf, Cr };

// The bytes that end a line or the data.
constexpr std::array<bool, 256> kEndsData = [] {
  std::array<bool, 256> table{};
  table[kCr] = table[kLf] = table[kCtrlZ] = true;
  return table;
}();

// Where a line begins, and what ended the line before it.
struct LineStart {
  std::uint64_t offset;
  LineEnd end;
};

// The check's view of the file: passes the bytes on to the reader, notes
// where each line begins (up to the first Ctrl-Z, where the data ends) and
// keeps the bytes of the record being read, up to kKeptBytes. Line numbers
// are asked for in file order; what lies behind them is forgotten.
class CheckedBytes final : public BlockSource {
 public:
  explicit CheckedBytes(SeekableBlocks& file) : file_(file) {}

  std::size_t readBlock(std::span<std::uint8_t> space) override {
    if (served_ == filled_ && !readFile()) return 0;
    std::size_t count = std::min(space.size(), filled_ - served_);
    std::memcpy(space.data(), buffer_.data() + served_, count);
    served_ += count;
    return count;
  }

  // Reads again from `offset`, a line start no later than what was read.
  void seek(std::uint64_t offset) {
    file_.seek(offset);
    position_ = offset;
    served_ = filled_ = 0;
    kept_.clear();
    keptStart_ = offset;
  }

  // The line that holds the byte at `offset`, which is no earlier than any
  // asked for before.
  std::uint64_t lineAt(std::uint64_t offset) {
    while (!starts_.empty() && starts_.front().offset <= offset) {
      starts_.pop_front();
      ++line_;
    }
    return line_;
  }

  // The end of the line that was ended just before `offset`, if a line
  // begins there.
  std::optional<LineEnd> lineStartAt(std::uint64_t offset) const {
    for (const LineStart& start : starts_) {
      if (start.offset == offset) return start.end;
      if (start.offset > offset) break;
    }
    return std::nullopt;
  }

  // How many lines begin in (from, to).
  std::size_t lineStartsWithin(std::uint64_t from, std::uint64_t to) const {
    std::size_t count = 0;
    for (const LineStart& start : starts_) {
      if (start.offset >= to) break;
      if (start.offset > from) ++count;
    }
    return count;
  }

  bool lineStartsBetween(std::uint64_t from, std::uint64_t to) const {
    for (const LineStart& start : starts_) {
      if (start.offset > to) break;
      if (start.offset >= from) return true;
    }
    return false;
  }

  // The first line start behind `offset`, reading on as far as needed; the
  // end of the data when no line begins before it.
  std::uint64_t nextLineStart(std::uint64_t offset) {
    for (;;) {
      for (const LineStart& start : starts_) {
        if (start.offset > offset) return start.offset;
      }
      if (ctrlZ_) return *ctrlZ_;
      if (atPhysicalEnd_ || !readFile()) return position_;
    }
  }

  // The blank stretch [from, to) that the reader passed over: each line of
  // it, with the line it stands on and whether it ends with a line end.
  template <typename Each>
  void eachPiece(std::uint64_t from, std::uint64_t to, Each each) {
    lineAt(from);
    std::uint64_t pieceStart = from;
    while (!starts_.empty() && starts_.front().offset <= to) {
      each(pieceStart, line_, true);
      pieceStart = starts_.front().offset;
      starts_.pop_front();
      ++line_;
    }
    if (pieceStart < to) each(pieceStart, line_, false);
  }

  // The bytes [from, to), when they were all kept.
  std::optional<std::string_view> bytes(std::uint64_t from, std::uint64_t to) const {
    if (from < keptStart_ || to > keptStart_ + kept_.size() || from > to) return std::nullopt;
    return std::string_view(kept_).substr(static_cast<std::size_t>(from - keptStart_),
                                          static_cast<std::size_t>(to - from));
  }

  // Nothing before `offset` is asked for again.
  void forget(std::uint64_t offset) {
    if (offset <= keptStart_) return;
    std::size_t drop =
        static_cast<std::size_t>(std::min<std::uint64_t>(offset - keptStart_, kept_.size()));
    kept_.erase(0, drop);
    keptStart_ += drop;
  }

 private:
  // The next block of the file, in place of the last; false at its end.
  bool readFile() {
    served_ = 0;
    filled_ = std::min(file_.readBlock(buffer_), buffer_.size());
    if (filled_ == 0) {
      physicalEnd();
      return false;
    }
    note(std::span(buffer_).first(filled_));
    return true;
  }

  void physicalEnd() {
    atPhysicalEnd_ = true;
    if (pendingCr_ && !ctrlZ_) starts_.push_back({countedTo_, LineEnd::Cr});
    pendingCr_ = false;
  }

  void note(std::span<const std::uint8_t> bytes) {
    std::uint64_t at = position_;
    position_ += bytes.size();
    if (ctrlZ_ && at > *ctrlZ_) {
      // Behind the end of the data nothing is a record or a line.
    } else if (kept_.size() + bytes.size() > kKeptBytes) {
      kept_.clear();
      keptStart_ = position_;
    } else {
      kept_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Bytes read a second time after a seek were counted the first time.
    std::size_t i =
        countedTo_ > at
            ? static_cast<std::size_t>(std::min<std::uint64_t>(countedTo_ - at, bytes.size()))
            : 0;
    for (; i < bytes.size() && !ctrlZ_; ++i) {
      if (!pendingCr_) {
        while (i < bytes.size() && !kEndsData[bytes[i]]) ++i;
        if (i == bytes.size()) break;
      }
      std::uint64_t offset = at + i;
      std::uint8_t byte = bytes[i];
      if (pendingCr_) {
        pendingCr_ = false;
        if (byte == kLf) {
          starts_.push_back({offset + 1, LineEnd::CrLf});
          continue;
        }
        starts_.push_back({offset, LineEnd::Cr});
      }
      if (byte == kCtrlZ) {
        ctrlZ_ = offset;
      } else if (byte == kCr) {
        pendingCr_ = true;
      } else if (byte == kLf) {
        starts_.push_back({offset + 1, LineEnd::Lf});
      }
    }
    if (!ctrlZ_) countedTo_ = std::max(countedTo_, position_);
  }

  SeekableBlocks& file_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(64 * 1024);
  std::size_t served_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t position_ = 0;  // the offset of the next byte read from the file
  std::uint64_t countedTo_ = 0;
  bool pendingCr_ = false;  // the byte at countedTo_ - 1 is a CR
  std::optional<std::uint64_t> ctrlZ_;
  bool atPhysicalEnd_ = false;
  std::deque<LineStart> starts_;  // behind the last line asked for
  std::uint64_t line_ = 1;
  std::string kept_;
  std::uint64_t keptStart_ = 0;
};

class MemoryBlocks final : public SeekableBlocks {
 public:
  explicit MemoryBlocks(std::string_view bytes) : bytes_(bytes) {}

  std::size_t readBlock(std::span<std::uint8_t> space) override {
    std::size_t count = std::min(space.size(), bytes_.size() - offset_);
    std::memcpy(space.data(), bytes_.data() + offset_, count);
    offset_ += count;
    return count;
  }

  void seek(std::uint64_t offset) override {
    offset_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
  }

 private:
  std::string_view bytes_;
  std::size_t offset_ = 0;
};

constexpr std::array<std::string_view, 8> kFieldNames{
    "last name", "first name", "address", "city", "state", "dept", "ssn", "phone"};

std::string_view nameOf(Field field) { return kFieldNames[static_cast<std::size_t>(field)]; }

std::string_view failureText(ReadFailure failure) {
  switch (failure) {
    case ReadFailure::Overflow:
      return errorMessage(ErrorNumber::Overflow);
    case ReadFailure::TypeMismatch:
      return errorMessage(ErrorNumber::TypeMismatch);
    default:
      return errorMessage(ErrorNumber::InputPastEndOfFile);
  }
}

// Line ends as the check counts them: CR LF, LF, or CR alone.
std::size_t lineEndsIn(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++count;
    }
  }
  return count;
}

// "" where it cannot be an empty item: a doubled quote inside a text, as CSV
// writes a quote, which this format does not read as one.
bool holdsDoubledQuote(std::string_view line) {
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] != '"' || line[i + 1] != '"') continue;
    char before = i == 0 ? ',' : line[i - 1];
    char behind = i + 2 == line.size() ? ',' : line[i + 2];
    if (before != ',' || behind != ',') return true;
  }
  return false;
}

bool onlyTabsAndBlanks(std::string_view line) {
  return line.find('\t') != std::string_view::npos &&
         line.find_first_not_of("\t ") == std::string_view::npos;
}

std::string_view withoutLineEnd(std::string_view line) {
  if (line.ends_with("\r\n")) return line.substr(0, line.size() - 2);
  if (line.ends_with('\n') || line.ends_with('\r')) return line.substr(0, line.size() - 1);
  return line;
}

// Why a line does not hold one record. `line` is its bytes, when kept.
Finding brokenLine(std::uint64_t number, FindingKind kind, ReadFailure failure,
                   std::optional<std::string_view> line) {
  if (line && onlyTabsAndBlanks(withoutLineEnd(*line))) {
    return {number, FindingKind::TabsOnly,
            "a line of nothing but tabs; the program takes it for the start of a record and "
            "reads the next line's items into it"};
  }
  if (line && holdsDoubledQuote(withoutLineEnd(*line))) {
    return {number, FindingKind::DoubledQuote,
            "a text holds a doubled quote (\"\"), which this file's form does not read as a "
            "quote: the text ends there and the items behind it shift"};
  }
  switch (kind) {
    case FindingKind::FewerItems:
      return {number, kind,
              "the line holds fewer than nine items; the program reads the next line's items "
              "into this record"};
    case FindingKind::MoreItems:
      return {number, kind,
              "the line holds more than nine items; the program reads those behind the ninth "
              "as the next record"};
    default:
      return {number, FindingKind::DamagedItem,
              "the items here do not read as a record (" + std::string(failureText(failure)) +
                  "); create, edit and delete stop here"};
  }
}

void findInRecord(const PersonRecord& record, bool hoursQuoted, std::optional<std::string_view> raw,
                  std::optional<LineEnd> end, bool last, std::uint64_t line,
                  const std::function<void(Finding)>& add) {
  bool any = false;
  auto found = [&](FindingKind kind, std::string what) {
    any = true;
    add({line, kind, std::move(what)});
  };
  for (Field field : kTextFields) {
    std::string text = recordText(record, field);
    if (text.size() > fieldWidth(field)) {
      found(FindingKind::LongText, "the " + std::string(nameOf(field)) + " is " +
                                       std::to_string(text.size()) + " characters, more than the " +
                                       std::to_string(fieldWidth(field)) +
                                       " its field holds; it is kept, but a new answer is cut");
    }
    if (text.find('"') != std::string::npos) {
      found(FindingKind::Quote, "the " + std::string(nameOf(field)) +
                                    " holds a double quote; a rewrite writes it as an apostrophe");
    }
    if (text.find_first_of("\r\n") != std::string::npos) {
      found(FindingKind::LineEndInText, "the " + std::string(nameOf(field)) +
                                            " holds a line end; a rewrite writes it as a blank");
    }
  }
  if (toUpperCase(recordText(record, Field::LastName)) != recordText(record, Field::LastName)) {
    found(FindingKind::SmallLetters,
          "the last name holds small letters; no search finds it, and a rewrite puts it in "
          "capitals");
  }
  if (hoursQuoted) {
    found(FindingKind::QuotedHours, "the hours stand in quotes; they read as the number " +
                                        std::to_string(record.hoursWorked) +
                                        ", and a rewrite writes it without quotes");
  }
  if (!any) {
    std::string written = recordLine(record);
    written.resize(written.size() - 2);
    if (!raw || withoutLineEnd(*raw) != written) {
      found(FindingKind::Rewritten,
            "its items do not stand as the program writes them (unquoted, blanks around them, "
            "another number form); a rewrite writes nine quoted items");
    }
  }
  if (end == LineEnd::Lf) {
    add({line, FindingKind::LfLineEnd,
         "the line ends with LF alone; a rewrite ends it with CR LF"});
  } else if (end == LineEnd::Cr) {
    add({line, FindingKind::LfLineEnd,
         "the line ends with CR alone; a rewrite ends it with CR LF"});
  } else if (!end && last) {
    add({line, FindingKind::NoLastLineEnd,
         "the last line has no line end; the next record goes on a new line"});
  }
}

// One pass over the file; a new reader takes over at the line behind one
// that does not hold a record.
class Checker {
 public:
  Checker(SeekableBlocks& file, const std::function<void(Finding)>& found)
      : bytes_(file), found_([&](Finding finding) {
          ++counts_.findings;
          found(std::move(finding));
        }) {}

  CheckCounts run() {
    for (bool first = true;; first = false) {
      bool end = reader_->atEnd(bytes_);
      if (first && bytes_.bytes(0, 3) == std::optional<std::string_view>("\xEF\xBB\xBF")) {
        found_({1, FindingKind::Utf8Mark,
                "the file begins with a UTF-8 byte-order mark, as an export of another tool does; "
                "create, edit, delete and quit refuse it: bring its records in with vortim "
                "--import"});
      }
      passOver(gapStart_, base_ + reader_->offset(), end);
      if (end) break;
      readOne();
    }
    if (const std::optional<HiddenBytes>& hidden = reader_->hiddenBytes()) {
      std::uint64_t mark = base_ + hidden->markOffset;
      found_({bytes_.lineAt(mark), FindingKind::HiddenBytes,
              std::to_string(hidden->behindMark) +
                  " bytes stand behind the end mark (the Ctrl+Z at byte " + std::to_string(mark) +
                  "), the first not a Ctrl+Z at byte " +
                  std::to_string(base_ + hidden->firstHidden) +
                  "; no step reads them, so create, edit, delete and quit refuse the file"});
    }
    return counts_;
  }

 private:
  void readOne() {
    ReadFailure failure = reader_->readRecord(bytes_, record_);
    std::uint64_t start = base_ + reader_->recordStart();
    std::uint64_t stop = base_ + reader_->offset();
    if (failure != ReadFailure::None) {
      restartBehind(start, FindingKind::DamagedItem, failure);
      return;
    }
    std::size_t inTexts = 0;
    for (Field field : kTextFields) inTexts += lineEndsIn(recordText(record_, field));
    if (bytes_.lineStartsWithin(start, stop) > inTexts) {
      restartBehind(start, FindingKind::FewerItems, failure);
      return;
    }
    bool last = reader_->atEnd(bytes_);
    if (!last && !bytes_.lineStartsBetween(stop, base_ + reader_->offset())) {
      restartBehind(start, FindingKind::MoreItems, failure);
      return;
    }
    ++counts_.records;
    std::optional<LineEnd> end = bytes_.lineStartAt(stop);
    findInRecord(record_, reader_->hoursQuoted(), bytes_.bytes(start, stop), end, last,
                 bytes_.lineAt(start), found_);
    gapStart_ = stop;
    gapAtLineStart_ = end.has_value();
    bytes_.forget(stop);
  }

  // The line that holds `start` does not hold one record: said, and a new
  // reader starts at the line behind it.
  void restartBehind(std::uint64_t start, FindingKind kind, ReadFailure failure) {
    std::uint64_t next = bytes_.nextLineStart(start);
    found_(brokenLine(bytes_.lineAt(start), kind, failure, bytes_.bytes(start, next)));
    bytes_.seek(next);
    reader_ = std::make_unique<RecordReader>();
    base_ = next;
    gapStart_ = next;
    gapAtLineStart_ = true;
  }

  // The blanks and line ends that the reader passed over in [from, to).
  void passOver(std::uint64_t from, std::uint64_t to, bool dataEnd) {
    bytes_.eachPiece(from, to, [&](std::uint64_t pieceStart, std::uint64_t line, bool ended) {
      bool lineStart = pieceStart != from || gapAtLineStart_;
      if (lineStart && (ended || dataEnd)) {
        found_({line, FindingKind::BlankLine,
                "a line of nothing but blanks; it carries no record and a rewrite leaves it out"});
      } else {
        found_({line, FindingKind::Rewritten,
                "blanks or a CR outside a record; a rewrite leaves them out"});
      }
    });
    bytes_.forget(to);
  }

  CheckedBytes bytes_;
  std::function<void(Finding)> found_;
  std::unique_ptr<RecordReader> reader_ = std::make_unique<RecordReader>();
  PersonRecord record_{};
  CheckCounts counts_;
  std::uint64_t base_ = 0;  // where the reader started
  std::uint64_t gapStart_ = 0;
  bool gapAtLineStart_ = true;
};

}  // namespace

CheckCounts checkDatabaseFile(SeekableBlocks& source, const std::function<void(Finding)>& found) {
  return Checker(source, found).run();
}

FileCheck checkDatabaseBytes(std::string_view bytes) {
  FileCheck check;
  MemoryBlocks blocks(bytes);
  check.records = checkDatabaseFile(blocks, [&](Finding finding) {
                    check.findings.push_back(std::move(finding));
                  }).records;
  return check;
}

std::string formatFinding(const Finding& finding, std::string_view path) {
  return std::string(path) + ":" + std::to_string(finding.line) + ": " + finding.what + "\n";
}

std::string formatSummary(const CheckCounts& counts, std::string_view name) {
  std::string text = std::string(name) + ": " + std::to_string(counts.records) +
                     (counts.records == 1 ? " record" : " records");
  if (counts.findings == 0) return text + ", sound\n";
  return text + ", " + std::to_string(counts.findings) +
         (counts.findings == 1 ? " finding\n" : " findings\n");
}

std::string formatCheck(const FileCheck& check, std::string_view path, std::string_view name) {
  std::string text;
  for (const Finding& finding : check.findings) text += formatFinding(finding, path);
  return text + formatSummary({check.records, check.findings.size()}, name);
}

}  // namespace vortim

#include "store/file_check.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/errors.h"
#include "store/record.h"
#include "store/record_line.h"

namespace vortim {

namespace {

class MemoryBlocks final : public BlockSource {
 public:
  explicit MemoryBlocks(std::string_view bytes) : bytes_(bytes) {}

  std::size_t readBlock(std::span<std::uint8_t> space) override {
    std::size_t count = std::min(space.size(), bytes_.size() - offset_);
    std::memcpy(space.data(), bytes_.data() + offset_, count);
    offset_ += count;
    return count;
  }

 private:
  std::string_view bytes_;
  std::size_t offset_ = 0;
};

// Line numbers of offsets, counted on from the last one asked for.
class LineCounter {
 public:
  explicit LineCounter(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t lineAt(std::uint64_t offset) {
    offset = std::min<std::uint64_t>(offset, bytes_.size());
    if (offset < counted_) {
      counted_ = 0;
      line_ = 1;
    }
    line_ += static_cast<std::uint64_t>(
        std::count(bytes_.begin() + static_cast<std::ptrdiff_t>(counted_),
                   bytes_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    counted_ = offset;
    return line_;
  }

 private:
  std::string_view bytes_;
  std::uint64_t counted_ = 0;
  std::uint64_t line_ = 1;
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

// The lines of nothing but blanks in [from, to), which holds only blanks,
// CRs and LFs, and whatever of them stands before a record on its line.
void findBlankLines(std::string_view bytes, std::uint64_t from, std::uint64_t to,
                    LineCounter& lines, std::vector<Finding>& findings) {
  std::uint64_t at = from;
  while (at < to) {
    std::size_t lf = bytes.find('\n', at);
    std::uint64_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
    bool lineStart = at == 0 || bytes[at - 1] == '\n';
    if (lineStart && end <= to) {
      findings.push_back({lines.lineAt(at), FindingKind::BlankLine,
                          "a line of nothing but blanks; it carries no record and a rewrite leaves "
                          "it out"});
    } else {
      findings.push_back({lines.lineAt(at), FindingKind::Rewritten,
                          "blanks or a CR outside a record; a rewrite leaves them out"});
    }
    at = std::min(end, to);
  }
}

void findInRecord(const PersonRecord& record, std::string_view raw, bool last, std::uint64_t line,
                  std::vector<Finding>& findings) {
  std::size_t before = findings.size();
  auto add = [&](FindingKind kind, std::string what) {
    findings.push_back({line, kind, std::move(what)});
  };
  for (Field field : kTextFields) {
    std::string text = recordText(record, field);
    if (text.size() > fieldWidth(field)) {
      add(FindingKind::LongText, "the " + std::string(nameOf(field)) + " is " +
                                     std::to_string(text.size()) + " characters, more than the " +
                                     std::to_string(fieldWidth(field)) +
                                     " its field holds; it is kept, but a new answer is cut");
    }
    if (text.find('"') != std::string::npos) {
      add(FindingKind::Quote, "the " + std::string(nameOf(field)) +
                                  " holds a double quote; a rewrite writes it as an apostrophe");
    }
    if (text.find_first_of("\r\n") != std::string::npos) {
      add(FindingKind::LineEndInText, "the " + std::string(nameOf(field)) +
                                          " holds a line end; a rewrite writes it as a blank");
    }
  }
  if (toUpperCase(recordText(record, Field::LastName)) != recordText(record, Field::LastName)) {
    add(FindingKind::SmallLetters,
        "the last name holds small letters; no search finds it, and a rewrite puts it in capitals");
  }
  std::string_view body = raw;
  bool crLf = body.ends_with("\r\n");
  bool lfAlone = !crLf && body.ends_with('\n');
  bool crAlone = !crLf && !lfAlone && body.ends_with('\r');
  if (crLf) body.remove_suffix(2);
  if (lfAlone || crAlone) body.remove_suffix(1);
  std::string written = recordLine(record);
  written.resize(written.size() - 2);
  if (findings.size() == before && body != written) {
    add(FindingKind::Rewritten,
        "its items do not stand as the program writes them (unquoted, blanks around them, another "
        "number form, or not nine on the line); a rewrite writes nine quoted items");
  }
  if (lfAlone) {
    add(FindingKind::LfLineEnd, "the line ends with LF alone; a rewrite ends it with CR LF");
  }
  if (crAlone) {
    add(FindingKind::LfLineEnd, "the line ends with CR alone; a rewrite ends it with CR LF");
  }
  if (!crLf && !lfAlone && !crAlone && last) {
    add(FindingKind::NoLastLineEnd,
        "the last line has no line end; the next record goes on a new line");
  }
}

}  // namespace

FileCheck checkDatabaseBytes(std::string_view bytes) {
  FileCheck check;
  MemoryBlocks blocks(bytes);
  RecordReader reader;
  PersonRecord record{};
  LineCounter lines(bytes);
  std::uint64_t gapStart = 0;
  for (;;) {
    bool end = reader.atEnd(blocks);
    findBlankLines(bytes, gapStart, reader.offset(), lines, check.findings);
    if (end) break;
    ReadFailure failure = reader.readRecord(blocks, record);
    if (failure != ReadFailure::None) {
      check.findings.push_back({lines.lineAt(reader.recordStart()), FindingKind::DamagedItem,
                                "the items here do not read as a record (" +
                                    std::string(failureText(failure)) +
                                    "); create, edit and delete stop here"});
      return check;
    }
    ++check.records;
    std::uint64_t start = reader.recordStart();
    gapStart = reader.offset();
    bool last = reader.atEnd(blocks);
    std::string_view raw = bytes.substr(start, gapStart - start);
    findInRecord(record, raw, last, lines.lineAt(start), check.findings);
  }
  if (const std::optional<HiddenBytes>& hidden = reader.hiddenBytes()) {
    check.findings.push_back(
        {lines.lineAt(hidden->markOffset), FindingKind::HiddenBytes,
         std::to_string(hidden->behindMark) +
             " bytes stand behind the end mark (the Ctrl+Z at byte " +
             std::to_string(hidden->markOffset) + "), the first not a Ctrl+Z at byte " +
             std::to_string(hidden->firstHidden) +
             "; no step reads them, so create, edit, delete and quit refuse the file"});
  }
  return check;
}

std::string formatCheck(const FileCheck& check, std::string_view name) {
  std::string text;
  for (const Finding& finding : check.findings) {
    text += "line " + std::to_string(finding.line) + ": " + finding.what + "\n";
  }
  text += std::string(name) + ": " + std::to_string(check.records) +
          (check.records == 1 ? " record" : " records");
  if (check.findings.empty()) {
    text += ", sound\n";
  } else {
    text += ", " + std::to_string(check.findings.size()) +
            (check.findings.size() == 1 ? " finding\n" : " findings\n");
  }
  return text;
}

}  // namespace vortim

#include "store/record_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "store/item_reader.h"
#include "store/short_copy.h"
#include "store/writer_form.h"

namespace vortim {

namespace {

// What a byte is to the writer: one that would break the line (a double
// quote, a Ctrl-Z, CR or LF), and one the writer's form does not take in a
// text (a control).
constexpr std::uint8_t kBreaks = 1;
constexpr std::uint8_t kControl = 2;
constexpr std::array<std::uint8_t, 256> kByteKinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (unsigned b = 0; b < 0x20; ++b) kinds[b] = kControl;
  kinds[0x7F] = kControl;
  for (unsigned b : {unsigned{'"'}, unsigned{kCtrlZ}, unsigned{'\r'}, unsigned{'\n'}}) {
    kinds[b] |= kBreaks;
  }
  return kinds;
}();

std::uint8_t kindsOf(const char* from, const char* to) {
  std::uint8_t kinds = 0;
  for (; from != to; ++from) kinds |= kByteKinds[static_cast<unsigned char>(*from)];
  return kinds;
}

// Whether the `count` bytes at `line` hold no control and exactly `quotes`
// double quotes. Reads whole chunks of 16: the caller leaves room behind.
bool onlyQuotesAsWritten(const char* line, std::size_t count, int quotes) {
#if defined(__SSE2__)
  // Each lane counts the quotes it meets (at most 255 chunks), and the
  // controls are gathered; the bytes past `count` are masked off.
  alignas(16) static constexpr std::uint8_t kHeld[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                         0xFF, 0xFF, 0xFF, 0xFF};
  if (count > 255 * 16) return false;
  const __m128i one = _mm_set1_epi8(1);
  __m128i counted = _mm_setzero_si128();
  __m128i controls = _mm_setzero_si128();
  for (std::size_t at = 0; at < count; at += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + at));
    __m128i held =
        count - at >= 16
            ? _mm_set1_epi8(-1)
            : _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHeld + 16 - (count - at)));
    __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    __m128i del = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F));
    // Unsigned, below 0x20: the smaller of the byte and 0x1F is the byte.
    __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    counted = _mm_add_epi8(counted, _mm_and_si128(_mm_and_si128(quote, held), one));
    controls = _mm_or_si128(controls, _mm_and_si128(_mm_or_si128(low, del), held));
  }
  __m128i sums = _mm_sad_epu8(counted, _mm_setzero_si128());
  int seen = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
  return _mm_movemask_epi8(controls) == 0 && seen == quotes;
#else
  int seen = 0;
  for (std::size_t at = 0; at < count; ++at) {
    if (kByteKinds[static_cast<unsigned char>(line[at])] & kControl) return false;
    seen += line[at] == '"';
  }
  return seen == quotes;
#endif
}

// The text between its quotes at `out`, as it stands.
[[gnu::always_inline]] inline char* putAsItStands(char* out, std::string_view text) {
  *out++ = '"';
  copyShort(out, text.data(), text.size());
  out += text.size();
  *out++ = '"';
  return out;
}

// The text between its quotes at `out`: the bytes that would break the
// line made harmless, then the trailing blanks cut. Gives the end of what
// it wrote; `fits` is cleared unless the written text is one the writer's
// form takes: it fits `width` and holds no control.
char* putQuoted(char* out, std::string_view text, std::size_t width, bool& fits) {
  *out++ = '"';
  char* start = out;
  std::memcpy(out, text.data(), text.size());
  out += text.size();
  std::uint8_t kinds = kindsOf(start, out);
  if (kinds & kBreaks) {
    for (char* c = start; c != out; ++c) {
      if (*c == '"') *c = '\'';
      if (*c == static_cast<char>(kCtrlZ) || *c == '\r' || *c == '\n') *c = ' ';
    }
    while (out > start && out[-1] == ' ') --out;
    kinds = kindsOf(start, out);
  }
  if (static_cast<std::size_t>(out - start) > width || (kinds & kControl)) fits = false;
  *out++ = '"';
  return out;
}

}  // namespace

bool copiesAsItStands(std::span<const std::uint8_t> line) {
  WriterFormLine look = lookAtWriterFormLine(line);
  if (look.length != line.size() || look.lineEndLength != 2) return false;
  std::string_view lastName = look.lastName(line.data());
  return std::none_of(lastName.begin(), lastName.end(),
                      [](char c) { return c >= 'a' && c <= 'z'; });
}

namespace {

// The line's items up to its line end: each text as it stands, or each
// made harmless by putQuoted (which clears `writerForm` where it must).
template <bool kCareful>
[[gnu::always_inline]] inline char* putText(char* out, const RecordTexts& record, Field field,
                                            bool& writerForm) {
  if constexpr (kCareful) return putQuoted(out, record[field], fieldWidth(field), writerForm);
  return putAsItStands(out, record[field]);
}

template <bool kCareful>
char* putItems(char* out, char* limit, const RecordTexts& record, bool& writerForm) {
  [&]<std::size_t... kIndex>(std::index_sequence<kIndex...>) {
    ((out = putText<kCareful>(out, record, kLineTextFields[kIndex], writerForm), *out++ = ','),
     ...);
  }
  (std::make_index_sequence<kLineTextFields.size()>());
  out = std::to_chars(out, limit, record.hoursWorked).ptr;
  *out++ = ',';
  return putText<kCareful>(out, record, Field::Phone, writerForm);
}

bool hasSmallLetters(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::string_view recordLine(const RecordTexts& record, std::string& line, bool& asItStands,
                            bool plainTexts) {
  // Room for the longest line, the texts kept whole, and the chunks that
  // onlyQuotesAsWritten reads behind the line.
  std::size_t over = 0;
  [&]<std::size_t... kField>(std::index_sequence<kField...>) {
    ((over += record.texts[kField].size() > kFieldWidths[kField]
                  ? record.texts[kField].size() - kFieldWidths[kField]
                  : 0),
     ...);
  }
  (std::make_index_sequence<kFieldWidths.size()>());
  const bool fit = over == 0;
  const std::size_t room = kLongestRecordLine + 16 + over;
  if (line.size() < room) line.resize(room);
  char* const start = line.data();
  char* const limit = start + line.size();
  // Most texts hold no byte that would break the line: each goes in as it
  // stands, and one look at the line shows whether any did.
  bool writerForm = fit;
  char* out = putItems<false>(start, limit, record, writerForm);
  std::string_view lastName = record[Field::LastName];
  if (!plainTexts && !onlyQuotesAsWritten(start, static_cast<std::size_t>(out - start), 16)) {
    writerForm = true;
    out = putItems<true>(start, limit, record, writerForm);
    std::string_view written(start, static_cast<std::size_t>(out - start));
    lastName = written.substr(1, written.find('"', 1) - 1);
  }
  *out++ = '\r';
  *out++ = '\n';
  asItStands = writerForm && !hasSmallLetters(lastName);
  return {start, static_cast<std::size_t>(out - start)};
}

std::string recordLine(const PersonRecord& record, bool& asItStands) {
  std::string line;
  line.resize(recordLine(recordTexts(record), line, asItStands).size());
  return line;
}

std::string recordLine(const PersonRecord& record) {
  bool asItStands = false;
  return recordLine(record, asItStands);
}

RecordReader::RecordReader() : bytes_(kReadBlockSize), items_(std::make_unique<ItemReader>()) {}
RecordReader::RecordReader(RecordReader&&) noexcept = default;
RecordReader& RecordReader::operator=(RecordReader&&) noexcept = default;
RecordReader::~RecordReader() = default;

// Moves what is left to the front and reads once behind it; false when
// nothing is left to take. Called only when the bytes left cannot finish
// what is being read, so the file is read no further than needed.
bool RecordReader::refill(BlockSource& source) {
  std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
            bytes_.begin() + static_cast<std::ptrdiff_t>(fill_), bytes_.begin());
  fill_ -= position_;
  bufferStart_ += position_;
  position_ = 0;
  if (!physicalEnd_) {
    std::size_t count = source.readBlock(std::span(bytes_.data() + fill_, bytes_.size() - fill_));
    if (count == 0) physicalEnd_ = true;
    fill_ += count;
  }
  return fill_ > 0;
}

WriterFormLine RecordReader::lookAt(std::size_t at) const {
  return lookAtWriterFormLine(std::span(bytes_.data() + at, fill_ - at));
}

WriterFormExtent RecordReader::extentHere() const {
  return measureWriterFormLine(std::span(bytes_.data() + position_, fill_ - position_));
}

// The look at the line at the position, reading on when only the line's
// head is held: a length of 0 for a line in another form and at the end of
// data.
WriterFormLine RecordReader::writerLineAt(BlockSource& source) {
  WriterFormLine look = lookAt(position_);
  while (look.length == 0 && fill_ - position_ < kLongestRecordLine && !physicalEnd_) {
    refill(source);
    look = lookAt(position_);
  }
  return look;
}

void RecordReader::toItems() { writerLines_ = false; }

void RecordReader::backToWriterLines() {
  // One odd line (a long text kept whole, say) leaves the rest of the file
  // to the writer's lines when the item reader ended it and the next line is
  // in that form: an item reader at a line start holds nothing but its bytes.
  if (!items_->atLineStart(*this)) return;
  // In a file of other tools' lines the look fails line after line: it is
  // taken at ever longer intervals then, up to one line in 64.
  if (linesBeforeLook_ > 0) {
    --linesBeforeLook_;
    return;
  }
  if (lookAt(position_).length == 0) {
    lookInterval_ = std::min(2 * lookInterval_, kLongestLookInterval);
    linesBeforeLook_ = lookInterval_ - 1;
    return;
  }
  lookInterval_ = 1;
  writerLines_ = true;
}

std::uint64_t RecordReader::offset() const { return bufferStart_ + position_; }

std::optional<HiddenBytes> RecordReader::hiddenBytes() const { return items_->hiddenBytes(); }

bool RecordReader::atEnd(BlockSource& source) {
  if (writerLines_) {
    if (position_ == fill_) refill(source);
    if (position_ == fill_) return true;
    // A quote begins an item, so a record follows whatever its form.
    if (bytes_[position_] == '"') return false;
    toItems();
  }
  return items_->atEnd(*this, source);
}

ReadFailure RecordReader::readByItems(BlockSource& source, PersonRecord& record,
                                      RecordTexts* texts) {
  ReadFailure failure = items_->readRecord(*this, source, record, texts);
  hoursQuoted_ = items_->hoursQuoted();
  recordStart_ = items_->recordStart();
  if (failure == ReadFailure::None) backToWriterLines();
  return failure;
}

ReadFailure RecordReader::readRecord(BlockSource& source, PersonRecord& record) {
  if (writerLines_) {
    // A line cut by the end of the block is finished by the next read.
    WriterFormLine look = writerLineAt(source);
    if (look.length > 0) {
      fillFromWriterFormLine(bytes_.data() + position_, look, record);
      recordStart_ = bufferStart_ + position_;
      position_ += look.length;
      hoursQuoted_ = false;
      return ReadFailure::None;
    }
    toItems();
  }
  return readByItems(source, record);
}

ReadFailure RecordReader::readTexts(BlockSource& source, PersonRecord& record, RecordTexts& texts) {
  if (writerLines_) {
    WriterFormLine look = writerLineAt(source);
    if (look.length > 0) {
      textsOfWriterFormLine(bytes_.data() + position_, look, texts);
      recordStart_ = bufferStart_ + position_;
      position_ += look.length;
      hoursQuoted_ = false;
      return ReadFailure::None;
    }
    toItems();
  }
  return readByItems(source, record, &texts);
}

CopiedRecords RecordReader::copyRecords(BlockSource& source, std::optional<std::string_view> keep,
                                        LineSink& sink, PersonRecord& record) {
  static constexpr std::uint8_t kCrLf[] = {'\r', '\n'};
  if (writerLines_) {
    std::uint8_t* bytes = bytes_.data();
    WriterFormLine look = writerLineAt(source);
    if (look.length > 0 && keep && look.lastName(bytes + position_) == *keep) {
      fillFromWriterFormLine(bytes + position_, look, record);
      recordStart_ = bufferStart_ + position_;
      position_ += look.length;
      hoursQuoted_ = false;
      return {0, true, ReadFailure::None};
    }
    if (look.length > 0) {
      // Each line is looked at once: its last name goes into capitals in the
      // buffer, which is read no more behind the position, and the lines go
      // out as runs of bytes. A line that ends with LF alone ends a run, and
      // CR LF goes out in place of its LF. The record is filled from the
      // last line of the run alone.
      const std::size_t room = sink.room();
      std::size_t runStart = position_;
      std::size_t lastStart = position_;
      WriterFormExtent line = extentOf(look);
      auto kept = [&] {
        return keep && std::string_view(reinterpret_cast<const char*>(bytes) + position_ + 1,
                                        line.lastNameLength) == *keep;
      };
      std::size_t written = 0;  // bytes this call has given the sink and holds for it
      std::size_t count = 0;
      while (line.length > 0 && !kept() &&
             written + line.length + (line.lineEndLength == 1) < room) {
        upperCaseWriterFormLastName(bytes + position_, line.lastNameLength);
        lastStart = position_;
        position_ += line.length;
        written += line.length;
        ++count;
        if (line.lineEndLength == 1) {
          sink.put(std::span(bytes + runStart, position_ - 1 - runStart), true);
          sink.put(kCrLf, true);
          runStart = position_;
          ++written;
        }
        line = extentHere();
      }
      if (count == 0) {
        // This line fills the block, which then goes out.
        upperCaseWriterFormLastName(bytes + position_, line.lastNameLength);
        lastStart = position_;
        position_ += line.length;
        runStart = position_;
        count = 1;
        sink.put(std::span(bytes + lastStart, line.length - line.lineEndLength), true);
        sink.put(kCrLf, true);
      } else if (position_ > runStart) {
        sink.put(std::span(bytes + runStart, position_ - runStart), true);
      }
      // Capitals leave the form of the line as it was.
      fillFromWriterFormLine(bytes + lastStart, lookAt(lastStart), record);
      recordStart_ = bufferStart_ + lastStart;
      hoursQuoted_ = false;
      return {count, false, ReadFailure::None};
    }
    toItems();
  }
  return copyItemLines(source, keep, sink, record);
}

CopiedRecords RecordReader::skipRecords(BlockSource& source, std::string_view keep,
                                        PersonRecord& record) {
  // Blanks behind the name match none in a line of the writer's form.
  keep = keep.substr(0, keep.find_last_not_of(' ') + 1);
  if (writerLines_) {
    const std::uint8_t* bytes = bytes_.data();
    WriterFormLine look = writerLineAt(source);
    if (look.length > 0) {
      std::size_t lastStart = position_;
      WriterFormExtent line = extentOf(look);
      auto lastName = [&] {
        return std::string_view(reinterpret_cast<const char*>(bytes) + position_ + 1,
                                line.lastNameLength);
      };
      std::size_t count = 0;
      while (line.length > 0 && lastName() != keep) {
        lastStart = position_;
        position_ += line.length;
        ++count;
        line = extentHere();
      }
      bool matched = count == 0;
      if (matched) {
        lastStart = position_;
        position_ += line.length;
      }
      fillFromWriterFormLine(bytes + lastStart, lookAt(lastStart), record);
      recordStart_ = bufferStart_ + lastStart;
      hoursQuoted_ = false;
      return {count, matched, ReadFailure::None};
    }
    toItems();
  }
  return skipItemLines(source, keep, record);
}

// The item reader's records, a run at a time: the first read as any read
// is, each further one from the bytes held only, into the other of `record`
// and spare_, so that a read that would read on, fails, or gives a record
// that must come in a call of its own, is taken back whole (the read
// position put back, `record` untouched) and the next call reads it anew.
// A run reads nothing from the source once it has given a record, so a
// failed read of the file never costs what the run gave.
class RecordReader::ItemRun {
 public:
  ItemRun(RecordReader& reader, BlockSource& source, PersonRecord& record)
      : reader_(reader), source_(source), record_(record), slot_(&record) {}
  ItemRun(const ItemRun&) = delete;
  ItemRun& operator=(const ItemRun&) = delete;
  // The record given last ends in the caller's record.
  ~ItemRun() {
    reader_.items_->readHeldBytesOnly(false);
    if (given_ == &reader_.spare_) std::swap(record_, reader_.spare_);
  }

  // Reads the next record into slot(): false when the call gives no more,
  // with the failure of a first read, which stands as any read's does.
  bool read(ReadFailure& failure) {
    if (first()) {
      failure = reader_.items_->readRecord(reader_, source_, *slot_, &reader_.itemTexts_);
      if (failure == ReadFailure::None) return true;
      reader_.hoursQuoted_ = reader_.items_->hoursQuoted();
      reader_.recordStart_ = reader_.items_->recordStart();
      return false;
    }
    failure = ReadFailure::None;
    slot_ = given_ == &record_ ? &reader_.spare_ : &record_;
    start_ = reader_.position_;
    reader_.items_->readHeldBytesOnly(true);
    if (reader_.items_->readRecord(reader_, source_, *slot_, &reader_.itemTexts_) !=
            ReadFailure::None ||
        reader_.items_->ranOut()) {
      takeBack();
      return false;
    }
    return true;
  }

  // The record read is not given: the next call reads it again.
  void takeBack() { reader_.position_ = start_; }

  // The record read is given.
  void give() {
    given_ = slot_;
    reader_.hoursQuoted_ = reader_.items_->hoursQuoted();
    reader_.recordStart_ = reader_.items_->recordStart();
    reader_.backToWriterLines();
  }

  bool first() const { return given_ == nullptr; }
  PersonRecord& slot() { return *slot_; }

  // Whether another record may follow in this call: the reader stays with
  // items and the data goes on within the bytes held.
  bool goesOn() {
    if (reader_.writerLines_) return false;
    reader_.items_->readHeldBytesOnly(true);
    std::size_t at = reader_.position_;
    bool more = !reader_.items_->atEnd(reader_, source_) && !reader_.items_->ranOut();
    // Blank lines passed over are passed over again by the caller's atEnd.
    reader_.position_ = at;
    return more;
  }

 private:
  RecordReader& reader_;
  BlockSource& source_;
  PersonRecord& record_;
  PersonRecord* slot_;
  PersonRecord* given_ = nullptr;
  std::size_t start_ = 0;
};

// The name a record read by items must have to be the kept one: the
// last name's text where it fits its field, else as recordsMatch says.
bool RecordReader::itemRecordKept(std::string_view keep, const PersonRecord& record) const {
  std::string_view lastName = itemTexts_[Field::LastName];
  if (lastName.size() > fieldWidth(Field::LastName)) return recordsMatch(keep, record);
  return lastName == keep.substr(0, keep.find_last_not_of(' ') + 1);
}

CopiedRecords RecordReader::copyItemLines(BlockSource& source, std::optional<std::string_view> keep,
                                          LineSink& sink, PersonRecord& record) {
  const std::size_t room = sink.room();
  std::size_t written = 0;
  std::size_t count = 0;
  ItemRun run(*this, source, record);
  for (;;) {
    ReadFailure failure = ReadFailure::None;
    if (!run.read(failure)) return {count, false, failure};
    PersonRecord& read = run.slot();
    if (keep && itemRecordKept(*keep, read)) {
      if (!run.first()) {
        run.takeBack();
        return {count, false, ReadFailure::None};
      }
      run.give();
      return {0, true, ReadFailure::None};
    }
    // A last name that fits its field is the field's text: the capitals'
    // view comes without looking at the field again.
    std::string_view& lastName = itemTexts_.texts[static_cast<std::size_t>(Field::LastName)];
    const bool fits = lastName.size() <= fieldWidth(Field::LastName);
    upperCaseLastNameInPlace(read);
    lastName = fits ? std::string_view(read.lastName.data(), lastName.size())
                    : recordTextView(read, Field::LastName);
    bool asItStands = false;
    std::string_view line = recordLine(itemTexts_, itemLine_, asItStands, items_->textsPlain());
    // The line that sends the block out is the last of a call, and the
    // first: a failed write then costs no record the call gave before it.
    if (!run.first() && written + line.size() >= room) {
      run.takeBack();
      return {count, false, ReadFailure::None};
    }
    run.give();
    sink.put(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()),
             asItStands);
    written += line.size();
    ++count;
    if (written >= room || !run.goesOn()) return {count, false, ReadFailure::None};
  }
}

CopiedRecords RecordReader::skipItemLines(BlockSource& source, std::string_view keep,
                                          PersonRecord& record) {
  std::size_t count = 0;
  ItemRun run(*this, source, record);
  for (;;) {
    ReadFailure failure = ReadFailure::None;
    if (!run.read(failure)) return {count, false, failure};
    if (itemRecordKept(keep, run.slot())) {
      if (!run.first()) {
        run.takeBack();
        return {count, false, ReadFailure::None};
      }
      run.give();
      return {0, true, ReadFailure::None};
    }
    run.give();
    ++count;
    if (!run.goesOn()) return {count, false, ReadFailure::None};
  }
}
}  // namespace vortim

#include "interpreter/line_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "host/text/end_mark.h"

namespace vortim::interpreter {

namespace {

constexpr std::uint32_t kKeyBytes = 8;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = kOnes * 0x80;
// How many lines ahead a pass asks for the bytes of a line, which lie
// anywhere in the text once sorted.
constexpr std::size_t kPrefetchAhead = 16;

// A line, and a key of its folded bytes at the depth its group has reached:
// comparing keys as numbers compares those bytes in order.
struct Entry {
  std::uint64_t key;
  std::uint32_t offset;
  std::uint32_t length;
};

// a-z as A-Z in each byte of `word`, eight at once.
std::uint64_t foldWord(std::uint64_t word) {
  std::uint64_t low = word & ~kHighBits;
  std::uint64_t fromA = low + (0x80 - 'a') * kOnes;
  std::uint64_t pastZ = low + (0x80 - 'z' - 1) * kOnes;
  std::uint64_t lower = fromA & ~pastZ & ~word & kHighBits;
  return word - (lower >> 2);
}

// The line's folded bytes from `depth` on, eight of them big-endian, zeros
// past its end.
std::uint64_t keyAt(std::string_view text, const Entry& line, std::uint32_t depth) {
  if (line.length <= depth) return 0;
  std::uint32_t available = std::min(line.length - depth, kKeyBytes);
  std::size_t at = std::size_t{line.offset} + depth;
  std::uint64_t word = 0;
  std::memcpy(&word, text.data() + at, at + kKeyBytes <= text.size() ? kKeyBytes : available);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  if (available < kKeyBytes) word &= ~std::uint64_t{0} << (64 - 8 * available);
  return foldWord(word);
}

// The line's bytes from `depth` on, counted up to one more than a key holds:
// of two lines with equal keys, the one that ends sooner comes first, and
// only lines that go on past the key need a look further on.
std::uint32_t restFrom(const Entry& line, std::uint32_t depth) {
  return line.length > depth ? std::min(line.length - depth, kKeyBytes + 1) : 0;
}

bool goesOn(const Entry& line, std::uint32_t depth) { return restFrom(line, depth) > kKeyBytes; }

bool lessAt(const Entry& a, const Entry& b, std::uint32_t depth) {
  if (a.key != b.key) return a.key < b.key;
  std::uint32_t restA = restFrom(a, depth);
  std::uint32_t restB = restFrom(b, depth);
  if (restA != restB) return restA < restB;
  return a.offset < b.offset;
}

// Spreads the lines over buckets by the first key bits in which any two of
// them differ, in place, about sixteen lines to a bucket (at most 65536
// buckets); gives where each bucket ends.
std::vector<std::uint32_t> spreadByLeadingBits(std::vector<Entry>& entries) {
  std::uint64_t anySet = 0;
  std::uint64_t allSet = ~std::uint64_t{0};
  for (const Entry& line : entries) {
    anySet |= line.key;
    allSet &= line.key;
  }
  int bits = std::clamp(static_cast<int>(std::bit_width(entries.size() / 16)), 1, 16);
  int shift = std::min(std::countl_zero(anySet ^ allSet), 64 - bits);
  auto bucketOf = [shift, bits](const Entry& line) {
    return static_cast<std::uint32_t>((line.key << shift) >> (64 - bits));
  };
  const std::size_t buckets = std::size_t{1} << bits;
  std::vector<std::uint32_t> ends(buckets, 0);
  for (const Entry& line : entries) ++ends[bucketOf(line)];
  std::vector<std::uint32_t> next(buckets);
  std::uint32_t sum = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    next[b] = sum;
    sum += ends[b];
    ends[b] = sum;
  }
  // Each line is swapped straight into the next free place of its bucket.
  for (std::size_t b = 0; b < buckets; ++b) {
    while (next[b] < ends[b]) {
      Entry line = entries[next[b]];
      std::uint32_t home = bucketOf(line);
      while (home != b) {
        std::swap(line, entries[next[home]++]);
        home = bucketOf(line);
      }
      entries[next[b]++] = line;
    }
  }
  return ends;
}

// Sorts each group by the key at hand, then each run of lines that agree on
// it and go on past it by the next key, and so on: a line's bytes are
// fetched once for each depth its run reaches, not once per comparison.
void sortEntries(std::string_view text, std::vector<Entry>& entries) {
  struct Group {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint32_t depth;
  };
  std::vector<Group> pending;
  std::uint32_t begin = 0;
  for (std::uint32_t end : spreadByLeadingBits(entries)) {
    if (end - begin > 1) pending.push_back({begin, end, 0});
    begin = end;
  }
  while (!pending.empty()) {
    Group group = pending.back();
    pending.pop_back();
    Entry* first = entries.data() + group.begin;
    Entry* last = entries.data() + group.end;
    std::uint32_t depth = group.depth;
    if (depth > 0) {
      for (Entry* line = first; line != last; ++line) {
        if (line + kPrefetchAhead < last) {
          __builtin_prefetch(text.data() + line[kPrefetchAhead].offset + depth);
        }
        line->key = keyAt(text, *line, depth);
      }
    }
    auto less = [depth](const Entry& a, const Entry& b) { return lessAt(a, b, depth); };
    if (!std::is_sorted(first, last, less)) std::sort(first, last, less);
    for (Entry* run = first; run != last;) {
      Entry* next = run + 1;
      if (goesOn(*run, depth)) {
        while (next != last && next->key == run->key && goesOn(*next, depth)) ++next;
        if (next - run > 1) {
          pending.push_back({static_cast<std::uint32_t>(run - entries.data()),
                             static_cast<std::uint32_t>(next - entries.data()), depth + kKeyBytes});
        }
      }
      run = next;
    }
  }
}

// The LF that ends the line from `at`, nullptr when the text ends first. An
// LF inside a quoted item, as the record reader takes items, is part of its
// text: splitting there would cut a record in two.
const char* lineFeedEnding(const char* at, const char* end) {
  enum class State { ItemStart, Quoted, AfterQuoted, Unquoted };
  State state = State::ItemStart;
  for (; at != end; ++at) {
    char c = *at;
    switch (state) {
      case State::Quoted: {
        const void* quote = std::memchr(at, '"', static_cast<std::size_t>(end - at));
        if (!quote) return nullptr;
        at = static_cast<const char*>(quote);
        state = State::AfterQuoted;
        break;
      }
      case State::ItemStart:
      case State::AfterQuoted:
        if (c == '\n') return at;
        if (c == '"') {
          state = State::Quoted;
        } else if (c == ',' || c == '\r') {
          state = State::ItemStart;
        } else if (c != ' ') {
          state = State::Unquoted;
        }
        break;
      case State::Unquoted:
        if (c == '\n') return at;
        if (c == ',' || c == '\r') state = State::ItemStart;
        break;
    }
  }
  return nullptr;
}

bool blankLine(const char* begin, const char* end) {
  return std::all_of(begin, end, [](char c) { return c == ' ' || c == '\r'; });
}

}  // namespace

std::optional<std::size_t> hiddenBytesAt(std::string_view text) {
  EndMarkScan scan;
  scan.feed(text);
  if (!scan.hidden()) return std::nullopt;
  return static_cast<std::size_t>(scan.hidden()->markOffset);
}

bool sortLines(std::string_view text, std::size_t maxLines,
               const std::function<void(std::string_view)>& emit) {
  text = dataOf(text);
  // The entries hold 32-bit offsets.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();

  std::size_t lines = 0;
  for (const char* at = begin; at != end; ++lines) {
    const char* lf = lineFeedEnding(at, end);
    at = lf ? lf + 1 : end;
  }
  // Counted with the blank lines, which only makes the bound safe.
  if (lines > maxLines) return false;

  std::vector<Entry> entries;
  entries.reserve(lines);
  for (const char* at = begin; at != end;) {
    const char* lf = lineFeedEnding(at, end);
    const char* next = lf ? lf + 1 : end;
    const char* lineEnd = lf ? lf : end;
    if (lf && lineEnd != at && lineEnd[-1] == '\r') --lineEnd;
    if (blankLine(at, lineEnd)) {
      at = next;
      continue;
    }
    Entry line{0, static_cast<std::uint32_t>(at - begin), static_cast<std::uint32_t>(lineEnd - at)};
    line.key = keyAt(text, line, 0);
    entries.push_back(line);
    at = next;
  }

  sortEntries(text, entries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + kPrefetchAhead < entries.size()) {
      __builtin_prefetch(begin + entries[i + kPrefetchAhead].offset);
    }
    emit(text.substr(entries[i].offset, entries[i].length));
  }
  return true;
}

namespace {

constexpr std::size_t kRunBlockSize = 1 << 20;
constexpr std::size_t kRunReadSize = 64 << 10;

// The order of sortLines: folded bytes, a line before every longer line
// that it begins.
bool foldedLess(std::string_view a, std::string_view b) {
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// A run holds each line as its length, eight bytes, then its bytes.
class RunWriter {
 public:
  RunWriter(RunFiles& runs, std::size_t run) : runs_(runs), run_(run) {
    block_.reserve(kRunBlockSize);
  }
  void add(std::string_view line) {
    std::uint64_t length = line.size();
    if (block_.size() + sizeof length + line.size() > kRunBlockSize) flush();
    block_.append(reinterpret_cast<const char*>(&length), sizeof length);
    if (line.size() > kRunBlockSize) {
      flush();
      runs_.write(run_, line);
      return;
    }
    block_ += line;
  }
  void flush() {
    if (!block_.empty()) runs_.write(run_, block_);
    block_.clear();
  }

 private:
  RunFiles& runs_;
  std::size_t run_;
  std::string block_;
};

class RunReader {
 public:
  RunReader(RunFiles& runs, std::size_t run) : runs_(runs), run_(run), block_(kRunReadSize) {
    runs_.rewind(run_);
  }
  // The next line into line(); false at the run's end.
  bool next() {
    std::uint64_t length = 0;
    if (!take(reinterpret_cast<char*>(&length), sizeof length)) return false;
    line_.resize(length);
    if (length > 0 && !take(line_.data(), length))
      throw std::runtime_error("a sorted run was cut short");
    return true;
  }
  const std::string& line() const { return line_; }

 private:
  // False when the run ends before the first byte; a run that ends inside
  // a line was not written whole.
  bool take(char* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
      if (at_ == have_) {
        have_ = runs_.read(run_, block_.data(), block_.size());
        at_ = 0;
        if (have_ == 0) {
          if (got == 0) return false;
          throw std::runtime_error("a sorted run was cut short");
        }
      }
      std::size_t count = std::min(size - got, have_ - at_);
      std::memcpy(into + got, block_.data() + at_, count);
      at_ += count;
      got += count;
    }
    return true;
  }

  RunFiles& runs_;
  std::size_t run_;
  std::vector<char> block_;
  std::size_t at_ = 0;
  std::size_t have_ = 0;
  std::string line_;
};

}  // namespace

bool BlockSort::feed(std::string_view bytes) {
  if (ended_) return true;
  if (const void* mark = std::memchr(bytes.data(), kCtrlZ, bytes.size())) {
    bytes =
        bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(mark) - bytes.data()));
    ended_ = true;
  }
  pending_.append(bytes);
  // Waiting for the end of a line that outgrew a run: all of pending_ is
  // that line.
  if (nextCut_ != 0 && pending_.size() > limits_.maxLineBytes) return false;
  if (pending_.size() < std::max(nextCut_, limits_.runBytes)) return true;
  return cutRuns(false);
}

// Sorts whole lines off the front of the pending text into runs while a run
// is full, or (`all`) until none is left.
bool BlockSort::cutRuns(bool all) {
  while (all ? !pending_.empty() : pending_.size() >= std::max(nextCut_, limits_.runBytes)) {
    const char* begin = pending_.data();
    const char* end = begin + pending_.size();
    const char* cut = begin;
    std::size_t lines = 0;
    // Up to the first line end at or past a run's size.
    for (const char* at = begin; at != end && lines < limits_.runLines &&
                                 static_cast<std::size_t>(at - begin) < limits_.runBytes;
         ++lines) {
      const char* lf = lineFeedEnding(at, end);
      if (!lf) {
        if (all) cut = end;
        break;
      }
      at = lf + 1;
      cut = at;
    }
    if (cut == begin) {
      // One line outgrows the run: wait for its end, looking again only
      // once as much has come again.
      if (pending_.size() > limits_.maxLineBytes) return false;
      nextCut_ = pending_.size() + limits_.runBytes;
      return true;
    }
    nextCut_ = 0;
    if (!sortRun(std::string_view(begin, static_cast<std::size_t>(cut - begin)))) return false;
    pending_.erase(0, static_cast<std::size_t>(cut - begin));
  }
  return true;
}

bool BlockSort::sortRun(std::string_view text) {
  std::size_t run = runs_.create();
  sorted_.push_back(run);
  RunWriter writer(runs_, run);
  if (!sortLines(text, limits_.runLines, [&](std::string_view line) { writer.add(line); })) {
    return false;
  }
  writer.flush();
  return true;
}

void BlockSort::mergeInto(const std::vector<std::size_t>& from,
                          const std::function<void(std::string_view)>& emit) {
  std::vector<RunReader> readers;
  readers.reserve(from.size());
  for (std::size_t run : from) readers.emplace_back(runs_, run);
  // A heap of readers with a line at hand; on equal lines the earlier run
  // comes first, which keeps equal lines in their order.
  auto later = [&](std::size_t a, std::size_t b) {
    const std::string& x = readers[a].line();
    const std::string& y = readers[b].line();
    if (foldedLess(x, y)) return false;
    if (foldedLess(y, x)) return true;
    return a > b;
  };
  std::vector<std::size_t> heap;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    if (readers[i].next()) heap.push_back(i);
  }
  std::make_heap(heap.begin(), heap.end(), later);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    std::size_t top = heap.back();
    emit(readers[top].line());
    if (readers[top].next()) {
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
}

bool BlockSort::finish(const std::function<void(std::string_view)>& emit) {
  // sortLines emits nothing when it refuses, so a text too long in lines
  // for one run can still go through runs.
  if (sorted_.empty() && pending_.size() <= limits_.runBytes &&
      sortLines(pending_, limits_.runLines, emit)) {
    return true;
  }
  if (!cutRuns(true)) return false;
  std::string().swap(pending_);
  const std::size_t fanIn = std::max<std::size_t>(limits_.fanIn, 2);
  while (sorted_.size() > fanIn) {
    std::vector<std::size_t> merged;
    for (std::size_t first = 0; first < sorted_.size(); first += fanIn) {
      std::vector<std::size_t> group(
          sorted_.begin() + static_cast<std::ptrdiff_t>(first),
          sorted_.begin() + static_cast<std::ptrdiff_t>(std::min(first + fanIn, sorted_.size())));
      if (group.size() == 1) {
        merged.push_back(group[0]);
        continue;
      }
      std::size_t run = runs_.create();
      merged.push_back(run);
      RunWriter writer(runs_, run);
      mergeInto(group, [&](std::string_view line) { writer.add(line); });
      writer.flush();
      for (std::size_t done : group) runs_.remove(done);
    }
    sorted_ = std::move(merged);
  }
  mergeInto(sorted_, emit);
  for (std::size_t done : sorted_) runs_.remove(done);
  sorted_.clear();
  return true;
}

}  // namespace vortim::interpreter

#include "interpreter/line_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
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

}  // namespace vortim::interpreter

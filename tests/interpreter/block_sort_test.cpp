/*
 * Checks a line sort that writes sorted runs out when its limits are reached and merges them at
 * the end. The in-memory sortLines serves as the reference: random texts must come out the same
 * from both. Text goes in through feed, in blocks cut anywhere, and finish then hands the sorted
 * lines to a callback. MemoryRuns stands in for the run files, counts how they are used and can
 * make a write fail.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "interpreter/line_sort.h"

namespace vortim::interpreter {
namespace {

// Runs kept in memory; `failAt` makes that write (counted from 1) throw.
class MemoryRuns final : public RunFiles {
 public:
  // The run number is an index into runs_. Removed runs keep their place there, so later numbers
  // stay valid.
  std::size_t create() override {
    runs_.emplace_back();
    ++created;
    ++live;
    return runs_.size() - 1;
  }
  void write(std::size_t run, std::string_view bytes) override {
    // The failing write is counted but stores nothing. With failAt at 0 no write fails, as the
    // count is at least 1 here.
    if (++writes == failAt) throw std::runtime_error("write failed");
    runs_[run].bytes += bytes;
  }
  void rewind(std::size_t run) override { runs_[run].at = 0; }
  std::size_t read(std::size_t run, char* into, std::size_t size) override {
    Run& held = runs_[run];
    // Near the end a read gives fewer bytes than asked for, and 0 once the run is used up.
    std::size_t count = std::min(size, held.bytes.size() - held.at);
    held.bytes.copy(into, count, held.at);
    held.at += count;
    return count;
  }
  void remove(std::size_t run) override {
    // Removing a run twice fails the test; it would also make live wrong.
    EXPECT_FALSE(runs_[run].removed) << run;
    runs_[run].removed = true;
    --live;
  }

  std::size_t created = 0;
  std::size_t live = 0;
  std::size_t writes = 0;
  std::size_t failAt = 0;

 private:
  struct Run {
    std::string bytes;
    std::size_t at = 0;
    bool removed = false;
  };
  std::vector<Run> runs_;
};

std::string inMemory(std::string_view text) {
  std::string out;
  EXPECT_TRUE(sortLines(text, std::size_t{1} << 20, [&](std::string_view line) {
    out += line;
    out += "\r\n";
  }));
  return out;
}

// `text` fed in blocks of random sizes.
std::string inRuns(std::string_view text, const SortLimits& limits, MemoryRuns& runs,
                   std::mt19937& random) {
  BlockSort sorter(runs, limits);
  while (!text.empty()) {
    // Now and then all at once, which a run must still cut.
    std::size_t size =
        random() % 8 ? std::min<std::size_t>(text.size(), random() % 40 + 1) : text.size();
    EXPECT_TRUE(sorter.feed(text.substr(0, size)));
    text.remove_prefix(size);
  }
  std::string out;
  EXPECT_TRUE(sorter.finish([&](std::string_view line) {
    out += line;
    out += "\r\n";
  }));
  return out;
}

// Lines from a small stock of words in both cases, so that many are equal
// but for case and their order shows; quoted items with line feeds inside,
// blank lines, every kind of line end, and an end mark now and then.
std::string randomText(std::mt19937& random) {
  static const char* const words[] = {"ab", "AB", "aB", "Ab", "abc", "a", "B", "b", "zz", "Zz"};
  static const char* const ends[] = {"\r\n", "\n", "\r", "\r\r\n"};
  std::string text;
  int lines = static_cast<int>(random() % 60);
  for (int i = 0; i < lines; ++i) {
    switch (random() % 8) {
      case 0:
        text += " ";
        break;
      case 1:
        text += "\"" + std::string(words[random() % 10]) + "\n" + words[random() % 10] + "\"";
        break;
      case 2:
        text += std::string(words[random() % 10]) + ",\"x\ny\"," + words[random() % 10];
        break;
      default:
        for (auto n = random() % 3 + 1; n > 0; --n) text += words[random() % 10];
    }
    // The last line goes without a line end about half the time.
    if (i + 1 < lines || random() % 2) text += ends[random() % 4];
  }
  if (random() % 4 == 0) {
    text += std::string(random() % 3 + 1, '\x1a');
    if (random() % 2) text += "zz\nAB\n";  // behind the mark: never sorted
  }
  return text;
}

TEST(BlockSort, ManyRunsGiveWhatTheSortInMemoryGives) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(27);
  std::size_t multiRun = 0;
  std::size_t multiPass = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string text = randomText(random);
    SortLimits limits;
    // Limits this small, 1 to 48 bytes, make even short texts spill into several runs.
    limits.runBytes = random() % 48 + 1;
    limits.runLines = random() % 2 ? random() % 6 + 1 : std::size_t{1} << 20;
    limits.maxLineBytes = 1 << 20;
    limits.fanIn = random() % 4 + 2;
    MemoryRuns runs;
    ASSERT_EQ(inRuns(text, limits, runs, random), inMemory(text)) << i << ": " << text;
    // The sorter is gone by now, and each run it created must have been removed.
    EXPECT_EQ(runs.live, 0u) << i;
    if (runs.created > 1) ++multiRun;
    // More runs than one merge can take, so some were merged into new ones first. With fanIn 3
    // this counts from 5 runs up.
    if (runs.created > limits.fanIn + 1) ++multiPass;
  }
  // The cases that matter were met many times.
  EXPECT_GT(multiRun, 2000u);
  EXPECT_GT(multiPass, 1000u);
}

TEST(BlockSort, OneRunNeedsNoRunFiles) {
  std::mt19937 random(4);
  MemoryRuns runs;
  std::string text = "b\r\nB\r\n\"a\nq\"\r\nA\r\n\x1a";
  EXPECT_EQ(inRuns(text, SortLimits{}, runs, random), inMemory(text));
  EXPECT_EQ(runs.created, 0u);
}

TEST(BlockSort, ALineLongerThanAllowedIsRefused) {
  MemoryRuns runs;
  SortLimits limits;
  // A run's size does not limit a line: the lines of c below are far longer than 4 bytes, and
  // maxLineBytes alone decides.
  limits.runBytes = 4;
  limits.maxLineBytes = 100;
  BlockSort sorter(runs, limits);
  EXPECT_TRUE(sorter.feed("a\nb\n" + std::string(50, 'c')));
  // The length is counted across feeds: 50 and 50 make exactly the 100 allowed, and one more byte
  // is refused.
  EXPECT_TRUE(sorter.feed(std::string(50, 'c')));
  EXPECT_FALSE(sorter.feed("c"));

  // As long as allowed, it is sorted.
  MemoryRuns more;
  BlockSort fits(more, limits);
  EXPECT_TRUE(fits.feed("b\n" + std::string(100, 'c')));
  std::vector<std::string> lines;
  EXPECT_TRUE(fits.finish([&](std::string_view line) { lines.emplace_back(line); }));
  EXPECT_EQ(lines, (std::vector<std::string>{"b", std::string(100, 'c')}));
}

TEST(BlockSort, AFailingRunStopsTheSortAndEmitsNothingPastIt) {
  std::string text;
  // 7919 shares no factor with 200, so each number from 0 to 199 comes once, in mixed order: 0,
  // 119, 38 and so on.
  for (int i = 0; i < 200; ++i) text += std::to_string(i * 7919 % 200) + "\r\n";
  for (std::size_t failAt = 1; failAt < 30; ++failAt) {
    MemoryRuns runs;
    runs.failAt = failAt;
    SortLimits limits;
    limits.runBytes = 30;
    limits.fanIn = 3;
    BlockSort sorter(runs, limits);
    std::size_t emitted = 0;
    EXPECT_THROW(
        {
          EXPECT_TRUE(sorter.feed(text));
          sorter.finish([&](std::string_view) { ++emitted; });
        },
        std::runtime_error)
        << failAt;
    // Lines are handed out only after the last of these writes, so a failed write leaves the
    // callback uncalled.
    EXPECT_EQ(emitted, 0u) << failAt;
  }
}

}  // namespace
}  // namespace vortim::interpreter

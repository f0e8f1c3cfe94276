// Whole sessions driven by random keys from a fixed seed: whatever is typed,
// the program never crashes or hangs, and the database file always reads
// back, holding only records that were there or were typed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_host.h"
#include "host/keys/key.h"
#include "shell/shell.h"
#include "store/data_files.h"

namespace vortim {
namespace {

const std::string kDbHost = "/drive_c/wtools/db.fil";

// The last names are in capitals, and the test lists them again as names that need no typed keys.
// A record added here must be added to that list too.
const std::string kInitial =
    "\"ADAMS\",\"Al\",\"1 Elm St\",\"Aurora\",\"IL\",\"sales\",\"111-11-1111\",10,\"555\"\r\n"
    "\"BAKER\",\"Bea\",\"2 Elm St\",\"Elgin\",\"IL\",\"acct\",\"222-22-2222\",20,\"555\"\r\n"
    "\"SMITH\",\"Sam\",\"3 Elm St\",\"Joliet\",\"IL\",\"ops\",\"333-33-3333\",30,\"555\"\r\n";

// Makes the keys of one session from a seed. The test uses the session number as the seed and
// shows it in the trace, so a failing session can be run again with the same standard library.
// Adding or reordering a draw changes all the keys that follow it.
class Storm {
 public:
  explicit Storm(std::uint32_t seed) : rng_(seed) {}

  // Types one session's keys into `terminal`; every character key typed is
  // noted in `typed`.
  void script(FakeTerminal& terminal, std::set<int>& typed) {
    int chunks = pick(5, 60);
    std::uint64_t at = 0;
    for (int i = 0; i < chunks; ++i) {
      std::vector<Key> keys = chunk();
      // Some keys come later, during a pause, and end it.
      bool later = pick(0, 3) == 0;
      // The time only moves forward, by 1 to 4000 for about one chunk in four. All keys of such a
      // chunk share one moment, so they arrive as a burst.
      if (later) at += static_cast<std::uint64_t>(pick(1, 4000));
      for (Key key : keys) {
        if (isCharacterKey(key)) typed.insert(key);
        if (later) {
          terminal.pressAt(at, key);
        } else {
          terminal.press(key);
        }
      }
    }
  }

 private:
  // Both ends are included, so a pick used as an index must stop at the size less one.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  std::string text(int longest) {
    // Holds the letters of the initial names, so that some typed names may come near a stored one,
    // and the blanks, commas and quotes that matter in the database's line format.
    static const std::string kAlphabet = "abcsmithADAMSbaker  \",.'-0123456789";
    std::string t;
    const int last = static_cast<int>(kAlphabet.size()) - 1;
    for (int n = pick(0, longest); n > 0; --n) {
      t += kAlphabet[static_cast<std::size_t>(pick(0, last))];
    }
    return t;
  }

  std::vector<Key> line(const std::string& t) {
    std::vector<Key> keys(t.begin(), t.end());
    keys.push_back(13);
    return keys;
  }

  // Ten equal draws set the mix: two give a menu choice, one a yes or no, three a short text, one
  // a number, one a special key, one a raw code and one a text of up to 300 characters. Most
  // chunks end with Enter, which carries a session past its prompts instead of filling one field
  // for ever.
  std::vector<Key> chunk() {
    static const Key kSpecial[] = {kKeyUp,
                                   kKeyDown,
                                   kKeyLeft,
                                   kKeyRight,
                                   kKeyHome,
                                   kKeyEnd,
                                   kKeyInsert,
                                   kKeyDelete,
                                   kKeyPageUp,
                                   kKeyCtrlLeft,
                                   kKeyCtrlRight,
                                   kKeyCtrlEnd,
                                   kKeyShiftTab,
                                   kKeyF1 + 3,
                                   kKeyRefused,
                                   kKeyAltCharacter,
                                   27,
                                   8,
                                   9,
                                   127};
    static const char* const kChoices[] = {"c", "e", "d", "q", "x", "", " c ", "C"};
    switch (pick(0, 9)) {
      case 0:
      case 1:
        return line(kChoices[pick(0, 7)]);
      case 2:
        return line(pick(0, 1) ? "y" : "n");
      case 3:
      case 4:
      case 5:
        return line(text(20));
      case 6:
        // The range goes past -32768 to 32767 on both sides, so some numbers do not fit a 16-bit
        // field, and about half have a fraction.
        return line(std::to_string(pick(-40000, 40000)) + (pick(0, 1) ? ".5" : ""));
      case 7:
        return {kSpecial[pick(0, std::size(kSpecial) - 1)]};
      case 8:
        // Control codes and the bytes of the upper half; Ctrl+C only now
        // and then, since it ends the run.
        if (pick(0, 40) == 0) return {3};
        return {pick(0, 1) ? pick(1, 31) : pick(128, 255)};
      default:
        return line(text(300));
    }
  }

  std::mt19937 rng_;
};

// Reads every record of `bytes` on a machine of its own; false when the
// reading stops the run.
bool readsBack(const std::string& bytes, std::vector<std::string>& lastNames) {
  FakeMachine reader;
  reader.files.setFile(kDbHost, bytes);
  bool whole = false;
  reader.run([&] {
    StoppingChannels channels = reader.stoppingChannels();
    // The end of file is tested before the first read, so a missing or empty database counts as
    // readable and gives no names.
    if (channels.openInputIfPresent(kDatabaseFile, kScanChannel, kTestSite) &&
        !channels.atEndOfFile(kScanChannel, kTestSite)) {
      do {
        channels.readRecordItems(kScanChannel, reader.record, kTestSite);
        lastNames.push_back(trimTrailingBlanks(fieldText(reader.record, Field::LastName)));
      } while (!channels.atEndOfFile(kScanChannel, kTestSite));
    }
    // Reached only if no read stopped the run. A stop leaves the function early and the flag stays
    // false, though names read before it remain in the list.
    whole = true;
  });
  return whole;
}

TEST(KeyboardStorm, NoKeysCanBreakTheDatabase) {
  int sessions = 3000;
  if (const char* long_form = std::getenv("VORTIM_STORM_SESSIONS")) sessions = std::atoi(long_form);
  std::set<std::string> initialNames = {"ADAMS", "BAKER", "SMITH"};
  int ended = 0;
  std::size_t records = 0;
  for (int session = 0; session < sessions; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    FakeMachine m;
    m.files.setFile(kDbHost, kInitial, 0600);
    std::set<int> typed;
    // Notes the keys as they are scripted, before the program runs. The set may hold keys the
    // program never got to, so the check below is a little generous, but it cannot blame a key
    // that was really typed.
    Storm(static_cast<std::uint32_t>(session)).script(m.terminal, typed);
    // A script need not contain a quit, so the result is counted and not asserted. What must hold
    // after each session is the state of the file.
    ended += m.run([&] { runProgram(m.program()); });

    std::vector<std::string> lastNames;
    ASSERT_TRUE(readsBack(m.files.contents(kDbHost), lastNames)) << m.files.contents(kDbHost);
    records += lastNames.size();
    for (const std::string& name : lastNames) {
      // Initial names are let through before the typed check, as nobody had to type them. Records
      // may also have been deleted or changed, so their absence is no failure.
      if (initialNames.count(name)) continue;
      ASSERT_FALSE(name.empty());
      ASSERT_LE(name.size(), 15u);
      for (char c : name) {
        unsigned char byte = static_cast<unsigned char>(c);
        bool fromTyped =
            typed.count(byte) || (byte >= 'A' && byte <= 'Z' && typed.count(byte + 0x20));
        ASSERT_TRUE(fromTyped) << "byte " << int(byte) << " in " << name;
        // Neither the end-of-data mark nor a quote is ever stored.
        ASSERT_NE(byte, 0x1A);
        ASSERT_NE(byte, '"');
      }
    }
  }
  std::printf("keyboard storm: %d sessions, %d ended by quit or a stop, %zu records read back\n",
              sessions, ended, records);
}

}  // namespace
}  // namespace vortim

// A program on the fake host with a database file, driven through one
// dialogue by typed answers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_host.h"
#include "fakes/record_fixtures.h"
#include "ops/ops.h"

namespace vortim {

inline const std::string kDbHost = "/drive_c/wtools/db.fil";
inline const std::string kScratchHost = "/drive_c/wtools/ndb.fil";

// Runs `dialogue` on `database` (nullopt: no file) with `answers` typed, and
// expects it to come back having taken every answer, the database file as
// `after` (still missing when it was), the scratch file empty and no file
// left open.
inline void expectDialogueLeaves(void (*dialogue)(Program&),
                                 const std::optional<std::string>& database,
                                 const std::vector<std::string>& answers,
                                 const std::string& after) {
  FakeMachine m;
  if (database) m.files.setFile(kDbHost, *database);
  m.files.setFile(kScratchHost, "");
  for (const std::string& a : answers) m.terminal.typeLine(a);
  bool returned = false;
  m.run([&] {
    dialogue(m.program());
    returned = true;
  });
  EXPECT_TRUE(returned);
  EXPECT_EQ(m.terminal.keysLeft(), 0u);
  EXPECT_EQ(m.files.contents(kDbHost), after);
  EXPECT_EQ(m.files.hasFile(kDbHost), database.has_value());
  EXPECT_EQ(m.files.contents(kScratchHost), "");
  EXPECT_EQ(m.files.openHandles(), 0u);
}

// A database (nullopt: no file), the answers typed to a dialogue and the
// database file it leaves.
struct DialogueCase {
  const char* name;
  std::optional<std::string> database;
  std::vector<std::string> answers;
  std::string after;
};

inline void expectDialogueLeaves(void (*dialogue)(Program&),
                                 const std::vector<DialogueCase>& cases) {
  for (const DialogueCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectDialogueLeaves(dialogue, c.database, c.answers, c.after);
  }
}

// Five records, the third and the fifth with the same last name, the
// second stored in small letters (written by other means).
inline const std::string kFive =
    line("ADAMS") + line("baker") + line("SMITH", 10) + line("CLARK") + line("SMITH", 20);

// A dialogue that looks a record up by its last name and finds none
// changes nothing.
inline std::vector<DialogueCase> casesWithNoMatch() {
  return {
      {"small letters stored are never found", kFive, {"baker"}, kFive},
      {"not found", kFive, {"jones"}, kFive},
      {"a name of 16 letters is not found",
       line("ABCDEFGHIJKLMNO"),
       {"abcdefghijklmnop"},
       line("ABCDEFGHIJKLMNO")},
      {"an empty database", "", {"smith"}, ""},
      {"a missing database", std::nullopt, {"smith"}, ""},
  };
}

// A dialogue and the operator's answers to it, in order.
struct ScriptedDialogue {
  const char* name;
  void (*run)(Program&);
  std::vector<std::string> answers;

  void typeAnswers(FakeMachine& m) const {
    for (const std::string& a : answers) m.terminal.typeLine(a);
  }
};

class DialogueTest : public ::testing::Test {
 protected:
  FakeMachine machine;
  Console& console = machine.console;

  void database(const std::string& bytes) { machine.files.setFile(kDbHost, bytes); }
  std::string database() const { return machine.files.contents(kDbHost); }
  std::string scratch() const { return machine.files.contents(kScratchHost); }

  void answers(std::initializer_list<std::string_view> lines) {
    for (std::string_view l : lines) machine.terminal.typeLine(l);
  }

  // Runs the dialogue; true when it came back to its caller, false when
  // the run ended or the answers ran out first.
  bool run(void (*dialogue)(Program&)) {
    bool returned = false;
    machine.run([&] {
      dialogue(machine.program());
      returned = true;
    });
    return returned;
  }

  // The text rows 1 to 24 that hold `text`.
  int rowsHolding(std::string_view text) const {
    int count = 0;
    for (int r = 1; r <= 25; ++r) count += console.rowText(r) == text;
    return count;
  }
  // True when some presented screen had a row that reads `text`.
  bool everShown(std::string_view text) const {
    std::string padded(text);
    padded.resize(kScreenColumns, ' ');
    for (const Screen& frame : machine.terminal.frames()) {
      for (int r = 1; r <= kScreenRows; ++r) {
        if (frame.rowText(r) == padded) return true;
      }
    }
    return false;
  }
  std::vector<std::string> rows(int from, int to) const {
    std::vector<std::string> texts;
    for (int r = from; r <= to; ++r) texts.push_back(console.rowText(r));
    return texts;
  }
};

}  // namespace vortim

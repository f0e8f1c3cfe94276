// Edit and delete tell the operator a change is made only once the new
// database file stands in place and durable: never before, and never when
// the rewrite failed.
#include "dialogue_fixture.h"

namespace vortim {
namespace {

struct Dialogue : ScriptedDialogue {
  std::string done;
  std::string after;
};

const std::string kBefore = line("ADAMS") + line("SMITH") + line("CLARK");

std::vector<Dialogue> dialogues() {
  return {
      {{"edit", editRecord, {"smith", "y", "Ann", "", "", "", "", "", "", ""}},
       "record was change for SMITH...have a nice day",
       line("ADAMS") + recordLineOf(SampleRecord{.last = "SMITH", .first = "Ann"}) + line("CLARK")},
      {{"delete", deleteRecord, {"smith", "y"}},
       "record was deleted for..SMITH...have a nice day",
       line("ADAMS") + line("CLARK")},
  };
}

bool holdsRow(const Screen& screen, const std::string& text) {
  std::string padded = text;
  padded.resize(kScreenColumns, ' ');
  for (int r = 1; r <= kScreenRows; ++r) {
    if (screen.rowText(r) == padded) return true;
  }
  return false;
}

TEST(DoneMessage, FirstShownWhenTheDatabaseHoldsTheChange) {
  for (const Dialogue& d : dialogues()) {
    SCOPED_TRACE(d.name);
    FakeMachine m;
    m.files.setFile(kDbHost, kBefore);
    d.typeAnswers(m);
    std::optional<std::string> databaseWhenDone;
    m.terminal.onPresent = [&](const Screen& screen) {
      if (!databaseWhenDone && holdsRow(screen, d.done)) {
        databaseWhenDone = m.files.contents(kDbHost);
      }
    };
    m.run([&] { d.run(m.program()); });
    ASSERT_TRUE(databaseWhenDone.has_value()) << "never shown";
    EXPECT_EQ(*databaseWhenDone, m.files.contents(kDbHost));
    EXPECT_NE(*databaseWhenDone, kBefore);
  }
}

TEST(DoneMessage, NeverShownWhenTheRewriteFails) {
  // Before the rename, at it, and after it (the folder sync): in the last
  // case the file holds the change, but a power cut may still take it back.
  for (FileCall call : {FileCall::Sync, FileCall::Rename, FileCall::SyncFolder}) {
    for (const Dialogue& d : dialogues()) {
      SCOPED_TRACE(std::string(d.name) + " failing call " + std::to_string(static_cast<int>(call)));
      FakeMachine m;
      m.files.setFile(kDbHost, kBefore);
      d.typeAnswers(m);
      m.faults.failCall(call, 1, EIO);
      m.terminal.typeAt(60000, "k");  // ends the report's wait
      bool returned = false;
      m.run([&] {
        d.run(m.program());
        returned = true;
      });
      EXPECT_FALSE(returned);
      EXPECT_EQ(m.exitStatus, 1);
      bool shown = false;
      for (const Screen& frame : m.terminal.frames()) shown = shown || holdsRow(frame, d.done);
      EXPECT_FALSE(shown);
      EXPECT_EQ(m.files.contents(kDbHost), call == FileCall::SyncFolder ? d.after : kBefore);
    }
  }
}

TEST_F(DialogueTest, TwoConfirmedDeletionsEachKeepTheirSecondAndAreDoneOnce) {
  database(line("SMITH", 1) + line("CLARK") + line("SMITH", 2));
  answers({"smith", "y", "y"});
  EXPECT_TRUE(run(deleteRecord));
  EXPECT_EQ(database(), line("CLARK"));
  int doneFrames = 0;
  bool doneBeforeLastQuestion = false;
  bool askedAgain = false;
  for (const Screen& frame : machine.terminal.frames()) {
    bool done = false;
    for (int r = 1; r <= kScreenRows; ++r) {
      std::string row = frame.rowText(r);
      done = done || row.starts_with("record was deleted for..SMITH...have a nice day");
      askedAgain = askedAgain || (doneFrames == 0 && row.starts_with("              SMITH") &&
                                  frame.rowText(1).starts_with("okay deleting this record"));
    }
    if (done && !askedAgain) doneBeforeLastQuestion = true;
    doneFrames += done;
  }
  EXPECT_TRUE(askedAgain) << "the second match was not shown under the first deletion";
  EXPECT_FALSE(doneBeforeLastQuestion);
  EXPECT_GT(doneFrames, 0);
  // The menu's pause, one for each deletion, the copy back's.
  EXPECT_EQ(machine.clock.ticks(), 4u * 18u);
}

}  // namespace
}  // namespace vortim

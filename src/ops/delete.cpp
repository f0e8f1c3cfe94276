#include <string>
#include <utility>

#include "ops/ops.h"
#include "ops/record_pass.h"
#include "store/scratch.h"

namespace vortim {

namespace {

// The whole record in print zones, the first zone left blank.
void showRecord(Console& console, const PersonRecord& record) {
  console.printItem("", PrintSep::NextZone);
  for (Field field : {Field::LastName, Field::FirstName, Field::Address, Field::City, Field::State,
                      Field::Dept, Field::Ssn}) {
    console.printItem(recordText(record, field), PrintSep::NextZone);
  }
  console.printItem(record.hoursWorked, PrintSep::NextZone);
  console.printItem(recordText(record, Field::Phone), PrintSep::Newline);
}

}  // namespace

void deleteRecord(Program& program) {
  Console& console = program.console;
  PersonRecord& record = program.record;

  PassStart start = beginRecordPass(program, kDeleteHeader);
  const std::string& searchName = start.searchName;

  // A confirmed deletion's screen keeps its second, but the line that says
  // it is done waits for the rewrite: a later refusal, or a failed rewrite,
  // would make it untrue.
  bool deletionShown = false;
  RecordPass pass;
  pass.offerMatch = [&] {
    if (std::exchange(deletionShown, false)) console.pauseSeconds(1);
    showRecord(console, record);
    console.printItem("", PrintSep::Newline);
    console.printItem("", PrintSep::Newline);
    if (!confirmedBy(program, "Is this the record you want to delete (y/n)")) return false;
    console.clearScreen();
    console.printItem("okay deleting this record", PrintSep::Newline);
    console.printItem("", PrintSep::Newline);
    deletionShown = true;
    // Left out of the scratch file: that is the deletion.
    return true;
  };
  PassOutcome outcome = runRecordPass(program, start, pass);
  if (outcome == PassOutcome::Abandoned) return;

  if (outcome == PassOutcome::NoneFound) {
    console.clearScreen();
    endNotFound(program, "record not found for last name ", searchName);
    return;
  }
  // Under the last deletion's screen, as it always stood there.
  copyBackThenSayDone(program, [&] {
    console.printItem("record was deleted for..", PrintSep::Join);
    console.printItem(toUpperCase(searchName), PrintSep::Join);
    console.printItem("...have a nice day", PrintSep::Newline);
  });
  console.pauseSeconds(1);
  console.clearScreen();
}

}  // namespace vortim

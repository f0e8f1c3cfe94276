/*
 * Adds one person to the database file in two phases, each on its own channel. The first looks
 * through the existing file for damage and for the wanted last name, then closes its channel; the
 * second opens the file for appending, asks for the fields and writes one line. Both share
 * program.record: the scan is handed it to read with, and the new answers replace its contents
 * just before the write.
 */
#include <string>

#include "console/prompt.h"
#include "ops/damage_report.h"
#include "ops/field_prompts.h"
#include "ops/headers.h"
#include "ops/ops.h"
#include "store/data_files.h"

namespace vortim {

namespace {

// True when `searchName` is already a last name in the database file; every
// record read before a match is counted on the screen. A missing or empty
// database file holds no records.
bool databaseHasLastName(Program& program, const std::string& searchName) {
  Console& console = program.console;
  Channels& channels = program.channels;
  Stops& stops = program.stops;
  // Tested ahead of the loop because the loop reads before it tests: a file with no records must
  // give false without a read.
  if (!stops.orStop(channels.atEndOfFile(kDuplicateCheckChannel, Site::CreateCheckAtEndFirst))) {
    do {
      CopiedRecords passed = stops.orStop(channels.skipRecords(
          kDuplicateCheckChannel, searchName, program.record, Site::CreateCheckRead));
      // One skipRecords call can pass several records. Their count is shown before matchRead is
      // looked at, so those passed on the way to a match are not lost from the screen.
      console.printLines("checking records", passed.count);
      if (passed.matchRead) return true;
    } while (!stops.orStop(channels.atEndOfFile(kDuplicateCheckChannel, Site::CreateCheckAtEnd)));
  }
  return false;
}

}  // namespace

void createRecord(Program& program) {
  Console& console = program.console;
  Channels& channels = program.channels;
  Stops& stops = program.stops;
  PersonRecord& record = program.record;

  console.clearScreen();
  bool present = stops.orStop(
      channels.openInputIfPresent(kDatabaseFile, kDuplicateCheckChannel, Site::CreateOpenDatabase));
  if (present) {
    if (std::optional<FileDamage> damage = stops.orStop(
            channels.lookForDamage(kDuplicateCheckChannel, Site::CreateLookForDamage))) {
      stops.orStop(channels.closeChannel(kDuplicateCheckChannel, Site::CreateCloseDamaged));
      showDamageReport(program, *damage);
      return;
    }
  }
  std::string searchName = normaliseLastName(
      promptText(console, program.stops, "please enter last name you want to create"));
  // The order matters: with no file present the scan is skipped, so it never reads a channel that
  // has no file behind it.
  if (present && databaseHasLastName(program, searchName)) {
    console.printItem("", PrintSep::Newline);
    console.printItem("sorry database already contains, last name ", PrintSep::Join);
    console.printItem(searchName, PrintSep::Newline);
    console.printItem("", PrintSep::Newline);
    console.pauseSeconds(3);
    stops.orStop(channels.closeChannel(kDuplicateCheckChannel, Site::CreateCloseDuplicate));
    return;
  }
  // Looked for again once the scan has met the end of the data without a match, and before the
  // close, as it needs the open channel. Appending to such a file would write among the hidden
  // bytes.
  std::optional<FileDamage> hidden;
  if (present) {
    hidden = stops.orStop(channels.lookForDamage(kDuplicateCheckChannel, Site::CreateHiddenBytes));
  }
  stops.orStop(channels.closeChannel(kDuplicateCheckChannel, Site::CreateCloseChecked));
  if (hidden) {
    showDamageReport(program, *hidden);
    return;
  }
  console.clearScreen();
  console.printItem("thats a valid name, lets create the record", PrintSep::Newline);

  std::string enteredLastName;
  // Each pass opens the append channel afresh. An accepted name leaves the loop with it open, and
  // it stays open through the prompts below until the record is written.
  for (;;) {
    console.pauseSeconds(1);
    console.clearScreen();
    drawHeader(console, kCreateHeader);
    // A missing database file is created here, so the first record of a
    // new database goes in like any other.
    stops.orStop(channels.openAppend(kDatabaseFile, kNewRecordChannel, Site::CreateOpenAppend));
    console.printItem("Put the Middle Initial of person on end of last name", PrintSep::Newline);
    console.printItem("EXAMPLE: bob j smith, enter his last name as smithj", PrintSep::Newline);
    console.printItem("", PrintSep::Newline);
    console.printItem("", PrintSep::Newline);
    console.pauseSeconds(1);
    enteredLastName = normaliseLastName(promptField(program, "re-enter last name"));
    if (!enteredLastName.empty()) break;
    console.printItem("", PrintSep::Newline);
    console.printItem("thats invalid, last name must be 1 char minimum", PrintSep::Newline);
    console.pauseSeconds(1);
    // Pairs with openAppend at the top of the loop, which would otherwise meet a channel still
    // open.
    stops.orStop(channels.closeChannel(kNewRecordChannel, Site::CreateCloseInvalidName));
  }

  std::string firstName = promptField(program, "enter first name");
  std::string address = promptField(program, "enter address");
  std::string city = promptField(program, "enter city");
  std::string state = promptField(program, "enter state");
  std::string dept = promptField(program, "enter dept worked");
  std::string ssn = promptField(program, "enter ssn as xxx-xx-xxxx");
  HoursAnswer hours = promptHours(program, "enter hours worked");
  std::string phone = promptField(program, "enter phone as xxx-xxx-xxxx");

  // All nine fields are set, so nothing of a record read by the scan is left in the new one. The
  // name stored is the re-entered one, not searchName.
  storeField(record, Field::LastName, enteredLastName);
  storeField(record, Field::FirstName, firstName);
  storeField(record, Field::Address, address);
  storeField(record, Field::City, city);
  storeField(record, Field::State, state);
  storeField(record, Field::Dept, dept);
  storeField(record, Field::Ssn, ssn);
  storeField(record, Field::Phone, phone);
  record.hoursWorked = hours.hours;
  stops.orStop(channels.writeRecordLine(kNewRecordChannel, record, Site::CreateWriteRecord));
  stops.orStop(channels.closeChannel(kNewRecordChannel, Site::CreateCloseAppend));
  console.clearScreen();
  console.printItem("record was created", PrintSep::Newline);
}

}  // namespace vortim

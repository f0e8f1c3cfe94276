/*
 * Runs the edit dialogue on top of the shared record pass. The pass reads the database file and
 * leaves each match in program.record, where the callback here shows it, overwrites the answered
 * fields and appends it to the scratch file; the pass copies the other records there itself. The
 * database file is rewritten from the scratch file only after the pass reports AllConfirmed, so
 * one refusal drops the edits confirmed before it.
 */
#include <string>

#include "ops/field_prompts.h"
#include "ops/ops.h"
#include "ops/record_pass.h"
#include "store/scratch.h"

namespace vortim {

namespace {

// Asks for every field but the last name; an empty answer (or 0 hours)
// keeps what the record holds.
void askForChanges(Program& program) {
  PersonRecord& record = program.record;
  std::string firstName = promptField(program, "enter correct first name or <enter> for no change");
  std::string address = promptField(program, "enter correct address or <enter> for no change");
  std::string city = promptField(program, "enter correct city or <enter> for no change");
  std::string state = promptField(program, "enter correct state or <enter> for no change");
  std::string dept = promptField(program, "enter correct dept worked or <enter> for no change");
  std::string ssn = promptField(program, "enter correct ssn or <enter> for no change");
  HoursAnswer hours = promptHours(program, "enter correct hours worked or <enter> for no change");
  std::string phone =
      promptField(program, "enter correct phone as xxx-xxx-xxxx or <enter> for no change");

  // The eight answers are in before the record changes. The last name is not asked for, but it
  // gets the capitals that the pass gives the records it copies.
  upperCaseLastName(record);
  const std::pair<Field, const std::string&> texts[] = {
      {Field::FirstName, firstName}, {Field::Address, address}, {Field::City, city},
      {Field::State, state},         {Field::Dept, dept},       {Field::Ssn, ssn}};
  for (const auto& [field, text] : texts) {
    if (!text.empty()) storeField(record, field, text);
  }
  // Tests the number as typed, not the rounded one: 0 keeps the old hours, while 0.4 rounds to 0
  // and stores 0.
  if (hours.typed != 0.0f) {
    record.hoursWorked = hours.hours;
  }
  if (!phone.empty()) storeField(record, Field::Phone, phone);
}

}  // namespace

void editRecord(Program& program) {
  Console& console = program.console;
  Channels& channels = program.channels;
  PersonRecord& record = program.record;

  PassStart start = beginRecordPass(program, kEditHeader);
  const std::string& searchName = start.searchName;

  RecordPass pass;
  // Captures locals by reference, which holds because runRecordPass calls it before this function
  // returns.
  pass.offerMatch = [&] {
    console.printItem("", PrintSep::NextZone);
    console.printItem(recordText(record, Field::LastName), PrintSep::NextZone);
    console.printItem(recordText(record, Field::FirstName), PrintSep::NextZone);
    console.printItem(recordText(record, Field::Address), PrintSep::Newline);
    console.printItem("", PrintSep::Newline);
    if (!confirmedBy(program, "Do you want to EDIT this record (y/n)")) return false;
    console.clearScreen();
    askForChanges(program);
    // Without this the record would be missing from the rewritten file. The others read before it
    // are already in the scratch file, so it keeps its place.
    program.stops.orStop(appendScratchRecord(channels, record));
    return true;
  };
  pass.othersCopied = [&](std::size_t count) { console.lineEnds(count); };
  PassOutcome outcome = runRecordPass(program, start, pass);
  // The pass has already closed its channels and emptied the scratch file.
  if (outcome == PassOutcome::Abandoned) return;

  console.clearScreen();
  if (outcome == PassOutcome::NoneFound) {
    endNotFound(program, "record not found for the last name ", searchName);
    return;
  }
  copyBackThenSayDone(program, [&] {
    console.printItem("record was change for ", PrintSep::Join);
    console.printItem(toUpperCase(searchName), PrintSep::Join);
    console.printItem("...have a nice day", PrintSep::Newline);
  });
}

}  // namespace vortim

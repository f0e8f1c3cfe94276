/*
 * Carries out the pass that edit and delete share, in three steps that must run in order.
 * beginRecordPass opens the database file and gets the name, runRecordPass copies or offers the
 * records, and the caller then finishes with endNotFound or copyBackThenSayDone according to the
 * outcome. The scan channel stays open between the first two steps, and the scratch file holds the
 * result until the last.
 */
#include "ops/record_pass.h"

#include "console/prompt.h"
#include "ops/damage_report.h"
#include "store/data_files.h"
#include "store/scratch.h"

namespace vortim {

PassStart beginRecordPass(Program& program, const ScreenHeader& header) {
  Console& console = program.console;
  console.pauseSeconds(1);
  console.clearScreen();
  drawHeader(console, header);
  PassStart start;
  Channels& channels = program.channels;
  Stops& stops = program.stops;
  start.databasePresent = stops.orStop(
      channels.openInputIfPresent(kDatabaseFile, kScanChannel, Site::PassOpenDatabase));
  // Before the operator types anything that the pass would then throw away.
  if (start.databasePresent) {
    if (std::optional<FileDamage> damage =
            stops.orStop(channels.lookForDamage(kScanChannel, Site::PassLookForDamage))) {
      // Closed here because runRecordPass returns at once for a damaged start and closes nothing.
      stops.orStop(channels.closeChannel(kScanChannel, Site::PassCloseDamaged));
      showDamageReport(program, *damage);
      start.damaged = true;
      return start;
    }
  }
  start.searchName =
      normaliseLastName(promptText(console, program.stops, "enter last name you want to look at"));
  return start;
}

PassOutcome runRecordPass(Program& program, const PassStart& start, const RecordPass& pass) {
  Channels& channels = program.channels;
  Stops& stops = program.stops;
  if (start.damaged) return PassOutcome::Abandoned;
  bool foundFlag = false;
  // A missing or empty database file holds no records, so nothing matches.
  if (start.databasePresent &&
      !stops.orStop(channels.atEndOfFile(kScanChannel, Site::PassAtEndFirst))) {
    const std::string keep = trimTrailingBlanks(start.searchName);
    do {
      CopiedRecords copied =
          stops.orStop(appendOtherRecords(channels, keep, program.record, Site::PassRead));
      if (copied.count > 0 && pass.othersCopied) pass.othersCopied(copied.count);
      // No match came with this batch, so there is nothing to offer; continue still evaluates the
      // end-of-file test below.
      if (!copied.matchRead) continue;
      foundFlag = true;
      if (!pass.offerMatch()) {
        // Both channels are closed before the scratch file is emptied, which drops the copies and
        // any edits made so far.
        stops.orStop(channels.closeChannel(kScanChannel, Site::PassCloseScanAbandoned));
        stops.orStop(channels.closeChannel(kScratchAppendChannel, Site::PassCloseScratchAbandoned));
        stops.orStop(clearScratch(channels));
        return PassOutcome::Abandoned;
      }
    } while (!stops.orStop(channels.atEndOfFile(kScanChannel, Site::PassAtEnd)));
  }
  std::optional<FileDamage> hidden;
  if (start.databasePresent) {
    // Looks again once the records are read. Damage found now overrides matches already confirmed,
    // before any rewrite.
    hidden = stops.orStop(channels.lookForDamage(kScanChannel, Site::PassHiddenBytes));
  }
  if (hidden) {
    stops.orStop(channels.closeChannel(kScanChannel, Site::PassCloseScanDamaged));
    stops.orStop(channels.closeChannel(kScratchAppendChannel, Site::PassCloseScratchDamaged));
    stops.orStop(clearScratch(channels));
    showDamageReport(program, *hidden);
    return PassOutcome::Abandoned;
  }
  // Also reached without a database file, when this pass never opened the scan channel.
  stops.orStop(channels.closeChannel(kScanChannel, Site::PassCloseScan));
  stops.orStop(channels.closeChannel(kScratchAppendChannel, Site::PassCloseScratch));
  // Either way the scratch file still holds the copied records, so the caller has to copy them
  // back or clear them.
  return foundFlag ? PassOutcome::AllConfirmed : PassOutcome::NoneFound;
}

void endNotFound(Program& program, std::string_view message, const std::string& searchName) {
  Console& console = program.console;
  console.printItem(message, PrintSep::Join);
  console.printItem(toUpperCase(searchName), PrintSep::Newline);
  console.pauseSeconds(1);
  // Copies left here would come ahead of the records the next pass appends.
  program.stops.orStop(clearScratch(program.channels));
}

void copyBackThenSayDone(Program& program, const std::function<void()>& sayDone) {
  program.stops.orStop(copyScratchBack(program.channels, program.record));
  sayDone();
  program.console.pauseSeconds(1);
  program.console.clearScreen();
}

bool confirmedBy(Program& program, std::string_view question) {
  // Typing y confirms; yes becomes YES and does not.
  return toUpperCase(promptText(program.console, program.stops, question)) == "Y";
}

}  // namespace vortim

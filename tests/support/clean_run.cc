/*
 * Replays the repair on a fresh scripted file system, then searches its call log.
 */
#include "support/clean_run.h"

CleanRun RunCleanFindingCall(
    const std::function<RepairOutcome(FileSystem&)>& repair,
    ScriptedFileSystem::Op op, const std::string& name, int occurrence) {
  ScriptedFileSystem clean;
  RepairOutcome outcome = repair(clean);
  const auto& calls = clean.calls();
  std::size_t call = IndexOf(calls, op, name);
  // Occurrence 3 takes two more searches, each starting past the last match; a miss ends them
  // early.
  for (int found = 1; found < occurrence && call < calls.size(); ++found) {
    call = IndexOf(calls, op, name, call + 1);
  }
  return CleanRun{outcome, call, calls.size()};
}

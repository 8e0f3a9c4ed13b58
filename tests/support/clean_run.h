// A repair run once through a file system that fails nothing, to find the
// call that a second run, on the same files, is to fail: the same run makes
// the same calls, so the second fails just there (ScriptedFileSystem's
// FailCall).
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_CLEAN_RUN_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_CLEAN_RUN_H_

#include <cstddef>
#include <functional>
#include <string>

#include "platform/files.h"
#include "repair/repair_outcome.h"
#include "support/scripted_file_system.h"

struct CleanRun {
  RepairOutcome outcome;  // what the clean run ended in
  std::size_t call;       // the number of the call found, for FailCall
  std::size_t callCount;  // how many it made: call where none was found
};

// Runs repair through a ScriptedFileSystem that fails nothing, and finds
// the occurrence-th (counting from 1) of its calls of op on the named file.
CleanRun RunCleanFindingCall(
    const std::function<RepairOutcome(FileSystem&)>& repair,
    ScriptedFileSystem::Op op, const std::string& name, int occurrence = 1);

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_CLEAN_RUN_H_

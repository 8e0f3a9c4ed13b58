// The working copy as the rollback journal of the rewrite: writing it,
// rewriting the target from it, restoring the target from it, and judging
// and recovering one that an interrupted run left.
//
// The states of the target and the working copy, and what moves between
// them. A crash may stop a run in any state; the next run finds the copy
// in one of the states below and its bytes tell which (JudgeLeftOverCopy).
//
//   NO_COPY      The target holds its old bytes; there is no working copy.
//                Every run starts here, and every refusal before the
//                rewrite ends here.
//        |  MakeWorkingCopy: create the copy, ladder-copy the target in
//        v
//   COPYING      The copy is shorter than the target and equal to its
//                start (kCopying). The target is whole. After a power cut
//                the copy may also show zero blocks where its data never
//                reached the disk, at any length up to the target's
//                (kCopyingWithHoles).
//        |  MakeWorkingCopy: sync the copy, close it, check its size, sync
//        |  its folder entry, check the target's size again (ordering rules
//        |  1, 4). On a failure, or a stop asked for until then (rule 5),
//        |  it deletes the copy: back to NO_COPY.
//        v
//   COPY_SYNCED  The copy equals the target and is on disk (kCopySynced).
//        |  RewriteTarget: truncate the target, PatchPass from the copy
//        v
//   REWRITING    The target is shorter than the copy (or empty) and its
//                bytes are the copy's start but for the length field
//                (kRewriting). The copy holds the only whole old file.
//                After a power cut the target may also show zero blocks
//                where its data never reached the disk, at any length up
//                to the copy's (kRewritingWithHoles).
//        |  RewriteTarget: sync the target, close it, check its size
//        |  (ordering rule 2). On a failure RestoreTarget truncates it
//        |  again and ladder-copies the copy back (REWRITING until done),
//        |  then syncs it and checks its size: COPY_SYNCED, which Repair
//        |  ends by deleting the copy (the target old again); or, if that
//        |  fails too, the copy is kept and named (kOldBytesInWorkingCopy).
//        v
//   REWRITTEN    The target is as long as the copy and differs from it at
//                most in the length field (kRewritten).
//        |  Repair, its last step: delete the copy
//        v
//   NO_COPY      The target holds its new bytes.
//
// RecoverLeftOverCopy, the first step of every run (through
// RecoverOwnLeftOverCopy, which first proves whose the copy is among the
// files that share its name, left_over_owner.h), takes a copy found in
// COPYING (kCopying or kCopyingWithHoles), COPY_SYNCED or REWRITTEN to
// NO_COPY by deleting it, and one in REWRITING (kRewriting or
// kRewritingWithHoles) first through RestoreTarget (ordering rule 3). A
// copy whose bytes fit no state (kUnproven) is never opened for writing,
// truncated or deleted; nor is one that fits no state but whose target is
// shorter than it or has zero blocks where it has data
// (kTargetMayBeDamaged): no state of the journal leaves that, but the copy
// may hold the target's old bytes, and the refusal says so.
//
// The ordering rules, on which all of this rests; the code cites them by
// number ("ordering rule 2"):
//   1. The copy is on disk (synced, closed, its size checked, its folder
//      entry synced) before the target is truncated, for the rewrite or
//      for a restore.
//   2. A target that was truncated is on disk again (rewritten or
//      restored, synced, closed, its size checked) before the copy is
//      deleted.
//   3. A left-over copy is deleted only after the target holds every byte
//      of it, the length field apart.
//   4. The target's size is checked again once the copy is on disk, before
//      the target is truncated: a target that grew or shrank while it was
//      copied is not the file the copy holds.
//   5. A stop asked for is taken only until the copy is on disk; from
//      COPY_SYNCED on, the run goes on to NO_COPY (the rewrite or the
//      restore finished, the copy deleted) or ends with the copy named.
#ifndef TIMESCALE_FIX_REPAIR_ROLLBACK_JOURNAL_H_
#define TIMESCALE_FIX_REPAIR_ROLLBACK_JOURNAL_H_

#include <atomic>
#include <cstdint>

#include "platform/files.h"
#include "repair/duration_split.h"
#include "repair/fix_paths.h"
#include "repair/repair_outcome.h"

// The state of the journal (above) as this run has taken it, or found it
// in a left-over copy: kept by the steps below, and checked at the
// transitions that the ordering rules guard, in a build with assertions.
enum class JournalState {
  kNoCopy,
  kCopying,
  kCopySynced,
  kRewriting,
  kRewritten,
  kUnproven,  // a left-over copy whose bytes fit no state
};

// The system names of the two files the journal works on.
struct JournalFiles {
  const char* target;
  const char* workingCopy;
  // The working copy's lock while this run holds it, which its deletion
  // lets go of (FileSystem::RemoveHeld); nullptr where none is held.
  FileLock* workingCopyLock;
  // The run's journal state, kNoCopy at its start.
  JournalState* state;
};

// Writes a new working copy of the target's size bytes and leaves it in
// COPY_SYNCED, returning kGoOn; otherwise it deletes the copy again and
// *copyLeft says whether that failed. Once stopRequested is set, before a
// block or when the copy is complete, that is kInterrupted. The copy is
// held in *copyLock from its creation (run_locks.h), for the caller to let
// go once it is deleted; one that is there already and another run holds
// is kWorkingCopyBusy.
StepResult MakeWorkingCopy(FileSystem& fileSystem, const JournalFiles& files,
                           std::int64_t size, CopyBuffer& copyBuffer,
                           const std::atomic<bool>& stopRequested,
                           FileLock* copyLock, bool* copyLeft);

// Truncates the target and writes it again from the working copy with the
// length bytes at 204; kGoOn once it is in REWRITTEN. On a failure it
// restores the target: kTargetRestored, or kOldBytesInWorkingCopy if that
// failed too. The working copy is left for the caller to delete.
StepResult RewriteTarget(FileSystem& fileSystem, const JournalFiles& files,
                         std::int64_t size, const DurationBytes& bytes,
                         CopyBuffer& copyBuffer);

// Truncates the target and writes the working copy's first size bytes back
// into it, in REWRITING; true once the target is synced and of that size,
// in COPY_SYNCED again.
bool RestoreTarget(FileSystem& fileSystem, const JournalFiles& files,
                   std::int64_t size, CopyBuffer& copyBuffer);

// Deletes the working copy, in a state where the target holds every byte
// of it (ordering rules 2, 3), and lets go of its lock if held; true once
// it is gone, in NO_COPY.
bool RemoveWorkingCopy(FileSystem& fileSystem, const JournalFiles& files);

// What the bytes of a left-over working copy, against the target's, prove:
// each named after the state of the journal (above) that it proves.
enum class LeftOverState {
  kCopying,     // COPYING
  kCopySynced,  // COPY_SYNCED, or COPYING at its end, not yet synced
  kRewriting,   // REWRITING
  kRewritten,   // REWRITTEN, only the deletion lost
  // Judged block by block (block_judge.h), for what a power cut leaves:
  kCopyingWithHoles,    // COPYING, with zero blocks in the copy
  kRewritingWithHoles,  // REWRITING, with zero blocks in the target
  // Anything else, or it could not be read: not provably a copy of the
  // target, in no state of the journal.
  kUnproven,
  // Not provably a copy either, but related to the target, which is
  // shorter than it or has zero blocks where it has data: the target may be
  // damaged, and the copy may hold its old bytes.
  kTargetMayBeDamaged,
};

// Compares the working copy with the target through the copy buffer, and
// sets *copySize to the working copy's size.
LeftOverState JudgeLeftOverCopy(FileSystem& fileSystem,
                                const JournalFiles& files,
                                CopyBuffer& copyBuffer, std::int64_t* copySize);

// Recovers a working copy that an interrupted run left, if there is one:
// kGoOn once none is left (and *recovery says what was done), or the
// refusal.
StepResult RecoverLeftOverCopy(FileSystem& fileSystem,
                               const JournalFiles& files,
                               CopyBuffer& copyBuffer, Recovery* recovery);

// The same for a copy judged already (JudgeLeftOverCopy): its state, and
// the size it was judged at.
StepResult RecoverJudgedCopy(FileSystem& fileSystem, const JournalFiles& files,
                             LeftOverState state, std::int64_t copySize,
                             CopyBuffer& copyBuffer, Recovery* recovery);

#endif  // TIMESCALE_FIX_REPAIR_ROLLBACK_JOURNAL_H_

// The working copy as the rollback journal of the rewrite: writing it,
// checking the target against it, rewriting the target from it, restoring
// the target from it, and holding, judging and recovering one that an
// interrupted run left. One object, RollbackJournal, owns the copy: its
// name, the file held open under it, and the journal's state. Nothing else
// opens, reads, writes or deletes it.
//
// The states of the target and the working copy, and what moves between
// them. A crash may stop a run in any state; the next run finds the copy
// in one of the states below and its bytes tell which (JudgeLeftOverCopy).
//
//   NO_COPY      The target holds its old bytes; there is no working copy.
//                Every run starts here, and every refusal before the
//                rewrite ends here.
//        |  Make: create the copy held, ladder-copy the target in
//        v
//   COPYING      The copy is shorter than the target and equal to its
//                start (kCopying). The target is whole. After a power cut
//                the copy may also show zero blocks where its data never
//                reached the disk, at any length up to the target's
//                (kCopyingWithHoles).
//        |  Make: sync the copy, check its size, sync its folder entry,
//        |  check the target's size again (ordering rules 1, 4). On a
//        |  failure, or a stop asked for until then (rule 5), it deletes
//        |  the copy: back to NO_COPY.
//        v
//   COPY_SYNCED  The copy equals the target and is on disk (kCopySynced).
//        |  ConfirmTargetUnchanged (rule 6), then Rewrite: truncate the
//        |  target, PatchPass from the copy
//        v
//   REWRITING    The target is shorter than the copy (or empty) and its
//                bytes are the copy's start but for the length field
//                (kRewriting). The copy holds the only whole old file.
//                After a power cut the target may also show zero blocks
//                where its data never reached the disk, at any length up
//                to the copy's (kRewritingWithHoles).
//        |  Rewrite: sync the target, check its size (ordering rule 2). On
//        |  a failure Restore truncates it again and ladder-copies the copy
//        |  back (REWRITING until done), then syncs it and checks its size:
//        |  COPY_SYNCED, which the run ends by deleting the copy (the
//        |  target old again); or, if that fails too, the copy is kept and
//        |  named (kOldBytesInWorkingCopy).
//        v
//   REWRITTEN    The target is as long as the copy and differs from it at
//                most in the length field (kRewritten).
//        |  Remove, the run's last step
//        v
//   NO_COPY      The target holds its new bytes.
//
// A left-over copy (HoldLeftOver) is held first and judged after: UNPROVEN
// until its bytes prove a state (Judged). Recover takes a copy found in
// COPYING (kCopying or kCopyingWithHoles), COPY_SYNCED or REWRITTEN to
// NO_COPY by deleting it, and one in REWRITING (kRewriting or
// kRewritingWithHoles) first through Restore (ordering rule 3). A copy
// whose bytes fit no state (kUnproven) is never written, truncated or
// deleted; nor is one that fits no state but whose target is shorter than
// it or has zero blocks where it has data (kTargetMayBeDamaged): no state
// of the journal leaves that, but the copy may hold the target's old
// bytes, and the refusal says so.
//
// The ordering rules, on which all of this rests; the code cites them by
// number ("ordering rule 2"):
//   1. The copy is on disk (synced, its size checked, its folder entry
//      synced) before the target is truncated, for the rewrite or for a
//      restore.
//   2. A target that was truncated is on disk again (rewritten or
//      restored, synced, its size checked) before the copy is deleted.
//   3. A left-over copy is deleted only after the target holds every byte
//      of it, the length field apart.
//   4. The target's size is checked again once the copy is on disk, before
//      the target is truncated: a target that grew or shrank while it was
//      copied is not the file the copy holds.
//   5. A stop asked for is taken only until the copy is on disk and the
//      target checked against it; from the truncation on, the run goes on
//      to NO_COPY (the rewrite or the restore finished, the copy deleted)
//      or ends with the copy named.
//   6. Just before the truncation the target is the file the copy was made
//      from and holds what the copy holds: its name still leads to the
//      file the run holds, its size and times are as when the copy began,
//      and the copy read back from the disk equals it block by block.
//      Otherwise another program changed it, and it is left as that
//      program left it.
//   7. The copy and the target are used only through the files the run
//      holds: every read, check, write and truncation goes through them,
//      and the copy is deleted only where its name still leads to it.
//
// The whole invariant, which a build with assertions checks at every step:
// the copy is held exactly in the states COPYING to REWRITTEN and UNPROVEN,
// and not held in NO_COPY.
#ifndef TIMESCALE_FIX_REPAIR_ROLLBACK_JOURNAL_H_
#define TIMESCALE_FIX_REPAIR_ROLLBACK_JOURNAL_H_

#include <atomic>
#include <cstdint>

#include "platform/files.h"
#include "repair/round_trip.h"
#include "repair/fix_paths.h"
#include "repair/ladder_copy.h"
#include "repair/repair_outcome.h"

// The state of the journal (above), as this run has taken it, or found it
// in a left-over copy.
enum class JournalState {
  kNoCopy,
  kCopying,
  kCopySynced,
  kRewriting,
  kRewritten,
  kUnproven,  // a left-over copy, held, whose bytes prove no state (yet)
};

// What the bytes of a left-over working copy, against the target's, prove:
// each named after the state of the journal (above) that it proves.
enum class LeftOverState {
  kCopying,     // COPYING
  kCopySynced,  // COPY_SYNCED, or COPYING at its end, not yet synced
  kRewriting,   // REWRITING
  kRewritten,   // REWRITTEN, only the deletion lost
  // Judged block by block (left_over_judge.h), for what a power cut leaves:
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

// What stands under the working copy's name before this run makes one.
enum class LeftOverFound {
  kNone,         // nothing
  kHeld,         // a regular file, now held by this run and UNPROVEN
  kBusy,         // held by another run: its live copy
  kNotACopy,     // a folder, a FIFO, a device, a link, or it cannot be held
  kIsTheTarget,  // the target itself under a second name (a hard link)
};

class RollbackJournal {
 public:
  // The working copy of the target, under copyName. With watcher, the
  // copy, the check, the rewrite and a restore report every block.
  RollbackJournal(FileSystem& fileSystem, const char* copyName,
                  CopyWatcher* watcher = nullptr);
  // A copy still held is let go, as it is, for the next run.
  ~RollbackJournal();
  RollbackJournal(const RollbackJournal&) = delete;
  RollbackJournal& operator=(const RollbackJournal&) = delete;

  JournalState state() const { return state_; }
  const char* name() const { return copyName_; }
  // The held copy, for a judge to read; nullptr in NO_COPY.
  File* copy() const { return copy_; }

  // Holds what stands under the copy's name, if anything, before anything
  // looks at it: a copy that another run holds is its live one. An empty
  // one that no run holds may be another run's, made by name on a file
  // system that can do no better and not yet locked: it is let go and
  // looked at again for a moment first. target is the run's held target,
  // or nullptr.
  LeftOverFound HoldLeftOver(File* target);
  // The state a held left-over's bytes prove (JudgeLeftOverCopy).
  void Judged(LeftOverState state);
  // Recovers a held left-over in a proven state into the target given,
  // held by this run (the run's own, or the file the copy proves it
  // belongs to), of which the copy holds copySize bytes: restored where
  // the state says so, then deleted (ordering rule 3); kGoOn and *recovery
  // once it is gone.
  StepResult Recover(File* target, LeftOverState state, std::int64_t copySize,
                     CopyBuffer& copyBuffer, Recovery* recovery);
  // Leaves a held left-over as it is, unheld.
  void LetGo();

  // Writes a new working copy of the held target's size bytes and leaves
  // it in COPY_SYNCED, returning kGoOn; otherwise it deletes the copy again
  // and *copyLeft says whether that failed. Once stopRequested is set,
  // before a block or when the copy is complete, that is kInterrupted. One
  // that another run made meanwhile under the name is kWorkingCopyBusy.
  StepResult Make(File* target, std::int64_t size, CopyBuffer& copyBuffer,
                  const std::atomic<bool>& stopRequested, bool* copyLeft);
  // Ordering rule 6, in COPY_SYNCED: kGoOn where the held target under
  // targetName is still the file the copy holds; otherwise
  // kTargetChangedElsewhere, or the failed read's outcome. Once
  // stopRequested is set, at a block of the comparison or at its end, that
  // is kInterrupted (ordering rule 5).
  StepResult ConfirmTargetUnchanged(const char* targetName, File* target,
                                    std::int64_t size, CopyBuffer& copyBuffer,
                                    const std::atomic<bool>& stopRequested);
  // Truncates the held target and writes it again from the copy with the
  // length bytes at 204; kGoOn once it is in REWRITTEN. On a failure it
  // restores the target: kTargetRestored, or kOldBytesInWorkingCopy if that
  // failed too. The copy is left for the caller to delete.
  StepResult Rewrite(File* target, std::int64_t size, const DurationBytes& bytes,
                     CopyBuffer& copyBuffer);
  // Truncates the held target and writes the copy's first size bytes back
  // into it, in REWRITING; done once the target is synced and of that
  // size, in COPY_SYNCED again.
  Done Restore(File* target, std::int64_t size, CopyBuffer& copyBuffer);
  // Deletes the copy, in a state where the target holds every byte of it
  // (ordering rules 2, 3); done once it is gone. In NO_COPY either way:
  // a copy that could not be deleted is closed, and named by the caller.
  Done Remove();

 private:
  // The invariant above; a build with assertions stops where it fails.
  void CheckInvariant() const;

  FileSystem& fileSystem_;
  const char* copyName_;
  CopyWatcher* watcher_;
  File* copy_ = nullptr;
  JournalState state_ = JournalState::kNoCopy;
  // The target as it was when the copy began (ordering rule 6).
  FileStamp targetAtCopy_{};
};

#endif  // TIMESCALE_FIX_REPAIR_ROLLBACK_JOURNAL_H_

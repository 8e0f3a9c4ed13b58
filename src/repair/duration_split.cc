#include "repair/duration_split.h"

#include <cstring>

#include "repair/field_layout.h"
#include "repair/run_locks.h"
#include "repair/scratch_left_over.h"

namespace {

// Writes the four bytes, then reads them back one at a time from the file
// itself, through the same held file.
bool WriteAndReadBack(FileSystem& fileSystem, File* scratch,
                      std::int32_t duration, DurationBytes* bytes) {
  unsigned char littleEndian[4];
  ScratchBytesOf(duration, littleEndian);
  if (!fileSystem.Write(scratch, littleEndian, sizeof littleEndian)) {
    return false;
  }
  for (int offset = 0; offset < 4; ++offset) {
    if (!fileSystem.Seek(scratch, offset) ||
        fileSystem.Read(scratch, &bytes->lengthBytes[offset], 1) != 1) {
      return false;
    }
  }
  return true;
}

// The round trip takes milliseconds; another window's is waited for this
// long at most.
constexpr int kScratchWaitMilliseconds = 3000;
constexpr int kScratchPollMilliseconds = 20;
constexpr int kSettleLooks = 5;

// A new scratch file of that name, held (run_locks.h). One that is there
// already and held by another run is that run's round trip: waited for
// until it is gone, a few seconds at most (kScratchBusy after that); a
// dead run's (four bytes or fewer, no run holding it) is deleted, and
// *deadRemoved says so; any other that no run holds is kScratchExists.
File* CreateScratch(FileSystem& fileSystem, const char* name,
                    SplitStatus* failure, bool* deadRemoved) {
  int waited = 0;
  int settling = 0;
  int vanished = 0;
  for (;;) {
    bool alreadyExists = false;
    File* scratch = fileSystem.CreateHeld(name, &alreadyExists);
    if (scratch != nullptr) return scratch;
    if (!alreadyExists) {
      *failure = SplitStatus::kScratchFailed;
      return nullptr;
    }
    // A name met is waited for or refused, never a failure's reason.
    fileSystem.ForgetFailure();
    LockStatus status = LockStatusNow(fileSystem, name);
    if (status == LockStatus::kMissing && vanished < kSettleLooks) {
      // Deleted since the create met it, by the run that held it: the name
      // is free, and the create is made again (a few times at most, should
      // a name that cannot be opened keep saying it is there: each look can
      // wait out another program's hold on Windows).
      ++vanished;
      continue;
    }
    if (status != LockStatus::kHeldElsewhere) {
      ScratchFound found = RemoveDeadScratch(fileSystem, name);
      fileSystem.ForgetFailure();
      if (found == ScratchFound::kRemoved) {
        *deadRemoved = true;
        continue;
      }
      if (found == ScratchFound::kNone) {
        // Gone since the look above: the create is made again.
        if (vanished < kSettleLooks) {
          ++vanished;
          continue;
        }
        *failure = SplitStatus::kScratchFailed;
        return nullptr;
      }
      if (found == ScratchFound::kKept) {
        // Another run lets go of its lock only once it has deleted the
        // file, and where deleted files linger the name may stay a moment
        // after: looked at again a few times before it counts as no run's.
        if (fileSystem.DeletedFilesLinger() && settling < kSettleLooks) {
          ++settling;
          PauseMilliseconds(kScratchPollMilliseconds);
          continue;
        }
        *failure = SplitStatus::kScratchExists;
        return nullptr;
      }
      // Locked since the look above (one made by name is locked a moment
      // after it appears): another run's round trip, waited for below.
    }
    if (waited >= kScratchWaitMilliseconds) {
      *failure = SplitStatus::kScratchBusy;
      return nullptr;
    }
    PauseMilliseconds(kScratchPollMilliseconds);
    waited += kScratchPollMilliseconds;
  }
}

// The whole round trip in one folder: whatever it made there is deleted
// again before it lets go of it.
SplitStatus RoundTrip(FileSystem& fileSystem, const char* name,
                      std::int32_t duration, DurationBytes* bytes,
                      bool* scratchLeft, bool* deadRemoved) {
  SplitStatus failure = SplitStatus::kScratchFailed;
  File* scratch = CreateScratch(fileSystem, name, &failure, deadRemoved);
  if (scratch == nullptr) return failure;
  bool split = false;
  if (WriteAndReadBack(fileSystem, scratch, duration, bytes)) {
    std::uint32_t readBack = ReadLittleEndian32(bytes->lengthBytes);
    split = readBack == static_cast<std::uint32_t>(duration);
  }
  // The file lives only for its round trip, so that no later step, and no
  // working copy that happens to share its name, ever meets it.
  *scratchLeft = !fileSystem.RemoveHeld(name, scratch);
  // Until its folder is synced, a power cut can bring the deleted file back
  // and block every later run. A failed sync does not fail the repair: the
  // file is gone, and one that comes back is four bytes at most, which the
  // next run deletes.
  if (!*scratchLeft) fileSystem.SyncFolderOf(name);
  return split ? SplitStatus::kSplit : SplitStatus::kScratchFailed;
}

}  // namespace

bool AwaitScratchLetGo(FileSystem& fileSystem, const char* name) {
  for (int waited = 0; HeldByAnotherRun(fileSystem, name);
       waited += kScratchPollMilliseconds) {
    if (waited >= kScratchWaitMilliseconds) return false;
    PauseMilliseconds(kScratchPollMilliseconds);
  }
  return true;
}

void ScratchBytesOf(std::int32_t duration, unsigned char (&bytes)[4]) {
  WriteLittleEndian32(static_cast<std::uint32_t>(duration), bytes);
}

SplitStatus SplitDurationBytes(FileSystem& fileSystem, std::int32_t duration,
                               const char* fallbackName, DurationBytes* bytes,
                               bool* scratchLeft, bool* deadRemoved) {
  *scratchLeft = false;
  *deadRemoved = false;
  SplitStatus here = RoundTrip(fileSystem, kScratchName, duration, bytes,
                               scratchLeft, deadRemoved);
  // Any failure in the start folder (one that cannot be written, a full
  // disk, a read-back that differs, another window's temp.zera held past
  // the wait) is no reason to refuse: the target's folder is written
  // anyway. A temp.zera that no run holds is, as it may be someone else's.
  if (here == SplitStatus::kSplit || here == SplitStatus::kScratchExists ||
      fallbackName == nullptr || std::strcmp(fallbackName, kScratchName) == 0) {
    return here;
  }
  bool leftBeside = false;
  // The start folder's failure is handled by going beside the target; a
  // failure there gives its own reason.
  fileSystem.ForgetFailure();
  SplitStatus beside = RoundTrip(fileSystem, fallbackName, duration, bytes,
                                 &leftBeside, deadRemoved);
  *scratchLeft = *scratchLeft || leftBeside;
  if (beside != SplitStatus::kSplit && here == SplitStatus::kScratchBusy) {
    return here;
  }
  return beside;
}

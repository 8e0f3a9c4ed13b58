/*
 * Decides whether a target may be repaired at all, and for one cut short finds files beside it
 * that may be its working copy. JudgeTarget runs its checks as a chain: once an outcome other than
 * kGoOn is set, the later steps are skipped, so the first refusal is the one returned. Three small
 * mappers turn the results of the box walk, the sample tables and the layout into outcomes of that
 * chain. The folder search works through a callback that receives its state as a CopySearch.
 */
#include "repair/target_checks.h"

#include <cstring>

#include "repair/field_layout.h"
#include "repair/m4a_layout.h"
#include "repair/sample_table.h"

namespace {

int Length(const char* name) { return static_cast<int>(std::strlen(name)); }

StepResult BoxesStep(TopLevelBoxes boxes, SystemReason reason) {
  switch (boxes) {
    case TopLevelBoxes::kWhole: return kGoOn;
    case TopLevelBoxes::kCutShort: return RepairOutcome::kTargetCutShort;
    case TopLevelBoxes::kReadFailed:
      return StepResult(RepairOutcome::kTargetReadFailed, reason);
  }
  NoOtherStatus();
}

StepResult LayoutStep(LayoutCheck layout, SystemReason reason) {
  switch (layout) {
    case LayoutCheck::kEncoderLayout: return kGoOn;
    case LayoutCheck::kOtherLayout: return RepairOutcome::kTargetLayoutUnknown;
    case LayoutCheck::kReadFailed:
      return StepResult(RepairOutcome::kTargetReadFailed, reason);
  }
  NoOtherStatus();
}

// Without a usable table this step has no say, so kNoTable goes on like kWithinFile and leaves the
// verdict to the steps after it.
StepResult SampleDataStep(SampleData data, SystemReason reason) {
  switch (data) {
    case SampleData::kWithinFile:
    case SampleData::kNoTable:
      return kGoOn;
    case SampleData::kPastEnd: return RepairOutcome::kTargetCutShort;
    case SampleData::kReadFailed:
      return StepResult(RepairOutcome::kTargetReadFailed, reason);
  }
  NoOtherStatus();
}

// What the listing for a target cut short gathers.
struct CopySearch {
  FileSystem* fileSystem;
  CodePage codePage;
  const char* folder;
  int folderBytes;
  // Points into the target's own path, where the ending follows the stem with no zero between
  // them; only targetStemBytes says where it stops.
  const char* targetStem;
  int targetStemBytes;
  NamedFiles* copies;
};

bool VisitPossibleCopy(const char* entryName, EntryKind kind, void* context) {
  CopySearch& search = *static_cast<CopySearch*>(context);
  // A copy no name here reaches could not be named to the user either.
  if (kind == EntryKind::kFileWithoutName) return true;
  if (!MayBeWorkingCopyName(entryName, search.targetStem,
                            search.targetStemBytes, search.codePage)) {
    return true;
  }
  int length = Length(entryName);
  char name[kPathCapacity];
  // The buffer must also hold the terminating zero, so a joined length equal to kPathCapacity is
  // already too long. Such an entry is passed over, not cut to another name.
  if (search.folderBytes + length >= kPathCapacity) return true;
  std::memcpy(name, search.folder, static_cast<std::size_t>(search.folderBytes));
  std::memcpy(name + search.folderBytes, entryName,
              static_cast<std::size_t>(length) + 1);
  if (search.fileSystem->Inspect(name) == EntryKind::kRegularFile) {
    AddNamedFile(search.copies, search.folder, search.folderBytes, entryName);
  }
  return true;
}

}  // namespace

StepResult JudgeTarget(FileSystem& fileSystem, const char* sourceName,
                       File* target, SystemReason notHeld,
                       CopyBuffer& copyBuffer, TargetFacts* facts) {
  if (target == nullptr) {
    return StepResult(RepairOutcome::kTargetUnreadable, notHeld);
  }
  // The WAV is only ever read; a missing one is the WAV step's to report,
  // its reason too.
  if (fileSystem.NameLeadsTo(sourceName, target) == NameCheck::kLeadsToIt) {
    return RepairOutcome::kSameFile;
  }
  if (Done measured = fileSystem.SeekToEnd(target, &facts->size); !measured) {
    return StepResult(RepairOutcome::kTargetUnreadable, measured.reason);
  }
  // A rewrite cut short can leave the new length at 204 already.
  std::int64_t movieEnd = 0;
  SystemReason reason = kNoReason;
  StepResult outcome = BoxesStep(
      WalkTopLevelBoxes(FileOf(fileSystem, target), facts->size, &movieEnd, &reason),
      reason);
  if (outcome.GoesOn()) {
    outcome = SampleDataStep(
        CheckSampleData(FileOf(fileSystem, target), facts->size, copyBuffer, &reason),
        reason);
  }
  // Stands after both cut-short steps, so a file that is cut and also too short is reported as
  // cut.
  if (outcome.GoesOn() && facts->size < kMinTargetBytes) {
    outcome = RepairOutcome::kTargetTooShort;
  }
  if (outcome.GoesOn()) {
    outcome = LayoutStep(
        CheckEncoderLayout(FileOf(fileSystem, target), facts->size, copyBuffer, &reason),
        reason);
  }
  // lengthField is filled only for a target that passed everything above; on a refusal there, only
  // size may have been set.
  if (outcome.GoesOn()) {
    Done read = fileSystem.ReadAt(target, kPatchOffset, facts->lengthField, 4);
    if (!read) outcome = StepResult(RepairOutcome::kTargetReadFailed, read.reason);
  }
  return outcome;
}

// The list is emptied first, so a target without the ending gives true and no names; false comes
// only from the listing.
bool FindPossibleWorkingCopies(FileSystem& fileSystem, const char* target,
                               CodePage codePage, NamedFiles* copies) {
  copies->count = 0;
  copies->more = false;
  int length = Length(target);
  if (!NameEndsIn(target, length, kTargetEnding, kTargetEndingBytes, codePage)) {
    return true;
  }
  int folderBytes = FileNameStart(target, codePage);
  char folder[kPathCapacity];
  std::memcpy(folder, target, static_cast<std::size_t>(folderBytes));
  folder[folderBytes] = '\0';
  // With a 15-byte path whose file name starts at 6 and an ending of 4 bytes, the stem is 15 - 6 -
  // 4 = 5 bytes long.
  CopySearch search{&fileSystem, codePage, folder, folderBytes,
                    target + folderBytes,
                    length - folderBytes - kTargetEndingBytes, copies};
  return fileSystem.ListFolder(folder, VisitPossibleCopy, &search);
}

#include "repair/left_over_owner.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "repair/left_over_judge.h"
#include "repair/field_layout.h"
#include "repair/m4a_layout.h"

namespace {

int Length(const char* name) { return static_cast<int>(std::strlen(name)); }

// The same for a file of the folder, opened by its name to be read. One
// that is there but cannot be opened may be the copy's file all the same.
Fit CandidateFit(FileSystem& fileSystem, const char* name, File* copy,
                 std::int64_t copySize, std::int64_t headEnd,
                 CopyBuffer& copyBuffer) {
  File* candidate = fileSystem.OpenForReading(name).file;
  if (candidate == nullptr) return Fit{HeadFit::kThroughZeros, false};
  Fit fit = FitOf(fileSystem, copy, copySize, headEnd, candidate, copyBuffer);
  fileSystem.Close(candidate);
  return fit;
}

// What the judgement of every file that may be the copy's gathers.
struct OwnerSearch {
  FileSystem* fileSystem;
  CodePage codePage;
  File* copy;
  std::int64_t copySize;
  std::int64_t headEnd;
  CopyBuffer* copyBuffer;
  const char* folder;  // the copy's name up to its file name
  int folderBytes;
  const char* copyStem;
  int copyStemBytes;
  const char* targetName;  // the target's file name, within its name
  NamedFiles* needers;     // the files that need the copy, target first
  int fitting;             // files that fit, the target among them
  int needing;             // of which need the copy
  int needingOutright;     // of which fit outright
  int needingZerosOnly;    // of which hold only zeros where the head is
  // The one that needs it and fits outright, or the one that holds all of
  // it, where that is not the target.
  char outrightNeeder[kPathCapacity];
  char holdsAll[kPathCapacity];
  char weakNeeder[kPathCapacity];
  bool readFailed;
};

void Count(OwnerSearch& search, const Fit& fit, const char* folder,
           int folderBytes, const char* entry) {
  if (!Fits(fit.head)) return;
  ++search.fitting;
  char name[kPathCapacity];
  std::memcpy(name, folder, static_cast<std::size_t>(folderBytes));
  std::memcpy(name + folderBytes, entry, std::strlen(entry) + 1);
  if (!Needs(fit)) {
    if (search.holdsAll[0] == '\0') std::memcpy(search.holdsAll, name, sizeof name);
    return;
  }
  ++search.needing;
  if (fit.head == HeadFit::kOutright) {
    ++search.needingOutright;
    std::memcpy(search.outrightNeeder, name, sizeof name);
  } else {
    std::memcpy(search.weakNeeder, name, sizeof name);
  }
  if (fit.head == HeadFit::kZerosOnly) ++search.needingZerosOnly;
  AddNamedFile(search.needers, folder, folderBytes, entry);
}

bool VisitCandidate(const char* entryName, EntryKind kind, void* context) {
  OwnerSearch& search = *static_cast<OwnerSearch*>(context);
  // A file without a name here is told by the name as near as it comes,
  // and is never the target, which has one.
  bool unnamed = kind == EntryKind::kFileWithoutName;
  if (!IsCandidateOwner(entryName, search.copyStem, search.copyStemBytes,
                        search.codePage) ||
      (!unnamed && SameNamePart(entryName, Length(entryName), search.targetName,
                                Length(search.targetName), search.codePage))) {
    return true;
  }
  char name[kPathCapacity];
  int entryBytes = Length(entryName);
  if (unnamed || search.folderBytes + entryBytes >= kPathCapacity) {
    // A file the repair cannot name in this code page, or spell whole, may
    // still be the copy's file: one a run in another code page worked on.
    ++search.fitting;
    ++search.needing;
    search.needers->more = true;
    return true;
  }
  std::memcpy(name, search.folder, static_cast<std::size_t>(search.folderBytes));
  std::memcpy(name + search.folderBytes, entryName,
              static_cast<std::size_t>(entryBytes) + 1);
  // Folders and other entries are nobody's .m4a.
  if (search.fileSystem->Inspect(name) != EntryKind::kRegularFile) return true;
  Fit fit = CandidateFit(*search.fileSystem, name, search.copy, search.copySize,
                         search.headEnd, *search.copyBuffer);
  if (fit.head == HeadFit::kReadFailed) {
    search.readFailed = true;
    return false;
  }
  Count(search, fit, search.folder, search.folderBytes, entryName);
  return true;
}

enum class Ownership {
  kOutright,      // the owner's head fits outright, and no other needs it
  kThroughZeros,  // the owner fits only through zeros, and nothing else fits
  // The owner's head fits outright, and the others that need it hold only
  // zeros there: it may be rolled forward from the copy, which keeps every
  // byte of it, but the copy is not deleted while the owner holds it all,
  // as it could be the only whole copy of one of those.
  kRestoreOnly,
  // No file needs it: every one that fits holds all its bytes.
  kRedundant,
  kSeveral,   // more than one may need it: named in the needers
  kNobody,    // no file fits, or it could not be told
  kHeadless,  // the copy has no whole head to judge by
};

// The verdict on a held left-over: whose it is, its owner's name where that
// is not the target.
struct OwnerVerdict {
  Ownership ownership;
  const char* owner;  // nullptr for the target
};

OwnerVerdict JudgeOwnership(FileSystem& fileSystem, File* copy,
                            const char* copyName, const char* targetName,
                            File* target, CodePage codePage,
                            CopyBuffer& copyBuffer, OwnerSearch* search) {
  std::int64_t copySize = 0;
  std::int64_t headEnd = -1;
  if (!fileSystem.SeekToEnd(copy, &copySize)) return {Ownership::kNobody, nullptr};
  TopLevelBoxes boxes = WalkTopLevelBoxes(FileOf(fileSystem, copy), copySize, &headEnd);
  LayoutCheck layout = LayoutCheck::kReadFailed;
  if (boxes != TopLevelBoxes::kReadFailed) {
    layout = CheckEncoderLayout(FileOf(fileSystem, copy), copySize, copyBuffer);
  }
  if (boxes == TopLevelBoxes::kReadFailed || layout == LayoutCheck::kReadFailed) {
    return {Ownership::kNobody, nullptr};
  }
  if (layout != LayoutCheck::kEncoderLayout || headEnd <= 0) {
    return {Ownership::kHeadless, nullptr};
  }
  int copyLength = Length(copyName);
  int folderBytes = FileNameStart(copyName, codePage);
  char folder[kPathCapacity];
  std::memcpy(folder, copyName, static_cast<std::size_t>(folderBytes));
  folder[folderBytes] = '\0';
  search->fileSystem = &fileSystem;
  search->codePage = codePage;
  search->copy = copy;
  search->copySize = copySize;
  search->headEnd = headEnd;
  search->copyBuffer = &copyBuffer;
  search->folder = folder;
  search->folderBytes = folderBytes;
  search->copyStem = copyName + folderBytes;
  search->copyStemBytes = copyLength - folderBytes - kWorkingCopyEndingBytes;
  search->targetName = targetName + FileNameStart(targetName, codePage);

  // This target first, so that it is named first.
  Fit targetFit{HeadFit::kDiffers, false};
  if (target != nullptr) {
    targetFit = FitOf(fileSystem, copy, copySize, headEnd, target, copyBuffer);
  }
  if (targetFit.head == HeadFit::kReadFailed) return {Ownership::kNobody, nullptr};
  Count(*search, targetFit, targetName, Length(targetName), "");
  bool targetNeeds = Needs(targetFit);
  bool listed = NameEndsIn(copyName, copyLength, kWorkingCopyEnding,
                           kWorkingCopyEndingBytes, codePage) &&
                fileSystem.ListFolder(folder, VisitCandidate, search);
  // Where the other candidates cannot all be told, none is ruled out.
  if (!listed || search->readFailed) return {Ownership::kNobody, nullptr};
  if (search->fitting == 0) return {Ownership::kNobody, nullptr};
  if (search->needing == 0) {
    return {Ownership::kRedundant,
            Fits(targetFit.head) ? nullptr : search->holdsAll};
  }
  const bool targetOutright =
      targetNeeds && targetFit.head == HeadFit::kOutright;
  if (search->needingOutright == 1 && search->needing == 1) {
    return {Ownership::kOutright,
            targetOutright ? nullptr : search->outrightNeeder};
  }
  // Rolled forward past others of zeros only where it is this target: the
  // copy is proved another file's only where that file alone needs it.
  if (targetOutright && search->needingOutright == 1 &&
      search->needing - 1 == search->needingZerosOnly) {
    return {Ownership::kRestoreOnly, nullptr};
  }
  if (search->needing == 1 && search->fitting == 1 &&
      search->needingOutright == 0) {
    return {Ownership::kThroughZeros, targetNeeds ? nullptr : search->weakNeeder};
  }
  return {Ownership::kSeveral, nullptr};
}

bool HoldsNothingTheTargetLacks(LeftOverState state) {
  return state == LeftOverState::kCopying ||
         state == LeftOverState::kCopyingWithHoles;
}

bool RestoresTheTarget(LeftOverState state) {
  return state == LeftOverState::kRewriting ||
         state == LeftOverState::kRewritingWithHoles;
}

// What the owner's state allows, by the kind of its ownership: kGoOn, or
// the refusal.
StepResult AllowedBy(Ownership ownership, LeftOverState state) {
  // "May be damaged" only for an owner that the head proves the copy's.
  if (state == LeftOverState::kTargetMayBeDamaged &&
      ownership != Ownership::kOutright) {
    return RepairOutcome::kLeftOverOwnerUnproven;
  }
  if (ownership == Ownership::kRestoreOnly && !RestoresTheTarget(state)) {
    return RepairOutcome::kLeftOverOwnerUnproven;
  }
  // Without a head only a copy that holds nothing the target lacks goes
  // (ordering rule 3).
  if (ownership == Ownership::kHeadless && !HoldsNothingTheTargetLacks(state)) {
    return RepairOutcome::kWorkingCopyExists;
  }
  // No file needs it: it is deleted only where its owner holds it all.
  if (ownership == Ownership::kRedundant && RestoresTheTarget(state)) {
    return RepairOutcome::kLeftOverOwnerUnproven;
  }
  return kGoOn;
}

}  // namespace

StepResult RecoverLeftOverForItsOwner(FileSystem& fileSystem,
                                      RollbackJournal& journal,
                                      const char* targetName, File* target,
                                      CodePage codePage, CopyBuffer& copyBuffer,
                                      Recovery* recovery, char* recoveredOwner,
                                      NamedFiles* owners) {
  owners->count = 0;
  owners->more = false;
  recoveredOwner[0] = '\0';
  OwnerSearch search{};
  search.needers = owners;
  OwnerVerdict verdict =
      JudgeOwnership(fileSystem, journal.copy(), journal.name(), targetName,
                     target, codePage, copyBuffer, &search);
  switch (verdict.ownership) {
    case Ownership::kNobody: return RepairOutcome::kWorkingCopyExists;
    case Ownership::kSeveral: return RepairOutcome::kLeftOverOwnerUnproven;
    case Ownership::kHeadless:
    case Ownership::kRestoreOnly:
    case Ownership::kOutright:
    case Ownership::kThroughZeros:
    case Ownership::kRedundant:
      break;
  }
  // A headless copy is judged against this target alone.
  if (verdict.ownership == Ownership::kHeadless && target == nullptr) {
    return RepairOutcome::kWorkingCopyExists;
  }
  // Another file's: held before it is looked at again and written, and
  // judged again through what is held.
  File* owner = target;
  File* heldOwner = nullptr;
  if (verdict.owner != nullptr) {
    Holding holding = fileSystem.Hold(verdict.owner, HoldPurpose::kTarget);
    heldOwner = holding.file;
    if (holding.status == LockStatus::kHeldElsewhere) {
      return RepairOutcome::kWorkingCopyBusy;
    }
    if (heldOwner == nullptr) return RepairOutcome::kLeftOverOwnerUnproven;
    std::int64_t copySize = 0;
    std::int64_t headEnd = -1;
    Fit again{HeadFit::kReadFailed, false};
    if (fileSystem.SeekToEnd(journal.copy(), &copySize) &&
        WalkTopLevelBoxes(FileOf(fileSystem, journal.copy()), copySize, &headEnd) !=
            TopLevelBoxes::kReadFailed) {
      again = FitOf(fileSystem, journal.copy(), copySize, headEnd, heldOwner,
                    copyBuffer);
    }
    bool asJudged =
        verdict.ownership == Ownership::kRedundant
            ? Fits(again.head) && again.holdsAll
            : Needs(again) &&
                  (again.head == HeadFit::kOutright) ==
                      (verdict.ownership != Ownership::kThroughZeros);
    if (!asJudged) {
      fileSystem.Close(heldOwner);
      return RepairOutcome::kLeftOverOwnerUnproven;
    }
    owner = heldOwner;
  }
  std::int64_t copySize = 0;
  LeftOverState state =
      JudgeLeftOverCopy(fileSystem, journal.copy(), owner, copyBuffer, &copySize);
  StepResult allowed = AllowedBy(verdict.ownership, state);
  if (allowed.GoesOn() && heldOwner != nullptr &&
      state == LeftOverState::kTargetMayBeDamaged) {
    // Another file's that may be damaged: named as a file it may belong to.
    allowed = RepairOutcome::kLeftOverOwnerUnproven;
  }
  if (!allowed.GoesOn()) {
    if (heldOwner != nullptr) fileSystem.Close(heldOwner);
    if (allowed.Outcome() == RepairOutcome::kLeftOverOwnerUnproven &&
        owners->count == 0) {
      const char* named = verdict.owner != nullptr ? verdict.owner : targetName;
      AddNamedFile(owners, named, Length(named), "");
    }
    return allowed;
  }
  // The judging is done: a restore or a deletion that fails now gives its
  // own reason.
  StepResult recovered =
      journal.Recover(owner, state, copySize, copyBuffer, recovery);
  if (heldOwner != nullptr) {
    std::memcpy(recoveredOwner, verdict.owner, std::strlen(verdict.owner) + 1);
    fileSystem.Close(heldOwner);
  }
  return recovered;
}

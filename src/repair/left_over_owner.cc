#include "repair/left_over_owner.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "repair/block_judge.h"
#include "repair/field_layout.h"
#include "repair/m4a_layout.h"

namespace {

int Length(const char* name) { return static_cast<int>(std::strlen(name)); }

// Where the file name of a name begins: after its folder's part.
int FileNameStart(const char* name, CodePage codePage) {
  int length = Length(name);
  return StartOfLastCharacters(name, length, length, codePage);
}

bool AllZeros(const unsigned char* bytes, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

bool SameBytesFieldApart(const unsigned char* a, const unsigned char* b,
                         std::int64_t offset, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    std::int64_t at = offset + i;
    if (a[i] != b[i] && (at < kPatchOffset || at >= kPatchOffset + 4)) {
      return false;
    }
  }
  return true;
}

bool ReadAt(FileSystem& fileSystem, File* file, std::int64_t offset,
            std::int64_t count, unsigned char* into) {
  std::size_t want = static_cast<std::size_t>(count);
  return count == 0 || (fileSystem.Seek(file, offset) &&
                        fileSystem.Read(file, into, want) == want);
}

enum class HeadFit {
  kOutright,      // every block of the head is the copy's
  kThroughZeros,  // or zeros in either, or the file ends inside it
  kZerosOnly,     // nothing but zeros where the head would be, or empty
  kDiffers,       // a block of data in both differs: not the copy's file
  kReadFailed,
};

bool Fits(HeadFit fit) {
  return fit == HeadFit::kOutright || fit == HeadFit::kThroughZeros ||
         fit == HeadFit::kZerosOnly;
}

// The candidate's head against the copy's first headEnd bytes, 4 KiB block
// by block, through the copy buffer.
HeadFit CompareHead(FileSystem& fileSystem, File* copy, std::int64_t headEnd,
                    File* candidate, CopyBuffer& copyBuffer) {
  std::int64_t candidateSize = 0;
  if (!fileSystem.SeekToEnd(candidate, &candidateSize)) {
    return HeadFit::kReadFailed;
  }
  unsigned char* copyBytes = reinterpret_cast<unsigned char*>(copyBuffer);
  unsigned char* candidateBytes = copyBytes + kJudgeBlockBytes;
  bool outright = true;
  bool data = false;
  for (std::int64_t offset = 0; offset < headEnd; offset += kJudgeBlockBytes) {
    std::int64_t count = std::min(kJudgeBlockBytes, headEnd - offset);
    std::int64_t present =
        std::max<std::int64_t>(0, std::min(count, candidateSize - offset));
    if (!ReadAt(fileSystem, copy, offset, count, copyBytes) ||
        !ReadAt(fileSystem, candidate, offset, present, candidateBytes)) {
      return HeadFit::kReadFailed;
    }
    bool copyZeros = AllZeros(copyBytes, count);
    bool candidateZeros = AllZeros(candidateBytes, present);
    if (present > 0 && !copyZeros && !candidateZeros &&
        !SameBytesFieldApart(copyBytes, candidateBytes, offset, present)) {
      return HeadFit::kDiffers;
    }
    if (present < count || copyZeros || candidateZeros) outright = false;
    if (present > 0 && !candidateZeros) data = true;
  }
  if (outright) return HeadFit::kOutright;
  return data ? HeadFit::kThroughZeros : HeadFit::kZerosOnly;
}

// Opens and compares one candidate. One that is there but cannot be opened
// may be the copy's file all the same.
HeadFit CandidateFit(FileSystem& fileSystem, const char* name, File* copy,
                     std::int64_t headEnd, CopyBuffer& copyBuffer) {
  File* candidate = fileSystem.OpenForReading(name);
  if (candidate == nullptr) return HeadFit::kThroughZeros;
  HeadFit fit = CompareHead(fileSystem, copy, headEnd, candidate, copyBuffer);
  fileSystem.Close(candidate);
  return fit;
}

// What the listing of the copy's folder gathers.
struct OwnerSearch {
  FileSystem* fileSystem;
  CodePage codePage;
  File* copy;
  std::int64_t headEnd;
  CopyBuffer* copyBuffer;
  const char* folder;  // the copy's name up to its file name
  int folderBytes;
  const char* copyStem;
  int copyStemBytes;
  const char* targetName;  // the target's file name, within its name
  NamedFiles* owners;
  int othersFitting;  // of which
  int othersOfZerosOnly;
  bool readFailed;
};

bool VisitCandidate(const char* entryName, void* context) {
  OwnerSearch& search = *static_cast<OwnerSearch*>(context);
  if (!IsCandidateOwner(entryName, search.copyStem, search.copyStemBytes,
                        search.codePage) ||
      SameNamePart(entryName, Length(entryName), search.targetName,
                   Length(search.targetName), search.codePage)) {
    return true;
  }
  char name[kPathCapacity];
  int entryBytes = Length(entryName);
  if (search.folderBytes + entryBytes >= kPathCapacity) {
    // A name the repair cannot even spell may still be the copy's file.
    ++search.othersFitting;
    search.owners->more = true;
    return true;
  }
  std::memcpy(name, search.folder, static_cast<std::size_t>(search.folderBytes));
  std::memcpy(name + search.folderBytes, entryName,
              static_cast<std::size_t>(entryBytes) + 1);
  // Folders and other entries are nobody's .m4a.
  if (search.fileSystem->Inspect(name) != EntryKind::kRegularFile) return true;
  HeadFit fit = CandidateFit(*search.fileSystem, name, search.copy,
                             search.headEnd, *search.copyBuffer);
  if (fit == HeadFit::kReadFailed) {
    search.readFailed = true;
    return false;
  }
  if (Fits(fit)) {
    ++search.othersFitting;
    if (fit == HeadFit::kZerosOnly) ++search.othersOfZerosOnly;
    AddNamedFile(search.owners, search.folder, search.folderBytes, entryName);
  }
  return true;
}

enum class Ownership {
  kThisTargetOutright,
  kThisTargetThroughZeros,
  // This target's head fits outright, and the others that fit hold only
  // zeros there: it may be rolled forward from the copy, which keeps every
  // byte of it, but the copy is not deleted while the target holds it all,
  // as it could be the only whole copy of one of those.
  kThisTargetRestoreOnly,
  kOthersOrSeveral,  // named in owners
  kNobody,           // no candidate fits, or it could not be told
  kHeadless,         // the copy has no whole head to judge by
};

Ownership JudgeOwnership(FileSystem& fileSystem, const JournalFiles& files,
                         CodePage codePage, CopyBuffer& copyBuffer,
                         NamedFiles* owners) {
  File* copy = fileSystem.OpenForReading(files.workingCopy);
  if (copy == nullptr) return Ownership::kNobody;
  std::int64_t copySize = 0;
  std::int64_t headEnd = -1;
  Ownership ownership = Ownership::kNobody;
  if (!fileSystem.SeekToEnd(copy, &copySize)) {
    fileSystem.Close(copy);
    return Ownership::kNobody;
  }
  TopLevelBoxes boxes = WalkTopLevelBoxes(fileSystem, copy, copySize, &headEnd);
  LayoutCheck layout = LayoutCheck::kReadFailed;
  if (boxes != TopLevelBoxes::kReadFailed) {
    layout = CheckEncoderLayout(fileSystem, copy, copySize, copyBuffer);
  }
  if (boxes == TopLevelBoxes::kReadFailed || layout == LayoutCheck::kReadFailed) {
    fileSystem.Close(copy);
    return Ownership::kNobody;
  }
  if (layout != LayoutCheck::kEncoderLayout || headEnd <= 0) {
    fileSystem.Close(copy);
    return Ownership::kHeadless;
  }

  // This target first, so that it is named first.
  HeadFit targetFit = HeadFit::kDiffers;
  EntryKind targetKind = fileSystem.Inspect(files.target);
  if (targetKind == EntryKind::kRegularFile) {
    targetFit = CandidateFit(fileSystem, files.target, copy, headEnd, copyBuffer);
  }
  bool targetFits = Fits(targetFit);
  if (targetFits) AddNamedFile(owners, files.target, Length(files.target), "");

  const char* copyName = files.workingCopy;
  int copyLength = Length(copyName);
  int folderBytes = FileNameStart(copyName, codePage);
  char folder[kPathCapacity];
  std::memcpy(folder, copyName, static_cast<std::size_t>(folderBytes));
  folder[folderBytes] = '\0';
  const char* targetName = files.target + FileNameStart(files.target, codePage);
  OwnerSearch search{&fileSystem, codePage, copy, headEnd, &copyBuffer,
                     folder, folderBytes, copyName + folderBytes,
                     copyLength - folderBytes - kWorkingCopyEndingBytes,
                     targetName, owners, 0, 0, false};
  bool listed = targetFit != HeadFit::kReadFailed &&
                NameEndsIn(copyName, copyLength, kWorkingCopyEnding,
                       kWorkingCopyEndingBytes, codePage) &&
                fileSystem.ListFolder(folder, VisitCandidate, &search);
  fileSystem.Close(copy);
  // Where the other candidates cannot all be told, none is ruled out.
  if (!listed || search.readFailed) return Ownership::kNobody;
  if (targetFits && search.othersFitting == 0) {
    ownership = targetFit == HeadFit::kOutright
                    ? Ownership::kThisTargetOutright
                    : Ownership::kThisTargetThroughZeros;
  } else if (targetFit == HeadFit::kOutright &&
             search.othersFitting == search.othersOfZerosOnly) {
    ownership = Ownership::kThisTargetRestoreOnly;
  } else if (targetFits || search.othersFitting > 0) {
    ownership = Ownership::kOthersOrSeveral;
  }
  return ownership;
}

bool HoldsNothingTheTargetLacks(LeftOverState state) {
  return state == LeftOverState::kCopying ||
         state == LeftOverState::kCopyingWithHoles;
}

bool RestoresTheTarget(LeftOverState state) {
  return state == LeftOverState::kRewriting ||
         state == LeftOverState::kRewritingWithHoles;
}

}  // namespace

bool AddNamedFile(NamedFiles* files, const char* folder, int folderBytes,
                  const char* entry) {
  int entryBytes = Length(entry);
  if (files->count == kMostNamedFiles ||
      folderBytes + entryBytes >= kPathCapacity) {
    files->more = true;
    return false;
  }
  char* name = files->names[files->count++];
  std::memcpy(name, folder, static_cast<std::size_t>(folderBytes));
  std::memcpy(name + folderBytes, entry, static_cast<std::size_t>(entryBytes) + 1);
  return true;
}

StepResult RecoverOwnLeftOverCopy(FileSystem& fileSystem,
                                  const JournalFiles& files, CodePage codePage,
                                  CopyBuffer& copyBuffer, Recovery* recovery,
                                  NamedFiles* owners) {
  EntryKind kind = fileSystem.Inspect(files.workingCopy);
  if (kind == EntryKind::kMissing) return kGoOn;
  if (kind != EntryKind::kRegularFile) return RepairOutcome::kWorkingCopyExists;
  owners->count = 0;
  owners->more = false;
  Ownership ownership =
      JudgeOwnership(fileSystem, files, codePage, copyBuffer, owners);
  switch (ownership) {
    case Ownership::kNobody: return RepairOutcome::kWorkingCopyExists;
    case Ownership::kOthersOrSeveral:
      return RepairOutcome::kLeftOverOwnerUnproven;
    case Ownership::kHeadless:
    case Ownership::kThisTargetRestoreOnly:
    case Ownership::kThisTargetOutright:
    case Ownership::kThisTargetThroughZeros:
      break;
  }
  std::int64_t copySize = 0;
  LeftOverState state =
      JudgeLeftOverCopy(fileSystem, files, copyBuffer, &copySize);
  // "May be damaged" only for a target that the head proves the copy's.
  if (state == LeftOverState::kTargetMayBeDamaged &&
      ownership != Ownership::kThisTargetOutright) {
    if (ownership == Ownership::kHeadless) {
      AddNamedFile(owners, files.target, Length(files.target), "");
    }
    return RepairOutcome::kLeftOverOwnerUnproven;
  }
  if (ownership == Ownership::kThisTargetRestoreOnly &&
      !RestoresTheTarget(state)) {
    return RepairOutcome::kLeftOverOwnerUnproven;
  }
  // Without a head only a copy that holds nothing the target lacks goes
  // (ordering rule 3).
  if (ownership == Ownership::kHeadless && !HoldsNothingTheTargetLacks(state)) {
    return RepairOutcome::kWorkingCopyExists;
  }
  // The judging is done, a candidate that would not open included: a
  // restore or a deletion that fails now gives its own reason.
  fileSystem.ForgetFailure();
  return RecoverJudgedCopy(fileSystem, files, state, copySize, copyBuffer,
                           recovery);
}

namespace {

// What the listing for a target cut short gathers.
struct CopySearch {
  FileSystem* fileSystem;
  CodePage codePage;
  const char* folder;
  int folderBytes;
  const char* targetStem;
  int targetStemBytes;
  NamedFiles* copies;
};

bool VisitPossibleCopy(const char* entryName, void* context) {
  CopySearch& search = *static_cast<CopySearch*>(context);
  if (!MayBeWorkingCopyName(entryName, search.targetStem,
                            search.targetStemBytes, search.codePage)) {
    return true;
  }
  int length = Length(entryName);
  char name[kPathCapacity];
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
  CopySearch search{&fileSystem, codePage, folder, folderBytes,
                    target + folderBytes,
                    length - folderBytes - kTargetEndingBytes, copies};
  return fileSystem.ListFolder(folder, VisitPossibleCopy, &search);
}

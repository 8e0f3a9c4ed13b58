#include "repair/fix_paths.h"

#include <cstring>

namespace {

// The characters of a WAV's name that its working copy's name loses:
// ".wav" and the one before it.
constexpr int kWorkingCopyLostCharacters = 5;

// A character takes one to four bytes in any code page the names may have
// been read in; what a working copy's name loses of the stem is one of them.
constexpr int kMostCharacterBytes = 4;

int Length(const char* name) { return static_cast<int>(std::strlen(name)); }

// The bytes of a name the path entry's limits count: a backslash two, as
// the doubled form writes it.
int LimitedLength(const char* name, int bytes) {
  int length = 0;
  for (int i = 0; i < bytes; ++i) length += name[i] == '\\' ? 2 : 1;
  return length;
}

}  // namespace

bool NameEndsIn(const char* name, int length, const char* ending,
                int endingBytes, CodePage codePage) {
  return length >= endingBytes &&
         SameNamePart(name + length - endingBytes, endingBytes, ending,
                      endingBytes, codePage);
}

void MakeTargetName(const char* source, int sourceBytes,
                    char (&target)[kPathCapacity]) {
  constexpr int kEndingBytes = 3;  // "wav" becomes "m4a"
  if (sourceBytes < kEndingBytes) {
    target[0] = '\0';
    return;
  }
  std::memcpy(target, source, static_cast<std::size_t>(sourceBytes));
  target[sourceBytes] = '\0';
  std::memcpy(target + sourceBytes - kEndingBytes, "m4a",
              static_cast<std::size_t>(kEndingBytes));
}

// Characters are found walking back a character at a time, so that the
// second byte of a Shift_JIS character such as 0x95 0x5C is not taken for a
// backslash.
void MakeWorkingCopyName(const char* source, int sourceBytes,
                         CodePage codePage,
                         char (&workingCopy)[kPathCapacity]) {
  if (sourceBytes < 0) {
    workingCopy[0] = '\0';
    return;
  }
  int kept = StartOfLastCharacters(source, sourceBytes,
                                   kWorkingCopyLostCharacters, codePage);
  if (LimitedLength(source, kept) + static_cast<int>(sizeof kWorkingCopyEnding) >
      kPathCapacity) {
    workingCopy[0] = '\0';
    return;
  }
  std::memcpy(workingCopy, source, static_cast<std::size_t>(kept));
  std::memcpy(workingCopy + kept, kWorkingCopyEnding,
              sizeof kWorkingCopyEnding);
}

bool IsCandidateOwner(const char* entryName, const char* copyStem,
                      int copyStemBytes, CodePage codePage) {
  int length = Length(entryName);
  if (!NameEndsIn(entryName, length, kTargetEnding, kTargetEndingBytes,
                  codePage)) {
    return false;
  }
  int stemBytes = length - kTargetEndingBytes;
  // The WAV's name is "a.wav" at least: a stem of one character or more.
  if (stemBytes < 1) return false;
  int lastCharacter = CharacterStart(entryName, stemBytes, codePage);
  if (lastCharacter < 0 || lastCharacter >= stemBytes) {
    lastCharacter = stemBytes - 1;
  }
  return SameNamePart(entryName, lastCharacter, copyStem, copyStemBytes,
                      codePage);
}

bool MayBeWorkingCopyName(const char* entryName, const char* targetStem,
                          int targetStemBytes, CodePage codePage) {
  int length = Length(entryName);
  if (!NameEndsIn(entryName, length, kWorkingCopyEnding,
                  kWorkingCopyEndingBytes, codePage)) {
    return false;
  }
  int stemBytes = length - kWorkingCopyEndingBytes;
  int lost = targetStemBytes - stemBytes;
  // More than one byte lost is one character only where it is no ASCII one.
  bool oneCharacter =
      lost == 1 ||
      (lost > 1 && lost <= kMostCharacterBytes &&
       static_cast<unsigned char>(targetStem[stemBytes]) >= 0x80);
  return oneCharacter &&
         SameNamePart(entryName, stemBytes, targetStem, stemBytes, codePage);
}

int FileNameStart(const char* name, CodePage codePage) {
  int length = Length(name);
  return StartOfLastCharacters(name, length, length, codePage);
}

void ScratchBesideTarget(const char* target, CodePage codePage,
                         char (&scratch)[kPathCapacity]) {
  int end = FileNameStart(target, codePage);
  if (end + static_cast<int>(sizeof kScratchName) > kPathCapacity) {
    scratch[0] = '\0';
    return;
  }
  std::memcpy(scratch, target, static_cast<std::size_t>(end));
  std::memcpy(scratch + end, kScratchName, sizeof kScratchName);
}

bool WorkingCopyIsScratchName(const char* workingCopy,
                              const char* scratchBesideTarget) {
  return std::strcmp(workingCopy, kScratchName) == 0 ||
         std::strcmp(workingCopy, scratchBesideTarget) == 0;
}

bool AddNamedFile(NamedFiles* files, const char* folder, int folderBytes,
                  const char* entry) {
  int entryBytes = static_cast<int>(std::strlen(entry));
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

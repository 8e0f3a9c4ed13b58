// Whose a left-over working copy is. Its name drops the WAV's last
// character, so many files share one: Track01.wav to Track09.wav all give
// Track0.zera, song1.wav and song2.wav give song.zera, temp1.wav gives
// temp.zera. A copy found under this target's working-copy name is judged
// against every .m4a of its folder whose working copy has that name, and
// acted on only where its head proves it is this target's alone.
//
// The head is what the encoder writes before the audio: ftyp and moov,
// every byte of them but the length field, which tells two encodings apart.
// A copy is this target's where the target's head fits the copy's and no
// other candidate's does. A head fits where every 4 KiB block of it is the
// copy's or zeros in either file, or the file ends inside it (a rewrite
// cut short, or a power cut that zeroed blocks); it fits outright where
// every block is the copy's. A target that fits only through zeros or its
// shortness is taken only where no other candidate fits at all, so a file
// of zeros is never taken for the copy's on the strength of its zeros while
// the copy's own file is there; and only a target whose head fits outright
// is said to be damaged. Other candidates that hold nothing but zeros where
// the head would be (space reserved and never filled, or a rewrite cut at
// once) still count against deleting the copy, which may be their only
// whole bytes, but not against rolling forward a target whose head fits
// outright: that keeps every byte the copy holds.
//
// A copy without a whole head of the encoder's layout (cut short in it,
// zeros where a power cut lost it) cannot be a whole copy of any file: it
// is deleted where this target holds every block of data it holds, and
// otherwise refused.
#ifndef TIMESCALE_FIX_REPAIR_LEFT_OVER_OWNER_H_
#define TIMESCALE_FIX_REPAIR_LEFT_OVER_OWNER_H_

#include "platform/files.h"
#include "platform/names.h"
#include "repair/fix_paths.h"
#include "repair/named_files.h"
#include "repair/repair_outcome.h"
#include "repair/rollback_journal.h"

// Recovers a working copy left under the target's working-copy name, as
// RecoverLeftOverCopy, where it is provably this target's; kGoOn where
// none is there. Otherwise it is left as it is: kLeftOverOwnerUnproven
// where some .m4a fits it, with those named in *owners, else
// kWorkingCopyExists. The folder is listed only when a copy is there.
StepResult RecoverOwnLeftOverCopy(FileSystem& fileSystem,
                                  const JournalFiles& files, CodePage codePage,
                                  CopyBuffer& copyBuffer, Recovery* recovery,
                                  NamedFiles* owners);

// Names, in *copies, the files of the target's folder that may be its
// working copy under any code page's reading of its name: regular entries
// of such a name (MayBeWorkingCopyName). For a target cut short, whose copy
// a run in another locale named differently. False if the folder cannot be
// listed.
bool FindPossibleWorkingCopies(FileSystem& fileSystem, const char* target,
                               CodePage codePage, NamedFiles* copies);

#endif  // TIMESCALE_FIX_REPAIR_LEFT_OVER_OWNER_H_

// Whose a left-over working copy is. Its name drops the WAV's last
// character, so many files share one: Track01.wav to Track09.wav all give
// Track0.zera, song1.wav and song2.wav give song.zera, temp1.wav gives
// temp.zera. A copy found under this target's working-copy name is judged
// against every .m4a of its folder whose working copy has that name, and
// recovered for the one whose copy its bytes prove it to be, whichever of
// their WAVs was dropped.
//
// The head is what the encoder writes before the audio: ftyp and moov,
// every byte of them but the length field, which tells two encodings apart.
// A head fits where every 4 KiB block of it is the copy's or zeros in
// either file, or the file ends inside it (a rewrite cut short, or a power
// cut that zeroed blocks); it fits outright where every block is the
// copy's. A file that fits needs the copy unless it holds every byte of it.
//
// The copy belongs to the one file that needs it, where its head fits that
// file outright: this target or another, whichever WAV was dropped. Where
// the others that need it hold nothing but zeros where the head would be
// (space reserved and never filled, or a rewrite cut at once), it is this
// target's only where this target is the one that fits outright, and only
// to roll it forward: that keeps every byte the copy holds, while the copy
// stays where this target holds it all already, as it could be the only
// whole copy of one of those. A file that fits only through zeros or its
// shortness is taken only where no other file fits at all, so a file of
// zeros is never taken for the copy's on the strength of its zeros while
// the copy's own file is there; and only a file whose head fits outright
// is said to be damaged. A copy that no file needs, since each one that
// fits holds all of it, is deleted. Any other is refused, and the files
// that may need it are named.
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
#include "repair/repair_outcome.h"
#include "repair/rollback_journal.h"

// Recovers a held left-over working copy for the file whose copy its bytes
// prove it to be: this target, or another .m4a of its name, whichever WAV
// was dropped. kGoOn once it is gone; *recovery says what was done, and
// recoveredOwner (kPathCapacity bytes) names that other file, empty where
// it is this target. Otherwise it is left as it is: kLeftOverOwnerUnproven
// where some .m4a may need it, with those named in *owners, else
// kWorkingCopyExists; kWorkingCopyBusy where the file it belongs to is
// held by another run. target is this run's held target, or nullptr.
//
// A file needs the copy unless it holds every byte of it (the length
// field apart, and as long as it), as above. The owner, where it is not
// this target, is held before it is judged again and written.
StepResult RecoverLeftOverForItsOwner(FileSystem& fileSystem,
                                      RollbackJournal& journal,
                                      const char* targetName, File* target,
                                      CodePage codePage, CopyBuffer& copyBuffer,
                                      Recovery* recovery, char* recoveredOwner,
                                      NamedFiles* owners);

#endif  // TIMESCALE_FIX_REPAIR_LEFT_OVER_OWNER_H_

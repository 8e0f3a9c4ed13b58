/*
 * Puts a script between a caller and the system's files. An operation first passes through Fails,
 * which numbers and records it, runs the actions due and decides whether it fails; it then goes on
 * to system_ or returns the scripted reason. names_ finds the name behind an open file, since
 * later calls carry only the handle, and positions_ follows its offset so that reads and writes
 * are recorded with where they began. ReadAfresh and DeletedFilesLinger bypass Fails, so they take
 * no call number.
 */
#include "support/scripted_file_system.h"

std::vector<std::size_t> ScriptedFileSystem::Sizes(
    Op op, const std::string& name) const {
  std::vector<std::size_t> sizes;
  for (const Call& call : calls_) {
    // The size is the one asked for, and calls scripted to fail are included, so this can differ
    // from the bytes that were moved.
    if (call.op == op && call.name == name) sizes.push_back(call.size);
  }
  return sizes;
}

bool ScriptedFileSystem::Fails(Op op, const std::string& name,
                               std::int64_t offset, std::size_t size) {
  // Taken before the call is added, so the number a test gives to FailCall is also the call's
  // place in calls().
  std::size_t index = calls_.size();
  if (index == beforeCall_) beforeCallAction_();
  calls_.push_back(Call{op, name, offset, size});
  for (Hook& hook : hooks_) {
    // The countdown comes last in the condition, so only matching calls lower it. With an
    // occurrence of 2 the first match leaves 1 and the second reaches 0 and runs the action; later
    // matches go below 0, so it runs once.
    if (hook.op == op && hook.name == name && --hook.occurrence == 0) {
      hook.action();
    }
  }
  // Truncating and removing are not counted as writes and go on working on the full disk.
  bool writes = op == Op::kWrite || op == Op::kSyncToDisk || op == Op::kClose ||
                op == Op::kSyncFolderOf;
  // failWritesFrom_ counts calls of all kinds: from 5 on, a read numbered 5 still succeeds and a
  // write numbered 6 fails.
  bool fails = index == failCall_ || (writes && index >= failWritesFrom_);
  for (Op failing : failEvery_) fails = fails || failing == op;
  return fails;
}

std::string ScriptedFileSystem::NameOf(File* file) const {
  auto entry = names_.find(file);
  // The question mark stands for a file that was not opened through this object or has already
  // been closed.
  return entry == names_.end() ? std::string("?") : entry->second;
}

Opened ScriptedFileSystem::OpenForReading(const char* name) {
  if (Fails(Op::kOpenForReading, name)) return Opened{nullptr, scriptedReason_};
  Opened opened = system_.OpenForReading(name);
  // Remembered only on success; the entry lasts until Close or RemoveHeld.
  if (opened.file != nullptr) names_[opened.file] = name;
  return opened;
}

Made ScriptedFileSystem::CreateHeld(const char* name) {
  if (Fails(Op::kCreateNew, name)) return Made{nullptr, false, scriptedReason_};
  Made made = system_.CreateHeld(name);
  if (made.file != nullptr) names_[made.file] = name;
  return made;
}

Holding ScriptedFileSystem::Hold(const char* name, HoldPurpose purpose) {
  if (Fails(Op::kHold, name)) {
    return Holding{LockStatus::kNotOpened, nullptr, scriptedReason_};
  }
  Holding holding = system_.Hold(name, purpose);
  if (holding.file != nullptr) names_[holding.file] = name;
  return holding;
}

NameCheck ScriptedFileSystem::NameLeadsTo(const char* name, File* file) {
  if (Fails(Op::kNameLeadsTo, name)) return NameCheck::kUnknown;
  return system_.NameLeadsTo(name, file);
}

Done ScriptedFileSystem::Stamp(File* file, FileStamp* stamp) {
  if (Fails(Op::kStamp, NameOf(file))) return Failed(scriptedReason_);
  return system_.Stamp(file, stamp);
}

Done ScriptedFileSystem::Truncate(File* file) {
  if (Fails(Op::kTruncate, NameOf(file))) return Failed(scriptedReason_);
  // Writing starts over after a truncation, so the next write is recorded at offset 0.
  positions_[file] = 0;
  return system_.Truncate(file);
}

void ScriptedFileSystem::ReadAfresh(File* file) { system_.ReadAfresh(file); }

Done ScriptedFileSystem::ReadFromDisk(File* file) {
  if (Fails(Op::kReadFromDisk, NameOf(file))) return Failed(scriptedReason_);
  return system_.ReadFromDisk(file);
}

Done ScriptedFileSystem::Seek(File* file, std::int64_t offset) {
  if (Fails(Op::kSeek, NameOf(file))) return Failed(scriptedReason_);
  positions_[file] = offset;
  return system_.Seek(file, offset);
}

Done ScriptedFileSystem::SeekToEnd(File* file, std::int64_t* size) {
  if (Fails(Op::kSeekToEnd, NameOf(file))) return Failed(scriptedReason_);
  return system_.SeekToEnd(file, size);
}

Got ScriptedFileSystem::Read(File* file, void* into, std::size_t size) {
  // A failing read delivers part of what was asked, as at an early end.
  bool fails = Fails(Op::kRead, NameOf(file), positions_[file], size);
  // A failing read of 4096 bytes asks the system for 2048. The caller gets those bytes together
  // with the reason, so it has to look at both.
  Got got = system_.Read(file, into, fails ? size / 2 : size);
  positions_[file] += static_cast<std::int64_t>(got.bytes);
  if (fails) got.reason = scriptedReason_;
  return got;
}

Done ScriptedFileSystem::Write(File* file, const void* from, std::size_t size) {
  bool fails = Fails(Op::kWrite, NameOf(file), positions_[file], size);
  positions_[file] += static_cast<std::int64_t>(size);
  // The result of the half write is dropped, because the caller must see the scripted failure: of
  // 100 bytes, 50 are passed on.
  if (fails) {
    // A failing write may still have put some of its bytes down.
    system_.Write(file, from, size / 2);
    return Failed(scriptedReason_);
  }
  return system_.Write(file, from, size);
}

Done ScriptedFileSystem::SyncToDisk(File* file) {
  if (Fails(Op::kSyncToDisk, NameOf(file))) return Failed(scriptedReason_);
  return system_.SyncToDisk(file);
}

Done ScriptedFileSystem::Close(File* file) {
  // Must come before the erasing below, as NameOf needs the entry to record the call under its
  // name.
  bool fails = Fails(Op::kClose, NameOf(file));
  names_.erase(file);
  // A later open may return the same address; an offset left here would then be taken for the new
  // file's.
  positions_.erase(file);
  // The file is closed either way, as the real call does.
  Done closed = system_.Close(file);
  if (fails) return Failed(scriptedReason_);
  return closed;
}

Done ScriptedFileSystem::RemoveHeld(const char* name, File* file) {
  // The handle is gone after this call whether it fails or not, so both entries are dropped before
  // the outcome is looked at.
  bool fails = Fails(Op::kRemove, name);
  names_.erase(file);
  positions_.erase(file);
  if (fails) {
    system_.Close(file);
    return Failed(scriptedReason_);
  }
  return system_.RemoveHeld(name, file);
}

Done ScriptedFileSystem::SyncFolderOf(const char* name) {
  if (Fails(Op::kSyncFolderOf, name)) return Failed(scriptedReason_);
  return system_.SyncFolderOf(name);
}

// A failing look is one that cannot tell what is there.
EntryKind ScriptedFileSystem::Inspect(const char* name) {
  if (Fails(Op::kInspect, name)) return EntryKind::kOther;
  return system_.Inspect(name);
}

Done ScriptedFileSystem::ListFolder(const char* folder,
                                    FolderEntryVisitor visit, void* context) {
  if (Fails(Op::kListFolder, folder)) return Failed(scriptedReason_);
  // A visitor that returns false ends the listing early. That is not a failure, so the answer is
  // kDone and the real folder is not listed.
  if (listsFileWithoutName_ &&
      !visit(fileWithoutName_.c_str(), EntryKind::kFileWithoutName, context)) {
    return kDone;
  }
  return system_.ListFolder(folder, visit, context);
}

std::vector<std::int64_t> ScriptedFileSystem::Offsets(
    Op op, const std::string& name) const {
  // Built in the same order and by the same test as Sizes, so entry i of both describes the same
  // call.
  std::vector<std::int64_t> offsets;
  for (const Call& call : calls_) {
    if (call.op == op && call.name == name) offsets.push_back(call.offset);
  }
  return offsets;
}

std::size_t IndexOf(const std::vector<ScriptedFileSystem::Call>& calls,
                    ScriptedFileSystem::Op op, const std::string& name,
                    std::size_t from) {
  // To find the next such call, pass the last result plus 1; a start at or past the end gives
  // calls.size().
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].op == op && calls[i].name == name) return i;
  }
  return calls.size();
}

#include "support/scripted_file_system.h"

std::vector<std::size_t> ScriptedFileSystem::Sizes(
    Op op, const std::string& name) const {
  std::vector<std::size_t> sizes;
  for (const Call& call : calls_) {
    if (call.op == op && call.name == name) sizes.push_back(call.size);
  }
  return sizes;
}

bool ScriptedFileSystem::Fails(Op op, const std::string& name,
                               std::int64_t offset, std::size_t size) {
  std::size_t index = calls_.size();
  if (index == beforeCall_) beforeCallAction_();
  calls_.push_back(Call{op, name, offset, size});
  for (Hook& hook : hooks_) {
    if (hook.op == op && hook.name == name && --hook.occurrence == 0) {
      hook.action();
    }
  }
  bool writes = op == Op::kWrite || op == Op::kSyncToDisk || op == Op::kClose ||
                op == Op::kSyncFolderOf;
  bool fails = index == failCall_ || (writes && index >= failWritesFrom_);
  for (Op failing : failEvery_) fails = fails || failing == op;
  // The first failure since ForgetFailure is kept: this one, unless a
  // call passed through failed before it.
  if (fails && !scriptedFailedFirst_ && !HasReason(system_.FirstFailure())) {
    scriptedFailedFirst_ = true;
  }
  return fails;
}

SystemReason ScriptedFileSystem::FirstFailure() {
  return scriptedFailedFirst_ ? scriptedReason_ : system_.FirstFailure();
}

void ScriptedFileSystem::ForgetFailure() {
  system_.ForgetFailure();
  scriptedFailedFirst_ = false;
}

std::string ScriptedFileSystem::NameOf(File* file) const {
  auto entry = names_.find(file);
  return entry == names_.end() ? std::string("?") : entry->second;
}

File* ScriptedFileSystem::OpenForReading(const char* name) {
  if (Fails(Op::kOpenForReading, name)) return nullptr;
  File* file = system_.OpenForReading(name);
  if (file != nullptr) names_[file] = name;
  return file;
}

File* ScriptedFileSystem::CreateHeld(const char* name, bool* alreadyExists) {
  if (Fails(Op::kCreateNew, name)) {
    *alreadyExists = false;
    return nullptr;
  }
  File* file = system_.CreateHeld(name, alreadyExists);
  if (file != nullptr) names_[file] = name;
  return file;
}

LockStatus ScriptedFileSystem::Hold(const char* name, HoldPurpose purpose,
                                    File** held) {
  *held = nullptr;
  if (Fails(Op::kHold, name)) return LockStatus::kNotOpened;
  LockStatus status = system_.Hold(name, purpose, held);
  if (*held != nullptr) names_[*held] = name;
  return status;
}

NameCheck ScriptedFileSystem::NameLeadsTo(const char* name, File* file) {
  if (Fails(Op::kNameLeadsTo, name)) return NameCheck::kUnknown;
  return system_.NameLeadsTo(name, file);
}

bool ScriptedFileSystem::Stamp(File* file, FileStamp* stamp) {
  if (Fails(Op::kStamp, NameOf(file))) return false;
  return system_.Stamp(file, stamp);
}

bool ScriptedFileSystem::Truncate(File* file) {
  if (Fails(Op::kTruncate, NameOf(file))) return false;
  positions_[file] = 0;
  return system_.Truncate(file);
}

void ScriptedFileSystem::ReadAfresh(File* file) { system_.ReadAfresh(file); }

bool ScriptedFileSystem::ReadFromDisk(File* file) {
  if (Fails(Op::kReadFromDisk, NameOf(file))) return false;
  return system_.ReadFromDisk(file);
}

bool ScriptedFileSystem::Seek(File* file, std::int64_t offset) {
  if (Fails(Op::kSeek, NameOf(file))) return false;
  positions_[file] = offset;
  return system_.Seek(file, offset);
}

bool ScriptedFileSystem::SeekToEnd(File* file, std::int64_t* size) {
  if (Fails(Op::kSeekToEnd, NameOf(file))) return false;
  return system_.SeekToEnd(file, size);
}

std::size_t ScriptedFileSystem::Read(File* file, void* into,
                                     std::size_t size) {
  // A failing read delivers part of what was asked, as at an early end.
  bool fails = Fails(Op::kRead, NameOf(file), positions_[file], size);
  std::size_t got = system_.Read(file, into, fails ? size / 2 : size);
  positions_[file] += static_cast<std::int64_t>(got);
  return got;
}

bool ScriptedFileSystem::Write(File* file, const void* from,
                               std::size_t size) {
  bool fails = Fails(Op::kWrite, NameOf(file), positions_[file], size);
  positions_[file] += static_cast<std::int64_t>(size);
  if (fails) {
    // A failing write may still have put some of its bytes down.
    system_.Write(file, from, size / 2);
    return false;
  }
  return system_.Write(file, from, size);
}

bool ScriptedFileSystem::SyncToDisk(File* file) {
  if (Fails(Op::kSyncToDisk, NameOf(file))) return false;
  return system_.SyncToDisk(file);
}

bool ScriptedFileSystem::Close(File* file) {
  bool fails = Fails(Op::kClose, NameOf(file));
  names_.erase(file);
  positions_.erase(file);
  // The file is closed either way, as the real call does.
  bool closed = system_.Close(file);
  return closed && !fails;
}

bool ScriptedFileSystem::RemoveHeld(const char* name, File* file) {
  bool fails = Fails(Op::kRemove, name);
  names_.erase(file);
  positions_.erase(file);
  if (fails) {
    system_.Close(file);
    return false;
  }
  return system_.RemoveHeld(name, file);
}

bool ScriptedFileSystem::SyncFolderOf(const char* name) {
  if (Fails(Op::kSyncFolderOf, name)) return false;
  return system_.SyncFolderOf(name);
}

// A failing look is one that cannot tell what is there.
EntryKind ScriptedFileSystem::Inspect(const char* name) {
  if (Fails(Op::kInspect, name)) return EntryKind::kOther;
  return system_.Inspect(name);
}

bool ScriptedFileSystem::ListFolder(const char* folder,
                                    FolderEntryVisitor visit, void* context) {
  if (Fails(Op::kListFolder, folder)) return false;
  return system_.ListFolder(folder, visit, context);
}

std::vector<std::int64_t> ScriptedFileSystem::Offsets(
    Op op, const std::string& name) const {
  std::vector<std::int64_t> offsets;
  for (const Call& call : calls_) {
    if (call.op == op && call.name == name) offsets.push_back(call.offset);
  }
  return offsets;
}

std::size_t IndexOf(const std::vector<ScriptedFileSystem::Call>& calls,
                    ScriptedFileSystem::Op op, const std::string& name,
                    std::size_t from) {
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].op == op && calls[i].name == name) return i;
  }
  return calls.size();
}

#include "platform/busy_names-win32.h"

#include <cwchar>

#include "platform/wide_text-win32.h"

namespace {

class SystemRetry final : public BusyRetrySystem {
 public:
  std::int64_t NowMs() override { return SystemWaitClock().NowMs(); }
  void Pause(int milliseconds) override { SystemWaitClock().Pause(milliseconds); }
  bool IsDeletePending(const wchar_t* name) override {
    return ::IsDeletePending(name);
  }
};

}  // namespace

BusyRetrySystem& SystemBusyRetry() {
  static SystemRetry system;
  return system;
}

bool IsDeletePending(const wchar_t* name) {
  if (GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES ||
      GetLastError() != ERROR_ACCESS_DENIED) {
    return false;
  }
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(name, &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsBriefBusy(DWORD error, const wchar_t* name, BusyRetrySystem& system) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return true;
    case ERROR_ACCESS_DENIED:
      return system.IsDeletePending(name);
    default:
      return false;
  }
}

bool BusyRetry::AfterFailure(DWORD error) {
  bool again = IsBriefBusy(error, name_, system_) && Pause();
  SetLastError(error);
  return again;
}

bool BusyRetry::Pause() { return wait_.Pause(); }

namespace {

// A deleted file whose name stayed. Its ID is known where the system
// still opened it after the delete; with its last write time, since Wine's
// file ID is the inode number, which a new file may be given again.
struct Deletion {
  bool inUse;
  bool idKnown;
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
  FILETIME lastWrite;
  wchar_t name[kWideNameCapacity];
};

// The tool deletes at most two names a file (temp.zera and the working
// copy), each in one of two folders; the oldest gives way to a new one.
constexpr int kDeletionSlots = 4;
Deletion gDeletions[kDeletionSlots];
int gNextSlot = 0;

bool IsGone(const wchar_t* name) {
  if (GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES) return false;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The ID of the file under the name, opened for nothing and sharing all,
// so that no other program's handle is ever in its way or it in theirs.
bool FileIdOf(const wchar_t* name, BY_HANDLE_FILE_INFORMATION* information) {
  HANDLE handle = CreateFileW(
      name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileInformationByHandle(handle, information) != 0;
  CloseHandle(handle);
  return known;
}

Deletion* Find(const wchar_t* name) {
  for (Deletion& deletion : gDeletions) {
    if (deletion.inUse && std::wcscmp(deletion.name, name) == 0) {
      return &deletion;
    }
  }
  return nullptr;
}

void Remember(const wchar_t* name) {
  std::size_t length = std::wcslen(name);
  if (length >= kWideNameCapacity) return;
  Deletion* deletion = Find(name);
  if (deletion == nullptr) {
    deletion = &gDeletions[gNextSlot];
    gNextSlot = (gNextSlot + 1) % kDeletionSlots;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  deletion->inUse = true;
  deletion->idKnown = FileIdOf(name, &information);
  deletion->volume = information.dwVolumeSerialNumber;
  deletion->indexHigh = information.nFileIndexHigh;
  deletion->indexLow = information.nFileIndexLow;
  deletion->lastWrite = information.ftLastWriteTime;
  std::wmemcpy(deletion->name, name, length + 1);
}

bool IsTheDeletedFile(const Deletion& deletion) {
  if (IsDeletePending(deletion.name)) return true;
  BY_HANDLE_FILE_INFORMATION information;
  return deletion.idKnown && FileIdOf(deletion.name, &information) &&
         information.dwVolumeSerialNumber == deletion.volume &&
         information.nFileIndexHigh == deletion.indexHigh &&
         information.nFileIndexLow == deletion.indexLow &&
         CompareFileTime(&information.ftLastWriteTime,
                         &deletion.lastWrite) == 0;
}

OwnDeletion Check(Deletion* deletion) {
  if (deletion == nullptr) return OwnDeletion::kNone;
  if (IsTheDeletedFile(*deletion)) return OwnDeletion::kStillPending;
  deletion->inUse = false;
  return IsGone(deletion->name) ? OwnDeletion::kGone : OwnDeletion::kNone;
}

}  // namespace

bool WaitUntilGone(const wchar_t* name, BusyRetrySystem& system) {
  Wait wait(kOwnDeletedName, system);
  while (!IsGone(name)) {
    if (!wait.Pause()) {
      Remember(name);
      // Deleted, and kept by another program's handle: as Windows says of
      // a name in that state.
      SetLastError(ERROR_DELETE_PENDING);
      return false;
    }
  }
  return true;
}

OwnDeletion CheckOwnDeletion(const wchar_t* name) {
  DWORD error = GetLastError();
  OwnDeletion found = Check(Find(name));
  SetLastError(error);
  return found;
}

OwnDeletion AwaitOwnDeletion(const wchar_t* name, BusyRetrySystem& system) {
  DWORD error = GetLastError();
  Deletion* deletion = Find(name);
  OwnDeletion found = Check(deletion);
  Wait wait(kOwnDeletedName, system);
  while (found == OwnDeletion::kStillPending && wait.Pause()) {
    found = Check(deletion);
  }
  SetLastError(error);
  return found;
}

// Another program that opens each file the tool makes for a moment, as an
// antivirus scanner, the search indexer or a sync client does on Windows.
// It watches folders (ReadDirectoryChangesW) and, as soon as a file whose
// name matches appears, or one it has not held yet changes, opens it for
// reading with the share mode given (retrying while the tool's own handle
// keeps it out) and holds it for a while. Every hold runs on a thread of
// its own, so that a file that appears during a hold is held too.
//
// Usage: file_holder SHARE HOLD_MS PATTERN LIMIT CONTROL FOLDER...
//   SHARE    rwd (read, write and delete), r (read only) or none
//   HOLD_MS  how long each file is held, in milliseconds
//   PATTERN  a file name, or *SUFFIX (*.zera); compared ignoring case
//   LIMIT    how many holds at most; 0 for no limit
//   CONTROL  a folder that is not watched: the holder makes "ready" there
//            once it watches every folder, ends once "stop" appears there,
//            and then writes "report.txt": one line per file it held
//            ("held NAME") or found gone before it could open it
//            ("missed NAME"), names in UTF-8
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Settings {
  DWORD share = 0;
  DWORD holdMs = 0;
  std::wstring pattern;
  int limit = 0;
  std::wstring control;
};

std::mutex gLock;
std::vector<std::string> gReport;
std::vector<std::wstring> gHeldNames;  // every name held or tried
std::vector<std::thread> gHolds;
std::atomic<int> gHoldsStarted{0};
bool gStopping = false;  // no hold starts once the report is due

std::string Utf8(const std::wstring& wide) {
  char bytes[4096];
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(),
                                 static_cast<int>(wide.size()), bytes,
                                 sizeof bytes, nullptr, nullptr);
  return std::string(bytes, size > 0 ? static_cast<std::size_t>(size) : 0);
}

bool Matches(const Settings& settings, const std::wstring& name) {
  const std::wstring& pattern = settings.pattern;
  if (!pattern.empty() && pattern[0] == L'*') {
    std::size_t suffix = pattern.size() - 1;
    return name.size() >= suffix &&
           _wcsicmp(name.c_str() + name.size() - suffix,
                    pattern.c_str() + 1) == 0;
  }
  return _wcsicmp(name.c_str(), pattern.c_str()) == 0;
}

HANDLE OpenHeld(const Settings& settings, const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, settings.share, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool KeptOut(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// A file found gone before it was opened: it does not count against the
// limit, so that the next one of that name is held instead.
void Missed(const std::wstring& name) {
  std::lock_guard<std::mutex> guard(gLock);
  gReport.push_back("missed " + Utf8(name));
  --gHoldsStarted;
  for (std::size_t i = gHeldNames.size(); i-- > 0;) {
    if (gHeldNames[i] == name) {
      gHeldNames.erase(gHeldNames.begin() + static_cast<long>(i));
      break;
    }
  }
}

// Opens the file as soon as the tool's own handle lets it, unless it is
// open already, holds it, and says so.
void Hold(const Settings& settings, std::wstring path, std::wstring name,
          HANDLE handle) {
  ULONGLONG giveUp = GetTickCount64() + 5000;
  while (handle == INVALID_HANDLE_VALUE) {
    handle = OpenHeld(settings, path);
    if (handle != INVALID_HANDLE_VALUE) break;
    if (!KeptOut(GetLastError()) || GetTickCount64() > giveUp) {
      Missed(name);
      return;
    }
    Sleep(0);
  }
  Sleep(settings.holdMs);
  CloseHandle(handle);
  std::lock_guard<std::mutex> guard(gLock);
  gReport.push_back("held " + Utf8(name));
}

// A file appeared, or changed: held if it matches, and it is new or has
// not been held before, within the limit. The first open is made here, on
// the watching thread, so that a file that lives a millisecond is caught.
void Consider(const Settings& settings, const std::wstring& folder,
              const std::wstring& name, bool appeared) {
  if (!Matches(settings, name)) return;
  {
    std::lock_guard<std::mutex> guard(gLock);
    if (gStopping) return;
    if (!appeared) {
      for (const std::wstring& held : gHeldNames) {
        if (_wcsicmp(held.c_str(), name.c_str()) == 0) return;
      }
    }
    if (settings.limit > 0 && gHoldsStarted.load() >= settings.limit) return;
    ++gHoldsStarted;
    gHeldNames.push_back(name);
  }
  std::wstring path = folder + L"\\" + name;
  HANDLE handle = OpenHeld(settings, path);
  if (handle == INVALID_HANDLE_VALUE && !KeptOut(GetLastError())) {
    Missed(name);
    return;
  }
  std::lock_guard<std::mutex> guard(gLock);
  if (gStopping) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return;
  }
  gHolds.emplace_back(Hold, std::cref(settings), path, name, handle);
}

// Watches one folder for ever; the process ends with the thread blocked.
void Watch(const Settings& settings, std::wstring folder, HANDLE directory) {
  alignas(DWORD) unsigned char buffer[64 * 1024];
  const DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME |
                         FILE_NOTIFY_CHANGE_SIZE |
                         FILE_NOTIFY_CHANGE_LAST_WRITE;
  for (;;) {
    DWORD size = 0;
    if (!ReadDirectoryChangesW(directory, buffer, sizeof buffer, FALSE,
                               kChanges, &size, nullptr, nullptr)) {
      return;
    }
    for (DWORD at = 0; size > 0;) {
      const FILE_NOTIFY_INFORMATION* change =
          reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + at);
      std::wstring name(change->FileName,
                        change->FileNameLength / sizeof(wchar_t));
      if (change->Action == FILE_ACTION_ADDED ||
          change->Action == FILE_ACTION_RENAMED_NEW_NAME) {
        Consider(settings, folder, name, true);
      } else if (change->Action == FILE_ACTION_MODIFIED) {
        Consider(settings, folder, name, false);
      }
      if (change->NextEntryOffset == 0) break;
      at += change->NextEntryOffset;
    }
  }
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WriteWhole(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool done = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                        &written, nullptr) &&
              written == bytes.size();
  return CloseHandle(file) && done;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 7) return 2;
  static Settings settings;
  std::wstring share = argv[1];
  settings.share = share == L"rwd"
                       ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                   : share == L"r" ? FILE_SHARE_READ
                                   : 0;
  settings.holdMs = static_cast<DWORD>(_wtoi(argv[2]));
  settings.pattern = argv[3];
  settings.limit = _wtoi(argv[4]);
  settings.control = argv[5];
  for (int i = 6; i < argc; ++i) {
    HANDLE directory = CreateFileW(
        argv[i], FILE_LIST_DIRECTORY,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return 3;
    std::thread(Watch, std::cref(settings), std::wstring(argv[i]), directory)
        .detach();
  }
  // The watches are in place once each thread has asked; a moment is
  // enough for that.
  Sleep(200);
  if (!WriteWhole(settings.control + L"\\ready", "")) return 4;
  while (!Exists(settings.control + L"\\stop")) Sleep(10);
  {
    std::lock_guard<std::mutex> guard(gLock);
    gStopping = true;
  }
  for (std::thread& hold : gHolds) hold.join();
  std::string report;
  for (const std::string& line : gReport) report += line + "\n";
  if (!WriteWhole(settings.control + L"\\report.txt", report)) return 5;
  // The watching threads are blocked in ReadDirectoryChangesW.
  ExitProcess(0);
}

// Measures the whole repair against its floor: the repair moves every byte
// of the target twice (into the working copy and back), syncing each, and
// before it writes back it reads the working copy once more from the disk,
// so it is timed against two copies of the same file made by the system's
// own cp, each synced, then one read of the first from the disk after its
// cached pages are dropped; side by side, run after run. Also reports the repair's peak resident memory and,
// with strace installed, its system calls per MiB; and the repair once more
// with its output on a terminal, where it watches its writes for the
// progress line, against the plain run.
//
// With --windows it times the Windows executable under Wine against the
// native build instead, on the same files, run after run (see
// WindowsBenchmark below).
//
// With --batch=EXE it times a batch of files (200 of 4 MiB unless told)
// typed one after the other, this build against EXE, in turn.
//
// With --widths[=EXE] it times the repair on a console 40 columns wide
// against one of 120, where the progress line is shortened or whole: the
// Windows executable under Wine, which gives it a console of its own on a
// pseudo-terminal, and the native build on one, in turn (see
// WidthsBenchmark below).
//
// Usage: repair_bench [--windows[=EXE]] [FOLDER [RUNS [SIZE_MIB...]]]
//        repair_bench --widths[=EXE] [FOLDER [RUNS [SIZE_MIB...]]]
//        repair_bench --batch=EXE FOLDER [RUNS [FILES [SIZE_MIB]]]
//   EXE       the Windows executable (default: build-windows/timescale-fix.exe
//             of this source tree)
//   FOLDER    where the files are made (default: a new folder in /dev/shm,
//             or in /tmp where there is no /dev/shm); removed afterwards
//   RUNS      timed runs per size (default 5)
//   SIZE_MIB  target sizes (default 1 64 512; with --windows 1 64 256;
//             with --widths 1024)
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "repair/field_layout.h"
#include "support/m4a_boxes.h"
#include "support/screen_text.h"

namespace fs = std::filesystem;

namespace {

struct Measured {
  double seconds;
  long peakKiB;
};

// Starts a program in a folder with standard input from a file (or
// /dev/null) and standard output to /dev/null.
pid_t Start(const std::vector<std::string>& command, const char* input,
            const fs::path& folder) {
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int in = open(input != nullptr ? input : "/dev/null", O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// Runs a program to its end in the folder (where the repair makes its
// scratch file); dies if it fails.
Measured Run(const std::vector<std::string>& command, const char* input,
             const fs::path& folder) {
  auto start = std::chrono::steady_clock::now();
  pid_t child = Start(command, input, folder);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", command[0].c_str());
    std::exit(1);
  }
  return Measured{std::chrono::duration<double>(end - start).count(),
                  usage.ru_maxrss};
}

// The same with standard output on a new pseudo-terminal, as a user's
// console: what the program writes there is read away meanwhile, so that it
// never waits for the terminal.
Measured RunOnTerminal(const std::vector<std::string>& command,
                       const char* input, const fs::path& folder) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 200;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("openpty");
    std::exit(1);
  }
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    int in = open(input, O_RDONLY);
    dup2(in, 0);
    dup2(slave, 1);
    close(master);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  int status = 0;
  rusage usage{};
  for (;;) {
    char drained[4096];
    while (read(master, drained, sizeof drained) > 0) {
    }
    pid_t ended = wait4(child, &status, WNOHANG, &usage);
    if (ended == child) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto end = std::chrono::steady_clock::now();
  close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed on a terminal\n", command[0].c_str());
    std::exit(1);
  }
  return Measured{std::chrono::duration<double>(end - start).count(),
                  usage.ru_maxrss};
}

// Syncs a file to the disk, as the repair syncs its working copy and the
// rewritten target.
void SyncToDisk(const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0 || fsync(fd) != 0) {
    std::perror(name.c_str());
    std::exit(1);
  }
  close(fd);
}

// Reads a synced file whole from the disk, its cached pages dropped first,
// as the repair reads its working copy back before the rewrite; seconds.
double ReadFromDisk(const std::string& name) {
  auto start = std::chrono::steady_clock::now();
  int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
    std::perror(name.c_str());
    std::exit(1);
  }
  static char block[256 * 1024];
  while (read(fd, block, sizeof block) > 0) {
  }
  close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                       start)
      .count();
}

struct Floor {
  double seconds;   // the whole floor
  double readBack;  // its read of the first copy from the disk alone
};

// Two copies by cp, each synced, then the first read back from the disk.
Floor TimeFloor(const fs::path& target, const std::string& copy1,
                const std::string& copy2, const fs::path& folder) {
  auto start = std::chrono::steady_clock::now();
  Run({"cp", target.string(), copy1}, nullptr, folder);
  SyncToDisk(copy1);
  Run({"cp", copy1, copy2}, nullptr, folder);
  SyncToDisk(copy2);
  double readBack = ReadFromDisk(copy1);
  double seconds = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - start)
                       .count();
  return Floor{seconds, readBack};
}

void WriteFile(const fs::path& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A target of this many MiB in the encoder's layout, its audio bytes
// differing from block to block.
void MakeTarget(const fs::path& name, int mebibytes) {
  std::mt19937_64 generator(static_cast<unsigned>(mebibytes));
  std::string block(1 << 20, '\0');
  std::ofstream out(name, std::ios::binary);
  const std::uint64_t size = static_cast<std::uint64_t>(mebibytes) << 20;
  const std::string head = EncoderHead();
  const std::string mdat = MdatHeader(size - head.size());
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  out.write(mdat.data(), static_cast<std::streamsize>(mdat.size()));
  for (int i = 0; i < mebibytes; ++i) {
    for (std::size_t at = 0; at < block.size(); at += 8) {
      std::uint64_t word = generator();
      std::memcpy(&block[at], &word, 8);
    }
    // The first MiB begins with the boxes' headers.
    std::size_t skip = i == 0 ? head.size() + mdat.size() : 0;
    out.write(block.data() + skip,
              static_cast<std::streamsize>(block.size() - skip));
  }
}

// Every repair run starts from the encoder's wrong duration, so that none
// finds the target correct already and skips the work; and every one must
// have written the WAV's ten seconds, or the figures mean nothing.
void PlantWrongDuration(const fs::path& target) {
  std::fstream file(target, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(kPatchOffset);
  const std::string wrong = BigEndian32(kSamplesDuration);
  file.write(wrong.data(), 4);
}

void RequireRepaired(const fs::path& target) {
  std::ifstream file(target, std::ios::binary);
  file.seekg(kPatchOffset);
  char field[4] = {};
  file.read(field, 4);
  if (std::string(field, 4) != BigEndian32(10000)) {
    std::fprintf(stderr, "%s was not repaired\n", target.c_str());
    std::exit(1);
  }
}

// A whole WAV of ten seconds: fmt at 12, then data, its audio silent.
std::string TenSecondWav() {
  const std::uint32_t riffSize = 1764036;
  std::string wav(riffSize + 8, '\0');
  auto put = [&wav](std::size_t at, std::uint32_t value) {
    unsigned char field[4];
    WriteLittleEndian32(value, field);
    wav.replace(at, 4, reinterpret_cast<const char*>(field), 4);
  };
  wav.replace(0, 4, "RIFF");
  put(4, riffSize);
  wav.replace(8, 8, "WAVEfmt ");
  put(16, 16);
  wav[20] = 1;  // PCM
  wav[22] = 2;  // stereo
  put(24, 44100);
  put(28, 176400);
  wav[32] = 4;  // block align
  wav[34] = 16;  // bits
  wav.replace(36, 4, "data");
  put(40, riffSize - 36);
  return wav;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle]
                           : (values[middle - 1] + values[middle]) / 2;
}

bool HasStrace() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

// The calls column of the "total" line of a strace -c summary; -1 if none.
long SummaryTotal(const fs::path& log) {
  std::ifstream in(log);
  long total = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.find("total") == std::string::npos) continue;
    // "100.00    0.0123    12    3456    7 total": the calls column.
    double percent = 0, seconds = 0;
    long perCall = 0, calls = 0;
    int fields = std::sscanf(line.c_str(), "%lf %lf %ld %ld", &percent,
                             &seconds, &perCall, &calls);
    if (fields >= 4) total = calls;
  }
  return total;
}

// All system calls of one run of a program and every process and thread it
// starts, counted by strace -f -c.
long CountSystemCalls(const std::vector<std::string>& command,
                      const char* input, const fs::path& folder) {
  fs::path log = folder / "strace.log";
  std::vector<std::string> traced = {"strace", "-f", "-c", "-o", log.string()};
  traced.insert(traced.end(), command.begin(), command.end());
  Run(traced, input, folder);
  long total = SummaryTotal(log);
  fs::remove(log);
  return total;
}

std::string PerMiB(long calls, int mebibytes) {
  if (calls < 0) return "-";
  return std::to_string(
      static_cast<long>(static_cast<double>(calls) / mebibytes + 0.5));
}

// One folder of files for a size: the target, the WAV, and the typed line
// that names the WAV for each build.
struct Song {
  fs::path work;
  fs::path target;
  fs::path nativeInput;
  fs::path windowsInput;
};

Song MakeSong(const fs::path& folder, int mebibytes) {
  Song song;
  song.work = folder / ("size-" + std::to_string(mebibytes));
  fs::create_directories(song.work);
  song.target = song.work / "song.m4a";
  MakeTarget(song.target, mebibytes);
  fs::path wav = song.work / "song.wav";
  WriteFile(wav, TenSecondWav());
  song.nativeInput = song.work / "input.txt";
  WriteFile(song.nativeInput, wav.string() + "\n");
  // Under Wine the Linux file system is drive Z:.
  std::string windowsName = "Z:" + wav.string();
  std::replace(windowsName.begin(), windowsName.end(), '/', '\\');
  song.windowsInput = song.work / "input-windows.txt";
  WriteFile(song.windowsInput, windowsName + "\n");
  return song;
}

void NativeBenchmark(const fs::path& folder, int runs,
                     const std::vector<int>& sizes) {
  bool strace = HasStrace();
  std::printf("folder: %s, %d runs per size, interleaved\n",
              folder.c_str(), runs);
  std::printf("| target | repair (s) | floor (s) | ratio | read-back (s) "
              "| peak RSS (KiB) | syscalls/MiB | on a terminal (s) "
              "| terminal / plain |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int mebibytes : sizes) {
    Song song = MakeSong(folder, mebibytes);
    const std::string copy1 = (song.work / "copy1.bin").string();
    const std::string copy2 = (song.work / "copy2.bin").string();
    const std::vector<std::string> program = {TIMESCALE_FIX_PROGRAM};

    std::vector<double> repairs, floors, ratios, readBacks, watched,
        watchedRatios;
    long peak = 0;
    for (int run = 0; run < runs; ++run) {
      // Alternate which goes first, so neither always meets a warmer cache.
      Measured repair{0, 0};
      Measured onTerminal{0, 0};
      Floor floor{0, 0};
      for (int turn = 0; turn < 3; ++turn) {
        int which = (turn + run) % 3;
        if (which == 0) {
          PlantWrongDuration(song.target);
          repair = Run(program, song.nativeInput.c_str(), song.work);
          RequireRepaired(song.target);
        } else if (which == 1) {
          PlantWrongDuration(song.target);
          onTerminal =
              RunOnTerminal(program, song.nativeInput.c_str(), song.work);
          RequireRepaired(song.target);
        } else {
          floor = TimeFloor(song.target, copy1, copy2, song.work);
          fs::remove(copy1);
          fs::remove(copy2);
        }
      }
      repairs.push_back(repair.seconds);
      floors.push_back(floor.seconds);
      ratios.push_back(repair.seconds / floor.seconds);
      readBacks.push_back(floor.readBack);
      watched.push_back(onTerminal.seconds);
      watchedRatios.push_back(onTerminal.seconds / repair.seconds);
      peak = std::max(peak, repair.peakKiB);
    }
    long calls = -1;
    if (strace) {
      PlantWrongDuration(song.target);
      calls = CountSystemCalls(program, song.nativeInput.c_str(), song.work);
      RequireRepaired(song.target);
    }
    std::printf("| %d MiB | %.3f | %.3f | %.2f | %.3f | %ld | %s | %.3f "
                "| %.3f |\n",
                mebibytes, Median(repairs), Median(floors), Median(ratios),
                Median(readBacks), peak, PerMiB(calls, mebibytes).c_str(), Median(watched),
                Median(watchedRatios));
    std::fflush(stdout);
    fs::remove_all(song.work);
  }
}

// Wine as the Windows suite runs it (scripts/wine-run), with the prefix of
// the Windows build folder.
struct Wine {
  std::string exe;
  std::string prefix;
};

Wine FindWine(const std::string& exe) {
  const char* chosen = std::getenv("TIMESCALE_FIX_WINE_BUILD");
  std::string build =
      chosen != nullptr ? std::string(chosen) : TIMESCALE_FIX_WINDOWS_BUILD_DIR;
  Wine wine;
  wine.exe = exe.empty() ? build + "/timescale-fix.exe" : exe;
  wine.prefix = build + "/wineprefix";
  return wine;
}

// The Wine server of the prefix, started by the benchmark in the foreground
// so that its own system calls can be counted apart (strace -p), and kept
// running for every run, as on a desktop where Wine is already up.
pid_t StartWineServer(const Wine& wine) {
  setenv("TIMESCALE_FIX_WINE_PREFIX", wine.prefix.c_str(), 1);
  const std::string wineRun = TIMESCALE_FIX_SOURCE_DIR "/scripts/wine-run";
  // A server of the prefix still running (from the tests, say) would make
  // ours give way at once: wait for it to end.
  if (std::system((wineRun + " --server -w").c_str()) != 0) return -1;
  pid_t server = fork();
  if (server == 0) {
    execl(wineRun.c_str(), "wine-run", "--server", "-f", "-p",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return server;
}

struct WineCounts {
  long program;  // the program's process tree under strace -f
  long server;   // the Wine server meanwhile
};

WineCounts CountWineSystemCalls(pid_t server,
                                const std::vector<std::string>& command,
                                const char* input, const fs::path& folder) {
  fs::path serverLog = folder / "strace-server.log";
  pid_t tracer = fork();
  if (tracer == 0) {
    std::string pid = std::to_string(server);
    execlp("strace", "strace", "-q", "-c", "-o", serverLog.c_str(), "-p",
           pid.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // strace says nothing when it has attached; give it a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  WineCounts counts{CountSystemCalls(command, input, folder), -1};
  kill(tracer, SIGINT);
  waitpid(tracer, nullptr, 0);
  counts.server = SummaryTotal(serverLog);
  fs::remove(serverLog);
  return counts;
}

// The Windows executable under Wine against the native build, on the same
// files, in turn, run after run. Each Wine run is a whole Wine process:
// loading Wine and the program as well as the repair. Beside it an idle run
// of the same executable (standard input empty: the banner, the rejection
// and the exit) shows what Wine itself takes, in time, memory and system
// calls; "net" figures are the repair's less the idle run's.
void WindowsBenchmark(const Wine& wine, const fs::path& folder, int runs,
                      const std::vector<int>& sizes) {
  bool strace = HasStrace();
  const std::vector<std::string> windows = {
      TIMESCALE_FIX_SOURCE_DIR "/scripts/wine-run", wine.exe};
  const std::vector<std::string> native = {TIMESCALE_FIX_PROGRAM};
  // wine-run makes the prefix on its first start, with a server of its own.
  Run(windows, nullptr, folder);
  pid_t server = StartWineServer(wine);
  if (server < 0) {
    std::fprintf(stderr, "cannot start the Wine server\n");
    std::exit(1);
  }
  // The first Wine process of a server session starts Wine's own services.
  Run(windows, nullptr, folder);

  std::printf("folder: %s, %d runs per size, interleaved\n", folder.c_str(),
              runs);
  std::printf("%s under Wine against %s\n", wine.exe.c_str(),
              TIMESCALE_FIX_PROGRAM);
  std::printf(
      "| target | Wine (s) | native (s) | ratio | Wine idle (s) "
      "| peak RSS Wine (KiB) | Wine idle (KiB) | native (KiB) "
      "| syscalls/MiB Wine | net of idle | Wine server/MiB, net | native |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int mebibytes : sizes) {
    Song song = MakeSong(folder, mebibytes);
    std::vector<double> wineTimes, nativeTimes, ratios, idleTimes;
    long winePeak = 0, nativePeak = 0, idlePeak = 0;
    for (int run = 0; run < runs; ++run) {
      Measured onWine{0, 0}, onLinux{0, 0};
      for (int turn = 0; turn < 2; ++turn) {
        PlantWrongDuration(song.target);
        if ((turn == 0) == (run % 2 == 0)) {
          onWine = Run(windows, song.windowsInput.c_str(), song.work);
        } else {
          onLinux = Run(native, song.nativeInput.c_str(), song.work);
        }
        RequireRepaired(song.target);
      }
      Measured idle = Run(windows, nullptr, song.work);
      wineTimes.push_back(onWine.seconds);
      nativeTimes.push_back(onLinux.seconds);
      ratios.push_back(onWine.seconds / onLinux.seconds);
      idleTimes.push_back(idle.seconds);
      winePeak = std::max(winePeak, onWine.peakKiB);
      nativePeak = std::max(nativePeak, onLinux.peakKiB);
      idlePeak = std::max(idlePeak, idle.peakKiB);
    }
    std::string wineCalls = "-", netCalls = "-", serverCalls = "-",
                nativeCalls = "-";
    if (strace) {
      PlantWrongDuration(song.target);
      WineCounts repair = CountWineSystemCalls(
          server, windows, song.windowsInput.c_str(), song.work);
      RequireRepaired(song.target);
      WineCounts idle = CountWineSystemCalls(server, windows, nullptr,
                                             song.work);
      wineCalls = PerMiB(repair.program, mebibytes);
      if (repair.program >= 0 && idle.program >= 0) {
        netCalls = PerMiB(repair.program - idle.program, mebibytes);
      }
      if (repair.server >= 0 && idle.server >= 0) {
        serverCalls = PerMiB(repair.server - idle.server, mebibytes);
      }
      PlantWrongDuration(song.target);
      nativeCalls = PerMiB(
          CountSystemCalls(native, song.nativeInput.c_str(), song.work),
          mebibytes);
      RequireRepaired(song.target);
    }
    std::printf(
        "| %d MiB | %.3f | %.3f | %.2f | %.3f | %ld | %ld | %ld | %s | %s "
        "| %s | %s |\n",
        mebibytes, Median(wineTimes), Median(nativeTimes), Median(ratios),
        Median(idleTimes), winePeak, idlePeak, nativePeak, wineCalls.c_str(),
        netCalls.c_str(), serverCalls.c_str(), nativeCalls.c_str());
    std::fflush(stdout);
    fs::remove_all(song.work);
  }
  // The server is the benchmark's own. SIGINT, as wineserver -k sends it,
  // ends Wine's services with it (SIGTERM would leave them running).
  kill(server, SIGINT);
  waitpid(server, nullptr, 0);
}

// The prompt's end, as a UTF-8 terminal shows it: "...Enterキーを押して
// ください +++".
const char kPromptEnd[] =
    "Enter\xe3\x82\xad\xe3\x83\xbc\xe3\x82\x92\xe6\x8a\xbc\xe3\x81\x97"
    "\xe3\x81\xa6\xe3\x81\x8f\xe3\x81\xa0\xe3\x81\x95\xe3\x81\x84 +++";

// The text a terminal was sent, its escape sequences and line ends left
// out: a line wider than a narrow window comes wrapped, and Wine's console
// moves the cursor within it.
std::string Visible(const std::string& raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
      i += 2;
      while (i < raw.size() && (raw[i] < 0x40 || raw[i] > 0x7e)) ++i;
    } else if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == ']') {
      while (i < raw.size() && raw[i] != '\a' &&
             !(raw[i] == '\\' && raw[i - 1] == '\x1b')) {
        ++i;
      }
    } else if (raw[i] != '\r' && raw[i] != '\n') {
      text += raw[i];
    }
  }
  return text;
}

// Runs a program on a new pseudo-terminal of this many columns, as a user's
// console: types the line once the prompt shows (and, where the program
// edits the line itself as Wine's console does, the terminal's echo is off),
// and times it from the Enter to the next prompt, what the program writes
// read away meanwhile; then Ctrl+C at the prompt ends it. Dies if it does
// not end so.
double TimeOnConsole(const std::vector<std::string>& command, int columns,
                     const std::string& typed, const fs::path& folder) {
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = 50;
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (child < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  std::string shown;
  auto readUntil = [&](int prompts) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (Count(Visible(shown), kPromptEnd) < prompts) {
      char bytes[65536];
      ssize_t got = read(master, bytes, sizeof bytes);
      if (got > 0) {
        shown.append(bytes, static_cast<std::size_t>(got));
        continue;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "%s never prompted\n", command.back().c_str());
        std::exit(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  readUntil(1);
  // Wine's console takes keys once it has turned the terminal's echo off;
  // a terminal in its own line mode takes them at once.
  for (int waited = 0; command[0].find("wine") != std::string::npos &&
                       waited < 30000;
       ++waited) {
    termios settings;
    if (tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) == 0) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string line = typed + "\r";
  auto start = std::chrono::steady_clock::now();
  if (write(master, line.data(), line.size()) !=
      static_cast<ssize_t>(line.size())) {
    std::perror("write");
    std::exit(1);
  }
  readUntil(2);
  double seconds = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - start)
                       .count();
  if (write(master, "\x03", 1) != 1) std::perror("write");
  int status = 0;
  for (;;) {
    char drained[4096];
    while (read(master, drained, sizeof drained) > 0) {
    }
    if (waitpid(child, &status, WNOHANG) == child) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(master);
  return seconds;
}

// The repair on a console 40 columns wide against one of 120, where the
// progress line is shortened or drawn whole: the Windows executable under
// Wine (the console's width and mode are calls to the Wine server there),
// then the native build on a terminal, the widths in turn, run after run.
// Each time is from the Enter to the next prompt, Wine's start apart.
void WidthsBenchmark(const Wine& wine, const fs::path& folder, int runs,
                     const std::vector<int>& sizes) {
  const std::vector<std::string> windows = {
      TIMESCALE_FIX_SOURCE_DIR "/scripts/wine-run", wine.exe};
  const std::vector<std::string> native = {TIMESCALE_FIX_PROGRAM};
  setenv("TIMESCALE_FIX_WINE_PREFIX", wine.prefix.c_str(), 1);
  // wine-run makes the prefix on its first start.
  Run(windows, nullptr, folder);
  std::printf("folder: %s, %d runs per size, interleaved\n", folder.c_str(),
              runs);
  std::printf("%s under Wine, and %s, on a console\n", wine.exe.c_str(),
              TIMESCALE_FIX_PROGRAM);
  std::printf("| target | Wine, 40 columns (s) | Wine, 120 columns (s) "
              "| 40 / 120 | native, 40 columns (s) | native, 120 columns (s) "
              "| 40 / 120 |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int mebibytes : sizes) {
    Song song = MakeSong(folder, mebibytes);
    std::string windowsName = "Z:" + (song.work / "song.wav").string();
    std::replace(windowsName.begin(), windowsName.end(), '/', '\\');
    const std::string nativeName = (song.work / "song.wav").string();
    // [build][width]: Wine then native, 40 then 120 columns.
    std::vector<double> times[2][2];
    std::vector<double> ratios[2];
    for (int run = 0; run < runs; ++run) {
      for (int build = 0; build < 2; ++build) {
        double measured[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn) {
          int width = (turn + run) % 2;
          PlantWrongDuration(song.target);
          measured[width] = TimeOnConsole(
              build == 0 ? windows : native, width == 0 ? 40 : 120,
              build == 0 ? windowsName : nativeName, song.work);
          RequireRepaired(song.target);
          times[build][width].push_back(measured[width]);
        }
        ratios[build].push_back(measured[0] / measured[1]);
      }
    }
    std::printf("| %d MiB | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f |\n",
                mebibytes, Median(times[0][0]), Median(times[0][1]),
                Median(ratios[0]), Median(times[1][0]), Median(times[1][1]),
                Median(ratios[1]));
    std::fflush(stdout);
    fs::remove_all(song.work);
  }
}

// A batch of files typed one after the other, as a user drops a folder's
// worth: this build against another executable (the same code before a
// change, say), in turn, run after run, on the same files. Each run starts
// from the wrong duration in every file, and must repair every one.
void BatchBenchmark(const std::string& other, const fs::path& folder, int runs,
                    int files, int mebibytes) {
  const std::vector<std::string> mine = {TIMESCALE_FIX_PROGRAM};
  const std::vector<std::string> theirs = {other};
  fs::create_directories(folder);
  std::string typed;
  std::vector<fs::path> targets;
  const std::string wav = TenSecondWav();
  for (int i = 0; i < files; ++i) {
    fs::path stem = folder / ("song-" + std::to_string(i));
    fs::path target = stem.string() + ".m4a";
    if (i == 0) {
      MakeTarget(target, mebibytes);
    } else {
      fs::copy_file(targets[0], target);
    }
    // The WAV's header is all the repair reads of it.
    WriteFile(stem.string() + ".wav", wav.substr(0, 44));
    fs::resize_file(stem.string() + ".wav", wav.size());
    targets.push_back(target);
    typed += stem.string() + ".wav\n";
  }
  fs::path input = folder / "input.txt";
  WriteFile(input, typed);
  std::printf("folder: %s, %d runs, interleaved; %d files of %d MiB\n",
              folder.c_str(), runs, files, mebibytes);
  std::printf("this build: %s; against: %s\n", TIMESCALE_FIX_PROGRAM,
              other.c_str());
  std::printf("| run | this build (s) | against (s) | ratio |\n");
  std::printf("|---:|---:|---:|---:|\n");
  std::vector<double> mineTimes, theirTimes, ratios;
  for (int run = 0; run < runs; ++run) {
    Measured measured[2] = {{0, 0}, {0, 0}};
    for (int turn = 0; turn < 2; ++turn) {
      for (const fs::path& target : targets) PlantWrongDuration(target);
      int which = (turn == 0) == (run % 2 == 0) ? 0 : 1;
      measured[which] = Run(which == 0 ? mine : theirs, input.c_str(), folder);
      for (const fs::path& target : targets) RequireRepaired(target);
    }
    mineTimes.push_back(measured[0].seconds);
    theirTimes.push_back(measured[1].seconds);
    ratios.push_back(measured[0].seconds / measured[1].seconds);
    std::printf("| %d | %.3f | %.3f | %.3f |\n", run + 1, measured[0].seconds,
                measured[1].seconds, ratios.back());
    std::fflush(stdout);
  }
  std::printf("| median | %.3f | %.3f | %.3f |\n", Median(mineTimes),
              Median(theirTimes), Median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
  // --batch=EXE [FOLDER [RUNS [FILES [SIZE_MIB]]]]: a batch, against EXE.
  if (argc > 1 && std::strncmp(argv[1], "--batch=", 8) == 0) {
    if (argc < 3) {
      std::fprintf(stderr, "--batch needs a folder (on the disk to measure)\n");
      return 1;
    }
    fs::path folder = fs::path(argv[2]) /
                      ("timescale-fix-batch-" + std::to_string(getpid()));
    BatchBenchmark(argv[1] + 8, folder, argc > 3 ? std::atoi(argv[3]) : 5,
                   argc > 4 ? std::atoi(argv[4]) : 200,
                   argc > 5 ? std::atoi(argv[5]) : 4);
    fs::remove_all(folder);
    return 0;
  }
  int first = 1;
  bool windows = false;
  bool widths = false;
  std::string exe;
  if (argc > 1 && std::strncmp(argv[1], "--windows", 9) == 0) {
    windows = true;
    if (argv[1][9] == '=') exe = argv[1] + 10;
    first = 2;
  } else if (argc > 1 && std::strncmp(argv[1], "--widths", 8) == 0) {
    widths = true;
    if (argv[1][8] == '=') exe = argv[1] + 9;
    first = 2;
  }
  fs::path base = fs::exists("/dev/shm") ? "/dev/shm" : "/tmp";
  bool ownFolder = argc <= first;
  fs::path folder = !ownFolder ? fs::path(argv[first])
                               : base / ("timescale-fix-bench-" +
                                         std::to_string(getpid()));
  int runs = argc > first + 1 ? std::atoi(argv[first + 1]) : 5;
  std::vector<int> sizes;
  for (int i = first + 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) {
    sizes = widths    ? std::vector<int>{1024}
            : windows ? std::vector<int>{1, 64, 256}
                      : std::vector<int>{1, 64, 512};
  }
  fs::create_directories(folder);
  folder = fs::absolute(folder);

  if (widths) {
    WidthsBenchmark(FindWine(exe), folder, runs, sizes);
  } else if (windows) {
    WindowsBenchmark(FindWine(exe), folder, runs, sizes);
  } else {
    NativeBenchmark(folder, runs, sizes);
  }
  if (ownFolder) fs::remove_all(folder);
  return 0;
}

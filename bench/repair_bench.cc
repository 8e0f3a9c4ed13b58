// Measures the whole repair against its floor: the repair moves every byte
// of the target twice (into the working copy and back), so it is timed
// against two copies of the same file made by the system's own cp, side by
// side, run after run. Also reports the repair's peak resident memory and,
// with strace installed, its system calls per MiB.
//
// Usage: repair_bench [FOLDER [RUNS [SIZE_MIB...]]]
//   FOLDER    where the files are made (default: a new folder in /dev/shm,
//             or in /tmp where there is no /dev/shm); removed afterwards
//   RUNS      timed runs per size (default 5)
//   SIZE_MIB  target sizes (default 1 64 512)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Measured {
  double seconds;
  long peakKiB;
};

// Runs a program to its end with standard input from a file (or /dev/null)
// and standard output to /dev/null; dies if it fails.
Measured Run(const std::vector<std::string>& command, const char* input) {
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    int in = open(input != nullptr ? input : "/dev/null", O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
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

void WriteFile(const fs::path& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A target of this many MiB whose bytes differ from block to block.
void MakeTarget(const fs::path& name, int mebibytes) {
  std::mt19937_64 generator(static_cast<unsigned>(mebibytes));
  std::string block(1 << 20, '\0');
  std::ofstream out(name, std::ios::binary);
  for (int i = 0; i < mebibytes; ++i) {
    for (std::size_t at = 0; at < block.size(); at += 8) {
      std::uint64_t word = generator();
      std::memcpy(&block[at], &word, 8);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

std::string WavHeader() {
  std::string wav(44, '\0');
  auto put = [&wav](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<char>(value >> (8 * i));
  };
  wav.replace(0, 4, "RIFF");
  put(4, 1764036);
  wav.replace(8, 8, "WAVEfmt ");
  put(28, 176400);
  return wav;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle]
                           : (values[middle - 1] + values[middle]) / 2;
}

bool HasStrace() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

// All system calls of one repair, counted by strace -c.
long CountSystemCalls(const fs::path& folder, const char* input) {
  fs::path log = folder / "strace.log";
  std::string command = "strace -c -o '" + log.string() + "' '" +
                        TIMESCALE_FIX_PROGRAM + "' < '" + input +
                        "' > /dev/null";
  if (std::system(command.c_str()) != 0) return -1;
  std::ifstream in(log);
  long total = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.find("total") == std::string::npos) continue;
    // "100.00    0.0123    12    3456    7 total": the calls column.
    long numbers[5] = {};
    double percent = 0, seconds = 0;
    int fields = std::sscanf(line.c_str(), "%lf %lf %ld %ld", &percent,
                             &seconds, &numbers[0], &numbers[1]);
    if (fields >= 4) total = numbers[1];
  }
  fs::remove(log);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = fs::exists("/dev/shm") ? "/dev/shm" : "/tmp";
  fs::path folder = argc > 1 ? fs::path(argv[1])
                             : base / ("timescale-fix-bench-" +
                                       std::to_string(getpid()));
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::vector<int> sizes;
  for (int i = 3; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1, 64, 512};
  fs::create_directories(folder);
  bool strace = HasStrace();

  std::printf("folder: %s, %d runs per size, interleaved\n",
              folder.c_str(), runs);
  std::printf("| target | repair (s) | 2 x cp (s) | ratio | peak RSS (KiB) "
              "| syscalls/MiB |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|\n");
  for (int mebibytes : sizes) {
    fs::path work = folder / ("size-" + std::to_string(mebibytes));
    fs::create_directories(work);
    fs::path target = work / "song.m4a";
    fs::path input = work / "input.txt";
    MakeTarget(target, mebibytes);
    WriteFile(work / "song.wav", WavHeader());
    WriteFile(input, (work / "song.wav").string() + "\n");
    const std::string copy1 = (work / "copy1.bin").string();
    const std::string copy2 = (work / "copy2.bin").string();

    std::vector<double> repairs, copies, ratios;
    long peak = 0;
    for (int run = 0; run < runs; ++run) {
      // Alternate which goes first, so neither always meets a warmer cache.
      Measured repair{0, 0};
      double copyPair = 0;
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn == 0) == (run % 2 == 0)) {
          repair = Run({TIMESCALE_FIX_PROGRAM}, input.c_str());
        } else {
          copyPair = Run({"cp", target.string(), copy1}, nullptr).seconds +
                     Run({"cp", copy1, copy2}, nullptr).seconds;
          fs::remove(copy1);
          fs::remove(copy2);
        }
      }
      repairs.push_back(repair.seconds);
      copies.push_back(copyPair);
      ratios.push_back(repair.seconds / copyPair);
      peak = std::max(peak, repair.peakKiB);
    }
    std::string perMiB = "-";
    if (strace) {
      long calls = CountSystemCalls(work, input.c_str());
      if (calls >= 0) {
        perMiB = std::to_string(static_cast<long>(
            static_cast<double>(calls) / mebibytes + 0.5));
      }
    }
    std::printf("| %d MiB | %.3f | %.3f | %.2f | %ld | %s |\n", mebibytes,
                Median(repairs), Median(copies), Median(ratios), peak,
                perMiB.c_str());
    std::fflush(stdout);
    fs::remove_all(work);
  }
  if (argc <= 1) fs::remove_all(folder);
  return 0;
}

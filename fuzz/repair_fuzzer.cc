// Arbitrary WAV headers and targets through the probe, the layout check and
// the whole repair, on real files: either the exact repair, or a refusal that
// changed nothing and left nothing behind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialogue/path_entry.h"
#include "repair/field_layout.h"
#include "repair/m4a_layout.h"
#include "repair/sample_table.h"
#include "repair/repair_job.h"
#include "repair/wav.h"
#include "support/m4a_boxes.h"

namespace {

// The system's file system, for the names the fuzzer makes.
FileSystem& Files() {
  static SystemFiles files(kSystemCodePage);
  return files;
}

void Require(bool condition) {
  if (!condition) std::abort();
}

void WriteFile(const char* name, const std::uint8_t* data, std::size_t size) {
  FILE* file = std::fopen(name, "wb");
  Require(file != nullptr);
  Require(std::fwrite(data, 1, size, file) == size);
  Require(std::fclose(file) == 0);
}

std::string ReadFile(const char* name) {
  std::string bytes;
  FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return bytes;
  char block[4096];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
    bytes.append(block, got);
  }
  std::fclose(file);
  return bytes;
}

bool Exists(const char* name) {
  struct stat status;
  return stat(name, &status) == 0;
}

// Every input is tried in the folder named by REPAIR_FUZZER_FOLDER, which
// whoever runs the fuzzer makes and removes; the fuzzer leaves only its two
// files there.
void EnterScratchFolder() {
  static bool entered = false;
  if (entered) return;
  const char* folder = std::getenv("REPAIR_FUZZER_FOLDER");
  Require(folder != nullptr && chdir(folder) == 0);
  entered = true;
}

}  // namespace

// Input: one byte whose low six bits are the WAV's length (0 to 63) and
// whose bit 6 says whether the target starts as the encoder's head; the WAV;
// then, without that bit, the target whole; with it, two bytes (little-endian,
// taken modulo 268) for where the rest of the input is laid over the head,
// the target growing if it runs past the head's end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1) return 0;
  std::size_t wavSize = data[0] % 64;
  bool overEncoderHead = (data[0] & 0x40) != 0;
  if (size < 1 + wavSize) return 0;
  const std::uint8_t* wav = data + 1;
  const std::uint8_t* rest = wav + wavSize;
  std::size_t restSize = size - 1 - wavSize;
  std::string old(reinterpret_cast<const char*>(rest), restSize);
  if (overEncoderHead) {
    if (restSize < 2) return 0;
    static const std::string head = EncoderHead();
    Require(head.size() == kLayoutHeadBytes &&
            IsEncoderLayout(reinterpret_cast<const unsigned char*>(head.data()),
                            head.size(), kLayoutHeadBytes));
    std::size_t at = (rest[0] | static_cast<std::size_t>(rest[1]) << 8) %
                     head.size();
    std::string laid(reinterpret_cast<const char*>(rest + 2), restSize - 2);
    old = head;
    if (old.size() < at + laid.size()) old.resize(at + laid.size());
    old.replace(at, laid.size(), laid);
  }
  const unsigned char* target =
      reinterpret_cast<const unsigned char*>(old.data());
  std::size_t targetSize = old.size();
  EnterScratchFolder();
  WriteFile("song.wav", wav, wavSize);
  WriteFile("song.m4a", target, targetSize);

  FixPaths paths;
  std::strcpy(paths.sourcePath, "song.wav");
  DeriveNames(paths);
  static CopyBuffer copyBuffer;
  static const std::atomic<bool> kNeverStopped{false};
  RepairOutcome outcome = RepairTarget(paths, copyBuffer, kNeverStopped).outcome;

  std::string now = ReadFile("song.m4a");
  Require(ReadFile("song.wav") ==
          std::string(reinterpret_cast<const char*>(wav), wavSize));
  Require(!Exists("son.zera") && !Exists("temp.zera"));

  // The WAV's own reader is fuzzed apart (wav_probe_fuzzer); here its
  // verdict decides what the repair must do.
  std::int32_t probed = -1;
  bool headerValid = ProbeWavDurationMs(Files(), "song.wav",
                                        &probed) == WavProbeStatus::kMeasured;
  std::int64_t duration = probed;
  // The check sees what the repair reads of the target, its head, in a
  // buffer of exactly that size, so that a read past it is caught.
  std::int64_t fileSize = static_cast<std::int64_t>(targetSize);
  const std::vector<unsigned char> head(
      target, target + std::min(targetSize, kLayoutHeadBytes));
  bool encoderLayout = IsEncoderLayout(head.data(), head.size(), fileSize);
  if (encoderLayout) {
    // What any accepted file must show, seen without walking its boxes.
    Require(targetSize >= kLayoutHeadBytes &&
            std::memcmp(target + 4, "ftyp", 4) == 0 &&
            std::memcmp(target + 180, "tkhd", 4) == 0 && target[184] == 0);
    // More bytes never make a readable header unreadable.
    const std::vector<unsigned char> whole(target, target + targetSize);
    Require(IsEncoderLayout(whole.data(), whole.size(), fileSize));
  }
  // A file whose top-level boxes run past its end, or that ends before
  // its sample table's last sample does, is cut short, and never said to be
  // done; the walk and the table's reading are the repair's own, and what is
  // checked here of them is that such a file is refused and left as it was.
  bool cutShort = false;
  if (File* walked = Files().OpenForReading("song.m4a").file) {
    std::int64_t movieEnd = -1;
    TopLevelBoxes boxes =
        WalkTopLevelBoxes(FileOf(Files(), walked), fileSize, &movieEnd);
    static CopyBuffer tableBuffer;
    cutShort = boxes == TopLevelBoxes::kCutShort ||
               (boxes == TopLevelBoxes::kWhole &&
                CheckSampleData(FileOf(Files(), walked), fileSize,
                                tableBuffer) == SampleData::kPastEnd);
    Files().Close(walked);
  }
  bool repairable = fileSize >= kMinTargetBytes && encoderLayout &&
                    !cutShort && headerValid && duration <= INT32_MAX;
  Require((outcome == RepairOutcome::kRepaired) == repairable);
  // Another layout is refused as such, whatever the WAV, or as cut short
  // where a top-level box of it runs past the end.
  Require(fileSize < kMinTargetBytes || encoderLayout ||
          outcome == RepairOutcome::kTargetLayoutUnknown ||
          (cutShort && outcome == RepairOutcome::kTargetCutShort));
  if (outcome != RepairOutcome::kRepaired) {
    Require(now == old);
    return 0;
  }
  std::string expected = old;
  unsigned char field[4];
  WriteBigEndian32(static_cast<std::uint32_t>(duration), field);
  expected.replace(static_cast<std::size_t>(kPatchOffset), 4,
                   reinterpret_cast<const char*>(field), 4);
  Require(now == expected);
  return 0;
}

// What users get: the zip that `make dist` makes (through scripts/make-dist),
// and the Japanese guide in it, whose quoted messages must be the program's
// own texts, every one of them, as the console shows them. A Linux program.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dialogue/console_texts.h"
#include "support/console_catalogue.h"
#include "support/console_catalogue.h"
#include "repair/repair_job.h"
#include "support/host_commands.h"
#include "support/test_files.h"

namespace {

const char kGuide[] = TIMESCALE_FIX_SOURCE_DIR "/packaging/README-ja.txt";
const char kLicense[] = TIMESCALE_FIX_SOURCE_DIR "/LICENSE";
const char kMakeDist[] = TIMESCALE_FIX_SOURCE_DIR "/scripts/make-dist";
const char kExe[] = TIMESCALE_FIX_WINDOWS_PROGRAM;
const std::string kBom = "\xef\xbb\xbf";

std::string Version() {
  std::string text = ReadFileBytes(TIMESCALE_FIX_SOURCE_DIR "/VERSION");
  return text.substr(0, text.find('\n'));
}

// Standard output of a shell command, and whether it exited with 0.
bool Shell(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char block[65536];
  std::size_t got;
  output->clear();
  while ((got = std::fread(block, 1, sizeof block, pipe)) > 0) {
    output->append(block, got);
  }
  int status = pclose(pipe);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The guide's lines, without the byte-order mark and the CR LF ends.
std::vector<std::string> GuideLines() {
  std::string text = ReadFileBytes(kGuide);
  if (text.compare(0, kBom.size(), kBom) == 0) text.erase(0, kBom.size());
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Where a message names a file, the guide shows which file in its place.
std::string Placeholder(NamedFile namedFile) {
  switch (namedFile) {
    case NamedFile::kSource: return "<WAVファイル名>";
    case NamedFile::kTarget: return "<m4aファイル名>";
    case NamedFile::kWorkingCopy: return "<作業ファイル名>";
    case NamedFile::kNone: break;
  }
  return "";
}

template <std::size_t N>
std::string Utf8(const char (&shiftJis)[N]) {
  return ShiftJisToUtf8(std::string(shiftJis, N - 1));
}

// Every line the program can show in the guide's form, other than the
// banner, the usage and the names typed, in UTF-8 as the console shows
// them, a file's name in the form of Placeholder. The outcomes' lines come
// from FailureTextFor, for every RepairOutcome after kRepaired up to the
// last one; the rest from the program's list of lines that are no
// outcome's, the progress line's pieces left out, as it is overwritten in
// place and never stays on the screen.
std::set<std::string> ProgramLines() {
  std::string tail = Utf8(kFailureTail);
  std::set<std::string> lines = {Utf8(kCompletion)};
  // The summary after a drop of several files, its counts shown so.
  std::string summary;
  for (const OtherLine& line : kOtherLines) {
    std::string text = ShiftJisToUtf8(std::string(line.text, line.size));
    switch (line.form) {
      case LineForm::kWhole: lines.insert(text); break;
      case LineForm::kFailureStyle:
        lines.insert(text + Placeholder(line.namedFile) + tail);
        break;
      case LineForm::kReasonStyle:
        lines.insert(text + "<システムのメッセージ>" + tail);
        break;
      case LineForm::kSummaryPiece:
        summary += summary.empty() ? text : "<数>" + text;
        break;
      case LineForm::kCountLine:
        lines.insert(text + "<数>" + Utf8(kSummaryTail));
        break;
      case LineForm::kProgressPiece:
      case LineForm::kUsageLine: break;
    }
  }
  lines.insert(summary);
  for (int i = static_cast<int>(RepairOutcome::kRepaired) + 1;
       i < kRepairOutcomeCount; ++i) {
    FailureText text = FailureTextFor(static_cast<RepairOutcome>(i));
    lines.insert(ShiftJisToUtf8(std::string(text.lead, text.leadSize)) +
                 Placeholder(text.namedFile) + tail);
  }
  return lines;
}

// A message is quoted on a line of its own, indented, as the console shows
// it: the lines whose first character after the indent is '+'.
std::vector<std::string> QuotedLines() {
  std::vector<std::string> quoted;
  for (const std::string& line : GuideLines()) {
    std::size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line[first] == '+') {
      quoted.push_back(line.substr(first));
    }
  }
  return quoted;
}

TEST(GuideTest, IsUtf8WithAByteOrderMarkAndCrLfLineEnds) {
  std::string text = ReadFileBytes(kGuide);
  ASSERT_GT(text.size(), kBom.size());
  EXPECT_EQ(text.compare(0, kBom.size(), kBom), 0) << "no UTF-8 byte-order mark";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare LF at byte " << i;
    } else if (text[i] == '\r') {
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n')
          << "a bare CR at byte " << i;
    }
  }
  EXPECT_EQ(text.compare(text.size() - 2, 2, "\r\n"), 0) << "no line end at the end";
  // Valid UTF-8 throughout: it converts to UTF-16 and back unchanged.
  std::string back;
  ASSERT_TRUE(Shell("iconv -f UTF-8 -t UTF-16LE '" + std::string(kGuide) +
                      "' | iconv -f UTF-16LE -t UTF-8",
                  &back));
  EXPECT_TRUE(back == text) << "not valid UTF-8";
}

TEST(GuideTest, QuotesEveryMessageExactlyAsTheProgramShowsIt) {
  std::set<std::string> program = ProgramLines();
  std::set<std::string> quoted;
  for (const std::string& line : QuotedLines()) {
    EXPECT_TRUE(program.count(line) == 1)
        << "the guide quotes a message the program does not show: " << line;
    quoted.insert(line);
  }
  for (const std::string& line : program) {
    EXPECT_TRUE(quoted.count(line) == 1) << "the guide does not quote: " << line;
  }
}

TEST(DistTest, ZipHoldsTheExecutableTheGuideAndTheLicense) {
  if (access(kExe, R_OK) != 0) {
    GTEST_SKIP() << kExe
                 << " is not built: `make windows` builds it, and `make test` "
                    "does so first where MinGW-w64 and Wine are installed";
  }
  for (const char* tool : {"zip", "unzip"}) {
    if (!HasCommand(tool)) {
      GTEST_SKIP() << tool << " is not installed: apt-get install -y " << tool;
    }
  }
  TempFolder folder;
  std::string printed;
  ASSERT_TRUE(Shell(std::string(kMakeDist) + " '" + kExe + "' '" +
                      folder.Entry("dist") + "'",
                  &printed));
  const std::string zip =
      folder.Entry("dist/timescale-fix-" + Version() + "-windows-x64.zip");
  EXPECT_EQ(printed, zip + "\n");
  ASSERT_TRUE(FileExists(zip)) << zip;

  std::string names;
  ASSERT_TRUE(Shell("unzip -Z1 '" + zip + "'", &names));
  EXPECT_EQ(names, "timescale-fix.exe\nREADME-ja.txt\nLICENSE.txt\n");

  struct Member {
    const char* name;
    std::string expected;
  };
  const Member kMembers[] = {
      {"timescale-fix.exe", ReadFileBytes(kExe)},
      {"README-ja.txt", ReadFileBytes(kGuide)},
      {"LICENSE.txt", ReadFileBytes(kLicense)},
  };
  for (const Member& member : kMembers) {
    std::string bytes;
    ASSERT_TRUE(Shell("unzip -p '" + zip + "' " + member.name, &bytes));
    EXPECT_TRUE(bytes == member.expected)
        << member.name << " differs from its source (" << bytes.size()
        << " bytes, not " << member.expected.size() << ")";
  }
  std::string guide;
  ASSERT_TRUE(Shell("unzip -p '" + zip + "' README-ja.txt", &guide));
  EXPECT_EQ(guide.compare(0, kBom.size(), kBom), 0);

  // A second run makes the zip anew, no older member left in it.
  ASSERT_TRUE(Shell("cd '" + folder.path() + "' && printf x > stray.txt && zip -q '" +
                      zip + "' stray.txt",
                  &printed));
  ASSERT_TRUE(Shell(std::string(kMakeDist) + " '" + kExe + "' '" +
                      folder.Entry("dist") + "'",
                  &printed));
  ASSERT_TRUE(Shell("unzip -Z1 '" + zip + "'", &names));
  EXPECT_EQ(names, "timescale-fix.exe\nREADME-ja.txt\nLICENSE.txt\n");
}

}  // namespace

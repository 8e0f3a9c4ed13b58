// Every text the program can show besides the banner, the version line and
// the outcomes' rows, listed with how each is shown: for the tests that
// check every text (its form, its bytes, that the guide quotes it), kept
// here and not in the program, which names each where it writes it.
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_CONSOLE_CATALOGUE_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_CONSOLE_CATALOGUE_H_

#include <cstddef>
#include <string>

#include "dialogue/console_texts.h"

// How a line that is no outcome's is shown.
enum class LineForm {
  kWhole,         // as it is, on a line of its own
  kFailureStyle,  // the text, the named file if any, then kFailureTail
  kReasonStyle,   // the text, the system's words for a reason, kFailureTail
  kSummaryPiece,  // a piece of the summary line, in this order, each of the
                  // first three followed by a count
  kCountLine,     // the text, a count, then kSummaryTail
  kProgressPiece, // a piece of the progress line (interactive console only)
  kUsageLine,     // a line of what --help shows
};

// A line, or a piece of one, that is no outcome's.
struct OtherLine {
  const char* name;  // the constant's name, for the tests to key on
  const char* text;
  std::size_t size;
  LineForm form;
  NamedFile namedFile;  // for kFailureStyle
};

template <std::size_t N>
constexpr OtherLine Other(const char* name, const char (&text)[N],
                          LineForm form, NamedFile namedFile) {
  return OtherLine{name, text, N - 1, form, namedFile};
}

constexpr OtherLine UsageLine(const char* name, const char* text) {
  return OtherLine{name, text, std::char_traits<char>::length(text),
                   LineForm::kUsageLine, NamedFile::kNone};
}

#define TIMESCALE_FIX_OTHER_LINE(constant, form, namedFile) \
  Other(#constant, constant, LineForm::form, NamedFile::namedFile)
#define TIMESCALE_FIX_USAGE_LINE(i) UsageLine("kUsageLines[" #i "]", kUsageLines[i])

// Every text the program can show besides the banner, the version line
// and the outcomes' rows, in the order the dialogue may show them.
inline constexpr OtherLine kOtherLines[] = {
    TIMESCALE_FIX_OTHER_LINE(kPrompt, kWhole, kNone),
    TIMESCALE_FIX_OTHER_LINE(kProcessing, kWhole, kNone),
    TIMESCALE_FIX_OTHER_LINE(kRejection, kWhole, kNone),
    // Before the outcome's line: what became of a left-over.
    TIMESCALE_FIX_OTHER_LINE(kLeftOverRemovedLead, kFailureStyle, kWorkingCopy),
    TIMESCALE_FIX_OTHER_LINE(kRolledBackLead, kFailureStyle, kTarget),
    TIMESCALE_FIX_OTHER_LINE(kScratchLeftOverRemovedLead, kFailureStyle, kNone),
    // Right under the outcome's line: why a call failed, and what to do.
    TIMESCALE_FIX_OTHER_LINE(kReasonLead, kReasonStyle, kNone),
    TIMESCALE_FIX_OTHER_LINE(kFileInUseAdvice, kWhole, kNone),
    TIMESCALE_FIX_OTHER_LINE(kNoPermissionAdvice, kWhole, kNone),
    TIMESCALE_FIX_OTHER_LINE(kDiskFullAdvice, kWhole, kNone),
    TIMESCALE_FIX_OTHER_LINE(kNotFoundAdvice, kWhole, kNone),
    // After it: the files it names, and those this run could not delete.
    TIMESCALE_FIX_OTHER_LINE(kOwnerCandidateLead, kFailureStyle, kTarget),
    TIMESCALE_FIX_OTHER_LINE(kCutShortCopyLead, kFailureStyle, kWorkingCopy),
    TIMESCALE_FIX_OTHER_LINE(kMoreNamedFilesLead, kFailureStyle, kNone),
    TIMESCALE_FIX_OTHER_LINE(kWorkingCopyKeptLead, kFailureStyle, kWorkingCopy),
    TIMESCALE_FIX_OTHER_LINE(kWorkingCopyLeftLead, kFailureStyle, kWorkingCopy),
    TIMESCALE_FIX_OTHER_LINE(kScratchLeftLead, kFailureStyle, kNone),
    TIMESCALE_FIX_OTHER_LINE(kStoppedAfterRunLine, kWhole, kNone),
    // After a drop of several files.
    TIMESCALE_FIX_OTHER_LINE(kSummaryRepairedLead, kSummaryPiece, kNone),
    TIMESCALE_FIX_OTHER_LINE(kSummaryAlreadyCorrectLead, kSummaryPiece, kNone),
    TIMESCALE_FIX_OTHER_LINE(kSummaryFailedLead, kSummaryPiece, kNone),
    TIMESCALE_FIX_OTHER_LINE(kSummaryTail, kSummaryPiece, kNone),
    TIMESCALE_FIX_OTHER_LINE(kFailedFileLead, kFailureStyle, kSource),
    // After a stop during such a drop.
    TIMESCALE_FIX_OTHER_LINE(kNotDoneCountLead, kCountLine, kNone),
    TIMESCALE_FIX_OTHER_LINE(kNotDoneFileLead, kFailureStyle, kSource),
    TIMESCALE_FIX_OTHER_LINE(kCopyPassLead, kProgressPiece, kNone),
    TIMESCALE_FIX_OTHER_LINE(kCheckPassLead, kProgressPiece, kNone),
    TIMESCALE_FIX_OTHER_LINE(kRewritePassLead, kProgressPiece, kNone),
    TIMESCALE_FIX_OTHER_LINE(kRestorePassLead, kProgressPiece, kNone),
    TIMESCALE_FIX_OTHER_LINE(kProgressBytesTail, kProgressPiece, kNone),
    TIMESCALE_FIX_USAGE_LINE(0), TIMESCALE_FIX_USAGE_LINE(1),
    TIMESCALE_FIX_USAGE_LINE(2), TIMESCALE_FIX_USAGE_LINE(3),
    TIMESCALE_FIX_USAGE_LINE(4), TIMESCALE_FIX_USAGE_LINE(5),
    TIMESCALE_FIX_USAGE_LINE(6), TIMESCALE_FIX_USAGE_LINE(7),
    TIMESCALE_FIX_USAGE_LINE(8), TIMESCALE_FIX_USAGE_LINE(9),
    TIMESCALE_FIX_USAGE_LINE(10), TIMESCALE_FIX_USAGE_LINE(11),
    TIMESCALE_FIX_USAGE_LINE(12), TIMESCALE_FIX_USAGE_LINE(13),
    TIMESCALE_FIX_USAGE_LINE(14),
};

#undef TIMESCALE_FIX_OTHER_LINE
#undef TIMESCALE_FIX_USAGE_LINE

constexpr std::size_t UsageLinesListed() {
  std::size_t listed = 0;
  for (const OtherLine& line : kOtherLines) {
    if (line.form == LineForm::kUsageLine) ++listed;
  }
  return listed;
}

static_assert(UsageLinesListed() == sizeof kUsageLines / sizeof kUsageLines[0],
              "every usage line is in kOtherLines");

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_CONSOLE_CATALOGUE_H_

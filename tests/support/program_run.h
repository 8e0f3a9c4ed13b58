// Running the built program as a user's console would, and the bytes that
// console shows.
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_PROGRAM_RUN_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_PROGRAM_RUN_H_

#include <cstddef>
#include <string>
#include <vector>

struct ProgramRun {
  std::string output;
  int exitStatus;  // -1 if it did not exit by itself (a signal ended it)
};

// The files in the current directory that carry the program's standard
// input and output.
extern const char kInputFile[];
extern const char kOutputFile[];

// Runs the program in the current directory with this standard input.
// wrapper, if given, is a command line the program is started through
// (POSIX only), such as strace or setpriv with their options.
ProgramRun RunProgram(const std::string& input,
                      const std::string& arguments = "",
                      const std::string& wrapper = "");

// The same with these arguments, each given as one word and spelled in
// UTF-8: on Windows the command line goes through as UTF-16, so that a name
// outside the ANSI code page arrives as it is, as Explorer hands it over.
ProgramRun RunProgramWithArguments(const std::string& input,
                                   const std::vector<std::string>& arguments,
                                   const std::string& wrapper = "");

class TempFolder;

// The names in the folder, sorted, less the two files that carry the
// program's input and output.
std::vector<std::string> UserFiles(const TempFolder& folder);

// Standard output is in text mode: on Windows every newline goes out as
// CR LF.
extern const char kNewline[];

// The folder separator a typed path uses on this system.
extern const char kPathSeparator[];
// What the program is started through so that it takes typed names as
// UTF-8: on POSIX the locale (the test's own may be C); on Windows nothing,
// since without a console it takes them in the ANSI code page.
extern const char kLocaleWrapper[];

// What the console shows, built from text spelled here and in the tests and
// converted to Shift_JIS, never from the program's own constants, so that
// a wrong byte in one of them shows: the banner and its empty line; the
// prompt line; one cycle that repaired its file; one that failed with this
// lead (UTF-8, as "++ m4aファイルを開けません: ") and file name (bytes as
// the console shows them), if any; and the prompt and rejection at the end
// of input.
std::string BannerLines();
std::string PromptLine();
std::string RepairedCycle();
std::string FailedCycle(const std::string& leadText, const std::string& name);
// The same, with these lines of its own after the failure's line.
std::string FailedCycleWith(const std::string& leadText,
                            const std::string& name,
                            const std::string& linesAfter);
// One line in the style of the failures: the lead, the name, the tail.
std::string NamedLine(const std::string& leadText, const std::string& name);
// The lines under a failure that a call failed for: the system's reason,
// its words spelled here in UTF-8 as the system under test gives them,
// then the advice (UTF-8, whole, as "++ 対処: ... ++"), if any.
std::string ReasonLines(const std::string& systemWords,
                        const std::string& advice = "");
// Those of the common reasons, as the tests' system words them: on POSIX
// in the C locale's language, which RunProgram sets for the system's
// messages; on Windows as Wine words them at code page 932.
std::string NotFoundReasonLines();
std::string NoPermissionReasonLines();
std::string DiskFullReasonLines();
std::string FileInUseReasonLines();
// A cycle that repaired its file after these lines of its own.
std::string RepairedCycleAfter(const std::string& lines);
// One that repaired it, or found it correct already, with these lines of
// its own after the completion message.
std::string RepairedCycleThen(const std::string& lines);
std::string SessionEnd();

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_PROGRAM_RUN_H_

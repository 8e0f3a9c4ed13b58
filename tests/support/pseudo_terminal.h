// A program on a pseudo-terminal, as a user at a terminal runs it: what it
// shows, keys typed to it, and how it ended. POSIX only.
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_PSEUDO_TERMINAL_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_PSEUDO_TERMINAL_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class PseudoTerminal {
 public:
  // Starts command[0] with the rest as its arguments on a new terminal of
  // 50 rows and this many columns (a terminal that cannot tell its width
  // reports 0), with these NAME=value settings added to the environment.
  PseudoTerminal(const std::vector<std::string>& command,
                 const std::vector<std::string>& environment,
                 int columns = 200);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool started() const { return child_ > 0; }

  void Type(const std::string& keys);

  // Reads the screen until it ends with these bytes; false after 10 s.
  bool WaitForScreenEnding(const std::string& ending);
  // Reads the screen until seen says so of it; false after the seconds
  // given.
  bool WaitForScreen(const std::function<bool(const std::string&)>& seen,
                     int seconds);

  // Reads the screen until the program has turned the terminal's own echo
  // off, as a console that edits the typed line itself does once it takes
  // keys: a key typed before then is echoed twice. False after the seconds
  // given.
  bool WaitForEchoOff(int seconds);

  // How many typed bytes the program has not read yet, in whole lines
  // while the terminal is in line mode; -1 if that cannot be told. The
  // bytes stay counted after the program has ended.
  int UnreadInput() const;

  // Once the program has ended: reads what it wrote that is still waiting,
  // until nothing more comes for 50 ms.
  void ReadWhatIsLeft();
  // The exit status once the program has ended, -1 if it has not within
  // the time given, -2 if a signal ended it.
  int ExitStatus(int milliseconds);

  // Every byte the program has written to the terminal so far.
  const std::string& screen() const { return screen_; }

 private:
  int master_ = -1;
  // The terminal's own side, held open so that what the program left
  // unread stays in the terminal after it ends.
  int slave_ = -1;
  pid_t child_ = -1;
  bool exited_ = false;
  std::string screen_;
};

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_PSEUDO_TERMINAL_H_

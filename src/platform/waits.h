// Every wait and retry of the tool, in one place: what each waits for, how
// long at most, and how its pauses grow. A new wait is a new policy here,
// used through Wait; nothing else pauses.
//
// A wait pauses with bounded exponential pauses: the first pause, doubled
// after each up to the longest, until the bound has passed since the first
// pause; the last pause is cut to what is left of the bound. The time is
// the clock's, which tests replace (UseWaitClock), so that a wait costs a
// test nothing and its pauses can be counted.
//
// What the waits serve, in the order a run meets them (run_locks.h has the
// order in which a run holds its files):
//   - a name another program keeps busy for a moment, on Windows: a
//     scanner, the indexer or a sync client opening a file the moment it
//     is made;
//   - a name this run deleted that another program's handle keeps, on
//     Windows, until it is gone;
//   - a name that moved between two looks, or was freed since a create met
//     it: looked at again at once, a few times;
//   - a file another run made by name and has not yet locked: an empty
//     left-over that no run holds is looked at again for a moment;
//   - another run's lock on a file this run has just made by name: that
//     run lets go once it has found it empty;
//   - a left-over another run holds, which it may have just deleted;
//   - another run's round trip through temp.zera, over in milliseconds;
//   - a deleted name that lingers a moment after its run let go (Windows).
#ifndef TIMESCALE_FIX_PLATFORM_WAITS_H_
#define TIMESCALE_FIX_PLATFORM_WAITS_H_

#include <cstdint>

struct WaitPolicy {
  int firstPauseMs;
  int longestPauseMs;
  int boundMs;
};

// About what careful Windows programs allow another program's moment, and
// short enough that a real refusal is told soon; a hold of a few
// milliseconds costs a few milliseconds.
inline constexpr WaitPolicy kAnotherProgramBusy{1, 250, 2000};
inline constexpr WaitPolicy kOwnDeletedName{1, 250, 2000};
inline constexpr WaitPolicy kNameThatMoved{1, 8, 50};
inline constexpr WaitPolicy kUnlockedNewFile{25, 25, 500};
inline constexpr WaitPolicy kLockOnOurNewFile{20, 20, 1000};
inline constexpr WaitPolicy kLetGoAfterDeletion{25, 25, 25};
inline constexpr WaitPolicy kAnotherRunsRoundTrip{20, 20, 3000};
inline constexpr WaitPolicy kLingeringName{20, 20, 100};

// The time and the pauses of every wait.
class WaitClock {
 public:
  virtual std::int64_t NowMs() = 0;
  virtual void Pause(int milliseconds) = 0;

 protected:
  ~WaitClock() = default;
};

// The system's: a monotonic clock, and a sleep.
WaitClock& SystemWaitClock();
// The clock every wait uses from now on; nullptr for the system's again.
// For tests.
void UseWaitClock(WaitClock* clock);

class Wait {
 public:
  explicit Wait(const WaitPolicy& policy);
  // On a clock of the caller's own (a Windows retry's, with its test).
  Wait(const WaitPolicy& policy, WaitClock& clock);

  // Pauses for the next pause and says so; false, without pausing, once
  // the bound has passed. Nothing is asked of the clock before the first.
  bool Pause();
  // Whether the bound has passed, so that the look just made is the last;
  // never before the first pause.
  bool Over();

 private:
  WaitPolicy policy_;
  WaitClock& clock_;
  bool started_ = false;
  std::int64_t startMs_ = 0;
  int nextPauseMs_;
};

#endif  // TIMESCALE_FIX_PLATFORM_WAITS_H_

#include "platform/waits.h"

#include "platform/file_seam.h"

namespace {

class SystemClock final : public WaitClock {
 public:
  std::int64_t NowMs() override { return SeamNowMilliseconds(); }
  void Pause(int milliseconds) override { SeamPause(milliseconds); }
};

WaitClock* gClock = nullptr;

WaitClock& CurrentClock() {
  return gClock != nullptr ? *gClock : SystemWaitClock();
}

}  // namespace

WaitClock& SystemWaitClock() {
  static SystemClock clock;
  return clock;
}

void UseWaitClock(WaitClock* clock) { gClock = clock; }

Wait::Wait(const WaitPolicy& policy) : Wait(policy, CurrentClock()) {}

Wait::Wait(const WaitPolicy& policy, WaitClock& clock)
    : policy_(policy), clock_(clock), nextPauseMs_(policy.firstPauseMs) {}

bool Wait::Pause() {
  std::int64_t now = clock_.NowMs();
  if (!started_) {
    started_ = true;
    startMs_ = now;
  }
  std::int64_t elapsed = now - startMs_;
  if (elapsed >= policy_.boundMs) return false;
  std::int64_t left = policy_.boundMs - elapsed;
  clock_.Pause(nextPauseMs_ < left ? nextPauseMs_ : static_cast<int>(left));
  nextPauseMs_ = nextPauseMs_ * 2 < policy_.longestPauseMs
                     ? nextPauseMs_ * 2
                     : policy_.longestPauseMs;
  return true;
}

bool Wait::Over() {
  return started_ && clock_.NowMs() - startMs_ >= policy_.boundMs;
}

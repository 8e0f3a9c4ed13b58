/*
 * Runs a program as the child of forkpty and gathers its output from the master side into screen_.
 * WaitForScreen does the polling and reading; the waits for an ending and for echo off only hand
 * it a different test. Output reaches screen_ only while a wait or ReadWhatIsLeft runs, not in
 * between. ExitStatus sets exited_, which tells the destructor whether a child is still there to
 * be killed and reaped.
 */
#include "support/pseudo_terminal.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

PseudoTerminal::PseudoTerminal(const std::vector<std::string>& command,
                               const std::vector<std::string>& environment,
                               int columns) {
  // Everything the child needs is made before the fork.
  std::vector<char*> arguments;
  for (const std::string& argument : command) {
    // These point into command's own strings, so command must stay alive until execv has taken
    // them.
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  winsize size{};
  size.ws_row = 50;
  size.ws_col = static_cast<unsigned short>(columns);
  child_ = forkpty(&master_, nullptr, nullptr, &size);
  if (child_ == 0) {
    for (const std::string& setting : environment) {
      // putenv keeps the pointer instead of a copy; the strings last in the child until execv
      // replaces its memory.
      putenv(const_cast<char*>(setting.c_str()));
    }
    execv(arguments[0], arguments.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers the child
    // inherited from the test process.
    _exit(127);
  }
  if (child_ > 0) {
    const char* name = ptsname(master_);
    if (name != nullptr) slave_ = open(name, O_RDWR | O_NOCTTY);
  }
}

PseudoTerminal::~PseudoTerminal() {
  if (child_ > 0 && !exited_) {
    kill(child_, SIGKILL);
    // Collects the killed child, so that no zombie outlives the object.
    waitpid(child_, nullptr, 0);
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PseudoTerminal::Type(const std::string& keys) {
  ASSERT_EQ(write(master_, keys.data(), keys.size()),
            static_cast<ssize_t>(keys.size()));
}

bool PseudoTerminal::WaitForScreen(
    const std::function<bool(const std::string&)>& seen, int seconds) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // Tested before reading, so text gathered by an earlier call can satisfy this wait at once.
    if (seen(screen_)) return true;
    pollfd ready{master_, POLLIN, 0};
    // Waits in slices of 100 ms, so that a condition that brings no output, such as echo going
    // off, is still noticed.
    if (poll(&ready, 1, 100) > 0) {
      char bytes[4096];
      ssize_t got = read(master_, bytes, sizeof bytes);
      if (got <= 0) return seen(screen_);
      screen_.append(bytes, static_cast<std::size_t>(got));
    }
  }
  return seen(screen_);
}

void PseudoTerminal::ReadWhatIsLeft() {
  pollfd ready{master_, POLLIN, 0};
  while (poll(&ready, 1, 50) > 0) {
    char bytes[4096];
    ssize_t got = read(master_, bytes, sizeof bytes);
    if (got <= 0) return;
    screen_.append(bytes, static_cast<std::size_t>(got));
  }
}

bool PseudoTerminal::WaitForScreenEnding(const std::string& ending) {
  return WaitForScreen(
      [&ending](const std::string& screen) {
        return screen.size() >= ending.size() &&
               screen.compare(screen.size() - ending.size(), ending.size(),
                              ending) == 0;
      },
      10);
}

bool PseudoTerminal::WaitForEchoOff(int seconds) {
  return WaitForScreen(
      [this](const std::string&) {
        termios settings;
        return tcgetattr(master_, &settings) == 0 &&
               (settings.c_lflag & ECHO) == 0;
      },
      seconds);
}

int PseudoTerminal::UnreadInput() const {
  int unread = 0;
  if (slave_ < 0 || ioctl(slave_, FIONREAD, &unread) != 0) return -1;
  return unread;
}

int PseudoTerminal::ExitStatus(int milliseconds) {
  // Looks first and sleeps after: 100 ms gives six looks, at 0, 20, 40, 60, 80 and 100.
  for (int waited = 0; waited <= milliseconds; waited += 20) {
    int status = 0;
    if (waitpid(child_, &status, WNOHANG) == child_) {
      exited_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    usleep(20 * 1000);
  }
  return -1;
}

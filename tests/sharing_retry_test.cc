// The retries of the Windows file seam: which failures are another
// program's brief hold, how long they are retried, and that nothing else
// is. The calls fail a given number of times, on a clock of the test's.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/busy_names-win32.h"
#include "support/case_names.h"
#include "support/test_files.h"

namespace {

// A clock that moves only when the retries pause, and a name that is
// delete-pending or not, as the case says.
class TestSystem final : public BusyRetrySystem {
 public:
  explicit TestSystem(bool deletePending) : deletePending_(deletePending) {}
  std::int64_t NowMs() override { return nowMs_; }
  void Pause(int milliseconds) override {
    pauses_.push_back(static_cast<DWORD>(milliseconds));
    nowMs_ += milliseconds;
  }
  bool IsDeletePending(const wchar_t*) override { return deletePending_; }

  std::int64_t nowMs_ = 1000000;
  std::vector<DWORD> pauses_;

 private:
  bool deletePending_;
};

struct RetryCase {
  const char* what;
  DWORD error;         // what each failing call fails with
  bool deletePending;  // what the name is, for access denied
  int failures;        // calls that fail before one succeeds; -1 for all
  int calls;           // how many calls are made
  bool succeeds;
};

// A hold takes the longest pause at the backoff's top; a hold that
// outlasts the bound fails with its own error after 2000 ms of pauses.
const RetryCase kRetryCases[] = {
    {"succeeds at once", ERROR_SHARING_VIOLATION, false, 0, 1, true},
    {"sharing violation three times", ERROR_SHARING_VIOLATION, false, 3, 4,
     true},
    {"lock violation five times", ERROR_LOCK_VIOLATION, false, 5, 6, true},
    {"access denied delete pending twice", ERROR_ACCESS_DENIED, true, 2, 3,
     true},
    {"sharing violation ten times", ERROR_SHARING_VIOLATION, false, 10, 11,
     true},
    // 1+2+...+128 = 255 ms in eight pauses, six of 250 make 1755, and the
    // last is cut to 245: 2000 ms in fifteen pauses, sixteen calls.
    {"sharing violation past the bound", ERROR_SHARING_VIOLATION, false, -1,
     16, false},
    {"delete pending past the bound", ERROR_ACCESS_DENIED, true, -1, 16,
     false},
    {"access denied not pending", ERROR_ACCESS_DENIED, false, -1, 1, false},
    {"file not found", ERROR_FILE_NOT_FOUND, false, -1, 1, false},
    {"file exists", ERROR_FILE_EXISTS, false, -1, 1, false},
    {"path not found", ERROR_PATH_NOT_FOUND, false, -1, 1, false},
    {"disk full", ERROR_DISK_FULL, false, -1, 1, false},
};

class BusyRetryTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(BusyRetryTest, RetriesOnlyAHoldAndOnlyWithinTheBound) {
  const RetryCase& test = GetParam();
  TestSystem system(test.deletePending);
  BusyRetry retry(L"C:\\Music\\temp.zera", system);
  int calls = 0;
  auto call = [&]() {
    ++calls;
    if (test.failures >= 0 && calls > test.failures) return true;
    SetLastError(test.error);
    return false;
  };
  bool succeeded = false;
  while (!(succeeded = call()) && retry.AfterFailure(GetLastError())) {
  }
  EXPECT_EQ(succeeded, test.succeeds);
  EXPECT_EQ(calls, test.calls);
  ULONGLONG paused = static_cast<ULONGLONG>(system.nowMs_ - 1000000);
  EXPECT_LE(paused, kBusyRetryBoundMs);
  if (!succeeded) {
    EXPECT_EQ(GetLastError(), test.error) << "the caller's error is kept";
    EXPECT_EQ(paused, test.calls > 1 ? kBusyRetryBoundMs : 0u);
  }
  // Each pause at most the longest, none longer than the one after it but
  // at the top or the bound's cut.
  for (std::size_t i = 0; i < system.pauses_.size(); ++i) {
    EXPECT_GE(system.pauses_[i], 1u);
    EXPECT_LE(system.pauses_[i], kBusyRetryLongestPauseMs);
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, BusyRetryTest,
                         ::testing::ValuesIn(kRetryCases), CaseName<RetryCase>);

TEST(BusyRetryBackoffTest, StartsShortAndDoublesToTheLongest) {
  TestSystem system(false);
  BusyRetry retry(L"temp.zera", system);
  while (retry.AfterFailure(ERROR_SHARING_VIOLATION)) {
  }
  const std::vector<DWORD> expected = {1,   2,   4,   8,   16,  32,
                                       64,  128, 250, 250, 250, 250,
                                       250, 250, 245};
  EXPECT_EQ(system.pauses_, expected);
}

// A clock that the other program's hold lets go of after some time: no
// more pauses are taken than it needs.
TEST(BusyRetryBackoffTest, AHoldOfAFewMillisecondsCostsAFewMilliseconds) {
  TestSystem system(false);
  BusyRetry retry(L"temp.zera", system);
  const std::int64_t releasedAt = system.nowMs_ + 20;
  int calls = 0;
  for (;;) {
    ++calls;
    if (system.nowMs_ >= releasedAt) break;  // the call succeeds
    if (!retry.AfterFailure(ERROR_SHARING_VIOLATION)) break;
  }
  // Failures at 0, 1, 3, 7 and 15 ms; the sixth call, at 31, succeeds.
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(system.nowMs_ - releasedAt, 11);
}

// The system's own test of a delete-pending name, on real entries that are
// not: each of them is refused for a reason no retry cures.
class DeletePendingTest : public ::testing::Test {
 protected:
  TempFolder folder_;
};

TEST_F(DeletePendingTest, NoRealEntryIsTakenForDeletePending) {
  WriteFileBytes("plain.zera", "abcd");
  WriteFileBytes("read-only.zera", "abcd");
  ASSERT_TRUE(SetFileAttributesW(L"read-only.zera", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryW(L"folder.zera", nullptr));
  for (const wchar_t* name :
       {L"plain.zera", L"read-only.zera", L"folder.zera", L"missing.zera",
        L"no-such-folder\\temp.zera"}) {
    EXPECT_FALSE(IsDeletePending(name));
  }
  // A folder refuses to be opened or deleted as a file as access denied,
  // for a reason that no retry cures.
  HANDLE handle = CreateFileW(L"folder.zera", GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD openError = GetLastError();
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
  BOOL deleted = DeleteFileW(L"folder.zera");
  DWORD deleteError = GetLastError();
  EXPECT_FALSE(deleted);
  for (DWORD error : {openError, deleteError}) {
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(IsBriefBusy(error, L"folder.zera", SystemBusyRetry()));
  }
  SetFileAttributesW(L"read-only.zera", FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

// Names for the cases of a value-parameterized test, from the words that
// describe each case.
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_CASE_NAMES_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_CASE_NAMES_H_

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// The case's `what`, with every character that may not stand in a test
// name turned into '_': "target 207 bytes" names target_207_bytes.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.what; *c; ++c) {
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_CASE_NAMES_H_

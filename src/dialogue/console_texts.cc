/*
 * Expands the outcome catalogue at compile time into a constant table, from which a lookup by
 * outcome returns its row.
 */
#include "dialogue/console_texts.h"

namespace {

// Every outcome's row, in the order of its enumerator, from the catalogue.
template <std::size_t N>
constexpr FailureText Row(const char (&lead)[N], NamedFile namedFile) {
  // N counts the literal's closing NUL: "abc" has N = 4 and a size of 3.
  return FailureText{lead, N - 1, namedFile};
}

#define TIMESCALE_FIX_OUTCOME_ROW(outcome, namedFile, line) \
  Row(line, NamedFile::namedFile),
constexpr FailureText kOutcomeRows[] = {
    TIMESCALE_FIX_REPAIR_OUTCOMES(TIMESCALE_FIX_OUTCOME_ROW)};
#undef TIMESCALE_FIX_OUTCOME_ROW

static_assert(sizeof kOutcomeRows / sizeof kOutcomeRows[0] ==
                  static_cast<std::size_t>(kRepairOutcomeCount),
              "one row per outcome");

}  // namespace

FailureText FailureTextFor(RepairOutcome outcome) {
  // The enumerator's value is the index, so reordering rows passes the count check yet returns
  // wrong texts.
  return kOutcomeRows[static_cast<int>(outcome)];
}

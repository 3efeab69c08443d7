#include "top/data.h"

#include <gtest/gtest.h>

namespace {

// Each problem is told once on the problems line, whichever list it came
// in, and the child's lines go on that one line.
TEST(TopData, ProblemsOnceEachOnOneLine) {
  TopData data;
  data.view.Problems = {Failure{"cannot use /a"}, Failure{"cannot use /b"},
                        Failure{"cannot store the cache"}};
  // What the companion would write to standard error: the refusals joined.
  data.view.Said = {Failure{"cannot use /a; cannot use /b"}};
  data.lastRequest = {Failure{"cannot store the cache"}, Failure{"token expires soon\nsign in"}};
  data.historyProblem = "cannot read the history";
  EXPECT_EQ(problemsOf(data),
            "cannot use /a; cannot use /b; cannot store the cache; token expires soon sign in; "
            "cannot read the history");
  EXPECT_EQ(problemsOf(TopData{}), "");
}

}  // namespace

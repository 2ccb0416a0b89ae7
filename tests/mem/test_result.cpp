/*
 * Checks that a failure keeps its kind and message when a Status becomes a Result, and when that
 * Result's status is passed on as a Result of another type.
 */
#include "mem/result.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vx::ErrorKind;
using vx::Result;
using vx::Status;

TEST(Result, AFailureKeepsItsKindAndMessageWherePassedOn) {
  const struct {
    Status status;
    bool ok;
    ErrorKind kind;
    const char* message;
  } cases[] = {
      {Status::Ok(), true, ErrorKind::kNone, ""},
      {Status::Error("x.kel: bad"), false, ErrorKind::kOther, "x.kel: bad"},
      {Status::Error(ErrorKind::kShortFile, "x.kel: cut short"), false, ErrorKind::kShortFile,
       "x.kel: cut short"},
      // No failure may claim to be a success.
      {Status::Error(ErrorKind::kNone, "x.kel: odd"), false, ErrorKind::kOther, "x.kel: odd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.status.ok(), c.ok);
    EXPECT_EQ(c.status.kind(), c.kind);
    EXPECT_EQ(c.status.message(), c.message);
    // An ok status carries no failure to pass on; what a Result makes of one is checked after the
    // loop.
    if (c.ok) continue;
    Result<int> r = c.status;
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.kind(), c.kind);
    EXPECT_EQ(r.message(), c.message);
    EXPECT_EQ(r.status().kind(), c.kind);
    // This is the path of a reader returning another reader's failure under its own value type:
    // int becomes string, the kind stays.
    Result<std::string> passed_on = r.status();
    EXPECT_EQ(passed_on.kind(), c.kind);
  }

  EXPECT_EQ(Result<int>::Error(ErrorKind::kTooLarge, "big").kind(), ErrorKind::kTooLarge);
  EXPECT_EQ(Result<int>(7).kind(), ErrorKind::kNone);
  EXPECT_EQ(Result<int>(7).status().kind(), ErrorKind::kNone);
  // An ok Status makes a failed Result, which is no kind a caller looks for.
  EXPECT_EQ(Result<int>(Status::Ok()).kind(), ErrorKind::kOther);
}

}  // namespace

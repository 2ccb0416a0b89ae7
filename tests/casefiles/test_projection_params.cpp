/*
 * Checks the text form of projection parameters from floats to text and back, and that bad input
 * comes back as a failed result. Parsing takes the expected count and a file name, which opens the
 * error message.
 */
#include <sys/stat.h>
#include "casefiles/projection_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

TEST(ProjectionParams, WritesThreeToALineInCrLfAndReadsBothLineEnds) {
  EXPECT_EQ(vx::EncodeProjectionParams({10.0f, 0.0f}), "10  0\r\n");
  const std::vector<float> dental = {7.5f, -2.5f, 3.0f, -5.0f, 0.0f, -2.0f};
  const std::string text = vx::EncodeProjectionParams(dental);
  EXPECT_EQ(text, "7.5  -2.5  3\r\n-5  0  -2\r\n");
  // The encoder writes CR LF, so the LF form is spelled out here to cover the other line end.
  for (const std::string& file : {text, std::string("7.5  -2.5  3\n-5  0  -2\n")}) {
    auto back = vx::ParseProjectionParams(file, vx::kDentalParamCount, "startd.dat");
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, dental);
  }
}

TEST(ProjectionParams, RefusesShortNonNumericAndNonFiniteFiles) {
  struct Case {
    const char* text;
    std::size_t count;
    const char* message;
  };
  const Case cases[] = {
      {"7.5\r\n", 2, "starts.dat: two numbers expected"},
      {"1  nan\r\n", 2, "starts.dat: two numbers expected"},
      {"1  inf\r\n", 2, "starts.dat: two numbers expected"},
      {"abc  2\r\n", 2, "starts.dat: two numbers expected"},
      {"1  2  3\r\n4  5\r\n", 6, "starts.dat: six numbers expected"},
      {"", 6, "starts.dat: six numbers expected"},
  };
  for (const Case& c : cases) {
    auto r = vx::ParseProjectionParams(c.text, c.count, "starts.dat");
    EXPECT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.message(), c.message);
  }
}

// Opening a FIFO for reading normally waits for a writer, and none exists here, so a plain open
// would hang the whole test run rather than fail.
TEST(ProjectionParams, ReadingAFifoFailsInsteadOfBlocking) {
  vx::test::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("starts.dat").c_str(), 0644), 0);
  EXPECT_FALSE(vx::ReadProjectionParams(dir.File("starts.dat"), 2).ok());
}

}  // namespace

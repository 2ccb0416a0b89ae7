// End-to-end results of both projections on the generated case, pinned by
// the hash of the display's bytes: any change to the resampler, the spline,
// the mesh warp or the guides they are driven by shows here, even one that
// every unit test of those parts lets through. When a change is meant, the
// failure message gives the new hash to pin.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "projection_case.h"

namespace vx::test {
namespace {

// FNV-1a, 64 bits: enough to tell two displays apart, and easy to state.
std::string Fnv1a(const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

class PinnedProjectionTest : public ProjectionCaseTest {};

TEST_F(PinnedProjectionTest, MandibularProjectionOfTheGeneratedCase) {
  // Projection line above the upper lip to the lips, 9 steps forward.
  const ScriptRun run = Run("menu image 145\npress 109\nclick 480 250\nclick 500 330\n" +
                            Presses(111, 9) + "press 104\ndump displaybits @/proj.bin\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string bits = Dumped("proj.bin");
  ASSERT_EQ(bits.size(), kDisp);
  EXPECT_EQ(Fnv1a(bits), "c2bcd758ab2a3987");
}

TEST_F(PinnedProjectionTest, DentalProjectionOfTheGeneratedCase) {
  // Upper incisor 4 steps forward and tipped once, lower incisor 8 steps forward.
  const ScriptRun run = Run("post Vorantix:MAIN 409\n" + Presses(116, 4) + Presses(118, 1) +
                            Presses(122, 8) + "press 104\ndump displaybits @/proj.bin\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string bits = Dumped("proj.bin");
  ASSERT_EQ(bits.size(), kDisp);
  EXPECT_EQ(Fnv1a(bits), "ab0560bcb944d95f");
}

}  // namespace
}  // namespace vx::test

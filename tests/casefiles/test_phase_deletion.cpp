/*
 * Checks that a phase's base name expands to the exact, ordered list of files deleted with its
 * X-ray or its photo, and that such a list is then narrowed to what a folder really holds.
 */
#include <gtest/gtest.h>

#include "casefiles/phase_deletion.h"
#include "support/temp_dir.h"

namespace vx {
namespace {

TEST(PhaseDeletion, TheXRayTakesWhatWasMadeOnItAndLeavesTheScan) {
  const std::vector<std::string> xray = XRayDeletionFiles("intr3");
  EXPECT_EQ(xray, (std::vector<std::string>{"intr3.kel", "intr3.ana", "intr3.lmk", "intr3i.dat",
                                            "intr3p.kel", "intr3d.kel", "intr3d.dat", "intr3s.kel",
                                            "intr3s.dat", "intr3x.cal"}));
  const std::vector<std::string> photo = PhotoDeletionFiles("final");
  EXPECT_EQ(photo, (std::vector<std::string>{"finalupp.kel", "finalp.kel", "finald.kel",
                                             "finald.dat", "finals.kel", "finals.dat"}));
}

TEST(PhaseDeletion, OnlyExistingRegularFilesAreListed) {
  test::TempDir dir;
  dir.Write("start.kel", "x");
  dir.Write("start.ana", "y");
  dir.Write("start.lmk", "z");
  // The slash makes startp.kel, a name on the X-ray list, a folder, so a check for the name alone
  // would wrongly list it.
  dir.Write("startp.kel/inner", "a folder, not a file");
  EXPECT_EQ(ExistingFiles(dir.path(), XRayDeletionFiles("start")),
            (std::vector<std::string>{"start.kel", "start.ana", "start.lmk"}));
}

}  // namespace
}  // namespace vx

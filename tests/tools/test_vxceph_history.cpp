/*
 * Runs the vxceph tool's history and restore commands on temporary case directories and checks its
 * exit code and output, along with the files left on disk. Earlier contents come either from
 * library writes that keep the replaced file or from files written by hand as
 * history/NAME.VERSION. The library's own listing then supplies the version strings that the
 * commands are given or expected to print. Each restore must itself keep what it replaces, so
 * several checks depend on the state an earlier step left in the same directory.
 */
#include <gtest/gtest.h>

#include <string>

#include "casefiles/case_save.h"
#include "mem/file_commit.h"
#include "mem/file_history.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

using vx::test::ReadFile;
using vx::test::RunVxceph;
using vx::test::TempDir;

TEST(VxcephHistory, ListsTheKeptVersionsAndRestoreUndoesAMistake) {
  TempDir dir;
  // The first write has nothing to replace, so two writes of a file leave one kept version,
  // holding the first content.
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("startp.kel"), "good photo").ok());
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("startp.kel"), "mistaken").ok());
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("start.ana"), "1 2").ok());
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("start.ana"), "3 4").ok());

  auto all = RunVxceph({"history", dir.path()});
  ASSERT_EQ(all.exit_code, 0) << all.err;
  auto kept = vx::ListHistory(dir.path());
  ASSERT_TRUE(kept.ok());
  ASSERT_EQ(kept->size(), 2u);
  const std::string photo_version = (*kept)[1].version;
  // Each row is name, version and size in bytes, separated by tabs, in name order: "1 2" gives 3
  // and "good photo" gives 10. The sizes are those of the kept contents, not of the current files.
  EXPECT_EQ(all.out, "start.ana\t" + (*kept)[0].version + "\t3\n" + "startp.kel\t" + photo_version +
                         "\t10\n");
  auto one = RunVxceph({"history", dir.path(), "startp.kel"});
  EXPECT_EQ(one.out, "startp.kel\t" + photo_version + "\t10\n");

  auto restored = RunVxceph({"restore", dir.path(), "startp.kel", photo_version});
  ASSERT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(ReadFile(dir.File("startp.kel")), "good photo");
  auto after = vx::ListHistory(dir.path(), "startp.kel");
  ASSERT_TRUE(after.ok());
  // The restored version stays in the history and the replaced "mistaken" joins it as the last
  // entry, so a restore can itself be undone.
  ASSERT_EQ(after->size(), 2u);
  EXPECT_EQ(ReadFile(dir.File("history/startp.kel." + after->back().version)), "mistaken");
}

// The patient details and their norms are saved together: restoring either
// puts back both of that version as one, so that the norms keep matching the
// age and sex; a version kept of one only is restored alone, with a warning.
TEST(VxcephHistory, ThePatientPairGoesBackTogether) {
  TempDir dir;
  const std::string v = "20240101-101010";
  dir.Write("history/patinfo.dat." + v, "age 12");
  dir.Write("history/treatpln.def." + v, "norms of 12");
  dir.Write("patinfo.dat", "age 13");
  dir.Write("treatpln.def", "norms of 13");
  // Naming either file of the pair must give the same result, so each pass asks for a different
  // one.
  for (const char* name : {"patinfo.dat", "treatpln.def"}) {
    SCOPED_TRACE(name);
    auto restored = RunVxceph({"restore", dir.path(), name, v});
    ASSERT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_NE(restored.out.find("restored together"), std::string::npos) << restored.out;
    EXPECT_EQ(ReadFile(dir.File("patinfo.dat")), "age 12");
    EXPECT_EQ(ReadFile(dir.File("treatpln.def")), "norms of 12");
    // Puts the newer pair back for the next pass; after the last pass it also leaves "norms of 13"
    // for the lone restore below to keep.
    dir.Write("patinfo.dat", "age 13");
    dir.Write("treatpln.def", "norms of 13");
  }
  // The replaced pair is kept in the history as well.
  auto kept = vx::ListHistory(dir.path(), "treatpln.def");
  ASSERT_TRUE(kept.ok());
  EXPECT_GE(kept->size(), 2u);

  const std::string only = "20240202-101010";
  dir.Write("history/patinfo.dat." + only, "age 11");
  auto alone = RunVxceph({"restore", dir.path(), "patinfo.dat", only});
  // A missing partner is a warning on the error stream, not a failure: the exit code stays 0 and
  // the norms are left as they were.
  ASSERT_EQ(alone.exit_code, 0) << alone.err;
  EXPECT_EQ(ReadFile(dir.File("patinfo.dat")), "age 11");
  EXPECT_EQ(ReadFile(dir.File("treatpln.def")), "norms of 13");
  EXPECT_NE(alone.err.find("treatpln.def has no version " + only), std::string::npos) << alone.err;
}

// A projected photo and its parameters are saved as one: restoring either
// puts back both of that save, and the pair they replace is kept as one too.
TEST(VxcephHistory, AProjectionGoesBackWithItsParametersBothWays) {
  TempDir dir;
  for (const char* photo : {"startd.kel", "intr2s.kel"}) {
    SCOPED_TRACE(photo);
    const std::string params = vx::CasePairPartner(photo);
    ASSERT_TRUE(
        vx::WriteFilesTogether(dir.path(), {{photo, "photo 1"}, {params, "params 1"}}).ok());
    ASSERT_TRUE(
        vx::WriteFilesTogether(dir.path(), {{photo, "photo 2"}, {params, "params 2"}}).ok());
    auto kept = vx::ListHistory(dir.path(), photo);
    ASSERT_TRUE(kept.ok());
    // Only the second save replaced anything, so the single kept version is "photo 1".
    ASSERT_EQ(kept->size(), 1u);
    auto restored = RunVxceph({"restore", dir.path(), photo, kept->back().version});
    ASSERT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_EQ(restored.out, std::string(photo) + ", " + params + ": version " +
                                kept->back().version + " restored together\n");
    EXPECT_EQ(restored.err, "");
    EXPECT_EQ(ReadFile(dir.File(photo)), "photo 1");
    EXPECT_EQ(ReadFile(dir.File(params)), "params 1");

    // The other way: the parameters bring back the photo saved with them.
    auto undo = vx::ListHistory(dir.path(), params);
    ASSERT_TRUE(undo.ok());
    // "params 1" was kept by the second save and "params 2" by the restore just made. The last
    // entry is therefore "params 2", and it can bring back "photo 2" only if that restore kept
    // both files under one version.
    ASSERT_EQ(undo->size(), 2u);
    restored = RunVxceph({"restore", dir.path(), params, undo->back().version});
    ASSERT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_NE(restored.out.find("restored together"), std::string::npos) << restored.out;
    EXPECT_EQ(ReadFile(dir.File(photo)), "photo 2");
    EXPECT_EQ(ReadFile(dir.File(params)), "params 2");
  }
}

TEST(VxcephHistory, BadVersionsAndNamesAreRefused) {
  TempDir dir;
  auto missing = RunVxceph({"restore", dir.path(), "startp.kel", "20240101-101010"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("no version 20240101-101010"), std::string::npos) << missing.err;
  // A name with a path separator is refused with 2, while a well-formed request for a version that
  // does not exist gives 1.
  EXPECT_EQ(RunVxceph({"restore", dir.path(), "../x", "20240101-101010"}).exit_code, 2);
  EXPECT_EQ(RunVxceph({"history", dir.path(), "a/b"}).exit_code, 2);
  // A directory with no history is not an error: the listing is empty and the exit code 0.
  auto empty = RunVxceph({"history", dir.path()});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "");
}

}  // namespace

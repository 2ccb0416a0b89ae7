// scripts/format.sh in a small repository of its own: only tracked C++
// sources count, --check lists and changes nothing, the plain run rewrites.
#include <gtest/gtest.h>

#include <string>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace vx::test {
namespace {

const char* kUnformatted = "int  main( ){return 0;}\n";
const char* kFormatted = "int main() { return 0; }\n";

// Each test gets a fresh repository in its own temporary directory, so one test's rewrites cannot
// affect another.
class FormatScriptTest : public ::testing::Test {
 protected:
  TempDir dir;

  void SetUp() override {
    // env looks the tools up in PATH and returns a non-zero status when one is missing. The skip
    // in SetUp then keeps the test body from running.
    if (Run("/usr/bin/env", {"clang-format", "--version"}).exit_code != 0 ||
        Run("/usr/bin/env", {"git", "--version"}).exit_code != 0) {
      GTEST_SKIP() << "needs git and clang-format";
    }
    dir.Write("scripts/format.sh", ReadFile(VX_SOURCE_DIR "/scripts/format.sh"));
    dir.Write(".clang-format", "BasedOnStyle: Google\n");
    dir.Write("src/bad.cpp", kUnformatted);
    // The space in the name catches a script that splits its file list at blanks.
    dir.Write("src/with space.h", kUnformatted);
    dir.Write("src/good.cc", kFormatted);
    dir.Write("notes.txt", kUnformatted);
    ASSERT_EQ(Run("/usr/bin/env", {"git", "init", "-q"}).exit_code, 0);
    // Being in the index is enough to count as tracked. No commit is made, so the test needs no
    // git user name.
    ASSERT_EQ(Run("/usr/bin/env",
                  {"git", "add", "src/bad.cpp", "src/with space.h", "src/good.cc", "notes.txt"})
                  .exit_code,
              0);
    // Written after git add, which is what leaves it untracked.
    dir.Write("src/untracked.cpp", kUnformatted);
  }
  ToolRun Run(const std::string& program, const std::vector<std::string>& args) const {
    return RunProgram(program, args, dir.path());
  }
  ToolRun Format(const std::vector<std::string>& args = {}) const {
    // The script is handed to bash as an argument, so the copy needs no execute permission.
    std::vector<std::string> all = {dir.File("scripts/format.sh")};
    all.insert(all.end(), args.begin(), args.end());
    return Run("/bin/bash", all);
  }
  std::string Read(const std::string& name) const { return ReadFile(dir.File(name)); }
};

TEST_F(FormatScriptTest, CheckListsTheTrackedSourcesThatWouldChangeAndChangesNothing) {
  const ToolRun r = Format({"--check"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // good.cc is tracked too but missing from the list, as it is already formatted.
  EXPECT_EQ(r.out, "src/bad.cpp\nsrc/with space.h\n");
  EXPECT_NE(r.err.find("2 file(s) not formatted"), std::string::npos) << r.err;
  for (const char* name : {"src/bad.cpp", "src/with space.h", "src/untracked.cpp", "notes.txt"}) {
    EXPECT_EQ(Read(name), kUnformatted) << name;
  }
}

TEST_F(FormatScriptTest, RewritesTheTrackedSourcesOnlyAndThenTheCheckPasses) {
  const ToolRun r = Format();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "src/bad.cpp\nsrc/with space.h\n");
  EXPECT_EQ(Read("src/bad.cpp"), kFormatted);
  EXPECT_EQ(Read("src/with space.h"), kFormatted);
  EXPECT_EQ(Read("src/good.cc"), kFormatted);
  EXPECT_EQ(Read("src/untracked.cpp"), kUnformatted);
  EXPECT_EQ(Read("notes.txt"), kUnformatted);

  const ToolRun again = Format({"--check"});
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(again.out, "");
}

TEST_F(FormatScriptTest, RefusesAnUnknownArgumentAndABrokenStyle) {
  // Status 2 stands for a run that could not be done, apart from the 1 that --check gives for
  // unformatted files.
  EXPECT_EQ(Format({"--fix"}).exit_code, 2);
  EXPECT_EQ(Read("src/bad.cpp"), kUnformatted);

  dir.Write(".clang-format", "BasedOnStyle: NoSuchStyle\n");
  const ToolRun r = Format({"--check"});
  EXPECT_EQ(r.exit_code, 2);
  // Only the directory is matched, so the test does not depend on which source fails first.
  EXPECT_NE(r.err.find("failed on src/"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vx::test

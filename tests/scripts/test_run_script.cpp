// scripts/run.sh with stand-ins for cmake, dpkg-query and the program: one
// line per stage, only the program, vxceph and the demo drive built, the
// tools' output in the log, and the log's end when the build fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace vx::test {
namespace {

// Records its arguments, then answers by the kind of call. The "--target help" pattern has to come
// before "--build", because a help request also goes through --build and the first matching branch
// wins. With FAKE_FAIL set it stops after step 2 of 3 with a compiler error.
const char* kFakeCmake = R"(#!/bin/bash
echo "$*" >> "$FAKE_RECORD"
case "$*" in
  *"--target help"*) echo "vorantix: phony"; echo "vxceph: phony"; echo "test_shell: phony" ;;
  *--build*)
    echo "[1/3] Building CXX object a.cpp.o"
    echo "[2/3] Building CXX object b.cpp.o"
    if [ -n "${FAKE_FAIL:-}" ]; then echo "b.cpp:7:1: error: expected ';'"; exit 1; fi
    echo "[3/3] Linking CXX executable vorantix" ;;
  *) echo "-- Configuring done" ;;
esac
)";

class RunScriptTest : public ::testing::Test {
 protected:
  TempDir dir;

  // The variables are set in the test process and inherited by the script. They outlast a test, so
  // FAKE_FAIL is cleared here each time. The fake tools come first in PATH and hide the real ones.
  void SetUp() override {
    Tool("bin/cmake", kFakeCmake);
    Tool("bin/dpkg-query", "#!/bin/bash\nprintf 'install ok installed'\n");
    Tool("build/app/vorantix", "#!/bin/bash\necho \"vorantix $*\"\n");
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (dir.File("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(),
             1);
    ::setenv("VX_BUILD_DIR", dir.File("build").c_str(), 1);
    ::setenv("FAKE_RECORD", dir.File("record.txt").c_str(), 1);
    ::unsetenv("FAKE_FAIL");
  }
  // The execute bit is needed because the script starts these files as commands.
  void Tool(const std::string& name, const std::string& text) const {
    dir.Write(name, text);
    ::chmod(dir.File(name).c_str(), 0755);
  }
  // The extra --x is there to be passed through; it must turn up at the end of the fake program's
  // echoed arguments.
  ToolRun Run() const { return RunProgram("/bin/bash", {VX_SOURCE_DIR "/scripts/run.sh", "--x"}); }
  std::string Log() const { return ReadFile(dir.File("build/run.log")); }
};

TEST_F(RunScriptTest, BuildsOnlyWhatItStartsAndShowsOneLinePerStage) {
  const ToolRun r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string log = dir.File("build/run.log");
  // The whole output is compared, so any stray tool output fails the test. The count (3/3) comes
  // from the last step the fake cmake prints, and the final line is the fake program echoing its
  // arguments.
  EXPECT_EQ(r.out, "installing packages (log: " + log + ")\nbuilding (log: " + log +
                       ")\nbuilding (3/3)\nstarting\nvorantix --drive " + dir.File("build") +
                       "/demo-drive --x\n");
  EXPECT_EQ(r.err, "");
  const std::string record = ReadFile(dir.File("record.txt"));
  // The record holds the arguments cmake was really called with, which shows what was built
  // independently of the script's own messages.
  EXPECT_NE(record.find("--target vorantix vxceph demo_drive"), std::string::npos) << record;
  EXPECT_EQ(record.find("--target all"), std::string::npos) << record;
  EXPECT_NE(Log().find("[2/3] Building CXX object b.cpp.o"), std::string::npos) << Log();
  EXPECT_NE(Log().find("-- Configuring done"), std::string::npos) << Log();
}

TEST_F(RunScriptTest, AFailedBuildShowsTheEndOfTheLogAndStartsNothing) {
  ::setenv("FAKE_FAIL", "1", 1);
  const ToolRun r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.find("starting"), std::string::npos) << r.out;
  // Compiler lines must stay out of standard output even on failure; the error reaches the user
  // through the end of the log on standard error.
  EXPECT_EQ(r.out.find("Building CXX"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("building failed; the end of " + dir.File("build/run.log")),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("b.cpp:7:1: error: expected ';'"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vx::test

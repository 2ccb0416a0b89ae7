// Message boxes in script mode: logged, answered from the script's queue, and
// a question without an answer ends the run with status 3.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/drive.h"
#include "platform/internal.h"
#include "platform/window.h"
#include "platform_fixture.h"
#include "support/temp_dir.h"

namespace vx::test {
namespace {

// Runs the next `n` script lines.
void RunLines(int n) {
  int done = 0;
  vx::platform::ScriptRunUntil([&] { return done++ >= n; });
}

class ScriptMode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestApplication();
    static TempDir dir;
    dir.Write("script.txt",
              std::string("answer No\nanswer Yes\nanswer OK\nanswer Yes\n# a comment\n"));
    vx::platform::StartScript(dir.File("script.txt"));
  }
};

TEST_F(ScriptMode, BoxesAreLoggedAndAnsweredFromTheQueue) {
  RunLines(1);  // answer No
  testing::internal::CaptureStdout();
  EXPECT_EQ(MessageBox(nullptr, "Sure ?\nReally", "ASK", MB_YESNO | MB_ICONQUESTION), IDNO);
  // An OK box takes no Yes from the queue.
  EXPECT_EQ(MessageBox(nullptr, "Saved", "DONE", MB_OK | MB_ICONINFORMATION), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "BOX ASK|Sure ?\\nReally|question|YesNo|No\n"
            "BOX DONE|Saved|information|OK|OK\n");

  RunLines(2);  // answer Yes, answer OK
  testing::internal::CaptureStdout();
  EXPECT_EQ(MessageBox(nullptr, "x", "Q", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(MessageBox(nullptr, "y", "W", MB_OK | MB_ICONEXCLAMATION),
            IDOK);  // takes the queued OK
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "BOX Q|x|question|YesNo|Yes\nBOX W|y|exclamation|OK|OK\n");
}

TEST_F(ScriptMode, AQuestionWithoutAQueuedAnswerEndsWithStatusThree) {
  EXPECT_EXIT(MessageBox(nullptr, "x", "Q", MB_YESNO | MB_ICONQUESTION), testing::ExitedWithCode(3),
              "");
}

TEST_F(ScriptMode, TheEditorIsLoggedNotStarted) {
  TempDir dir;
  const std::string file = dir.File("casenote.txt");
  testing::internal::CaptureStdout();
  vx::platform::OpenInTextEditor(file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "EXEC xdg-open " + file + "\n");
  EXPECT_TRUE(FileExists(file));
}

}  // namespace
}  // namespace vx::test

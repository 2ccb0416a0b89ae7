// The point-entry dialog under the offscreen platform: each button posts its
// message to the image window's class, and nothing else (Enter, Escape, other
// commands) posts anything or closes the dialog.
#include <gtest/gtest.h>

#include <vector>

#include "imagewin.h"
#include "plandlg.h"
#include "platform/application.h"
#include "platform/internal.h"
#include "vorantix.h"

namespace {

// One application serves the whole test program: it is built on the first call and never deleted.
// The argument arrays are static too, so pointers to them stay valid.
TApplication& App() {
  static char arg0[] = "test_plan_dlg";
  static char* argv[] = {arg0, nullptr};
  static TApplication* app = new TApplication("VORANTIX", 1, argv);
  return *app;
}

// A top-level window of the image window's class that records the private
// messages it receives.
class RecordingWindow : public TWindow {
 public:
  using TWindow::TWindow;
  std::vector<unsigned> received;
  const char* GetClassName() override { return kImageWindowClass; }
  // Messages from 400 up to but not including WM_USER are recorded in order of arrival and count
  // as handled; the rest go on to TWindow.
  bool Respond(TMessage& msg) override {
    if (msg.message >= 400 && msg.message < WM_USER) {
      received.push_back(msg.message);
      return true;
    }
    return TWindow::Respond(msg);
  }
};

// The parameter is the name of the dialog template, so each test body runs once per template.
class PlanDlgTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    App();
    // The target comes first because it is also the dialog's parent.
    target_ =
        static_cast<RecordingWindow*>(App().MakeWindow(new RecordingWindow(nullptr, "Image")));
    ASSERT_NE(target_, nullptr);
    dlg_ = static_cast<TNewPlanDlg*>(App().MakeWindow(new TNewPlanDlg(target_, GetParam())));
    ASSERT_NE(dlg_, nullptr);
  }
  void TearDown() override {
    // The dialog goes before its parent, and only if it still exists: deleting the parent destroys
    // its dialogs, which would leave `dlg_` dangling.
    if (TNewPlanDlg::Exists(dlg_)) delete dlg_;
    delete target_;
    // Runs what is still queued, so that it does not spill into the next test.
    vx::platform::RunIdle();
  }
  RecordingWindow* target_ = nullptr;
  TNewPlanDlg* dlg_ = nullptr;
};

TEST_P(PlanDlgTest, EnterEscapeAndOtherCommandsNeitherPostNorClose) {
  dlg_->PressEnter();
  dlg_->PressEscape();
  TMessage other{WM_COMMAND, 154, 0};
  dlg_->WMCommand(other);
  // Posted messages arrive only when the queue runs; without this call `received` would be empty
  // whatever the dialog had done.
  vx::platform::RunIdle();
  EXPECT_TRUE(target_->received.empty());
  EXPECT_FALSE(dlg_->Ended());
  EXPECT_TRUE(TNewPlanDlg::Exists(dlg_));
}

TEST_P(PlanDlgTest, ButtonsPostTheirMessagesToTheImageWindow) {
  std::vector<int> buttons = {kPlanAbort, kPlanPreviousPoint};
  std::vector<unsigned> want = {WM_PLAN_ABORT, WM_PLAN_PREVIOUS_POINT};
  // PlacePtF has no accept button, so two messages are expected there and three for PlacePt.
  if (dlg_->HasControl(kPlanAcceptPoint)) {
    buttons.push_back(kPlanAcceptPoint);
    want.push_back(WM_PLAN_ACCEPT_POINT);
  }
  for (int id : buttons) ASSERT_TRUE(dlg_->ClickControl(id)) << id;
  // Posted, not sent: nothing arrives before the queue is run.
  EXPECT_TRUE(target_->received.empty());
  vx::platform::RunIdle();
  // Compares order as well as content: messages must arrive in the order of the clicks.
  EXPECT_EQ(target_->received, want);
  EXPECT_FALSE(dlg_->Ended());
}

INSTANTIATE_TEST_SUITE_P(BothTemplates, PlanDlgTest, ::testing::Values("PlacePt", "PlacePtF"));

TEST(PlanDlgTemplates, OnlyTheNormalOneHasAcceptPoint) {
  App();
  auto* parent = App().MakeWindow(new TWindow(nullptr, "Parent"));
  auto* normal = static_cast<TNewPlanDlg*>(App().MakeWindow(new TNewPlanDlg(parent, "PlacePt")));
  auto* fast = static_cast<TNewPlanDlg*>(App().MakeWindow(new TNewPlanDlg(parent, "PlacePtF")));
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(fast, nullptr);
  EXPECT_TRUE(normal->HasControl(kPlanAcceptPoint));
  EXPECT_FALSE(fast->HasControl(kPlanAcceptPoint));
  for (TNewPlanDlg* d : {normal, fast}) {
    EXPECT_TRUE(d->HasControl(kPlanPointName));
    EXPECT_EQ(d->GetWindowText(), "PLACE CEPHALOMETRIC POINT");
  }
  // Neither dialog is deleted by hand; deleting the parent must take both with it.
  delete parent;
  vx::platform::RunIdle();
  EXPECT_FALSE(TNewPlanDlg::Exists(normal));
  EXPECT_FALSE(TNewPlanDlg::Exists(fast));
}

}  // namespace

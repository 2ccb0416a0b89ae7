// Dialogs on the program's templates: every command reaches the dialog,
// nothing closes it by itself, list boxes sort, radio buttons are manual.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/internal.h"
#include "platform_fixture.h"

namespace vx::test {
namespace {

class RecordingDialog : public TDialog {
 public:
  using TDialog::TDialog;
  std::vector<std::pair<int, int>> commands;  // id, notification
  int init_dialogs = 0;
  void WMCommand(TMessage& msg) override { commands.emplace_back(msg.CommandId(), msg.Notification()); }
  void WMInitDialog(TMessage&) { ++init_dialogs; }
  bool Respond(TMessage& msg) override {
    static const TResponseTable<RecordingDialog> table = {
        OnMessage(WM_INITDIALOG, &RecordingDialog::WMInitDialog)};
    return table.Dispatch(*this, msg) || TDialog::Respond(msg);
  }
};

TEST(Dialog, EnterSendsTheDefaultButtonEscapeSendsCancelAndNeitherCloses) {
  TestApplication();
  auto* d = new RecordingDialog(nullptr, "CASENEW");
  ASSERT_EQ(GetApplicationObject()->MakeWindow(d), d);
  EXPECT_EQ(d->init_dialogs, 1);
  d->SetFocusTo(104);
  d->PressEnter();
  d->PressEscape();
  EXPECT_TRUE(d->ClickControl(102));
  EXPECT_FALSE(d->ClickControl(103));  // an edit is not a button
  EXPECT_FALSE(d->ClickControl(999));
  EXPECT_EQ(d->commands, (std::vector<std::pair<int, int>>{{101, 0}, {IDCANCEL, 0}, {102, BN_CLICKED}}));
  EXPECT_FALSE(d->Ended());
  EXPECT_TRUE(vx::platform::IsAlive(d));

  d->SetDlgItemText(103, "Jane Doe");
  EXPECT_EQ(d->GetDlgItemText(103), "Jane Doe");
  EXPECT_EQ(d->GetDlgItemText(103, 4), "Jane");
  EXPECT_EQ(d->GetDlgItemText(999), "");
  d->CloseWindow(2);
  EXPECT_TRUE(d->Ended());
  vx::platform::RunIdle();
  EXPECT_FALSE(vx::platform::IsAlive(d));
}

TEST(Dialog, MissingTemplateMakesNoDialog) {
  TestApplication();
  EXPECT_EQ(GetApplicationObject()->MakeWindow(new RecordingDialog(nullptr, "NoSuchDialog")), nullptr);
  EXPECT_EQ(GetApplicationObject()->ExecDialog(new RecordingDialog(nullptr, "NoSuchDialog")), -1);
}

TEST(Dialog, SortedListKeepsCaseInsensitiveTextOrderAndNotifiesPicks) {
  TestApplication();
  auto* d = new RecordingDialog(nullptr, "CaseLoad");
  ASSERT_NE(GetApplicationObject()->MakeWindow(d), nullptr);
  for (const char* line : {"    1042\tJane Doe", "      17\tBob", "12345678\tLong", "abd", "ABC", "   10000\tZed"}) {
    d->ListBoxAddString(103, line);
  }
  const std::vector<std::string> expected = {"      17\tBob", "    1042\tJane Doe", "   10000\tZed",
                                             "12345678\tLong", "ABC", "abd"};
  ASSERT_EQ(d->ListBoxGetCount(103), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d->ListBoxGetText(103, i), expected[static_cast<std::size_t>(i)]);
  EXPECT_EQ(d->ListBoxGetCurSel(103), -1);

  EXPECT_TRUE(d->PickListLine(103, 2, true));
  EXPECT_EQ(d->ListBoxGetCurSel(103), 2);
  EXPECT_EQ(d->commands, (std::vector<std::pair<int, int>>{{103, LBN_SELCHANGE}, {103, LBN_DBLCLK}}));
  EXPECT_FALSE(d->PickListLine(103, 6, false));
  d->ListBoxReset(103);
  EXPECT_EQ(d->ListBoxGetCount(103), 0);
  delete d;
}

TEST(Dialog, RadioButtonsAreCheckedOnlyByCodeAndDisabledOnesCannotBePressed) {
  TestApplication();
  auto* d = new RecordingDialog(nullptr, "PhaseSel");
  ASSERT_NE(GetApplicationObject()->MakeWindow(d), nullptr);
  EXPECT_FALSE(d->IsDlgItemEnabled(103));
  EXPECT_FALSE(d->ClickControl(103));
  d->EnableDlgItem(103, true);
  EXPECT_TRUE(d->ClickControl(103));
  EXPECT_FALSE(d->IsDlgButtonChecked(103));
  d->CheckRadioButton(103, 112, 105);
  EXPECT_TRUE(d->IsDlgButtonChecked(105));
  EXPECT_FALSE(d->IsDlgButtonChecked(103));
  d->CheckRadioButton(103, 112, 103);
  EXPECT_FALSE(d->IsDlgButtonChecked(105));
  EXPECT_EQ(d->commands, (std::vector<std::pair<int, int>>{{103, BN_CLICKED}}));
  delete d;
}


// What a user types: key presses into the control's widget.
void Type(TDialog& d, int id, const std::string& text) {
  QWidget* w = d.Peer()->controls.at(id).widget;
  for (char c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(c)));
    QCoreApplication::sendEvent(w, &press);
  }
}

// Boxes without auto-scroll take only what fits their width; the patient
// name and the X-ray date scroll, so a long entry reaches the checks whole.
TEST(Dialog, TypingStopsAtTheEdgeOnlyInBoxesThatDoNotScroll) {
  TestApplication();
  auto* d = new RecordingDialog(nullptr, "CASENEW");
  ASSERT_NE(GetApplicationObject()->MakeWindow(d), nullptr);
  const std::string long_name(90, 'W');
  Type(*d, 103, long_name);
  EXPECT_EQ(d->GetDlgItemText(103), long_name);
  Type(*d, 108, "12/31/1999");
  EXPECT_EQ(d->GetDlgItemText(108), "12/31/1999");
  Type(*d, 106, "123456789");
  const std::string years = d->GetDlgItemText(106);
  EXPECT_FALSE(years.empty());
  EXPECT_LT(years.size(), 9u) << years;
  EXPECT_EQ(years, std::string("123456789").substr(0, years.size()));
  delete d;
}

}  // namespace
}  // namespace vx::test

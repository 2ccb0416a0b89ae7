// Dialogs on the program's templates: every command reaches the dialog,
// nothing closes it by itself, list boxes sort, radio buttons are manual.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/internal.h"
#include "platform_fixture.h"
#include "support/plain_order.h"

namespace vx::test {
namespace {

// Drives dialogs made from named templates through their own methods and through Qt events sent to
// their widgets, then compares the results with recorded commands, control text and widget state.
// MakeWindow builds the controls, so it comes before other use of a dialog, and Peer()->controls
// then leads from a control id to its widget. RecordingDialog keeps commands in arrival order,
// which lets a test check both what was sent and that nothing else was. Later helpers generate
// repeatable list lines, expand tabs as the list shows them and type text into a widget.
class RecordingDialog : public TDialog {
 public:
  using TDialog::TDialog;
  std::vector<std::pair<int, int>> commands;  // id, notification
  int init_dialogs = 0;
  // Does not pass the command on to the base class, so a test sees the bare command with no
  // further handling.
  void WMCommand(TMessage& msg) override {
    commands.emplace_back(msg.CommandId(), msg.Notification());
  }
  void WMInitDialog(TMessage&) { ++init_dialogs; }
  bool Respond(TMessage& msg) override {
    // Built once, on the first message, and shared by all instances; Dispatch gets the object to
    // act on. A message it handles stops there, and the others go on to TDialog::Respond.
    static const TResponseTable<RecordingDialog> table = {
        OnMessage(WM_INITDIALOG, &RecordingDialog::WMInitDialog)};
    return table.Dispatch(*this, msg) || TDialog::Respond(msg);
  }
};

TEST(Dialog, EnterSendsTheDefaultButtonEscapeSendsCancelAndNeitherCloses) {
  // Comes first because Qt widgets need the application object to exist before they are made.
  TestApplication();
  auto* d = new RecordingDialog(nullptr, "CASENEW");
  ASSERT_EQ(GetApplicationObject()->MakeWindow(d), d);
  EXPECT_EQ(d->init_dialogs, 1);
  // The focus is on 104, yet Enter is expected to send 101: the default button counts, not the
  // focused control.
  d->SetFocusTo(104);
  d->PressEnter();
  d->PressEscape();
  EXPECT_TRUE(d->ClickControl(102));
  EXPECT_FALSE(d->ClickControl(103));  // an edit is not a button
  EXPECT_FALSE(d->ClickControl(999));
  // Five actions leave three commands, in order: the refused clicks on 103 and 999 add nothing.
  EXPECT_EQ(d->commands,
            (std::vector<std::pair<int, int>>{{101, 0}, {IDCANCEL, 0}, {102, BN_CLICKED}}));
  EXPECT_FALSE(d->Ended());
  EXPECT_TRUE(vx::platform::IsAlive(d));

  d->SetDlgItemText(103, "Jane Doe");
  EXPECT_EQ(d->GetDlgItemText(103), "Jane Doe");
  // The second argument limits the length: 4 keeps "Jane" of "Jane Doe". An unknown id reads as
  // empty text.
  EXPECT_EQ(d->GetDlgItemText(103, 4), "Jane");
  EXPECT_EQ(d->GetDlgItemText(999), "");
  // Closing only marks the dialog as ended; the object goes away in RunIdle. After that d may be
  // passed to IsAlive as a pointer but not dereferenced, and this test needs no delete.
  d->CloseWindow(2);
  EXPECT_TRUE(d->Ended());
  vx::platform::RunIdle();
  EXPECT_FALSE(vx::platform::IsAlive(d));
}

TEST(Dialog, MissingTemplateMakesNoDialog) {
  TestApplication();
  // A missing template shows as a null window here and as -1 from ExecDialog, so callers of the
  // two must test for different values.
  EXPECT_EQ(GetApplicationObject()->MakeWindow(new RecordingDialog(nullptr, "NoSuchDialog")),
            nullptr);
  EXPECT_EQ(GetApplicationObject()->ExecDialog(new RecordingDialog(nullptr, "NoSuchDialog")), -1);
}

TEST(Dialog, SortedListKeepsCaseInsensitiveTextOrderAndNotifiesPicks) {
  TestApplication();
  auto* d = new RecordingDialog(nullptr, "CaseLoad");
  ASSERT_NE(GetApplicationObject()->MakeWindow(d), nullptr);
  // Numbers are padded to eight places, so text order is also number order: in "      17" and "
  // 1042" the first difference is a space against '1', and the space sorts first.
  for (const char* line :
       {"    1042\tJane Doe", "      17\tBob", "12345678\tLong", "abd", "ABC", "   10000\tZed"}) {
    d->ListBoxAddString(103, line);
  }
  const std::vector<std::string> expected = {
      "      17\tBob", "    1042\tJane Doe", "   10000\tZed", "12345678\tLong", "ABC", "abd"};
  ASSERT_EQ(d->ListBoxGetCount(103), 6);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(d->ListBoxGetText(103, i), expected[static_cast<std::size_t>(i)]);
  EXPECT_EQ(d->ListBoxGetCurSel(103), -1);

  // With true as the last argument the pick is a double click, which reports the selection change
  // first and the double click second.
  EXPECT_TRUE(d->PickListLine(103, 2, true));
  EXPECT_EQ(d->ListBoxGetCurSel(103), 2);
  EXPECT_EQ(d->commands,
            (std::vector<std::pair<int, int>>{{103, LBN_SELCHANGE}, {103, LBN_DBLCLK}}));
  // Six lines have rows 0 to 5, so 6 is the first row out of range.
  EXPECT_FALSE(d->PickListLine(103, 6, false));
  d->ListBoxReset(103);
  EXPECT_EQ(d->ListBoxGetCount(103), 0);
  delete d;
}

// The view draws its current line as chosen: taking the focus makes no line
// current (nor tells the dialog of a change), an arrow key picks the first
// line as the dialog sees it, and a line deselected stops being current.
TEST(Dialog, ListLineLooksChosenOnlyWhenItIsSelected) {
  TestApplication();
  auto* d = new RecordingDialog(nullptr, "CaseLoad");
  ASSERT_NE(GetApplicationObject()->MakeWindow(d), nullptr);
  d->ListBoxAddStrings(103, {"       7\tAnn Lee", "      99\tEd Five", "    1042\tJane Doe"});
  QListWidget* shown = qobject_cast<QListWidget*>(d->Peer()->controls.at(103).widget);
  ASSERT_NE(shown, nullptr);
  // Lists the current row first and then the selected rows, so a line that is both appears twice:
  // {0, 0} is row 0 current and selected, and an empty list means neither.
  const auto looks_chosen = [shown] {
    std::vector<int> rows;
    if (shown->currentRow() >= 0) rows.push_back(shown->currentRow());
    for (QListWidgetItem* item : shown->selectedItems()) rows.push_back(shown->row(item));
    return rows;
  };

  for (Qt::FocusReason reason :
       {Qt::ActiveWindowFocusReason, Qt::TabFocusReason, Qt::OtherFocusReason}) {
    // Sent straight to the widget, so the test does not depend on the window system making the
    // dialog active.
    QFocusEvent focus(QEvent::FocusIn, reason);
    QCoreApplication::sendEvent(shown, &focus);
    EXPECT_EQ(looks_chosen(), std::vector<int>{}) << reason;
    EXPECT_EQ(d->ListBoxGetCurSel(103), -1) << reason;
  }
  EXPECT_TRUE(d->commands.empty());

  // With no current line, Down goes to row 0 rather than row 1. The single command checked below
  // also shows that it is reported once.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QCoreApplication::sendEvent(shown, &down);
  EXPECT_EQ(d->ListBoxGetCurSel(103), 0);
  EXPECT_EQ(looks_chosen(), (std::vector<int>{0, 0}));
  EXPECT_EQ(d->commands, (std::vector<std::pair<int, int>>{{103, LBN_SELCHANGE}}));

  ASSERT_TRUE(d->ListBoxSetCurSel(103, 2));
  // In Qt, deselecting an item by itself leaves it the current one, so the empty result below
  // needs the list to drop the current row as well.
  shown->item(2)->setSelected(false);  // as a Ctrl+click on the chosen line does
  EXPECT_EQ(d->ListBoxGetCurSel(103), -1);
  EXPECT_EQ(looks_chosen(), std::vector<int>{});
  delete d;
}

// Lines as a long case list has them: numbers of any width, names in any
// case, repeated lines, and characters above 127.
std::vector<std::string> GeneratedLines(std::size_t n, unsigned seed) {
  // The standard fixes this generator's output for a given seed, and plain remainders are used
  // instead of library distributions, whose results may differ between implementations.
  std::mt19937 rng(seed);
  // The three spellings of one name compare equal without case but differ in bytes, so a wrong
  // order among equal lines can be seen. The escaped bytes are a UTF-8 letter.
  const char* names[] = {"Jane Doe", "jane doe",     "JANE DOE", "Bob",
                         "bo",       "\xc3\x89mile", "Zed",      "ann lee"};
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned r = rng();
    // About one line in seven repeats an earlier one; the first line cannot, as there is nothing
    // to copy yet.
    if (r % 7 == 0 && !lines.empty()) {
      lines.push_back(lines[rng() % lines.size()]);
      continue;
    }
    char number[16];
    // A third of the numbers are below 100, which makes equal numbers common. For r = 1000, not
    // divisible by 3, the text is "    1000"; the largest value, 99999999, still fits the eight
    // places.
    std::snprintf(number, sizeof number, "%8u", r % (r % 3 == 0 ? 100u : 100000000u));
    lines.push_back(std::string(number) + "\t" + names[rng() % 8]);
  }
  return lines;
}

// Works only after MakeWindow; at() throws for an unknown id, and the cast gives null for a
// control that is not a list.
QListWidget* ListWidget(TDialog* d, int id) {
  return qobject_cast<QListWidget*>(d->Peer()->controls.at(id).widget);
}

std::string Expanded(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c != '\t') {
      out.push_back(c);
      continue;
    }
    // The loop body runs before the test because a tab is at least one space wide: after eight
    // characters it adds eight more, up to 16, and after three it adds five.
    do out.push_back(' ');
    while (out.size() % 8 != 0);
  }
  return out;
}

// Filling a sorted list at once ends exactly where adding the lines one by
// one does, with the same shown texts and the selection on the same line.
TEST(Dialog, SortedListFilledAtOnceMatchesOneByOne) {
  TestApplication();
  const std::vector<std::string> first = GeneratedLines(300, 1), more = GeneratedLines(1500, 2);
  auto* one = new RecordingDialog(nullptr, "CaseLoad");
  auto* bulk = new RecordingDialog(nullptr, "CaseLoad");
  ASSERT_NE(GetApplicationObject()->MakeWindow(one), nullptr);
  ASSERT_NE(GetApplicationObject()->MakeWindow(bulk), nullptr);
  for (const auto& line : first) one->ListBoxAddString(103, line);
  bulk->ListBoxAddStrings(103, first);
  // Selected between the two fills, so that lines sorted in above row 123 must move the selection
  // along with its line.
  ASSERT_TRUE(one->ListBoxSetCurSel(103, 123));
  ASSERT_TRUE(bulk->ListBoxSetCurSel(103, 123));
  for (const auto& line : more) one->ListBoxAddString(103, line);
  bulk->ListBoxAddStrings(103, more);

  ASSERT_EQ(bulk->ListBoxGetCount(103), one->ListBoxGetCount(103));
  QListWidget* shown = ListWidget(bulk, 103);
  ASSERT_EQ(shown->count(), bulk->ListBoxGetCount(103));
  for (int i = 0; i < one->ListBoxGetCount(103); ++i) {
    ASSERT_EQ(bulk->ListBoxGetText(103, i), one->ListBoxGetText(103, i)) << i;
    ASSERT_EQ(shown->item(i)->text(), ListWidget(one, 103)->item(i)->text()) << i;
  }
  EXPECT_EQ(bulk->ListBoxGetCurSel(103), one->ListBoxGetCurSel(103));
  // Neither filling the list nor selecting a line from code tells the dialog anything.
  EXPECT_TRUE(bulk->commands.empty());
  delete one;
  delete bulk;
}

// 100 000 lines: the case-insensitive order with equal lines in the order
// given, each shown with its tabs expanded; typing a line's first characters
// selects the first line that starts with them.
TEST(Dialog, HundredThousandLinesSortAndTypeAhead) {
  TestApplication();
  const std::vector<std::string> lines = GeneratedLines(100000, 3);
  std::vector<std::string> expected = lines;
  // A stable sort is needed: lines equal but for case must keep the order given, or the
  // byte-for-byte comparison below would fail.
  std::stable_sort(
      expected.begin(), expected.end(),
      [](const std::string& a, const std::string& b) { return PlainCompareNoCase(a, b) < 0; });
  auto* d = new RecordingDialog(nullptr, "CaseLoad");
  ASSERT_NE(GetApplicationObject()->MakeWindow(d), nullptr);
  d->ListBoxAddStrings(103, lines);
  ASSERT_EQ(d->ListBoxGetCount(103), 100000);
  QListWidget* shown = ListWidget(d, 103);
  ASSERT_EQ(shown->count(), 100000);
  for (int i = 0; i < 100000; ++i) {
    ASSERT_EQ(d->ListBoxGetText(103, i), expected[static_cast<std::size_t>(i)]) << i;
    ASSERT_EQ(shown->item(i)->text().toStdString(), Expanded(expected[static_cast<std::size_t>(i)]))
        << i;
  }

  // An eight-digit number of mixed digits (one key typed again and again
  // steps through the lines starting with it instead).
  std::size_t target = 77777;
  // Skips padded numbers and those whose first five digits are all the same: "11111234" is passed
  // over, "11112345" is taken. The loop has no bound, so changed input must still have such a line
  // at or after the starting row.
  while (expected[target][0] == ' ' || expected[target].find_first_not_of(expected[target][0]) >= 5)
    ++target;
  const std::string typed = expected[target].substr(0, 5);
  int want = -1;
  // Other lines may share the five digits, so the expected row is the first match from the top and
  // can lie above target.
  for (int i = 0; i < 100000 && want < 0; ++i)
    if (Expanded(expected[static_cast<std::size_t>(i)]).compare(0, typed.size(), typed) == 0)
      want = i;
  for (char c : typed) {
    // Qt joins keys typed within a short interval into one search text, so the five events go out
    // back to back. The key code works for digits only, which the choice of target ensures.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QChar(c)));
    QCoreApplication::sendEvent(shown, &press);
  }
  EXPECT_EQ(d->ListBoxGetCurSel(103), want) << typed;
  delete d;
}

TEST(Dialog, RadioButtonsAreCheckedOnlyByCodeAndDisabledOnesCannotBePressed) {
  TestApplication();
  auto* d = new RecordingDialog(nullptr, "PhaseSel");
  ASSERT_NE(GetApplicationObject()->MakeWindow(d), nullptr);
  EXPECT_FALSE(d->IsDlgItemEnabled(103));
  EXPECT_FALSE(d->ClickControl(103));
  d->EnableDlgItem(103, true);
  // The click is accepted and sent as a command, but the button stays unchecked until the code
  // checks it.
  EXPECT_TRUE(d->ClickControl(103));
  EXPECT_FALSE(d->IsDlgButtonChecked(103));
  // The first two ids bound the group and the third is the one to check; the others in the range
  // are cleared, as the next call shows for 105.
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
    // The character travels as the event's text, which a line edit inserts, so the key code does
    // not matter. Each char becomes one QChar, so text should be ASCII.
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
  // How many digits fit depends on the font, so the test asks only for a non-empty, shortened
  // beginning of what was typed.
  const std::string years = d->GetDlgItemText(106);
  EXPECT_FALSE(years.empty());
  EXPECT_LT(years.size(), 9u) << years;
  EXPECT_EQ(years, std::string("123456789").substr(0, years.size()));
  delete d;
}

// Every kind of control in the program's templates becomes its own widget, at
// the template's place; a picture area gets none (the dialog paints it).
TEST(Dialog, EveryControlKindOfTheTemplatesBecomesItsWidget) {
  TestApplication();
  using vx::platform::ControlKind;
  auto push = [](QWidget* w, bool is_default) {
    auto* b = qobject_cast<QPushButton*>(w);
    return b != nullptr && b->isDefault() == is_default;
  };
  auto label = [](QWidget* w, bool centred) {
    auto* l = qobject_cast<QLabel*>(w);
    return l != nullptr && ((l->alignment() & Qt::AlignHCenter) != 0) == centred;
  };
  // One check for each control kind. A new kind in a template needs an entry here, or the loop
  // below stops at it.
  const std::map<ControlKind, std::function<bool(QWidget*)>> made{
      {ControlKind::kPushButton, [&](QWidget* w) { return push(w, false); }},
      {ControlKind::kDefaultPushButton, [&](QWidget* w) { return push(w, true); }},
      {ControlKind::kRadioButton,
       [](QWidget* w) { return qobject_cast<QRadioButton*>(w) != nullptr; }},
      {ControlKind::kCheckBox, [](QWidget* w) { return qobject_cast<QCheckBox*>(w) != nullptr; }},
      {ControlKind::kEdit, [](QWidget* w) { return qobject_cast<QLineEdit*>(w) != nullptr; }},
      {ControlKind::kLabel, [&](QWidget* w) { return label(w, false); }},
      {ControlKind::kCenteredLabel, [&](QWidget* w) { return label(w, true); }},
      {ControlKind::kFramedLabel,
       [](QWidget* w) {
         auto* l = qobject_cast<QLabel*>(w);
         return l != nullptr && l->frameShape() == QFrame::Box;
       }},
      {ControlKind::kPicture, [](QWidget* w) { return w == nullptr; }},
      {ControlKind::kListBox, [](QWidget* w) { return qobject_cast<QListWidget*>(w) != nullptr; }},
      {ControlKind::kVScrollBar,
       [](QWidget* w) { return qobject_cast<QScrollBar*>(w) != nullptr; }},
      {ControlKind::kGroupBox, [](QWidget* w) { return qobject_cast<QGroupBox*>(w) != nullptr; }},
  };
  std::set<ControlKind> seen;
  for (const char* name :
       {"About_VX", "CASENEW", "CaseEdit", "CaseLoad", "PhaseSel", "PlacePt", "PlacePtF",
        "Intnsity", "AlignPho", "ProjDent", "ProjMand", "XRayImport"}) {
    const vx::platform::DialogTemplate* t = vx::platform::FindDialogTemplate(name);
    ASSERT_NE(t, nullptr) << name;
    auto* d = new RecordingDialog(nullptr, name);
    ASSERT_NE(GetApplicationObject()->MakeWindow(d), nullptr) << name;
    // Picture areas count too: they have an entry in controls, with a null widget.
    EXPECT_EQ(d->Peer()->controls.size(), t->controls.size()) << name;
    for (const auto& [key, c] : d->Peer()->controls) {
      seen.insert(c.kind);
      // Asserted before at(), which would throw for a kind that has no entry.
      ASSERT_EQ(made.count(c.kind), 1u)
          << name << " control " << c.id << ": a kind without a widget test";
      EXPECT_TRUE(made.at(c.kind)(c.widget)) << name << " control " << c.id;
      if (c.widget != nullptr) {
        EXPECT_EQ(c.widget->pos(), c.rect.topLeft()) << name << " control " << c.id;
      }
    }
    delete d;
  }
  // Each kind seen was found in made above, so equal sizes mean the two sets are the same.
  EXPECT_EQ(seen.size(), made.size());  // the templates use every kind
}

}  // namespace
}  // namespace vx::test

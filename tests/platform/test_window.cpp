// Message dispatch, posting order, invalidation and menus of the window layer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QInputDevice>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWheelEvent>
#include <QWindow>

#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/menu.h"
#include "platform_fixture.h"

namespace vx::test {
namespace {

// Logs which handler ran, so a test can tell a base handler from a derived one by the strings and
// their order. Messages without an entry in its table go on to TWindow::Respond.
class BaseWindow : public TWindow {
 public:
  BaseWindow() : TWindow(nullptr, "base") {
    TestApplication();
    Attr.Style = vx::platform::kStylePopup;
  }
  std::vector<std::string> log;
  void Help() { log.push_back("base 901"); }
  void Private400(TMessage& m) { log.push_back("base 400 " + std::to_string(m.wParam)); }
  bool Respond(TMessage& msg) override {
    // Static, so the table is built on the first call and shared by all windows of this class; it
    // holds member pointers only, and Dispatch is given the window to call them on.
    static const TResponseTable<BaseWindow> table = {OnCommand(901, &BaseWindow::Help),
                                                     OnMessage(400, &BaseWindow::Private400)};
    return table.Dispatch(*this, msg) || TWindow::Respond(msg);
  }
};

// Private400 hides the base method of that name; neither is virtual. The derived one runs because
// this class's table is searched first, not through C++ overriding.
class DerivedWindow : public BaseWindow {
 public:
  void Open() {
    log.push_back("derived 101");
    // Posted while handling a command: nothing arrives before it returns.
    PostMessage(this, 401);
    // 7 travels as wParam and comes back in the log as "derived 400 7", so the test sees that the
    // argument survives the queue.
    PostMessage(this, 400, 7);
    PostMessage(this, 402);
    log.push_back("derived 101 done");
  }
  void Private400(TMessage& m) { log.push_back("derived 400 " + std::to_string(m.wParam)); }
  void Private401(TMessage&) { log.push_back("derived 401"); }
  bool Respond(TMessage& msg) override {
    static const TResponseTable<DerivedWindow> table = {
        OnCommand(101, &DerivedWindow::Open), OnMessage(401, &DerivedWindow::Private401),
        OnMessage(400, &DerivedWindow::Private400),
        OnCommand(901, &BaseWindow::Help),  // a base handler in the derived table
    };
    // The || stops at the first table with an entry. 901 is in both tables, yet Help runs once,
    // from here; 400 never reaches the base table for a DerivedWindow.
    return table.Dispatch(*this, msg) || BaseWindow::Respond(msg);
  }
};

TEST(WindowDispatch, TablesAreSearchedFromTheMostDerivedClassAndPostedMessagesQueueInOrder) {
  DerivedWindow w;
  ASSERT_TRUE(w.Create());
  // SendCommand returns after the handler has run, so the log can be compared at once. The three
  // posted messages wait for RunIdle.
  w.SendCommand(101);
  EXPECT_EQ(w.log, (std::vector<std::string>{"derived 101", "derived 101 done"}));
  vx::platform::RunIdle();
  // 402 has no entry anywhere: dropped without effect.
  EXPECT_EQ(w.log, (std::vector<std::string>{"derived 101", "derived 101 done", "derived 401",
                                             "derived 400 7"}));

  w.log.clear();
  w.SendCommand(901);
  w.SendCommand(555);  // no entry: nothing
  EXPECT_EQ(w.log, (std::vector<std::string>{"base 901"}));

  // A plain BaseWindow answers 400 with its own handler: the derived table belongs to the other
  // class and has no effect here.
  BaseWindow b;
  ASSERT_TRUE(b.Create());
  b.SendMessage(400, 3);
  EXPECT_EQ(b.log, (std::vector<std::string>{"base 400 3"}));
}

TEST(WindowDispatch, MessagesPostedToADestroyedWindowAreDropped) {
  // On the heap so that it can be deleted while its message is still queued. The survivor's
  // message is posted behind it, which shows that dropping the dead window's entry does not stop
  // or lose the rest of the queue.
  auto* w = new DerivedWindow;
  ASSERT_TRUE(w->Create());
  DerivedWindow survivor;
  ASSERT_TRUE(survivor.Create());
  PostMessage(w, 401);
  PostMessage(&survivor, 401);
  delete w;
  vx::platform::RunIdle();
  EXPECT_EQ(survivor.log, (std::vector<std::string>{"derived 401"}));
}

TEST(WindowDispatch, FindWindowMatchesClassAndTitleOfTopLevelWindowsOnly) {
  // Parent and child share one class name, so the name alone cannot tell them apart and only the
  // top-level rule keeps the child from being found.
  struct Named : TWindow {
    Named(TWindow* parent, const char* title, bool child) : TWindow(parent, title) {
      TestApplication();
      Attr.Style = child ? vx::platform::kStyleChild : vx::platform::kStylePopup;
    }
    const char* GetClassName() override { return "Test:NAMED"; }
  };
  Named top(nullptr, "Top", false);
  ASSERT_TRUE(top.Create());
  auto* child = new Named(&top, "Child", true);
  ASSERT_TRUE(child->Create());
  // Without a title the class name is enough; with one, both must match. "Child" has the right
  // class and an existing title and still gives nullptr.
  EXPECT_EQ(FindWindow("Test:NAMED"), &top);
  EXPECT_EQ(FindWindow("Test:NAMED", "Top"), &top);
  EXPECT_EQ(FindWindow("Test:NAMED", "Child"), nullptr);
  EXPECT_EQ(FindWindow("Test:OTHER"), nullptr);
}

TEST(WindowDispatch, DestroyingAnOwnerDeletesTheWindowsItOwns) {
  // Static because a local class cannot use an automatic variable of the enclosing function. It
  // outlives the test body, hence the reset below for a repeated run in the same process.
  static int destroyed = 0;
  struct Owned : TWindow {
    explicit Owned(TWindow* parent) : TWindow(parent, "owned") {
      Attr.Style = vx::platform::kStylePopup;
    }
    ~Owned() override { ++destroyed; }
  };
  destroyed = 0;
  auto* owner = new CanvasWindow;
  ASSERT_TRUE(owner->Create());
  ASSERT_TRUE((new Owned(owner))->Create());
  ASSERT_TRUE((new Owned(owner))->Create());
  delete owner;
  EXPECT_EQ(destroyed, 2);

  // ShutDownWindow deletes after the current message, not at once.
  auto* w = new Owned(nullptr);
  ASSERT_TRUE(w->Create());
  // The window is still alive after this call, so the count stays at 2; RunIdle then deletes it.
  // The pointer must not be used after that.
  w->ShutDownWindow();
  EXPECT_EQ(destroyed, 2);
  vx::platform::RunIdle();
  EXPECT_EQ(destroyed, 3);
}

TEST(WindowPaint, InvalidationPaintsOnlyTheInvalidAreaAndErasesOnlyWhenAsked) {
  CanvasWindow w(40, 30);
  std::vector<bool> erases;
  std::vector<TRect> rects;
  // Records what each paint was given, then fills the whole client area blue. Since the fill
  // ignores r, any pixel left green later proves that clipping, not the handler, kept the paint
  // inside the area.
  w.on_paint = [&](TDC& dc, bool erase, TRect& r) {
    erases.push_back(erase);
    rects.push_back(r);
    dc.FillRect(TRect{0, 0, 40, 30}, TBrush::Solid(RGB(0, 0, 255)));  // clipped to r
  };
  ASSERT_TRUE(w.Create());
  // Paints before it returns. The first paint covers the whole 40 x 30 client area and asks for an
  // erase.
  w.UpdateWindow();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_TRUE(erases[0]);
  EXPECT_EQ(rects[0], (TRect{0, 0, 40, 30}));

  // Draw outside painting: it stays without any invalidation.
  {
    // The inner block ends this DC's life before the next paint. Green marks what a later paint
    // must leave alone.
    TWindowDC dc(w);
    dc.FillRect(TRect{0, 0, 40, 30}, TBrush::Solid(RGB(0, 255, 0)));
  }
  EXPECT_FALSE(w.NeedsPaint());
  // Right and bottom are exclusive: x 10 to 19 and y 10 to 14 are repainted. So (19, 14) turns
  // blue, while (20, 14) and (9, 10), one pixel outside, stay green.
  TRect r{10, 10, 20, 15};
  w.InvalidateRect(&r, false);
  EXPECT_TRUE(w.NeedsPaint());
  w.UpdateWindow();
  EXPECT_FALSE(w.NeedsPaint());
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_FALSE(erases[1]);
  EXPECT_EQ(rects[1], r);
  TWindowDC dc(w);
  EXPECT_EQ(dc.GetPixel(10, 10), RGB(0, 0, 255));
  EXPECT_EQ(dc.GetPixel(19, 14), RGB(0, 0, 255));
  EXPECT_EQ(dc.GetPixel(20, 14), RGB(0, 255, 0));
  EXPECT_EQ(dc.GetPixel(9, 10), RGB(0, 255, 0));
}

TEST(Menu, CheckAndGrayStateReadBackById) {
  using vx::platform::MenuItemTemplate;
  // The popup and the separator both carry id 0, which is why looking up 0 must fail instead of
  // finding one of them.
  vx::platform::MenuTemplate t{
      "TestMenu",
      {MenuItemTemplate{
          0,
          "&Display",
          0,
          {MenuItemTemplate{125, "&Load Plan...", 0, {}},
           MenuItemTemplate{0, nullptr, vx::platform::kMenuSeparator, {}},
           MenuItemTemplate{141, "&X-Ray View", vx::platform::kMenuGrayed, {}},
           MenuItemTemplate{
               132, "&Fast", vx::platform::kMenuGrayed | vx::platform::kMenuChecked, {}}}}}};
  TMenu m(t);
  EXPECT_EQ(m.GetMenuState(125), 0u);
  EXPECT_EQ(m.GetMenuState(141), MF_GRAYED);
  EXPECT_EQ(m.GetMenuState(132), MF_GRAYED | MF_CHECKED);
  EXPECT_EQ(m.GetMenuState(0), MF_NOTFOUND);  // separators and popups are not items
  EXPECT_EQ(m.GetMenuState(999), MF_NOTFOUND);
  EXPECT_FALSE(m.IsChecked(999));

  // Each setter returns the former state of its own flag only: 141 was grayed, but CheckMenuItem
  // reports just MF_UNCHECKED. The flags are independent, so enabling 141 afterwards leaves
  // MF_CHECKED alone.
  EXPECT_EQ(m.CheckMenuItem(141, MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(m.EnableMenuItem(141, MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(m.GetMenuState(141), MF_CHECKED);
  EXPECT_EQ(m.CheckMenuItem(132, MF_UNCHECKED), MF_CHECKED);
  EXPECT_FALSE(m.IsChecked(132));
  EXPECT_TRUE(m.IsGrayed(132));
  EXPECT_EQ(m.CheckMenuItem(999, MF_CHECKED), MF_NOTFOUND);
}

// The menu bar shows a mark only on checked items: no empty box beside the
// others, and the mark follows CheckMenuItem both ways.
TEST(Menu, OnlyCheckedItemsShowAMark) {
  struct MenuWindow : CanvasWindow {
    void GetWindowClass(TWindowClass& wc) override { wc.MenuName = "ImageWinMenu"; }
  };
  auto* w = new MenuWindow;
  ASSERT_TRUE(w->Create());
  ASSERT_NE(w->Peer()->menubar, nullptr);
  // Looks one level down, in the popups of the bar, and compares the text with its & marks. On a
  // miss it records a failure and returns nullptr, so the caller has to test the result before
  // using it.
  auto action = [&](const char* text) -> QAction* {
    for (QAction* popup : w->Peer()->menubar->actions())
      for (QAction* a : popup->menu()->actions())
        if (a->text() == QString::fromUtf8(text)) return a;
    ADD_FAILURE() << text;
    return nullptr;
  };
  QAction* fast = action("&Fast Ceph Point Entry");
  QAction* names = action("Show Landmark &Names");
  ASSERT_TRUE(fast != nullptr && names != nullptr);
  EXPECT_TRUE(fast->isCheckable() && fast->isChecked());
  EXPECT_FALSE(names->isCheckable());
  // The QAction pointers were fetched before these calls and are read again after them, so the
  // change has to reach the existing actions; rebuilding the menu would leave the pointers
  // dangling.
  w->GetMenu()->CheckMenuItem(127, MF_CHECKED);
  w->GetMenu()->CheckMenuItem(132, MF_UNCHECKED);
  EXPECT_TRUE(names->isCheckable() && names->isChecked());
  EXPECT_FALSE(fast->isCheckable());
  delete w;
}

// Items added and removed while the window is shown appear in the visible
// menu where they were put, choose their command, and keep their state.
TEST(Menu, ItemsAddedAtRunTimeShowChooseAndGo) {
  struct MenuWindow : CanvasWindow {
    std::vector<int> commands;
    void GetWindowClass(TWindowClass& wc) override { wc.MenuName = "ImageWinMenu"; }
    // Records the id and does not call the base, so choosing an item has no other effect in this
    // test.
    void WMCommand(TMessage& msg) override { commands.push_back(msg.CommandId()); }
  };
  auto* w = new MenuWindow;
  ASSERT_TRUE(w->Create());
  TMenu& m = *w->GetMenu();
  // Reads the texts from the live menu bar on each call, so a list taken earlier does not follow
  // later changes.
  auto texts = [&](int popup) {
    std::vector<std::string> out;
    QAction* p = w->Peer()->menubar->actions().at(popup);
    for (QAction* a : p->menu()->actions()) out.push_back(a->text().toStdString());
    return out;
  };
  const std::size_t before = texts(2).size();
  // The first argument is the id to insert behind. Both calls fail: 999 is not in the menu, and
  // 138 is already taken, since ids must stay unique for lookups to work.
  EXPECT_FALSE(m.InsertItem(999, TMenu::Item{5000, "None", false, false, false, {}}));
  EXPECT_FALSE(m.InsertItem(130, TMenu::Item{138, "Twice", false, false, false, {}}));
  ASSERT_TRUE(m.InsertItem(130, TMenu::Item{5000, "First", true, false, false, {}}));
  // Placed behind the item just added, so a run-time item can itself be an anchor. With 130 at
  // index 0 the order becomes 130, 5000, 5001, hence "First" at 1 and "Second" at 2.
  ASSERT_TRUE(m.InsertItem(5000, TMenu::Item{5001, "Second", false, true, false, {}}));
  std::vector<std::string> shown = texts(2);
  ASSERT_EQ(shown.size(), before + 2);
  EXPECT_EQ(shown[1], "First");
  EXPECT_EQ(shown[2], "Second");
  EXPECT_TRUE(m.IsChecked(5000));
  EXPECT_TRUE(m.IsGrayed(5001));
  QAction* first = w->Peer()->menubar->actions().at(2)->menu()->actions().at(1);
  QAction* second = w->Peer()->menubar->actions().at(2)->menu()->actions().at(2);
  EXPECT_TRUE(first->isChecked());
  EXPECT_FALSE(second->isEnabled());
  m.EnableMenuItem(5001, MF_ENABLED);
  EXPECT_TRUE(second->isEnabled());
  // Stands for the user's choice; the command must arrive with the new item's id, though no menu
  // template declares it.
  second->trigger();
  ASSERT_EQ(w->commands.size(), 1u);
  EXPECT_EQ(w->commands[0], 5001);
  // The second removal finds nothing and returns false. "Second" moves up from index 2 to 1.
  EXPECT_TRUE(m.RemoveItem(5000));
  EXPECT_FALSE(m.RemoveItem(5000));
  EXPECT_FALSE(m.HasItem(5000));
  shown = texts(2);
  ASSERT_EQ(shown.size(), before + 1);
  EXPECT_EQ(shown[1], "Second");
  delete w;
}

// An owned popup is transient for its owner: the parent by default, the
// window SetWindowOwner names (before or after either is created) otherwise.
TEST(WindowOwner, TopLevelWindowsAreTransientForTheirOwner) {
  auto transient_parent = [](TWindow* w) {
    // windowHandle() is null until the widget has a native window, so both helpers may be used
    // only after Create().
    return w->Peer()->frame->windowHandle()->transientParent();
  };
  auto handle = [](TWindow* w) { return w->Peer()->frame->windowHandle(); };
  auto* main = new CanvasWindow;
  auto* other = new CanvasWindow;
  ASSERT_TRUE(main->Create());
  ASSERT_TRUE(other->Create());
  struct Popup : TWindow {
    explicit Popup(TWindow* parent) : TWindow(parent, "popup") {
      Attr.Style = vx::platform::kStylePopup | vx::platform::kStyleVisible;
    }
  };
  auto* owned = new Popup(main);
  ASSERT_TRUE(owned->Create());
  EXPECT_EQ(owned->Owner(), main);
  EXPECT_EQ(transient_parent(owned), handle(main));
  EXPECT_EQ(transient_parent(main), nullptr);

  auto* redirected = new Popup(main);
  // Set before creation, so the choice has to be remembered and applied by Create(). The parent
  // stays main, which matters when the windows are deleted below.
  SetWindowOwner(redirected, other);
  ASSERT_TRUE(redirected->Create());
  EXPECT_EQ(transient_parent(redirected), handle(other));
  SetWindowOwner(owned, other);  // already shown
  EXPECT_EQ(transient_parent(owned), handle(other));
  EXPECT_TRUE(owned->Peer()->frame->isVisible());

  // A popup made without an owner turns transient when it gets one.
  auto* loose = new Popup(nullptr);
  ASSERT_TRUE(loose->Create());
  EXPECT_EQ(loose->Peer()->frame->windowType(), Qt::Window);
  // Qt hides a widget when its window flags change, so going from Qt::Window to Qt::Dialog needs a
  // new show; the visibility check below guards that.
  SetWindowOwner(loose, main);
  EXPECT_EQ(loose->Peer()->frame->windowType(), Qt::Dialog);
  EXPECT_EQ(transient_parent(loose), handle(main));
  EXPECT_TRUE(loose->Peer()->frame->isVisible());
  delete loose;

  // Ownership set by SetWindowOwner does not decide lifetime: redirected survives, and Owner()
  // falls back to its parent. Deleting main then takes it along. IsAlive is asked about a deleted
  // window there, so it must answer without reading through the pointer.
  delete other;  // the owner goes; the parent still holds its windows
  EXPECT_EQ(redirected->Owner(), main);
  EXPECT_TRUE(vx::platform::IsAlive(redirected));
  delete main;
  EXPECT_FALSE(vx::platform::IsAlive(redirected));
}

// Ctrl+letter arrives as its control character; Alt and Meta chords are left
// to the menus; a wheel notch is WM_MOUSEWHEEL with the travel and the
// client position.
TEST(WindowInput, TypedCharactersAndWheelTurnsBecomeMessages) {
  using vx::platform::CharCodeOf;
  // Events from a keyboard of the test's own: the default one is a Qt
  // singleton that nothing frees once no application owns it.
  const QInputDevice keyboard("test keyboard", 1, QInputDevice::DeviceType::Keyboard);
  auto key = [&keyboard](Qt::Key k, Qt::KeyboardModifiers m, const char* text) {
    return CharCodeOf(QKeyEvent(QEvent::KeyPress, k, m, 0, 0, 0, text, false, 1, &keyboard));
  };
  // Z is the 26th letter, so Ctrl+Z is 26. The second case has no text, so the code must come from
  // the key; with Alt the text "c" is there and must be ignored.
  EXPECT_EQ(key(Qt::Key_Z, Qt::ControlModifier, "\x1a"), 26);
  EXPECT_EQ(key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, ""), 26);
  EXPECT_EQ(key(Qt::Key_A, Qt::NoModifier, "a"), 'a');
  EXPECT_EQ(key(Qt::Key_A, Qt::ShiftModifier, "A"), 'A');
  EXPECT_EQ(key(Qt::Key_C, Qt::AltModifier, "c"), 0);
  EXPECT_EQ(key(Qt::Key_Shift, Qt::ShiftModifier, ""), 0);

  struct Wheel : CanvasWindow {
    std::vector<std::pair<int, std::int32_t>> turns;
    void OnWheel(TMessage& m) {
      // The travel sits in the high word and is signed: -240 is stored as 0xFF10, which would read
      // as 65296 without the cast. lParam holds the position, x in the low word.
      turns.emplace_back(static_cast<std::int16_t>(m.wParam >> 16), m.lParam);
    }
    bool Respond(TMessage& msg) override {
      static const TResponseTable<Wheel> table = {OnMessage(WM_MOUSEWHEEL, &Wheel::OnWheel)};
      return table.Dispatch(*this, msg) || CanvasWindow::Respond(msg);
    }
  };
  auto* w = new Wheel;
  ASSERT_TRUE(w->Create());
  // One notch one way and two the other. sendEvent delivers before it returns, so the event may
  // live on the stack, and each event gives one message.
  for (int delta : {120, -240}) {
    QWheelEvent e(QPointF(10, 20), QPointF(10, 20), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w->Peer()->client, &e);
  }
  EXPECT_EQ(w->turns, (std::vector<std::pair<int, std::int32_t>>{{120, MAKELONG(10, 20)},
                                                                 {-240, MAKELONG(10, 20)}}));
  delete w;
}

// The largest quarter step at which the 1024 x 768 layout fits, at least 1.
TEST(Scale, FactorIsTheLargestQuarterStepAtWhichTheLayoutFits) {
  // The tighter side decides: 1920 x 1080 gives 1.875 and 1.406, so 1.25; 1279 x 1023 falls just
  // short of 1.25 and stays at 1. Quarters are exact in binary, so comparing doubles with == is
  // sound.
  const struct {
    int w, h;
    double f;
  } cases[] = {{1024, 768, 1.0},   {800, 600, 1.0},    {1279, 1023, 1.0},
               {1280, 1024, 1.25}, {1920, 1080, 1.25}, {1920, 1200, 1.5},
               {2560, 1440, 1.75}, {3840, 2160, 2.75}, {4096, 3072, 4.0}};
  for (const auto& c : cases)
    EXPECT_EQ(vx::platform::ChooseScaleFactor(c.w, c.h), c.f) << c.w << "x" << c.h;
}

}  // namespace
}  // namespace vx::test

namespace vx::platform {
namespace {

// The SAVE PLAN box beside the landmarks instead of over them.
TEST(BoxPlacement, ClearOfTheRectangleWhereTheScreenHasRoom) {
  const TRect screen{0, 0, 1024, 768};
  const TSize box{300, 120};
  struct Case {
    TRect avoid;
    TPoint preferred, expected;
  };
  // Positions are the box's top left corner. In the second case the right side would need 900 +
  // 300 = 1200 > 1024, so the box goes to 400 - 300 = 100 with y kept. Above the full-width
  // rectangle it lands at 300 - 120 = 180. The screen limit gives 1024 - 300 = 724 and 768 - 120 =
  // 648.
  const Case cases[] = {
      {{0, 0, 100, 100}, {500, 300}, {500, 300}},      // already clear
      {{400, 200, 900, 700}, {500, 300}, {100, 300}},  // right is too narrow: left of it
      {{100, 200, 600, 700}, {300, 300}, {600, 300}},  // right of it
      {{0, 300, 1024, 768}, {300, 400}, {300, 180}},   // only above is free
      {{0, 0, 1024, 768}, {300, 300}, {300, 300}},     // nowhere: stays where it was asked
      {{500, 300, 600, 400}, {900, 700}, {724, 648}},  // held on the screen
      {{}, {10, 10}, {10, 10}},                        // nothing to avoid
  };
  for (const Case& c : cases) {
    const TPoint at = PlaceClearOf(screen, box, c.avoid, c.preferred);
    EXPECT_EQ(at, c.expected) << c.avoid.left << "," << c.avoid.top << " " << c.avoid.right << ","
                              << c.avoid.bottom;
  }
}

}  // namespace
}  // namespace vx::platform

/*
 * Builds dialogs from named templates out of Qt widgets and lets the program work their controls
 * by number, in the Win32 manner. BuildFromTemplate scales dialog units to pixels, picks a builder
 * by control kind and stores each result in the peer's control map, where the item, list box and
 * scroll methods look it up by id. User actions go the other way: Qt signals become SendCommand or
 * WM_VSCROLL messages to the dialog. Changes the program makes to list boxes and scroll bars are
 * silenced with signal blockers, so a message handler may make them without being called again. A
 * message can end the dialog, so code that goes on after sending one checks first that it is still
 * there.
 */
#include "platform/dialog.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "casefiles/text_encoding.h"
#include "platform/internal.h"
#include "platform/text.h"

namespace vp = vx::platform;
using vx::platform::ControlKind;

namespace {

// A list box whose current line is always its selected one, if any. Qt's
// view makes the first line current when it takes the focus and keeps a line
// current when it is deselected: drawn as current, such a line looks chosen
// while ListBoxGetCurSel reports none. Without a selection no line is current
// until the user picks one (a click, an arrow key or type-ahead, which
// select as they move).
class ListBox : public QListWidget {
 public:
  explicit ListBox(QWidget* parent) : QListWidget(parent) {
    // The signal comes from the selection model, not from the list itself, so a QSignalBlocker on
    // the list does not stop it: the current line is dropped even when the program clears the
    // selection silently.
    QObject::connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { DropUnselectedCurrent(); });
  }

 protected:
  void focusInEvent(QFocusEvent* e) override {
    {
      QSignalBlocker block(this);  // no LBN_SELCHANGE for a line nobody picked
      QListWidget::focusInEvent(e);
    }
    DropUnselectedCurrent();
  }

 private:
  void DropUnselectedCurrent() {
    if (!currentIndex().isValid() || selectionModel()->hasSelection()) return;
    // Losing the current line would otherwise emit currentRowChanged, which BuildListBox passes on
    // as LBN_SELCHANGE. NoUpdate moves the current index alone and leaves the selection untouched.
    QSignalBlocker block(this);
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
};

// Radio buttons that only the program checks.
class ManualRadio : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  // Qt calls this on a click, just before it emits clicked. Doing nothing here keeps the mark
  // where it was, while BN_CLICKED still goes out; the handler then moves the mark with
  // CheckDlgButton or CheckRadioButton.
  void nextCheckState() override {}
};

// Horizontal values use the font's base_x with div 4, vertical ones base_y with div 8. The result
// is rounded to the nearest pixel, halves away from zero: 7 units at base 6 and div 4 are 42 / 4 =
// 10.5, so 11 pixels.
int DialogUnits(int v, int base, int div) {
  return static_cast<int>(std::lround(static_cast<double>(v) * base / div));
}

// Tab stops lie every 8 columns, counted in bytes of the output so far.
std::string ExpandTabs(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\t') {
      // The loop body runs before its test, so a tab gives at least one space: after "ab" it adds
      // six and the next text starts at column 8, and a tab met at column 8 runs on to 16.
      do out.push_back(' ');
      while (out.size() % 8 != 0);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Returns -1, 0 or 1. When one text is the beginning of the other the shorter comes first, so "ab"
// against "ABC" gives -1.
int CompareNoCase(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // be.
    int x = std::tolower(static_cast<unsigned char>(a[i]));
    int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The order of a sorted list box's lines that adding them one at a time
// gives: case-insensitive text order, equal lines in the order they came.
// Folding every line once through a table of the current locale's tolower
// turns CompareNoCase into a plain byte comparison of the folded texts.
std::vector<std::size_t> SortNoCase(const std::vector<std::string>& lines) {
  unsigned char fold[256];
  for (int c = 0; c < 256; ++c) fold[c] = static_cast<unsigned char>(std::tolower(c));
  std::vector<std::string> keys(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    keys[i].resize(lines[i].size());
    for (std::size_t k = 0; k < lines[i].size(); ++k)
      keys[i][k] = static_cast<char>(fold[static_cast<unsigned char>(lines[i][k])]);
  }
  // order[i] is the old index of the line that belongs in row i. The lines "b", "A", "a" fold to
  // "b", "a", "a" and give 1, 2, 0; the stable sort keeps "A" before "a" because it came first.
  std::vector<std::size_t> order(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // std::string compares its characters as unsigned char.
  std::stable_sort(order.begin(), order.end(),
                   [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  return order;
}

// Actions without a code of their own become SB_ENDSCROLL, which the scroll bar's handler drops
// without sending anything.
unsigned ScrollCode(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      return SB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub:
      return SB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd:
      return SB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub:
      return SB_PAGEUP;
    case QAbstractSlider::SliderToMinimum:
      return SB_TOP;
    case QAbstractSlider::SliderToMaximum:
      return SB_BOTTOM;
    case QAbstractSlider::SliderMove:
      return SB_THUMBTRACK;
    default:
      return SB_ENDSCROLL;
  }
}

// ---------------------------------------------------------------- controls

// What a control's builder works from: the dialog its notifications go to,
// the template entry, where it lies in client pixels and the dialog font.
struct ControlSite {
  TDialog* dialog;
  // Held by reference, like the font: a site lives only while BuildControl runs. Handlers that
  // outlive it must copy what they need, as the builders do with the id and the dialog pointer.
  const vx::platform::ControlTemplate& ct;
  QRect rect;
  QString text;
  const vp::FontInfo& font;
  // Needs the dialog's peer and its client widget, so BuildFromTemplate makes both before the
  // first control.
  QWidget* parent() const { return dialog->Peer()->client; }
};

// A click on the button sends its id as a command.
void SendClicks(QAbstractButton* b, TDialog* d, int id) {
  // The command's handler may end the dialog, so d is not used after SendCommand. With b as
  // context object, Qt drops the connection when the button is destroyed.
  QObject::connect(b, &QAbstractButton::clicked, b, [d, id] {
    d->SendCommand(id, BN_CLICKED);
    vp::ScheduleIdle();
  });
}

QWidget* BuildPushButton(const ControlSite& site) {
  const bool is_default = site.ct.kind == ControlKind::kDefaultPushButton;
  auto* b = new QPushButton(site.text, site.parent());
  b->setAutoDefault(false);
  b->setDefault(is_default);
  // PressEnter sends this id when the focus is not on a push button. If a template has several
  // default buttons, the last one built is remembered.
  if (is_default) site.dialog->Peer()->default_button = site.ct.id;
  SendClicks(b, site.dialog, site.ct.id);
  return b;
}

QWidget* BuildRadioButton(const ControlSite& site) {
  auto* b = new ManualRadio(site.text, site.parent());
  // All controls share the client widget as parent, so Qt's automatic exclusion would treat every
  // radio button of the dialog as one group. The program keeps the groups itself through
  // CheckRadioButton.
  b->setAutoExclusive(false);
  SendClicks(b, site.dialog, site.ct.id);
  return b;
}

QWidget* BuildCheckBox(const ControlSite& site) {
  auto* b = new QCheckBox(site.text, site.parent());
  // Unlike the radio buttons, a check box is toggled by Qt before clicked is emitted, so the
  // command's handler already reads the new state from IsDlgButtonChecked.
  SendClicks(b, site.dialog, site.ct.id);
  return b;
}

QWidget* BuildEdit(const ControlSite& site) {
  auto* e = new QLineEdit(site.parent());
  e->setReadOnly((site.ct.style & vx::platform::kStyleReadOnly) != 0);
  e->setFrame(true);
  if ((site.ct.style & vx::platform::kStyleNotify) != 0) {
    TDialog* d = site.dialog;
    const int id = site.ct.id;
    // textChanged also fires when the program sets a different text, so SetDlgItemText on such a
    // box sends EN_CHANGE before it returns.
    QObject::connect(e, &QLineEdit::textChanged, e, [d, id] {
      d->SendCommand(id, EN_CHANGE);
      vp::ScheduleIdle();
    });
  }
  if ((site.ct.style & vx::platform::kStyleAutoHScroll) == 0) {
    // Without horizontal scrolling a user can type only what fits the
    // visible width of the box, measured in the face it is drawn in.
    const int room = site.rect.width() - 6;
    // A copy, because the handler below runs long after the site is gone.
    const QFont face = site.font.font;
    // textEdited reports only the user's edits: a text set by the program is not shortened, and
    // the setText below does not call this handler again.
    QObject::connect(e, &QLineEdit::textEdited, e, [e, room, face](const QString& s) {
      QFontMetrics m(face);
      if (m.horizontalAdvance(s) <= room) return;
      // Characters go from the end until the rest fits, wherever the new one was typed. With 40
      // pixels of room and 10 per character, a fifth character leaves the first four.
      QString kept = s;
      while (!kept.isEmpty() && m.horizontalAdvance(kept) > room) kept.chop(1);
      e->setText(kept);
    });
  }
  return e;
}

QWidget* BuildLabel(const ControlSite& site) {
  const ControlKind kind = site.ct.kind;
  auto* l = new QLabel(site.text, site.parent());
  l->setAlignment(kind == ControlKind::kCenteredLabel ? (Qt::AlignHCenter | Qt::AlignTop)
                                                      : (Qt::AlignLeft | Qt::AlignTop));
  // A bordered static (the intensity value boxes) gets the same thin frame.
  if (kind == ControlKind::kFramedLabel || (site.ct.style & vx::platform::kStyleBorder) != 0) {
    l->setFrameStyle(QFrame::Box | QFrame::Plain);
  }
  // Status texts run over several lines: static text breaks at words.
  if (kind == ControlKind::kFramedLabel || (site.ct.style & vx::platform::kStyleMultiLine) != 0) {
    l->setWordWrap(true);
  }
  // Qt otherwise guesses from the content whether a text is markup; a text with angle brackets
  // must appear as written.
  l->setTextFormat(Qt::PlainText);
  return l;
}

// The dialog paints this area itself.
QWidget* BuildPicture(const ControlSite&) { return nullptr; }

QWidget* BuildListBox(const ControlSite& site) {
  TDialog* d = site.dialog;
  const int id = site.ct.id;
  auto* l = new ListBox(site.parent());
  l->setSelectionMode(QAbstractItemView::SingleSelection);
  // Every line is one line of the dialog font: the view need not measure
  // each of a long list's lines to lay it out and scroll it.
  l->setUniformItemSizes(true);
  l->setVerticalScrollBarPolicy((site.ct.style & vx::platform::kStyleVScroll) != 0
                                    ? Qt::ScrollBarAlwaysOn
                                    : Qt::ScrollBarAsNeeded);
  bool notify = (site.ct.style & vx::platform::kStyleNotify) != 0;
  // The list methods of TDialog block this signal, so LBN_SELCHANGE stands for a move by the user.
  // Without the notify style nothing is sent, but idle work is still scheduled.
  QObject::connect(l, &QListWidget::currentRowChanged, l, [d, id, notify](int) {
    if (notify) d->SendCommand(id, LBN_SELCHANGE);
    vp::ScheduleIdle();
  });
  QObject::connect(l, &QListWidget::itemDoubleClicked, l, [d, id, notify](QListWidgetItem*) {
    if (notify) d->SendCommand(id, LBN_DBLCLK);
    vp::ScheduleIdle();
  });
  return l;
}

QWidget* BuildVScrollBar(const ControlSite& site) {
  TDialog* d = site.dialog;
  const int id = site.ct.id;
  auto* s = new QScrollBar(Qt::Vertical, site.parent());
  s->setRange(0, 100);
  QObject::connect(s, &QScrollBar::actionTriggered, s, [d, id, s](int action) {
    unsigned code = ScrollCode(action);
    if (code == SB_ENDSCROLL) return;
    // While the thumb is dragged the message carries the place it is dragged to; for the other
    // codes it carries the position last stored by SetScrollPos, not the one Qt has just stepped
    // to.
    int pos = code == SB_THUMBTRACK ? s->sliderPosition() : d->GetScrollPos(id);
    d->SendMessage(WM_VSCROLL, code, MAKELONG(pos, id));
    // The dialog decides where a step leads. If a page down at 40 makes the handler call
    // SetScrollPos(50), the thumb goes to 50; if the handler ignores it, the thumb returns to 40.
    // During a drag it stays under the mouse. The handler may also have destroyed the dialog and
    // this bar with it, hence the check.
    if (code != SB_THUMBTRACK && vp::IsAlive(d)) s->setSliderPosition(d->GetScrollPos(id));
    vp::ScheduleIdle();
  });
  QObject::connect(s, &QScrollBar::sliderReleased, s, [d, id, s] {
    d->SendMessage(WM_VSCROLL, SB_THUMBPOSITION, MAKELONG(s->sliderPosition(), id));
    if (vp::IsAlive(d)) s->setSliderPosition(d->GetScrollPos(id));
    vp::ScheduleIdle();
  });
  return s;
}

QWidget* BuildGroupBox(const ControlSite& site) {
  auto* g = new QGroupBox(site.text, site.parent());
  // The box is a sibling of the controls it surrounds, not their parent. At the bottom of the
  // stack it neither covers them nor takes their clicks, even those built before it.
  g->lower();
  return g;
}

QWidget* BuildProgressBar(const ControlSite& site) {
  auto* p = new QProgressBar(site.parent());
  p->setRange(0, 100);
  p->setValue(0);
  return p;
}

using ControlBuilder = QWidget* (*)(const ControlSite& site);

// A new control kind needs an entry here. A kind without one gets a null widget in BuildControl,
// just as kPicture does: it keeps its id and rectangle, and methods that need a widget pass over
// it.
const std::map<ControlKind, ControlBuilder>& ControlBuilders() {
  static const std::map<ControlKind, ControlBuilder> builders{
      {ControlKind::kPushButton, BuildPushButton},
      {ControlKind::kDefaultPushButton, BuildPushButton},
      {ControlKind::kRadioButton, BuildRadioButton},
      {ControlKind::kCheckBox, BuildCheckBox},
      {ControlKind::kEdit, BuildEdit},
      {ControlKind::kLabel, BuildLabel},
      {ControlKind::kCenteredLabel, BuildLabel},
      {ControlKind::kFramedLabel, BuildLabel},
      {ControlKind::kPicture, BuildPicture},
      {ControlKind::kListBox, BuildListBox},
      {ControlKind::kVScrollBar, BuildVScrollBar},
      {ControlKind::kGroupBox, BuildGroupBox},
      {ControlKind::kProgressBar, BuildProgressBar},
  };
  return builders;
}

// Puts a built widget at its place in the dialog font.
void Place(QWidget* w, const ControlSite& site) {
  w->setFont(site.font.font);
  w->setGeometry(site.rect);
  if (site.ct.kind == ControlKind::kLabel && !site.text.contains(QLatin1Char('\n'))) {
    // A left-aligned one-line label runs on to the right rather than lose its
    // last letters where the face is a little wider than the one the
    // template was measured in.
    const int needed = QFontMetrics(site.font.font).horizontalAdvance(site.text) + 1;
    // Only the widget grows; the rectangle in the ControlPeer, which GetDlgItemRect reports, stays
    // that of the template.
    if (needed > w->width()) w->resize(needed, w->height());
  }
  if ((site.ct.style & vx::platform::kStyleDisabled) != 0) w->setEnabled(false);
}

// The control of template entry `ct` in the client area of `d`.
vp::ControlPeer BuildControl(TDialog& d, const vx::platform::ControlTemplate& ct,
                             const vp::FontInfo& font) {
  const int bx = font.base_x, by = font.base_y;
  vp::ControlPeer cp;
  cp.id = ct.id;
  cp.kind = ct.kind;
  cp.style = ct.style;
  // Position and size are each rounded on their own, so two controls that touch in the template
  // may differ by a pixel here.
  cp.rect = QRect(DialogUnits(ct.x, bx, 4), DialogUnits(ct.y, by, 8), DialogUnits(ct.cx, bx, 4),
                  DialogUnits(ct.cy, by, 8));
  const ControlSite site{&d, ct, cp.rect, ct.text != nullptr ? vp::ToQString(ct.text) : QString(),
                         font};
  const auto it = ControlBuilders().find(ct.kind);
  cp.widget = it != ControlBuilders().end() ? it->second(site) : nullptr;
  if (cp.widget != nullptr) Place(cp.widget, site);
  return cp;
}

}  // namespace

// Only the template's name is kept; the window and its controls come into being in
// BuildFromTemplate. A null name is stored as an empty one.
TDialog::TDialog(TWindow* parent, const char* resource_name)
    : TWindow(parent, ""), resource_(resource_name != nullptr ? resource_name : "") {
  is_dialog_ = true;
}

TDialog::~TDialog() = default;

// Returns false when no template has the name, or when the dialog was destroyed while it handled
// WM_INITDIALOG. A dialog ended during setup but still alive gives true and is simply not shown.
bool TDialog::BuildFromTemplate() {
  const vx::platform::DialogTemplate* t = vx::platform::FindDialogTemplate(resource_);
  if (t == nullptr) return false;
  const vp::FontInfo& font = vp::DialogFont();
  const int bx = font.base_x, by = font.base_y;
  title_ = t->caption != nullptr ? t->caption : "";
  Attr.Style = t->style;
  Attr.X = DialogUnits(t->x, bx, 4);
  Attr.Y = DialogUnits(t->y, by, 8);
  Attr.W = DialogUnits(t->cx, bx, 4);
  Attr.H = DialogUnits(t->cy, by, 8);

  peer_ = std::make_unique<vp::WindowPeer>(this);
  peer_->background = RGB(255, 255, 255);
  QWidget* owner =
      parent_ != nullptr && parent_->peer_ != nullptr ? parent_->peer_->frame->window() : nullptr;
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  auto* frame = new vp::TopFrame(peer_.get(), owner, flags);
  peer_->frame = frame;
  frame->setWindowTitle(vp::ToQString(title_));
  frame->setFont(font.font);
  // Qt applies a change of modality only to a hidden window, so this must come before show().
  if (modal_) frame->setWindowModality(Qt::ApplicationModal);
  peer_->client = new vp::ClientWidget(peer_.get(), frame);
  peer_->client->setFont(font.font);
  frame->resize(Attr.W, Attr.H);
  // Template positions count from the client area of the parent, or from that of the main window
  // when the parent has none.
  QPoint origin =
      parent_ != nullptr && parent_->peer_ != nullptr && parent_->peer_->client != nullptr
          ? parent_->peer_->client->mapToGlobal(QPoint(0, 0))
          : vp::MainClientOrigin();
  frame->move(vp::KeepOnScreen(QRect(origin + QPoint(Attr.X, Attr.Y), QSize(Attr.W, Attr.H))));

  for (const vx::platform::ControlTemplate& ct : t->controls) {
    int key = ct.id;
    // Many labels share the id -1 and would replace one another in the map. Each gets a key from
    // the map's size, such as -1003 when three controls are already there; the size grows with the
    // insertion, so the next key differs. Find refuses negative ids, so these labels cannot be
    // addressed.
    if (key == -1) key = -1000 - static_cast<int>(peer_->controls.size());  // unaddressed labels
    peer_->controls[key] = BuildControl(*this, ct, font);
  }
  peer_->Layout();
  peer_->ResizePicture(peer_->client->size());
  vp::ApplyOwner(this);
  created_ = true;
  vp::AllWindows().push_back(this);
  vp::NoteActivated(this);
  // Sent only after the controls exist and the window is listed, because the handler fills and
  // reads the controls.
  SendMessage(WM_INITDIALOG);
  // After this test fails the object is gone, so no member may be touched on the way out.
  if (!vp::IsAlive(this)) return false;
  SetupWindow();
  if (!ended_) {
    frame->show();
    peer_->NotifySize();
  }
  InvalidateRect(nullptr, true);
  return true;
}

namespace {

// Null stands for no window yet, a negative id or an unknown one. The callers turn it into doing
// nothing or an empty answer, and must still test the widget, which is null for a picture area.
vp::ControlPeer* Find(vp::WindowPeer* peer, int id) {
  if (peer == nullptr || id < 0) return nullptr;
  auto it = peer->controls.find(id);
  return it == peer->controls.end() ? nullptr : &it->second;
}

}  // namespace

bool TDialog::HasControl(int id) const { return Find(peer_.get(), id) != nullptr; }

TRect TDialog::GetDlgItemRect(int id) const {
  const vp::ControlPeer* c = Find(peer_.get(), id);
  if (c == nullptr) return TRect{};
  // The edges are computed because TRect's right and bottom are exclusive while QRect::right() is
  // not: left 10 and width 20 give 30 here, where right() would say 29.
  return TRect{c->rect.left(), c->rect.top(), c->rect.left() + c->rect.width(),
               c->rect.top() + c->rect.height()};
}

void TDialog::SetDlgItemText(int id, std::string_view text) {
  vp::ControlPeer* c = Find(peer_.get(), id);
  if (c == nullptr || c->widget == nullptr) return;
  if (auto* e = qobject_cast<QLineEdit*>(c->widget))
    e->setText(vp::ToQString(text));
  else if (auto* l = qobject_cast<QLabel*>(c->widget))
    l->setText(vp::ToQString(text));
  else if (auto* b = qobject_cast<QAbstractButton*>(c->widget))
    b->setText(vp::ToQString(text));
  else if (auto* g = qobject_cast<QGroupBox*>(c->widget))
    g->setTitle(vp::ToQString(text));
}

// A negative max_chars means no limit. Controls other than edits, labels and buttons give an empty
// text, group boxes included.
std::string TDialog::GetDlgItemText(int id, int max_chars) const {
  vp::ControlPeer* c = Find(peer_.get(), id);
  if (c == nullptr || c->widget == nullptr) return {};
  QString s;
  if (auto* e = qobject_cast<QLineEdit*>(c->widget))
    s = e->text();
  else if (auto* l = qobject_cast<QLabel*>(c->widget))
    s = l->text();
  else if (auto* b = qobject_cast<QAbstractButton*>(c->widget))
    s = b->text();
  std::string out = vp::FromQString(s);
  // A buffer's worth of bytes, never ending inside a character.
  if (max_chars >= 0 && out.size() > static_cast<std::size_t>(max_chars))
    out.resize(vx::CharacterPrefixLength(out, std::string_view::npos,
                                         static_cast<std::size_t>(max_chars)));
  return out;
}

void TDialog::CheckDlgButton(int id, bool checked) {
  vp::ControlPeer* c = Find(peer_.get(), id);
  if (c == nullptr) return;
  if (auto* b = qobject_cast<QAbstractButton*>(c->widget)) {
    // Qt ignores setChecked on a button that is not checkable, as a push button is by default.
    // Setting the mark emits no clicked, so no command is sent.
    b->setCheckable(true);
    b->setChecked(checked);
  }
}

bool TDialog::IsDlgButtonChecked(int id) const {
  vp::ControlPeer* c = Find(peer_.get(), id);
  if (c == nullptr) return false;
  auto* b = qobject_cast<QAbstractButton*>(c->widget);
  return b != nullptr && b->isChecked();
}

// Every button in first..last other than check is cleared, so a check outside the range clears
// them all. Numbers without a control are passed over.
void TDialog::CheckRadioButton(int first, int last, int check) {
  for (int id = first; id <= last; ++id) CheckDlgButton(id, id == check);
}

void TDialog::EnableDlgItem(int id, bool enabled) {
  vp::ControlPeer* c = Find(peer_.get(), id);
  if (c != nullptr && c->widget != nullptr) c->widget->setEnabled(enabled);
}

bool TDialog::IsDlgItemEnabled(int id) const {
  vp::ControlPeer* c = Find(peer_.get(), id);
  return c != nullptr && c->widget != nullptr && c->widget->isEnabled();
}

void TDialog::SetFocusTo(int id) {
  vp::ControlPeer* c = Find(peer_.get(), id);
  if (c != nullptr && c->widget != nullptr) c->widget->setFocus();
}

namespace {

// cp receives the control even when it is not a list box, so callers must test the returned list
// before they rely on it.
QListWidget* ListOf(vp::WindowPeer* peer, int id, vp::ControlPeer** cp = nullptr) {
  vp::ControlPeer* c = Find(peer, id);
  if (cp != nullptr) *cp = c;
  return c != nullptr ? qobject_cast<QListWidget*>(c->widget) : nullptr;
}

}  // namespace

// Returns the new line's index, or -1 if there is no such list. The peer's lines and the widget's
// rows must stay in step, index for index, since the other list methods use one number for both.
int TDialog::ListBoxAddString(int id, std::string_view text) {
  vp::ControlPeer* c = nullptr;
  QListWidget* l = ListOf(peer_.get(), id, &c);
  if (l == nullptr) return -1;
  std::string s(text);
  std::size_t at = c->lines.size();
  if ((c->style & vx::platform::kStyleSort) != 0) {
    // After the last line that is not greater (the lines are kept sorted).
    at = static_cast<std::size_t>(std::upper_bound(c->lines.begin(), c->lines.end(), s,
                                                   [](const std::string& a, const std::string& b) {
                                                     return CompareNoCase(a, b) < 0;
                                                   }) -
                                  c->lines.begin());
  }
  c->lines.insert(c->lines.begin() + static_cast<std::ptrdiff_t>(at), s);
  // Only the widget gets the expanded text; the peer keeps the tabs, so ListBoxGetText returns the
  // line as it was added.
  std::string shown = (c->style & vx::platform::kStyleUseTabStops) != 0 ? ExpandTabs(s) : s;
  // Inserting above the current line shifts its row, which would otherwise be reported as a new
  // choice.
  QSignalBlocker block(l);
  l->insertItem(static_cast<int>(at), vp::ToQString(shown));
  return static_cast<int>(at);
}

void TDialog::ListBoxAddStrings(int id, const std::vector<std::string>& texts) {
  vp::ControlPeer* c = nullptr;
  QListWidget* l = ListOf(peer_.get(), id, &c);
  if (l == nullptr || texts.empty()) return;
  const int selected = ListBoxGetCurSel(id);
  int now_selected = selected;
  // An unsorted list just gets the new lines appended. A sorted one is rebuilt, with keep set to
  // 0, which also shows again the rows ListBoxShowOnly had hidden.
  std::size_t keep = c->lines.size();  // lines of the widget that stay where they are
  c->lines.insert(c->lines.end(), texts.begin(), texts.end());
  if ((c->style & vx::platform::kStyleSort) != 0) {
    const std::vector<std::size_t> order = SortNoCase(c->lines);
    std::vector<std::string> sorted;
    sorted.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      // Follows the selected line to its new row: with "b" selected at 0 and "a" added, the order
      // is 1, 0 and the selection moves to 1.
      if (static_cast<int>(order[i]) == selected) now_selected = static_cast<int>(i);
      sorted.push_back(std::move(c->lines[order[i]]));
    }
    c->lines = std::move(sorted);
    keep = 0;
  }
  const bool tabs = (c->style & vx::platform::kStyleUseTabStops) != 0;
  QStringList shown;
  shown.reserve(static_cast<qsizetype>(c->lines.size() - keep));
  for (std::size_t i = keep; i < c->lines.size(); ++i)
    shown.push_back(vp::ToQString(tabs ? ExpandTabs(c->lines[i]) : c->lines[i]));
  {
    QSignalBlocker block(l);
    l->setUpdatesEnabled(false);
    if (keep == 0) l->clear();
    l->addItems(shown);
    l->setUpdatesEnabled(true);
  }
  // Clearing the widget dropped the selection, so it is set again, silently.
  if (selected >= 0 && keep == 0) ListBoxSetCurSel(id, now_selected);
}

// Lines are hidden, not removed, so indices and ListBoxGetCount stay as they were. The filter sees
// the stored text with its tabs; the result is the number of lines shown.
int TDialog::ListBoxShowOnly(int id, const std::function<bool(std::string_view)>& shown) {
  vp::ControlPeer* c = nullptr;
  QListWidget* l = ListOf(peer_.get(), id, &c);
  if (l == nullptr) return 0;
  int count = 0;
  const int selected = ListBoxGetCurSel(id);
  {
    QSignalBlocker block(l);
    l->setUpdatesEnabled(false);
    for (std::size_t i = 0; i < c->lines.size(); ++i) {
      const bool show = shown(c->lines[i]);
      const int row = static_cast<int>(i);
      if (l->isRowHidden(row) == show) l->setRowHidden(row, !show);
      count += show ? 1 : 0;
    }
    l->setUpdatesEnabled(true);
  }
  // A hidden line must not stay chosen. No LBN_SELCHANGE is sent for this, so the caller has to
  // read the selection again.
  if (selected >= 0 && l->isRowHidden(selected)) ListBoxSetCurSel(id, -1);
  return count;
}

bool TDialog::ListBoxLineShown(int id, int index) const {
  const vp::ControlPeer* c = Find(peer_.get(), id);
  QListWidget* l = ListOf(peer_.get(), id);
  return l != nullptr && c != nullptr && index >= 0 && index < static_cast<int>(c->lines.size()) &&
         !l->isRowHidden(index);
}

void TDialog::ListBoxReset(int id) {
  vp::ControlPeer* c = nullptr;
  QListWidget* l = ListOf(peer_.get(), id, &c);
  if (l == nullptr) return;
  QSignalBlocker block(l);
  l->clear();
  c->lines.clear();
}

int TDialog::ListBoxGetCount(int id) const {
  vp::ControlPeer* c = nullptr;
  return ListOf(peer_.get(), id, &c) != nullptr ? static_cast<int>(c->lines.size()) : 0;
}

// Asks for the selected line rather than Qt's current one, which can exist without being selected.
int TDialog::ListBoxGetCurSel(int id) const {
  QListWidget* l = ListOf(peer_.get(), id);
  if (l == nullptr) return -1;
  auto items = l->selectedItems();
  return items.isEmpty() ? -1 : l->row(items.front());
}

bool TDialog::ListBoxSetCurSel(int id, int index) {
  vp::ControlPeer* c = nullptr;
  QListWidget* l = ListOf(peer_.get(), id, &c);
  if (l == nullptr) return false;
  QSignalBlocker block(l);
  // An index out of range clears the selection; only -1, the deliberate way to ask for that,
  // counts as success.
  if (index < 0 || index >= static_cast<int>(c->lines.size())) {
    l->clearSelection();
    l->setCurrentRow(-1);
    return index == -1;
  }
  l->setCurrentRow(index);
  l->item(index)->setSelected(true);
  return true;
}

std::string TDialog::ListBoxGetText(int id, int index) const {
  vp::ControlPeer* c = nullptr;
  if (ListOf(peer_.get(), id, &c) == nullptr || index < 0 ||
      index >= static_cast<int>(c->lines.size()))
    return {};
  return c->lines[static_cast<std::size_t>(index)];
}

// Set the range before the position: SetScrollPos clamps to the limits stored here.
void TDialog::SetScrollRange(int id, int min, int max) {
  vp::ControlPeer* c = Find(peer_.get(), id);
  if (c == nullptr) return;
  c->scroll_min = min;
  c->scroll_max = max;
  if (auto* s = qobject_cast<QScrollBar*>(c->widget)) {
    QSignalBlocker block(s);
    s->setRange(min, max);
  } else if (auto* p = qobject_cast<QProgressBar*>(c->widget)) {
    p->setRange(min, max);
  }
}

void TDialog::SetScrollPos(int id, int pos) {
  vp::ControlPeer* c = Find(peer_.get(), id);
  if (c == nullptr) return;
  // std::clamp needs its lower bound first, so a range given backwards, such as 100 to 0, is put
  // in order. With 0 to 100, a position of 130 becomes 100.
  c->scroll_pos = std::clamp(pos, std::min(c->scroll_min, c->scroll_max),
                             std::max(c->scroll_min, c->scroll_max));
  if (auto* s = qobject_cast<QScrollBar*>(c->widget)) {
    // setSliderPosition triggers the bar's action signal, which would come back to the dialog as
    // SB_THUMBTRACK.
    QSignalBlocker block(s);
    s->setSliderPosition(c->scroll_pos);
  } else if (auto* p = qobject_cast<QProgressBar*>(c->widget)) {
    p->setValue(c->scroll_pos);
  }
}

int TDialog::GetScrollPos(int id) const {
  vp::ControlPeer* c = Find(peer_.get(), id);
  return c != nullptr ? c->scroll_pos : 0;
}

// Does what a user's click does, but sends the command itself instead of going through Qt's
// clicked. A check box is therefore toggled first, so the handler sees the new state; a radio
// button is left to the handler. Returns false for a disabled control or one that is no button.
bool TDialog::ClickControl(int id) {
  vp::ControlPeer* c = Find(peer_.get(), id);
  if (c == nullptr || c->widget == nullptr || !c->widget->isEnabled()) return false;
  auto* b = qobject_cast<QAbstractButton*>(c->widget);
  if (b == nullptr) return false;
  if (c->kind == ControlKind::kCheckBox) b->setChecked(!b->isChecked());
  SendCommand(id, BN_CLICKED);
  return true;
}

bool TDialog::PickListLine(int id, int index, bool double_click) {
  vp::ControlPeer* c = nullptr;
  QListWidget* l = ListOf(peer_.get(), id, &c);
  if (l == nullptr || !l->isEnabled() || index < 0 || index >= static_cast<int>(c->lines.size()) ||
      l->isRowHidden(index))
    return false;
  ListBoxSetCurSel(id, index);
  bool notify = (c->style & vx::platform::kStyleNotify) != 0;
  if (notify) SendCommand(id, LBN_SELCHANGE);
  // The first command may have ended or destroyed the dialog. IsAlive comes first because ended_
  // can be read only while the object exists.
  if (double_click && notify && vp::IsAlive(this) && !ended_) SendCommand(id, LBN_DBLCLK);
  return true;
}

bool TDialog::ScrollControl(int id, unsigned code, int pos) {
  vp::ControlPeer* c = Find(peer_.get(), id);
  if (c == nullptr || c->kind != ControlKind::kVScrollBar || c->widget == nullptr ||
      !c->widget->isEnabled()) {
    return false;
  }
  // The thumb is not moved here; that is up to the handler, through SetScrollPos.
  SendMessage(WM_VSCROLL, code, MAKELONG(pos, id));
  return true;
}

void TDialog::PressEnter() {
  if (peer_ != nullptr && peer_->client != nullptr) {
    QWidget* focus = peer_->client->focusWidget();
    for (auto& [id, c] : peer_->controls) {
      if (c.widget == focus && focus != nullptr && qobject_cast<QPushButton*>(focus) != nullptr) {
        // The click may destroy the dialog together with the map being walked, so the loop is left
        // at once. A disabled button sends nothing, and the default button is not tried instead.
        ClickControl(id);
        return;
      }
    }
  }
  SendCommand(peer_ != nullptr && peer_->default_button != 0 ? peer_->default_button : IDOK);
}

void TDialog::PressEscape() { SendCommand(IDCANCEL); }

// Only the first call counts; later results are ignored. A modal dialog is hidden and its event
// loop told to quit, while the object stays; a modeless one is shut down at once.
void TDialog::EndDialog(int result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
  if (modal_) {
    if (peer_ && !peer_->frame.isNull()) peer_->frame->hide();
    if (peer_ && peer_->loop != nullptr) peer_->loop->quit();
    return;
  }
  vp::LogLine("DIALOG " + resource_ + " end " + std::to_string(result));
  shutting_down_ = false;
  // The qualified name is needed: TDialog's own ShutDownWindow leads back to EndDialog, which
  // would return at once because ended_ is set.
  TWindow::ShutDownWindow();
}

void TDialog::CloseWindow(int result) { EndDialog(result); }
void TDialog::ShutDownWindow(int result) { EndDialog(result); }

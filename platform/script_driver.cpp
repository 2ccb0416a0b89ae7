// The headless script driver: runs the real program from a file of commands,
// answering boxes and driving dialogs as a user would, and logs what the
// program shows.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/application.h"
#include "platform/dialog.h"
#include "platform/drive.h"
#include "platform/internal.h"
#include "platform/script.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace vx::platform {

// The whole state of a script run: the lines read, the position in them, the queued answers and
// the window names. StartScript owns the one instance and g_script points to it. The verbs below
// receive it by reference, while ScriptMessageBox and ScriptFileAnswer take from its queues when
// the program asks something in the middle of a line.
class ScriptDriver {
 public:
  std::vector<std::string> lines;
  // Index of the next line to run. It moves on before the line executes, so a nested
  // ScriptRunUntil continues with the following line instead of repeating this one.
  std::size_t next = 0;
  std::size_t current = 0;  // 1-based number of the line being run
  // Queued by `answer` and taken from the front by ScriptMessageBox, so they must be queued before
  // the line that opens the box.
  std::deque<std::string> answers;
  std::deque<std::string> file_answers;  // `file PATH`; empty = cancel
  std::map<std::string, std::string> aliases{
      {"main", "Vorantix:MAIN"}, {"image", "Vorantix:IMAGE"}, {"plan", "Vorantix:PLAN"}};
  std::string report_alias = "plan";
  // Directory at the start of the run. Relative file names resolve against it, so they keep their
  // meaning when the program changes its current directory.
  fs::path start_dir;

  void Execute(const std::string& raw);
  // Does not return: it logs the line number and ends the process. Callers rely on this and use
  // looked-up windows and dialogs without a further check. Code 3 marks a question or file chooser
  // with no usable queued answer, 4 the other failures.
  [[noreturn]] void Fail(const std::string& why, int code = 4);
  TWindow* WindowOf(const std::string& alias);
  fs::path Out(const std::string& file) const {
    fs::path p(file);
    return p.is_absolute() ? p : start_dir / p;
  }
  TDialog* Dialog();
  void RefuseWhileModal(const std::string& what);
  void DumpState(const fs::path& path);
  std::map<std::string, std::string> State();
  // Lets a real display run (events, posted messages, paints) until `done`;
  // exit 4 naming `what` after `ms` milliseconds.
  void RunDisplayUntil(const std::function<bool()>& done, int ms, const std::string& what);
  void DumpTexts(TWindow* w, const fs::path& path);
  void DumpWindow(TWindow* w, const fs::path& path);
};

namespace {

ScriptDriver* g_script = nullptr;

// Built on first use, so a StateProvider constructed during static initialisation finds it ready.
std::map<int, std::function<void(const StatePut&)>>& Providers() {
  static std::map<int, std::function<void(const StatePut&)>> p;
  return p;
}
// Shared by state providers and dump commands. Tokens only grow, so iterating either map follows
// the order of registration.
int g_next_token = 1;

// Splits at white space, with no quoting. Verbs whose argument may contain spaces, File and Set,
// therefore go back to the raw text of the line.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Takes the whole string or nothing: "12x" fails because parsing stops at the x. The accepted
// range is -2147483647 to 2147483647, and v is left untouched on failure.
bool ParseInt(const std::string& s, int& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  long x = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || x < -2147483647L || x > 2147483647L) return false;
  v = static_cast<int>(x);
  return true;
}

}  // namespace

ScriptDriver* Script() { return g_script; }
bool IsScriptMode() { return g_script != nullptr; }

void LogLine(const std::string& line) {
  if (g_script == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed after each line, so the log is complete up to the point where the process stops.
  std::fflush(stdout);
}

void ScriptLog(std::string_view line) { LogLine(std::string(line)); }

namespace {
std::function<void()>& ScriptEndHook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

void AtScriptEnd(std::function<void()> fn) { ScriptEndHook() = std::move(fn); }

void ScriptFinish(int code) {
  // Moved to a local first, so the running hook does not depend on the stored one, which it could
  // replace through AtScriptEnd.
  if (auto hook = std::move(ScriptEndHook())) hook();
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit runs no destructors or atexit handlers and need not flush stdio, hence the flushes above
  // and the hook for anything that must be released.
  std::_Exit(code);
}

// Keeps one record on one line of the log or state file: a line break in a box text appears as a
// backslash and an n.
std::string EscapeLogText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out.push_back(c);
  }
  return out;
}

// Has an effect only after StartScript; before that, or without a script, the call does nothing.
void SetScriptWindowAlias(std::string alias, std::string class_name) {
  if (g_script != nullptr) g_script->aliases[std::move(alias)] = std::move(class_name);
}

void SetScriptReportAlias(std::string alias) {
  if (g_script != nullptr) g_script->report_alias = std::move(alias);
}

// Whatever `provide` captures has to live as long as this object, since State may call it at any
// time until the destructor removes the entry.
StateProvider::StateProvider(std::function<void(const StatePut&)> provide)
    : token_(g_next_token++) {
  Providers()[token_] = std::move(provide);
}

StateProvider::~StateProvider() { Providers().erase(token_); }

namespace {
struct DumpEntry {
  std::string name;
  DumpWriter write;
};
std::map<int, DumpEntry>& DumpCommands() {
  static std::map<int, DumpEntry> d;
  return d;
}
}  // namespace

DumpCommand::DumpCommand(std::string name, DumpWriter write) : token_(g_next_token++) {
  DumpCommands()[token_] = DumpEntry{std::move(name), std::move(write)};
}

DumpCommand::~DumpCommand() { DumpCommands().erase(token_); }

// `bits` must hold width * height bytes. Each one is looked up in the device palette as it is at
// this moment, so the same bits can give different pictures after a palette change.
std::string SaveDeviceIndexedPng(const unsigned char* bits, int width, int height,
                                 const std::string& path) {
  if (width <= 0 || height <= 0 || bits == nullptr)
    return "nothing to write (" + std::to_string(width) + " x " + std::to_string(height) + ")";
  const auto device = GetSystemPaletteEntries();
  QImage img(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    const unsigned char* row = bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x)
      out[x] = qRgb(device[row[x]].red, device[row[x]].green, device[row[x]].blue);
  }
  if (!img.save(PathToQString(path), "PNG")) return "cannot write " + path;
  return {};
}

void StartScript(const std::string& path) {
  static ScriptDriver driver;
  // Set before the file is read, because LogLine prints nothing while g_script is null and the
  // error below would be lost.
  g_script = &driver;
  std::error_code ec;
  driver.start_dir = fs::current_path(ec);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    LogLine("ERROR cannot read script " + path);
    ScriptFinish(4);
  }
  for (std::string line; std::getline(in, line);) {
    // The file is opened in binary mode, so CR LF line ends leave a CR that would otherwise stick
    // to the last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    driver.lines.push_back(line);
  }
}

// Takes the place of an event loop in script mode: one line, then one idle pass, until `done`
// holds. The idle pass comes before each test, so a condition met by a posted message stops the
// loop before another line is used up.
void ScriptRunUntil(const std::function<bool()>& done) {
  ScriptDriver* s = g_script;
  RunIdle();
  while (!done()) {
    // Running out of lines ends the process with success, even though `done` does not hold yet.
    if (s->next >= s->lines.size()) ScriptFinish(0);
    // With next at 0 this makes both next and current 1 and runs lines[0], so current is the
    // 1-based number shown in errors.
    s->current = ++s->next;
    s->Execute(s->lines[s->next - 1]);
    RunIdle();
  }
}

int ScriptMessageBox(std::string_view text, std::string_view caption, unsigned style) {
  ScriptDriver* s = g_script;
  std::string icon = "none";
  // The style packs several fields. kQuestionDefaultNo is 0x1124: the mask 0xF0 gives 0x20, the
  // question icon, 0x0F gives 4, a yes/no box, and bit 0x100 makes No the default.
  switch (style & 0xF0) {
    case MB_ICONQUESTION:
      icon = "question";
      break;
    case MB_ICONEXCLAMATION:
      icon = "exclamation";
      break;
    case MB_ICONINFORMATION:
      icon = "information";
      break;
    default:
      break;
  }
  bool yes_no = (style & 0x0F) == MB_YESNO;
  const char* buttons = !yes_no                        ? "OK"
                        : (style & MB_DEFBUTTON2) != 0 ? "YesNo(default No)"
                                                       : "YesNo";
  std::string line =
      "BOX " + std::string(caption) + "|" + EscapeLogText(text) + "|" + icon + "|" + buttons + "|";
  if (yes_no) {
    // A question needs a Yes or No at the front of the queue. An OK waiting there is not skipped
    // but ends the run, after the box itself has been logged.
    if (s->answers.empty() || (s->answers.front() != "Yes" && s->answers.front() != "No")) {
      LogLine(line + "none");
      s->Fail("question box \"" + std::string(caption) + "\" without a queued Yes or No", 3);
    }
    std::string a = s->answers.front();
    s->answers.pop_front();
    LogLine(line + a);
    return a == "Yes" ? IDYES : IDNO;
  }
  // A plain box needs no queued answer. It consumes a leading OK but leaves a Yes or No for a
  // later question.
  if (!s->answers.empty() && s->answers.front() == "OK") s->answers.pop_front();
  LogLine(line + "OK");
  return IDOK;
}

std::string ScriptFileAnswer(std::string_view kind, std::string_view title) {
  ScriptDriver* s = g_script;
  std::string line = "FILE " + std::string(kind) + "|" + EscapeLogText(title) + "|";
  if (s->file_answers.empty()) {
    LogLine(line + "none");
    s->Fail(std::string(kind) + " chooser \"" + std::string(title) + "\" without a queued file", 3);
  }
  std::string path = s->file_answers.front();
  s->file_answers.pop_front();
  // An empty path means cancel and must stay empty; passed through Out it would become the start
  // directory.
  if (!path.empty()) path = s->Out(path).string();
  LogLine(line + EscapeLogText(path));
  return path;
}

void ScriptDriver::Fail(const std::string& why, int code) {
  LogLine("ERROR line " + std::to_string(current) + ": " + why);
  ScriptFinish(code);
}

TWindow* ScriptDriver::WindowOf(const std::string& alias) {
  // Reserved name: it is handled before the aliases, so an alias called "dialog" would never be
  // looked up.
  if (alias == "dialog") return Dialog();
  auto it = aliases.find(alias);
  if (it == aliases.end()) Fail("unknown window name '" + alias + "'");
  // When several windows share the class, the first in AllWindows order is taken.
  for (TWindow* w : AllWindows()) {
    if (!w->IsDialog() && it->second == w->GetClassName()) return w;
  }
  Fail("no " + alias + " window (" + it->second + ") exists");
}

TDialog* ScriptDriver::Dialog() {
  TDialog* d = ActiveDialog();
  if (d == nullptr) Fail("no dialog is open");
  return d;
}

// A modal dialog keeps the user from the other windows, so verbs that act on those fail instead of
// reaching past it. Modeless dialogs do not block.
void ScriptDriver::RefuseWhileModal(const std::string& what) {
  TDialog* d = ActiveDialog();
  if (d != nullptr && d->IsModal())
    Fail(what + " while the modal dialog " + d->ResourceName() + " is open");
}

void ScriptDriver::DumpState(const fs::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& [k, v] : State()) out << k << '=' << EscapeLogText(v) << '\n';
  if (!out) Fail("cannot write " + path.string());
}

std::map<std::string, std::string> ScriptDriver::State() {
  std::map<std::string, std::string> kv;
  kv["cwd"] = CurrentDirOnDrive();
  std::string windows, dialogs;
  for (TWindow* w : AllWindows()) {
    if (w->IsDialog()) {
      auto* d = static_cast<TDialog*>(w);
      // A dialog that has ended can still be listed until it is deleted, so it is left out here.
      if (!d->Ended()) dialogs += (dialogs.empty() ? "" : " ") + d->ResourceName();
    } else {
      windows += (windows.empty() ? "" : " ") + std::string(w->GetClassName());
    }
  }
  kv["windows"] = windows;
  kv["dialogs"] = dialogs;
  // Where the named windows' client areas lie in their top-level windows
  // (below the menu bar), in device pixels, for tests that click with a real
  // pointer: the window manager alone knows where the top-level window is.
  const double f = ScaleFactor();
  kv["scale"] = QByteArray::number(f, 'g', 6).toStdString();
  for (const auto& [alias, class_name] : aliases) {
    for (TWindow* w : AllWindows()) {
      if (w->IsDialog() || class_name != w->GetClassName()) continue;
      if (w->Peer() != nullptr && w->Peer()->client != nullptr) {
        QWidget* client = w->Peer()->client;
        const QPoint g = client->mapTo(client->window(), QPoint(0, 0));
        // Example: a client area at (0, 24) in its top-level window with a scale of 1.5 gives
        // "0,36". An alias without a matching window gets no key.
        kv["client." + alias] =
            std::to_string(std::lround(g.x() * f)) + "," + std::to_string(std::lround(g.y() * f));
      }
      break;
    }
  }
  // Providers run after the built-in keys are filled in, so one that uses an existing key replaces
  // its value.
  StatePut put = [&kv](std::string_view k, std::string_view v) {
    kv[std::string(k)] = std::string(v);
  };
  // Iterates over a copy, so a provider may create or destroy StateProvider objects while it runs.
  auto providers = Providers();
  for (auto& [token, provide] : providers) provide(put);
  return kv;
}

void ScriptDriver::RunDisplayUntil(const std::function<bool()>& done, int ms,
                                   const std::string& what) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested before the clock, so one that already holds succeeds even with a limit
  // of 0.
  while (!done()) {
    if (clock.elapsed() > ms) Fail(what + " after " + std::to_string(ms) + " ms");
    // Each round gives Qt about 10 ms of events. The explicit idle pass after it is required,
    // because ScheduleIdle does nothing in script mode and posted messages would wait.
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
    RunIdle();
  }
}

void ScriptDriver::DumpTexts(TWindow* w, const fs::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& t : w->LastDrawnTexts()) out << t.x << ',' << t.y << ':' << t.text << '\n';
  // A dialog's controls show their texts themselves: as their widgets hold
  // them, one line each, a list box's lines as "ID[N]:TEXT".
  if (w->IsDialog() && w->Peer() != nullptr) {
    for (const auto& [key, c] : w->Peer()->controls) {
      if (c.id < 0 || c.widget == nullptr) continue;
      if (auto* l = qobject_cast<QListWidget*>(c.widget)) {
        // Hidden rows are skipped but still counted: with row 2 hidden, the output goes from [1]
        // to [3].
        for (int i = 0; i < l->count(); ++i)
          if (!l->isRowHidden(i))
            out << "control " << c.id << '[' << i << "]:" << FromQString(l->item(i)->text())
                << '\n';
      } else if (auto* e = qobject_cast<QLineEdit*>(c.widget)) {
        out << "control " << c.id << ':' << FromQString(e->text()) << '\n';
      } else if (auto* b = qobject_cast<QLabel*>(c.widget)) {
        out << "control " << c.id << ':' << FromQString(b->text()) << '\n';
      } else if (auto* b = qobject_cast<QAbstractButton*>(c.widget)) {
        out << "control " << c.id << ':' << FromQString(b->text()) << '\n';
      } else if (auto* p = qobject_cast<QProgressBar*>(c.widget)) {
        out << "control " << c.id << ':' << p->value() << '/' << p->maximum() << '\n';
      }
    }
  }
  if (!out) Fail("cannot write " + path.string());
}

void ScriptDriver::DumpWindow(TWindow* w, const fs::path& path) {
  if (w->Peer() == nullptr || w->Peer()->client == nullptr) Fail("window has no picture");
  QImage img = w->Peer()->client->grab().toImage();
  if (!img.save(PathToQString(path.string()), "PNG")) Fail("cannot write " + path.string());
}

namespace {

// A script line from its first word on, split into words; w[0] is the verb.
// The checks fail naming the whole line.
struct ScriptLine {
  ScriptDriver* s;
  std::string text;
  std::vector<std::string> w;

  // `n` counts the verb itself, so Need(3) asks for two arguments.
  void Need(std::size_t n) const {
    if (w.size() < n) s->Fail("too few arguments: " + text);
  }
  // Checks the index as well as the text, so a missing argument fails here too.
  int Num(std::size_t i) const {
    int v = 0;
    if (i >= w.size() || !ParseInt(w[i], v)) s->Fail("not a number in: " + text);
    return v;
  }
};

using Verb = void (*)(ScriptDriver& s, const ScriptLine& l);

void Answer(ScriptDriver& s, const ScriptLine& l) {
  l.Need(2);
  if (l.w[1] != "Yes" && l.w[1] != "No" && l.w[1] != "OK")
    s.Fail("answer must be Yes, No or OK: " + l.text);
  s.answers.push_back(l.w[1]);
}

void File(ScriptDriver& s, const ScriptLine& l) {
  // The rest of the line, spaces included, is the path; nothing cancels.
  std::size_t at = l.text.find_first_not_of(" \t", 4);
  s.file_answers.push_back(at == std::string::npos ? std::string() : l.text.substr(at));
}

void Menu(ScriptDriver& s, const ScriptLine& l) {
  l.Need(3);
  int id = l.Num(2);
  s.RefuseWhileModal("menu");
  TWindow* win = s.WindowOf(l.w[1]);
  TMenu* m = win->GetMenu();
  if (m == nullptr || !m->HasItem(id))
    s.Fail("the " + l.w[1] + " window has no menu item " + l.w[2]);
  // A user could not choose a grayed item, so the script may not either.
  if (m->IsGrayed(id)) s.Fail("menu item " + l.w[2] + " of the " + l.w[1] + " window is grayed");
  win->SendCommand(id);
}

void Post(ScriptDriver& s, const ScriptLine& l) {
  l.Need(3);
  int msg = l.Num(2);
  // Looks up a window class name, not a script alias. The message is only queued and arrives in
  // the idle pass after this line.
  TWindow* target = FindWindow(l.w[1]);
  if (target == nullptr) s.Fail("no top-level window of class " + l.w[1]);
  PostMessage(target, static_cast<unsigned>(msg), 0, 0);
}

// The window and client point (X, Y) a pointer verb acts at.
struct PointerAt {
  TWindow* win;
  std::int32_t lp;
};

PointerAt Pointer(ScriptDriver& s, const ScriptLine& l, const std::string& alias) {
  l.Need(3);
  int x = l.Num(1), y = l.Num(2);
  s.RefuseWhileModal(l.w[0]);
  // Each coordinate keeps 16 bits: (-1, 5) packs to 0x0005FFFF and LPLo reads -1 back. Values
  // outside -32768 to 32767 would wrap.
  return {s.WindowOf(alias), MAKELONG(x, y)};
}

// A button pressed and let go; the press may close the window.
void PressAndRelease(TWindow* win, unsigned down, std::uint32_t buttons, unsigned up,
                     std::int32_t lp) {
  win->SendMessage(down, buttons, lp);
  // Delivers what the press posted and carries out deferred deletes, so win must be tested again
  // before the release.
  RunIdle();
  if (IsAlive(win)) win->SendMessage(up, 0, lp);
}

void Click(ScriptDriver& s, const ScriptLine& l) {
  PointerAt p = Pointer(s, l, "image");
  PressAndRelease(p.win, WM_LBUTTONDOWN, 1, WM_LBUTTONUP, p.lp);
}

void RightClick(ScriptDriver& s, const ScriptLine& l) {
  PointerAt p = Pointer(s, l, "image");
  PressAndRelease(p.win, WM_RBUTTONDOWN, 2, 0x0205 /* right button up */, p.lp);
}

void Move(ScriptDriver& s, const ScriptLine& l) {
  PointerAt p = Pointer(s, l, "image");
  p.win->SendMessage(WM_MOUSEMOVE, 0, p.lp);
}

void PlanClick(ScriptDriver& s, const ScriptLine& l) {
  PointerAt p = Pointer(s, l, "plan");
  PressAndRelease(p.win, WM_LBUTTONDOWN, 1, WM_LBUTTONUP, p.lp);
}

// A left click at client (X, Y) of the active dialog (its picture areas).
void DialogClick(ScriptDriver& s, const ScriptLine& l) {
  l.Need(3);
  int x = l.Num(1), y = l.Num(2);
  // There is no RefuseWhileModal here because the open dialog is itself the target.
  TDialog* d = s.Dialog();
  PressAndRelease(d, WM_LBUTTONDOWN, 1, WM_LBUTTONUP, MAKELONG(x, y));
}

// One turn of the wheel at client (X, Y) of the image window; DELTA as the
// mouse reports it (120 a notch, positive away from the user).
void Wheel(ScriptDriver& s, const ScriptLine& l) {
  l.Need(4);
  int x = l.Num(1), y = l.Num(2), delta = l.Num(3);
  s.RefuseWhileModal(l.w[0]);
  // The travel goes into the high word: -120 packs to 0xFF880000, whose high half reads as -120
  // when taken as signed 16 bits.
  s.WindowOf("image")->SendMessage(WM_MOUSEWHEEL, static_cast<std::uint32_t>(MAKELONG(0, delta)),
                                   MAKELONG(x, y));
}

// The middle button pressed at (X1, Y1), the pointer moved to (X2, Y2) with
// it held, and let go there.
void MiddleDrag(ScriptDriver& s, const ScriptLine& l) {
  l.Need(5);
  const int x1 = l.Num(1), y1 = l.Num(2), x2 = l.Num(3), y2 = l.Num(4);
  s.RefuseWhileModal(l.w[0]);
  TWindow* win = s.WindowOf("image");
  win->SendMessage(WM_MBUTTONDOWN, MK_MBUTTON, MAKELONG(x1, y1));
  RunIdle();
  // Each idle pass may delete the window, so it is checked again before the next message of the
  // drag.
  if (IsAlive(win)) win->SendMessage(WM_MOUSEMOVE, MK_MBUTTON, MAKELONG(x2, y2));
  RunIdle();
  if (IsAlive(win)) win->SendMessage(WM_MBUTTONUP, 0, MAKELONG(x2, y2));
}

// A key without a character pressed in a window: `keydown WINDOW left`.
void KeyDown(ScriptDriver& s, const ScriptLine& l) {
  l.Need(3);
  s.RefuseWhileModal(l.w[0]);
  TWindow* win = s.WindowOf(l.w[1]);
  static const std::map<std::string, std::uint32_t> keys{
      {"left", VK_LEFT}, {"right", VK_RIGHT}, {"up", VK_UP},        {"down", VK_DOWN},
      {"home", VK_HOME}, {"end", VK_END},     {"pageup", VK_PRIOR}, {"pagedown", VK_NEXT}};
  const auto it = keys.find(l.w[2]);
  if (it == keys.end()) s.Fail("unknown key in: " + l.text);
  win->SendMessage(WM_KEYDOWN, it->second, 0);
}

// A window's own scroll bar dragged to POS: `winscroll WINDOW h|v POS`.
void WindowScroll(ScriptDriver& s, const ScriptLine& l) {
  l.Need(4);
  s.RefuseWhileModal(l.w[0]);
  TWindow* win = s.WindowOf(l.w[1]);
  if (l.w[2] != "h" && l.w[2] != "v") s.Fail("scroll bar must be h or v: " + l.text);
  const int bar = l.w[2] == "h" ? SB_HORZ : SB_VERT;
  if (!win->ScrollBarShown(bar)) s.Fail("the " + l.w[1] + " window shows no such scroll bar");
  win->DragScrollBar(bar, l.Num(3));
}

// A key typed into a window: `key WINDOW ctrl+z` or `key WINDOW a`.
void Key(ScriptDriver& s, const ScriptLine& l) {
  l.Need(3);
  s.RefuseWhileModal(l.w[0]);
  TWindow* win = s.WindowOf(l.w[1]);
  const std::string& k = l.w[2];
  int code = 0;
  // "ctrl+z" has six characters and k[5] is the letter, so z gives 26 (0x1A), the code WM_CHAR
  // carries for it. Capital letters are not accepted.
  if (k.size() == 6 && k.rfind("ctrl+", 0) == 0 && k[5] >= 'a' && k[5] <= 'z') {
    code = k[5] - 'a' + 1;
  } else if (k.size() == 1) {
    // Through unsigned char, so a byte above 127 does not turn negative. A character of several
    // UTF-8 bytes is longer than one and is refused.
    code = static_cast<unsigned char>(k[0]);
  } else if (k == "escape") {
    code = 27;
  } else {
    s.Fail("key must be one character, escape or ctrl+LETTER: " + l.text);
  }
  win->SendMessage(WM_CHAR, static_cast<std::uint32_t>(code), 0);
}

void Set(ScriptDriver& s, const ScriptLine& l) {
  l.Need(2);
  int id = l.Num(1);
  // The text starts one separator after the id, and further spaces belong to it. For "set 105 John
  // Smith" the id ends at index 7 and the text starts at 8. With nothing after the id the control
  // is set to empty.
  std::size_t at = l.text.find(l.w[1]) + l.w[1].size();
  std::string text = at < l.text.size() ? l.text.substr(at + 1) : std::string();
  TDialog* d = s.Dialog();
  if (!d->HasControl(id)) s.Fail("dialog " + d->ResourceName() + " has no control " + l.w[1]);
  d->SetDlgItemText(id, text);
}

void Press(ScriptDriver& s, const ScriptLine& l) {
  l.Need(2);
  int id = l.Num(1);
  TDialog* d = s.Dialog();
  // Composed before the click, so the messages that use it need nothing more from the dialog.
  const std::string control = "control " + l.w[1] + " of dialog " + d->ResourceName();
  if (!d->HasControl(id)) s.Fail("dialog " + d->ResourceName() + " has no control " + l.w[1]);
  if (!d->IsDlgItemEnabled(id)) s.Fail(control + " is disabled");
  if (!d->ClickControl(id)) s.Fail(control + " is not a button");
}

// Enter pressed in the active dialog's focused control.
void Enter(ScriptDriver& s, const ScriptLine&) { s.Dialog()->PressEnter(); }

void Pick(ScriptDriver& s, const ScriptLine& l) {
  l.Need(3);
  int id = l.Num(1), n = l.Num(2);
  bool dbl = l.w.size() > 3 && l.w[3] == "double";
  TDialog* d = s.Dialog();
  if (!d->PickListLine(id, n, dbl)) {
    s.Fail("dialog " + d->ResourceName() + " has no list box " + l.w[1] + " with a line " + l.w[2]);
  }
}

void Scroll(ScriptDriver& s, const ScriptLine& l) {
  l.Need(3);
  int id = l.Num(1);
  static const std::map<std::string, unsigned> codes{
      {"lineup", SB_LINEUP},     {"linedown", SB_LINEDOWN},   {"pageup", SB_PAGEUP},
      {"pagedown", SB_PAGEDOWN}, {"thumb", SB_THUMBPOSITION}, {"top", SB_TOP},
      {"bottom", SB_BOTTOM}};
  auto it = codes.find(l.w[2]);
  if (it == codes.end()) s.Fail("unknown scroll code in: " + l.text);
  int pos = l.w.size() > 3 ? l.Num(3) : 0;
  TDialog* d = s.Dialog();
  const std::string missing = "dialog " + d->ResourceName() + " has no scroll bar " + l.w[1];
  if (it->second == SB_THUMBPOSITION) {
    // Dragging the thumb reports the track first, then the final position.
    if (!d->ScrollControl(id, SB_THUMBTRACK, pos)) s.Fail(missing);
    RunIdle();
    // The result is not checked: the tracking call above has already shown that the scroll bar
    // exists, and its handler may have closed the dialog.
    if (IsAlive(d)) d->ScrollControl(id, SB_THUMBPOSITION, pos);
  } else if (!d->ScrollControl(id, it->second, pos)) {
    s.Fail(missing);
  }
}

// As the user would with the frame's maximize and restore buttons.
void ShowFrame(ScriptDriver& s, const ScriptLine& l, int show) {
  l.Need(2);
  s.RefuseWhileModal(l.w[0]);
  TWindow* win = s.WindowOf(l.w[1]);
  if ((win->Attr.Style & kStyleMaximizeBox) == 0)
    s.Fail("the " + l.w[1] + " window has no maximize box");
  win->ShowWindow(show);
}

void Maximize(ScriptDriver& s, const ScriptLine& l) { ShowFrame(s, l, SW_SHOWMAXIMIZED); }
void Restore(ScriptDriver& s, const ScriptLine& l) { ShowFrame(s, l, SW_RESTORE); }

void Wait(ScriptDriver&, const ScriptLine&) { RunIdle(); }

// Lets a real display show the windows for a while (screenshots).
void Pause(ScriptDriver&, const ScriptLine& l) {
  l.Need(2);
  int ms = l.Num(1);
  QEventLoop loop;
  // A negative time counts as 0, which still runs the event loop briefly.
  QTimer::singleShot(std::max(0, ms), &loop, &QEventLoop::quit);
  loop.exec();
  RunIdle();
}

// Lets a real display run until FILE exists (another program acting on the
// windows says it is done), at most MS milliseconds.
void Await(ScriptDriver& s, const ScriptLine& l) {
  l.Need(3);
  const fs::path path = s.Out(l.w[1]);
  s.RunDisplayUntil(
      [&path] {
        std::error_code ec;
        // The error_code overload does not throw; a failed lookup counts as "not there yet" and is
        // tried again until the time is up.
        return fs::exists(path, ec);
      },
      l.Num(2), "no " + path.string());
}

// Lets a real display run until the state key has the value.
void Until(ScriptDriver& s, const ScriptLine& l) {
  l.Need(3);
  const std::size_t eq = l.w[1].find('=');
  if (eq == std::string::npos) s.Fail("until needs KEY=VALUE: " + l.text);
  // Splits at the first '=', so the value may contain more of them, but no white space, as the
  // words are already split.
  const std::string key = l.w[1].substr(0, eq), value = l.w[1].substr(eq + 1);
  s.RunDisplayUntil(
      [&] {
        // Rebuilds the full state on each poll, calling the providers about every 10 ms, so they
        // should be cheap and free of side effects. Values are compared unescaped, unlike in the
        // dumped file.
        auto kv = s.State();
        auto it = kv.find(key);
        return it != kv.end() && it->second == value;
      },
      l.Num(2), key + " not " + value);
}

// `dump KIND FILE`, `dump texts|window WINDOW FILE`.
void StateDump(ScriptDriver& s, const ScriptLine& l) { s.DumpState(s.Out(l.w[2])); }

void ReportDump(ScriptDriver& s, const ScriptLine& l) {
  s.DumpTexts(s.WindowOf(s.report_alias), s.Out(l.w[2]));
}

void TextsDump(ScriptDriver& s, const ScriptLine& l) {
  // Dump has checked for three words only; this form also names a window and needs four.
  l.Need(4);
  TWindow* win = s.WindowOf(l.w[2]);
  RunIdle();
  s.DumpTexts(win, s.Out(l.w[3]));
}

void WindowDump(ScriptDriver& s, const ScriptLine& l) {
  l.Need(4);
  TWindow* win = s.WindowOf(l.w[2]);
  RunIdle();
  s.DumpWindow(win, s.Out(l.w[3]));
}

void PaletteDump(ScriptDriver& s, const ScriptLine& l) {
  RunIdle();
  std::ofstream out(s.Out(l.w[2]), std::ios::binary | std::ios::trunc);
  // One "red green blue" line per entry. Without the int conversion, byte-sized components would
  // be written as characters.
  for (const vx::PaletteEntry& e : GetSystemPaletteEntries())
    out << int{e.red} << ' ' << int{e.green} << ' ' << int{e.blue} << '\n';
  if (!out) s.Fail("cannot write " + s.Out(l.w[2]).string());
}

// A dump the program registered (DumpCommand).
void ProgramDump(ScriptDriver& s, const ScriptLine& l) {
  RunIdle();
  // A copy, so a writer may register or remove dump commands while it runs. If two share a name,
  // the one registered first is used.
  const auto commands = DumpCommands();
  for (const auto& [token, entry] : commands) {
    if (entry.name != l.w[1]) continue;
    const std::string problem = entry.write(s.Out(l.w[2]).string());
    if (!problem.empty()) s.Fail("dump " + l.w[1] + ": " + problem);
    return;
  }
  s.Fail("unknown dump: " + l.text);
}

void Dump(ScriptDriver& s, const ScriptLine& l) {
  l.Need(3);
  static const std::map<std::string, Verb> kinds{{"state", StateDump},
                                                 {"report", ReportDump},
                                                 {"texts", TextsDump},
                                                 {"window", WindowDump},
                                                 {"palette", PaletteDump}};
  // Built-in kinds win over a DumpCommand of the same name; any other name goes to ProgramDump,
  // which fails if nobody registered it.
  auto it = kinds.find(l.w[1]);
  (it != kinds.end() ? it->second : ProgramDump)(s, l);
}

void Quit(ScriptDriver&, const ScriptLine&) { ScriptFinish(0); }

// The script's vocabulary: Execute finds a verb by its first word here, and a word missing from
// this table ends the run.
const std::map<std::string, Verb>& Verbs() {
  static const std::map<std::string, Verb> verbs{
      {"answer", Answer},
      {"file", File},
      {"menu", Menu},
      {"post", Post},
      {"click", Click},
      {"rclick", RightClick},
      {"move", Move},
      {"planclick", PlanClick},
      {"dlgclick", DialogClick},
      {"wheel", Wheel},
      {"key", Key},
      {"keydown", KeyDown},
      {"mdrag", MiddleDrag},
      {"winscroll", WindowScroll},
      {"set", Set},
      {"press", Press},
      {"enter", Enter},
      {"pick", Pick},
      {"scroll", Scroll},
      {"maximize", Maximize},
      {"restore", Restore},
      {"wait", Wait},
      {"pause", Pause},
      {"await", Await},
      {"until", Until},
      {"dump", Dump},
      {"quit", Quit},
  };
  return verbs;
}

}  // namespace

void ScriptDriver::Execute(const std::string& raw) {
  std::size_t first = raw.find_first_not_of(" \t");
  if (first == std::string::npos || raw[first] == '#') return;
  // The text is cut to begin at the verb, which File relies on for its fixed offset.
  ScriptLine l{this, raw.substr(first), {}};
  l.w = Split(l.text);
  if (l.w.empty()) return;  // only other white space
  auto it = Verbs().find(l.w[0]);
  if (it == Verbs().end()) Fail("unknown command: " + l.text);
  it->second(*this, l);
}

}  // namespace vx::platform

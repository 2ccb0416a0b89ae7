// The headless script driver: runs the real program from a file of commands,
// answering boxes and driving dialogs as a user would, and logs what the
// program shows.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QPixmap>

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

namespace fs = std::filesystem;

namespace vx::platform {

class ScriptDriver {
 public:
  std::vector<std::string> lines;
  std::size_t next = 0;
  std::size_t current = 0;  // 1-based number of the line being run
  std::deque<std::string> answers;
  std::deque<std::string> file_answers;  // `file PATH`; empty = cancel
  std::map<std::string, std::string> aliases{
      {"main", "Vorantix:MAIN"}, {"image", "Vorantix:IMAGE"}, {"plan", "Vorantix:PLAN"}};
  std::string report_alias = "plan";
  fs::path start_dir;

  void Execute(const std::string& raw);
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

std::map<int, std::function<void(const StatePut&)>>& Providers() {
  static std::map<int, std::function<void(const StatePut&)>> p;
  return p;
}
int g_next_token = 1;

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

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
  std::fflush(stdout);
}

void ScriptLog(std::string_view line) { LogLine(std::string(line)); }

void ScriptFinish(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

std::string EscapeLogText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out.push_back(c);
  }
  return out;
}

void SetScriptWindowAlias(std::string alias, std::string class_name) {
  if (g_script != nullptr) g_script->aliases[std::move(alias)] = std::move(class_name);
}

void SetScriptReportAlias(std::string alias) {
  if (g_script != nullptr) g_script->report_alias = std::move(alias);
}

StateProvider::StateProvider(std::function<void(const StatePut&)> provide) : token_(g_next_token++) {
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

std::string SaveDeviceIndexedPng(const unsigned char* bits, int width, int height, const std::string& path) {
  if (width <= 0 || height <= 0 || bits == nullptr) return "nothing to write (" + std::to_string(width) + " x " +
                                                          std::to_string(height) + ")";
  const auto device = GetSystemPaletteEntries();
  QImage img(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    const unsigned char* row = bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x) out[x] = qRgb(device[row[x]].red, device[row[x]].green, device[row[x]].blue);
  }
  if (!img.save(QString::fromStdString(path), "PNG")) return "cannot write " + path;
  return {};
}

void StartScript(const std::string& path) {
  static ScriptDriver driver;
  g_script = &driver;
  std::error_code ec;
  driver.start_dir = fs::current_path(ec);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    LogLine("ERROR cannot read script " + path);
    ScriptFinish(4);
  }
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    driver.lines.push_back(line);
  }
}

void ScriptRunUntil(const std::function<bool()>& done) {
  ScriptDriver* s = g_script;
  RunIdle();
  while (!done()) {
    if (s->next >= s->lines.size()) ScriptFinish(0);
    s->current = ++s->next;
    s->Execute(s->lines[s->next - 1]);
    RunIdle();
  }
}

int ScriptMessageBox(std::string_view text, std::string_view caption, unsigned style) {
  ScriptDriver* s = g_script;
  std::string icon = "none";
  switch (style & 0xF0) {
    case MB_ICONQUESTION: icon = "question"; break;
    case MB_ICONEXCLAMATION: icon = "exclamation"; break;
    case MB_ICONINFORMATION: icon = "information"; break;
    default: break;
  }
  bool yes_no = (style & 0x0F) == MB_YESNO;
  std::string line = "BOX " + std::string(caption) + "|" + EscapeLogText(text) + "|" + icon + "|" +
                     (yes_no ? "YesNo" : "OK") + "|";
  if (yes_no) {
    if (s->answers.empty() || (s->answers.front() != "Yes" && s->answers.front() != "No")) {
      LogLine(line + "none");
      s->Fail("question box \"" + std::string(caption) + "\" without a queued Yes or No", 3);
    }
    std::string a = s->answers.front();
    s->answers.pop_front();
    LogLine(line + a);
    return a == "Yes" ? IDYES : IDNO;
  }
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
  if (!path.empty()) path = s->Out(path).string();
  LogLine(line + EscapeLogText(path));
  return path;
}

void ScriptDriver::Fail(const std::string& why, int code) {
  LogLine("ERROR line " + std::to_string(current) + ": " + why);
  ScriptFinish(code);
}

TWindow* ScriptDriver::WindowOf(const std::string& alias) {
  if (alias == "dialog") return Dialog();
  auto it = aliases.find(alias);
  if (it == aliases.end()) Fail("unknown window name '" + alias + "'");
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

void ScriptDriver::RefuseWhileModal(const std::string& what) {
  TDialog* d = ActiveDialog();
  if (d != nullptr && d->IsModal()) Fail(what + " while the modal dialog " + d->ResourceName() + " is open");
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
        kv["client." + alias] = std::to_string(std::lround(g.x() * f)) + "," +
                                std::to_string(std::lround(g.y() * f));
      }
      break;
    }
  }
  StatePut put = [&kv](std::string_view k, std::string_view v) { kv[std::string(k)] = std::string(v); };
  auto providers = Providers();
  for (auto& [token, provide] : providers) provide(put);
  return kv;
}

void ScriptDriver::RunDisplayUntil(const std::function<bool()>& done, int ms,
                                   const std::string& what) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) Fail(what + " after " + std::to_string(ms) + " ms");
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
    RunIdle();
  }
}

void ScriptDriver::DumpTexts(TWindow* w, const fs::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& t : w->LastDrawnTexts()) out << t.x << ',' << t.y << ':' << t.text << '\n';
  if (!out) Fail("cannot write " + path.string());
}

void ScriptDriver::DumpWindow(TWindow* w, const fs::path& path) {
  if (w->Peer() == nullptr || w->Peer()->client == nullptr) Fail("window has no picture");
  QImage img = w->Peer()->client->grab().toImage();
  if (!img.save(QString::fromStdString(path.string()), "PNG")) Fail("cannot write " + path.string());
}

void ScriptDriver::Execute(const std::string& raw) {
  std::size_t first = raw.find_first_not_of(" \t");
  if (first == std::string::npos || raw[first] == '#') return;
  std::string line = raw.substr(first);
  std::vector<std::string> w = Split(line);
  const std::string& cmd = w[0];
  auto need = [&](std::size_t n) {
    if (w.size() < n) Fail("too few arguments: " + line);
  };
  auto num = [&](std::size_t i) {
    int v = 0;
    if (i >= w.size() || !ParseInt(w[i], v)) Fail("not a number in: " + line);
    return v;
  };
  if (cmd == "answer") {
    need(2);
    if (w[1] != "Yes" && w[1] != "No" && w[1] != "OK") Fail("answer must be Yes, No or OK: " + line);
    answers.push_back(w[1]);
  } else if (cmd == "file") {
    // The rest of the line, spaces included, is the path; nothing cancels.
    std::size_t at = line.find_first_not_of(" \t", 4);
    file_answers.push_back(at == std::string::npos ? std::string() : line.substr(at));
  } else if (cmd == "menu") {
    need(3);
    int id = num(2);
    RefuseWhileModal("menu");
    TWindow* win = WindowOf(w[1]);
    TMenu* m = win->GetMenu();
    if (m == nullptr || !m->HasItem(id)) Fail("the " + w[1] + " window has no menu item " + w[2]);
    if (m->IsGrayed(id)) Fail("menu item " + w[2] + " of the " + w[1] + " window is grayed");
    win->SendCommand(id);
  } else if (cmd == "post") {
    need(3);
    int msg = num(2);
    TWindow* target = FindWindow(w[1]);
    if (target == nullptr) Fail("no top-level window of class " + w[1]);
    PostMessage(target, static_cast<unsigned>(msg), 0, 0);
  } else if (cmd == "click" || cmd == "rclick" || cmd == "move" || cmd == "planclick") {
    need(3);
    int x = num(1), y = num(2);
    RefuseWhileModal(cmd);
    TWindow* win = WindowOf(cmd == "planclick" ? "plan" : "image");
    std::int32_t lp = MAKELONG(x, y);
    if (cmd == "move") {
      win->SendMessage(WM_MOUSEMOVE, 0, lp);
    } else if (cmd == "rclick") {
      win->SendMessage(WM_RBUTTONDOWN, 2, lp);
      RunIdle();
      if (IsAlive(win)) win->SendMessage(0x0205 /* right button up */, 0, lp);
    } else {
      win->SendMessage(WM_LBUTTONDOWN, 1, lp);
      RunIdle();
      if (IsAlive(win)) win->SendMessage(WM_LBUTTONUP, 0, lp);
    }
  } else if (cmd == "dlgclick") {
    // A left click at client (X, Y) of the active dialog (its picture areas).
    need(3);
    int x = num(1), y = num(2);
    TDialog* d = Dialog();
    std::int32_t lp = MAKELONG(x, y);
    d->SendMessage(WM_LBUTTONDOWN, 1, lp);
    RunIdle();
    if (IsAlive(d)) d->SendMessage(WM_LBUTTONUP, 0, lp);
  } else if (cmd == "wheel") {
    // One turn of the wheel at client (X, Y) of the image window; DELTA as
    // the mouse reports it (120 a notch, positive away from the user).
    need(4);
    int x = num(1), y = num(2), delta = num(3);
    RefuseWhileModal(cmd);
    WindowOf("image")->SendMessage(WM_MOUSEWHEEL, static_cast<std::uint32_t>(MAKELONG(0, delta)),
                                   MAKELONG(x, y));
  } else if (cmd == "key") {
    // A key typed into a window: `key WINDOW ctrl+z` or `key WINDOW a`.
    need(3);
    RefuseWhileModal(cmd);
    TWindow* win = WindowOf(w[1]);
    const std::string& k = w[2];
    int code = 0;
    if (k.size() == 6 && k.rfind("ctrl+", 0) == 0 && k[5] >= 'a' && k[5] <= 'z') {
      code = k[5] - 'a' + 1;
    } else if (k.size() == 1) {
      code = static_cast<unsigned char>(k[0]);
    } else {
      Fail("key must be one character or ctrl+LETTER: " + line);
    }
    win->SendMessage(WM_CHAR, static_cast<std::uint32_t>(code), 0);
  } else if (cmd == "set") {
    need(2);
    int id = num(1);
    std::size_t at = line.find(w[1]) + w[1].size();
    std::string text = at < line.size() ? line.substr(at + 1) : std::string();
    TDialog* d = Dialog();
    if (!d->HasControl(id)) Fail("dialog " + d->ResourceName() + " has no control " + w[1]);
    d->SetDlgItemText(id, text);
  } else if (cmd == "press") {
    need(2);
    int id = num(1);
    TDialog* d = Dialog();
    if (!d->HasControl(id)) Fail("dialog " + d->ResourceName() + " has no control " + w[1]);
    if (!d->IsDlgItemEnabled(id)) Fail("control " + w[1] + " of dialog " + d->ResourceName() + " is disabled");
    if (!d->ClickControl(id)) Fail("control " + w[1] + " of dialog " + d->ResourceName() + " is not a button");
  } else if (cmd == "pick") {
    need(3);
    int id = num(1), n = num(2);
    bool dbl = w.size() > 3 && w[3] == "double";
    TDialog* d = Dialog();
    if (!d->PickListLine(id, n, dbl)) {
      Fail("dialog " + d->ResourceName() + " has no list box " + w[1] + " with a line " + w[2]);
    }
  } else if (cmd == "scroll") {
    need(3);
    int id = num(1);
    static const std::map<std::string, unsigned> codes{
        {"lineup", SB_LINEUP}, {"linedown", SB_LINEDOWN}, {"pageup", SB_PAGEUP}, {"pagedown", SB_PAGEDOWN},
        {"thumb", SB_THUMBPOSITION}, {"top", SB_TOP}, {"bottom", SB_BOTTOM}};
    auto it = codes.find(w[2]);
    if (it == codes.end()) Fail("unknown scroll code in: " + line);
    int pos = w.size() > 3 ? num(3) : 0;
    TDialog* d = Dialog();
    if (it->second == SB_THUMBPOSITION) {
      // Dragging the thumb reports the track first, then the final position.
      if (!d->ScrollControl(id, SB_THUMBTRACK, pos)) Fail("dialog " + d->ResourceName() + " has no scroll bar " + w[1]);
      RunIdle();
      if (IsAlive(d)) d->ScrollControl(id, SB_THUMBPOSITION, pos);
    } else if (!d->ScrollControl(id, it->second, pos)) {
      Fail("dialog " + d->ResourceName() + " has no scroll bar " + w[1]);
    }
  } else if (cmd == "maximize" || cmd == "restore") {
    // As the user would with the frame's maximize and restore buttons.
    need(2);
    RefuseWhileModal(cmd);
    TWindow* win = WindowOf(w[1]);
    if ((win->Attr.Style & kStyleMaximizeBox) == 0) Fail("the " + w[1] + " window has no maximize box");
    win->ShowWindow(cmd == "maximize" ? SW_SHOWMAXIMIZED : SW_RESTORE);
  } else if (cmd == "wait") {
    RunIdle();
  } else if (cmd == "pause") {
    // Lets a real display show the windows for a while (screenshots).
    need(2);
    int ms = num(1);
    QEventLoop loop;
    QTimer::singleShot(std::max(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
    RunIdle();
  } else if (cmd == "await") {
    // Lets a real display run until FILE exists (another program acting on
    // the windows says it is done), at most MS milliseconds.
    need(3);
    const fs::path path = Out(w[1]);
    RunDisplayUntil([&path] {
      std::error_code ec;
      return fs::exists(path, ec);
    }, num(2), "no " + path.string());
  } else if (cmd == "until") {
    // Lets a real display run until the state key has the value.
    need(3);
    const std::size_t eq = w[1].find('=');
    if (eq == std::string::npos) Fail("until needs KEY=VALUE: " + line);
    const std::string key = w[1].substr(0, eq), value = w[1].substr(eq + 1);
    RunDisplayUntil([&] {
      auto kv = State();
      auto it = kv.find(key);
      return it != kv.end() && it->second == value;
    }, num(2), key + " not " + value);
  } else if (cmd == "dump") {
    need(3);
    if (w[1] == "state") {
      DumpState(Out(w[2]));
    } else if (w[1] == "report") {
      DumpTexts(WindowOf(report_alias), Out(w[2]));
    } else if (w[1] == "texts" || w[1] == "window") {
      need(4);
      TWindow* win = WindowOf(w[2]);
      RunIdle();
      if (w[1] == "texts") DumpTexts(win, Out(w[3]));
      else DumpWindow(win, Out(w[3]));
    } else if (w[1] == "palette") {
      RunIdle();
      std::ofstream out(Out(w[2]), std::ios::binary | std::ios::trunc);
      for (const vx::PaletteEntry& e : GetSystemPaletteEntries())
        out << int{e.red} << ' ' << int{e.green} << ' ' << int{e.blue} << '\n';
      if (!out) Fail("cannot write " + Out(w[2]).string());
    } else {
      RunIdle();
      const auto commands = DumpCommands();
      bool found = false;
      for (const auto& [token, entry] : commands) {
        if (entry.name != w[1]) continue;
        found = true;
        const std::string problem = entry.write(Out(w[2]).string());
        if (!problem.empty()) Fail("dump " + w[1] + ": " + problem);
        break;
      }
      if (!found) Fail("unknown dump: " + line);
    }
  } else if (cmd == "quit") {
    ScriptFinish(0);
  } else {
    Fail("unknown command: " + line);
  }
}

}  // namespace vx::platform

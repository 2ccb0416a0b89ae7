#include "platform/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/dialog.h"
#include "platform/drive.h"
#include "platform/internal.h"
#include "platform/termination_signals.h"

namespace vp = vx::platform;

namespace {

TApplication* g_app = nullptr;
int g_argc = 1;
char g_arg0[] = "vorantix";
char* g_argv[] = {g_arg0, nullptr};
// Never destroyed: Qt cannot be torn down during static destruction, and the
// process ends right after anyway.
QApplication* g_qt = nullptr;

double g_scale = 1.0;

// The primary screen's available area in device pixels, from a short-lived
// GUI application: the factor must be known before the real one starts.
QSize AvailableScreenArea() {
  int argc = 1;
  QSize area;
  {
    QGuiApplication probe(argc, g_argv);
    if (QScreen* screen = QGuiApplication::primaryScreen())
      area = screen->availableGeometry().size();
  }
  return area;
}

// Parses F of `--scale F`: a number from 1 to 8, or 0 for "auto"; -1 when bad.
double ParseScale(const std::string& text) {
  if (text == "auto") return 0.0;
  char* end = nullptr;
  const double f = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !(f >= 1.0 && f <= 8.0)) return -1.0;
  return f;
}

}  // namespace

namespace vx::platform {

double ChooseScaleFactor(int width, int height) {
  int quarters = 4;
  while (1024 * (quarters + 1) <= 4 * width && 768 * (quarters + 1) <= 4 * height) ++quarters;
  return quarters / 4.0;
}

double ScaleFactor() { return g_scale; }

}  // namespace vx::platform

TApplication* GetApplicationObject() { return g_app; }

TApplication::TApplication(const char* name, int argc, char** argv)
    : name_(name != nullptr ? name : "") {
  g_app = this;
  std::string drive;
  std::string script;
  std::string scale_text;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--drive" || a == "--script" || a == "--scale") && i + 1 < argc) {
      (a == "--drive" ? drive : a == "--script" ? script : scale_text) = argv[++i];
    } else {
      std::fprintf(stderr,
                   "vorantix: unknown argument '%s' (usage: vorantix [--drive DIR] [--script FILE] "
                   "[--scale F|auto], or vorantix --version)\n",
                   a.c_str());
      command_line_ok_ = false;
    }
  }
  double scale = script.empty() ? 0.0 : 1.0;  // 0: chosen for the screen
  if (!scale_text.empty()) {
    scale = ParseScale(scale_text);
    if (scale < 0.0) {
      std::fprintf(stderr, "vorantix: --scale takes a number from 1 to 8 or auto, not '%s'\n",
                   scale_text.c_str());
      command_line_ok_ = false;
    }
  }
  if (drive.empty()) {
    const char* home = std::getenv("HOME");
    drive = home != nullptr ? home : ".";
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(drive, ec)) {
    std::fprintf(stderr, "vorantix: drive folder '%s' does not exist\n", drive.c_str());
    command_line_ok_ = false;
  }
  if (!script.empty()) {
    const bool has_display =
        std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && !has_display)
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  if (!g_qt) {
    // One factor for the whole program, ours alone: the screen's own DPI
    // factor would scale the fixed 1024 x 768 layout a second time.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCREEN_SCALE_FACTORS", "");
    if (command_line_ok_ && scale == 0.0) {
      const QSize area = AvailableScreenArea();
      scale = area.isValid() ? vp::ChooseScaleFactor(area.width(), area.height()) : 1.0;
    }
    if (scale < 1.0) scale = 1.0;
    g_scale = scale;
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scale, 'g', 6));
    g_qt = new QApplication(g_argc, g_argv);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  if (!command_line_ok_) return;
  vp::SetDriveRoot(drive);
  if (!script.empty()) vp::StartScript(script);
}

TApplication::~TApplication() {
  delete MainWindow;
  MainWindow = nullptr;
  if (g_app == this) g_app = nullptr;
}

int TApplication::Run() {
  if (!command_line_ok_) return 2;
  // Ended from outside (a shutdown, a logout, Ctrl+C): the program closes as
  // the Exit command closes it once the user has agreed. Nothing is written
  // that the user did not save; every save is whole or not made.
  vp::WatchTerminationSignals([](int) {
    PostQuitMessage(0);
    vp::RunIdle();
  });
  InitMainWindow();
  if (MainWindow == nullptr) return 1;
  MainWindow->Attr.Style &= ~vx::platform::kStyleVisible;  // shown below, as asked
  if (!MainWindow->Create()) return 1;
  MainWindow->ShowWindow(nCmdShow);
  vp::RunIdle();
  if (vp::Script() != nullptr) {
    vp::ScriptRunUntil([] { return false; });  // ends the program itself
  }
  // A quit handled before the main loop (a signal during the About box) has
  // already set Status; the main loop would forget it.
  if (!vp::QuitRequested()) Status = QApplication::exec();
  return Status;
}

TWindow* TApplication::MakeWindow(TWindow* window) {
  if (window == nullptr) return nullptr;
  if (window->IsDialog())
    vp::LogLine("DIALOG " + static_cast<TDialog*>(window)->ResourceName() + " open");
  if (!window->Create()) {
    if (window->IsDialog()) {
      vp::LogLine("DIALOG " + static_cast<TDialog*>(window)->ResourceName() + " missing");
    }
    if (vp::IsAlive(window) || !window->IsCreated()) delete window;
    return nullptr;
  }
  return window;
}

int TApplication::ExecDialog(TDialog* dialog) {
  if (dialog == nullptr) return -1;
  std::string name = dialog->ResourceName();
  dialog->modal_ = true;
  vp::LogLine("DIALOG " + name + " open");
  if (!dialog->Create()) {
    vp::LogLine("DIALOG " + name + " missing");
    delete dialog;
    return -1;
  }
  if (!dialog->ended_) {
    if (vp::Script() != nullptr) {
      vp::ScriptRunUntil([dialog] { return dialog->ended_; });
    } else {
      QEventLoop loop;
      dialog->peer_->loop = &loop;
      vp::ScheduleIdle();
      loop.exec();
      if (dialog->peer_) dialog->peer_->loop = nullptr;
    }
  }
  int result = dialog->result_;
  vp::LogLine("DIALOG " + name + " end " + std::to_string(result));
  delete dialog;
  vp::ScheduleIdle();
  return result;
}

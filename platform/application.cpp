#include "platform/application.h"

#include <QApplication>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/dialog.h"
#include "platform/drive.h"
#include "platform/internal.h"

namespace vp = vx::platform;

namespace {

TApplication* g_app = nullptr;
int g_argc = 1;
char g_arg0[] = "vorantix";
char* g_argv[] = {g_arg0, nullptr};
// Never destroyed: Qt cannot be torn down during static destruction, and the
// process ends right after anyway.
QApplication* g_qt = nullptr;

}  // namespace

TApplication* GetApplicationObject() { return g_app; }

TApplication::TApplication(const char* name, int argc, char** argv) : name_(name != nullptr ? name : "") {
  g_app = this;
  std::string drive;
  std::string script;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--drive" || a == "--script") && i + 1 < argc) {
      (a == "--drive" ? drive : script) = argv[++i];
    } else {
      std::fprintf(stderr, "vorantix: unknown argument '%s' (usage: vorantix [--drive DIR] [--script FILE])\n",
                   a.c_str());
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
    const bool has_display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && !has_display) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  if (!g_qt) {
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
  InitMainWindow();
  if (MainWindow == nullptr) return 1;
  MainWindow->Attr.Style &= ~vx::platform::kStyleVisible;  // shown below, as asked
  if (!MainWindow->Create()) return 1;
  MainWindow->ShowWindow(nCmdShow);
  vp::RunIdle();
  if (vp::Script() != nullptr) {
    vp::ScriptRunUntil([] { return false; });  // ends the program itself
  }
  Status = QApplication::exec();
  return Status;
}

TWindow* TApplication::MakeWindow(TWindow* window) {
  if (window == nullptr) return nullptr;
  if (window->IsDialog()) vp::LogLine("DIALOG " + static_cast<TDialog*>(window)->ResourceName() + " open");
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

// The application object: command line, main window, message loop, modeless
// windows and modal dialogs.
//
// Command line: `--drive DIR` sets the drive root (default: the home folder);
// `--script FILE` runs the headless script driver (see platform/README.md)
// instead of waiting for a user; `--scale F|auto` scales the whole program
// by F (at least 1) or by the factor chosen for the primary screen. Without
// it a run with a user scales automatically and a script run not at all.
#pragma once

#include <string>

#include "platform/window.h"

namespace vx::platform {

// The largest multiple of 0.25 by which 1024 x 768 fits a `width` x `height`
// area (device pixels), at least 1.
double ChooseScaleFactor(int width, int height);
// The factor the program runs at (1 until the application object exists).
double ScaleFactor();

}  // namespace vx::platform

class TDialog;

class TApplication {
 public:
  TApplication(const char* name, int argc, char** argv);
  virtual ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // InitMainWindow, create the main window, show it with nCmdShow and run the
  // message loop (or the script) until the quit message; returns the status.
  int Run();
  virtual void InitMainWindow() {}

  TWindow* MainWindow = nullptr;  // owned; set by InitMainWindow
  int nCmdShow = SW_SHOWNORMAL;
  int Status = 0;
  const std::string& Name() const { return name_; }

  // Creates and shows a modeless window or dialog; returns it, or null when
  // it could not be created (then it has been deleted).
  TWindow* MakeWindow(TWindow* window);
  // Runs `dialog` modally (takes ownership, deletes it afterwards) and returns
  // the value it ended with; -1 when its template does not exist.
  int ExecDialog(TDialog* dialog);

  // False after a command-line error (Run then returns 2 at once).
  bool CommandLineOk() const { return command_line_ok_; }

 private:
  std::string name_;
  bool command_line_ok_ = true;
};

TApplication* GetApplicationObject();

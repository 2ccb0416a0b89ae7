// A small program that puts one window or dialog of the application under
// the script driver, for behaviour the menus cannot reach yet:
//
//   app_test_host select MODE BUFFER [--drive DIR --script FILE]
//     runs SELECT TREATMENT PHASE in the current directory and prints
//     "INIT ENABLED ids... COUNT n OPEN o" (after initialisation and after
//     Enter and Escape were pressed), then "RESULT r", "BUFFER b", "COUNT n".
//   app_test_host plan [--drive DIR --script FILE]
//     shows an analysis window (alias "plan") holding the analysis of a fixed
//     feature record, then runs the script.
//   app_test_host image undefined|ungrayed [--drive DIR --script FILE]
//     the case window (About box first) with an image window (alias
//     "image") as a loaded case has it, but with no case defined, or with
//     a case defined and every image-window command enabled before any
//     phase is loaded; then runs the script.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagewin.h"
#include "planwin.h"
#include "platform/application.h"
#include "platform/dialog.h"
#include "platform/script.h"
#include "selctdlg.h"
#include "vorantix.h"

namespace {

class THostSelectDlg : public TSelectDlg {
 public:
  THostSelectDlg(TWindow* parent, char* buffer, std::uint8_t mode, std::uint8_t* count)
      : TSelectDlg(parent, "PhaseSel", buffer, mode, count), count_(count) {}
  void SetupWindow() override {
    std::string line = "INIT ENABLED";
    for (int id = 103; id <= 112; ++id)
      if (IsDlgItemEnabled(id)) line += " " + std::to_string(id);
    PressEnter();
    PressEscape();
    line += " COUNT " + std::to_string(*count_) + " OPEN " + (Ended() ? "0" : "1");
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

 private:
  std::uint8_t* count_;
};

int RunSelect(int mode, const char* initial, int argc, char** argv) {
  TApplication app("VORANTIX", argc, argv);
  if (!app.CommandLineOk()) return 2;
  TWindow* parent = app.MakeWindow(new TWindow(nullptr, "Host"));
  char buffer[256] = {};
  std::snprintf(buffer, sizeof buffer, "%s", initial);
  std::uint8_t count = 99;
  const int result =
      app.ExecDialog(new THostSelectDlg(parent, buffer, static_cast<std::uint8_t>(mode), &count));
  std::printf("RESULT %d\nBUFFER %s\nCOUNT %d\n", result, buffer, count);
  delete parent;
  return 0;
}

// The main window of the plan host: the analysis window lives in it, as in
// the case window.
class THostMain : public TWindow {
 public:
  THostMain() : TWindow(nullptr, "Host") {
    Attr.W = 800;
    Attr.H = 760;
  }
  void SetupWindow() override {
    auto* plan =
        static_cast<TPlanWindow*>(GetApplication()->MakeWindow(new TPlanWindow(this, "Analysis")));
    if (plan == nullptr) return;
    KelCeph_CephFeatures* f = kelceph_CephFeaturesCreate();
    for (int s = 0; s < 20; ++s) f->Slot(s) = CephFeaturePoint{1, 10 * s + 3, 7 * (s % 5) + 40};
    plan->ComputePlan(f);
    kelceph_CephFeaturesDelete(f);
  }
};

class TPlanHost : public TApplication {
 public:
  using TApplication::TApplication;
  void InitMainWindow() override { MainWindow = new THostMain(); }
};

int RunPlan(int argc, char** argv) {
  TPlanHost app("VORANTIX", argc, argv);
  vx::platform::SetScriptWindowAlias("plan", kPlanWindowClass);
  vx::platform::SetScriptReportAlias("plan");
  return app.Run();
}

// The case window with its image window made at once, in the state the
// image host was asked for.
class THostCase : public TCaseWindow {
 public:
  explicit THostCase(bool ungrayed) : TCaseWindow(nullptr, kCaseWindowTitle), ungrayed_(ungrayed) {}
  void SetupWindow() override {
    TCaseWindow::SetupWindow();
    CaseIsDefined = ungrayed_ ? 1 : 0;
    ptImageWindow =
        static_cast<TImageWindow*>(GetApplication()->MakeWindow(new TImageWindow(this, "Image")));
    if (ptImageWindow == nullptr || !ungrayed_) return;
    for (int id = kFirstImageCommand; id <= kLastImageCommand; ++id)
      if (ptImageWindow->GetMenu()->HasItem(id))
        ptImageWindow->GetMenu()->EnableMenuItem(id, MF_ENABLED);
  }

 private:
  bool ungrayed_;
};

class TImageHost : public TVorantixApplication {
 public:
  TImageHost(bool ungrayed, int argc, char** argv)
      : TVorantixApplication("VORANTIX", argc, argv), ungrayed_(ungrayed) {}
  void InitMainWindow() override { MainWindow = new THostCase(ungrayed_); }

 private:
  bool ungrayed_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "select") == 0) {
    std::vector<char*> rest = {argv[0]};
    for (int i = 4; i < argc; ++i) rest.push_back(argv[i]);
    rest.push_back(nullptr);
    return RunSelect(std::atoi(argv[2]), argv[3], static_cast<int>(rest.size()) - 1, rest.data());
  }
  if (argc >= 2 && std::strcmp(argv[1], "plan") == 0) {
    std::vector<char*> rest = {argv[0]};
    for (int i = 2; i < argc; ++i) rest.push_back(argv[i]);
    rest.push_back(nullptr);
    return RunPlan(static_cast<int>(rest.size()) - 1, rest.data());
  }
  if (argc >= 3 && std::strcmp(argv[1], "image") == 0) {
    std::vector<char*> rest = {argv[0]};
    for (int i = 3; i < argc; ++i) rest.push_back(argv[i]);
    rest.push_back(nullptr);
    TImageHost app(std::strcmp(argv[2], "ungrayed") == 0, static_cast<int>(rest.size()) - 1,
                   rest.data());
    return app.Run();
  }
  std::fprintf(stderr, "usage: app_test_host select MODE BUFFER ... | plan ... | image ...\n");
  return 2;
}

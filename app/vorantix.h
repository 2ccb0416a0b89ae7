// The application and the case window: the patient header, the Case and Help
// menus, the state of the open case, and the projection messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "casefiles/case_lock.h"
#include "casefiles/patient_info.h"
#include "platform/application.h"
#include "platform/script.h"
#include "platform/window.h"

class TImageWindow;
class TPlanWindow;
class TWarpDlg;
class TCaseWindow;
namespace vx::app {
struct CaseReport;
}

// Null while the window does not exist.
extern TCaseWindow* ptCaseWindow;
extern TImageWindow* ptImageWindow;
extern TPlanWindow* ptPlanWindow;

// Private window messages.
inline constexpr unsigned WM_PLAN_ACCEPT_POINT = 400;
inline constexpr unsigned WM_PLAN_ABORT = 401;
inline constexpr unsigned WM_PLAN_PREVIOUS_POINT = 402;
inline constexpr unsigned WM_INIT_MANDIBULAR_PROJECTION = 408;
inline constexpr unsigned WM_INIT_DENTAL_PROJECTION = 409;
inline constexpr unsigned WM_PROJECTION_BEGIN = 410;
inline constexpr unsigned WM_PROJECTION_END = 411;

inline constexpr const char* kCaseWindowClass = "Vorantix:MAIN";
inline constexpr const char* kCaseWindowTitle = "Vorantix for Windows 3.x";

class TVorantixApplication : public TApplication {
 public:
  TVorantixApplication(const char* name, int argc, char** argv);
  void InitMainWindow() override;
};

struct PrintedAnalysis;

class TCaseWindow : public TWindow {
 public:
  TCaseWindow(TWindow* parent, const char* title);
  ~TCaseWindow() override;

  // Header area in client pixels (left, top, right, bottom as the classic
  // rectangle record: the frame is drawn from left-1, top-1 to right+1, bottom+1).
  struct {
    std::int16_t left, top, right, bottom;
  } HeaderRect{1, 1, 1024, 50};
  vx::PatientRecord Patient{};
  TWarpDlg* ptWarpDlg = nullptr;
  std::uint8_t ImageMaximizeBox = 1;
  std::int16_t CaseIsDefined = 0;
  // The phase on show, as the phase selection names it ("NONE" without one).
  // Its files are reached through PhaseFile; only choosing a phase (Load
  // Plan, an import) and closing or deleting write it.
  char PhaseFileName[256] = "NONE";
  // The lock of the open case; nothing is held while it is open read-only.
  vx::CaseLock OpenCaseLock;
  bool CaseReadOnly = false;

  virtual int CaseDefined() { return CaseIsDefined ? 1 : 0; }

  // The file of the phase on show with `suffix` (vx::kPointsSuffix gives
  // "intr1.ana" for "intr1.kel"); "" while no phase is chosen.
  std::string PhaseFile(std::string_view suffix) const;

  const char* GetClassName() override { return kCaseWindowClass; }
  void GetWindowClass(TWindowClass& wc) override;
  void Paint(TDC& dc, bool erase, TRect& rect) override;
  bool Respond(TMessage& msg) override;

  // Repaints the patient header (invalidate without erasing, update now).
  void RepaintHeader();

  // True, after the "READ ONLY CASE" message, when the open case may not be
  // written: it was opened read-only, or its lock was taken over meanwhile
  // (the case is read-only from then on). Every command that writes into the
  // case asks this first.
  bool RefuseCaseWrite(TWindow* owner);
  // True while the open case is read-only; asks nothing, shows nothing.
  bool CaseIsReadOnly() const { return CaseIsDefined && CaseReadOnly; }

  // Handlers.
  void WMCreate(TMessage& msg);
  void WMSize(TMessage& msg);
  void NewCase();   // CM_NEW_CASE, app/casedlg.cpp
  void LoadCase();  // CM_LOAD_CASE, app/casedlg.cpp
  void DeleteCase();
  void EditCase();  // CM_EDIT_CASE, app/casedlg.cpp
  void PrintCase();
  // The Print Case page's content, its tables from `analysis`; false when no
  // phase is loaded (the report then holds the patient's details only).
  bool FillCaseReport(vx::app::CaseReport& report, const PrintedAnalysis& analysis);
  void AddNotes();
  void ClinicDetails();  // CM_CLINIC_DETAILS, app/clinicdlg.cpp's dialog
  void AboutVorantix();
  void ExitVorantix();
  void HelpIndex();
  void HelpKeyboard();
  void HelpCommands();
  void HelpProcedures();
  void HelpHelp();
  void InitMandibularProjection(TMessage& msg);
  void InitDentalProjection(TMessage& msg);
  // Before the case closes under an open projection (app/warp.cpp).
  void OfferToSaveProjection();

 private:
  vx::platform::StateProvider state_;
};

// What the analysis window shows while the image window has computed an
// analysis; null records otherwise (app/case_output.cpp).
PrintedAnalysis AnalysisOnShow();

// ptCaseWindow->PhaseFile(suffix), or "" without a case window.
std::string CasePhaseFile(std::string_view suffix);

// The Help box shown by the five Help commands.
void TempHelp(TWindow* owner);

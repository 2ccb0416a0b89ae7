/*
 * Sets up the application and runs the case window, which paints the patient header, answers the
 * Case and Help menus and guards the open case against writing. Messages enter through Respond,
 * whose table leads to handler methods; what it does not take goes on to TWindow. The three global
 * window pointers connect this window with the image and plan windows, so handlers test them for
 * null before use. CaseIsDefined, CaseReadOnly and PhaseFileName carry the state of the open case:
 * Paint and the write check read the first two, PhaseFile the third.
 */
#include "vorantix.h"

#include <cstring>
#include <filesystem>

#include "aboutdlg.h"
#include "case_access.h"
#include "casefiles/about_picture.h"
#include "casefiles/phase_files.h"
#include "casefiles/text_encoding.h"
#include "clinicdlg.h"
#include "imagewin.h"
#include "message_texts.h"
#include "platform/drive.h"
#include "platform/icons.h"
#include "resources/case_menu_ids.h"
#include "vx_icon.h"

TCaseWindow* ptCaseWindow = nullptr;
TImageWindow* ptImageWindow = nullptr;
TPlanWindow* ptPlanWindow = nullptr;

namespace {

// The header's name column holds 42 characters before "Age:"; a longer name
// (up to 79) is cut with an ellipsis instead of running under the age.
// A name from an older Windows-1252 file is counted (and cut) as the
// characters it shows, and the ellipsis does not leave it half UTF-8.
std::string HeaderName(const char* stored) {
  // In Paint the name starts at column 17 and "Age:" at column 60; one column is left free between
  // them, which gives 42.
  constexpr std::size_t kColumns = 60 - 17 - 1;
  const std::string utf8 = vx::TextToUtf8(stored);
  const char* name = utf8.c_str();
  std::size_t chars = 0, cut = 0;
  for (std::size_t i = 0; name[i] != '\0'; ++i) {
    // Continuation bytes are skipped, so chars counts characters and cut falls on the first byte
    // of one. A name of 42 characters passes whole. With 43, cut is set at the start of the 42nd
    // character, the 43rd ends the loop, and 41 characters plus the ellipsis fill the 42 columns.
    if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;  // UTF-8 continuation
    if (chars == kColumns - 1) cut = i;
    if (++chars > kColumns) return std::string(name, cut) + "\xE2\x80\xA6";
  }
  return utf8;
}

}  // namespace

// ---------------------------------------------------------------- application

TVorantixApplication::TVorantixApplication(const char* name, int argc, char** argv)
    : TApplication(name, argc, argv) {
  // GetWindowClass names this icon as "VX_Icon".
  vx::platform::RegisterIcon(vx::app::VxIcon());
  vx::platform::SetScriptWindowAlias("main", kCaseWindowClass);
  vx::platform::SetScriptWindowAlias("image", "Vorantix:IMAGE");
  vx::platform::SetScriptWindowAlias("plan", "Vorantix:PLAN");
  vx::platform::SetScriptReportAlias("plan");
}

void TVorantixApplication::InitMainWindow() {
  MainWindow = new TCaseWindow(nullptr, kCaseWindowTitle);
}

// ---------------------------------------------------------------- case window

TCaseWindow::TCaseWindow(TWindow* parent, const char* title)
    : TWindow(parent, title), state_([this](const vx::platform::StatePut& put) {
        // The callback captures this window and reads its fields at the time it runs. state_ is
        // the last member declared, so these fields are built before it and destroyed after it.
        put("case.defined", CaseIsDefined ? "1" : "0");
        put("case.read_only", CaseIsReadOnly() ? "1" : "0");
        put("case.phase", PhaseFileName);
        put("patient.name", Patient.Name);
        put("patient.number", Patient.PatientNumber);
        put("patient.age_years", Patient.AgeYears);
        put("patient.age_months", Patient.AgeMonths);
        put("patient.sex", Patient.Sex);
        put("patient.xray_date", Patient.XRayDate);
      }) {
  ptCaseWindow = this;
  Attr.Style |= vx::platform::kStyleMaximizeBox;  // an ordinary overlapped window
  HeaderRect = {1, 1, 1024, 50};
  CaseIsDefined = 0;
  ImageMaximizeBox = 1;
  // A new drive gets its case root (with the About picture) so that a first
  // run works; a root that cannot be made leaves the directory unchanged.
  const std::filesystem::path root = vx::platform::CaseRoot();
  // The directory matters to AddNotes, which looks for the notes file in the current one.
  if (vx::EnsureCaseRoot(root)) vx::platform::ChangeDir(root);
  vx::platform::AtScriptEnd([this] { OpenCaseLock.Release(); });
}

TCaseWindow::~TCaseWindow() {
  // The callback set in the constructor captures this window and must not outlive it.
  vx::platform::AtScriptEnd(nullptr);
  // The pointer is cleared just when it still names this window, so a later case window would keep
  // its own entry.
  if (ptCaseWindow == this) ptCaseWindow = nullptr;
}

void TCaseWindow::GetWindowClass(TWindowClass& wc) {
  TWindow::GetWindowClass(wc);
  wc.MenuName = "CaseWinMenu";
  wc.IconName = "VX_Icon";
}

bool TCaseWindow::Respond(TMessage& msg) {
  // Built once on the first message and shared by all instances, since it holds member pointers
  // and no object. A new menu command needs an entry here to reach its handler.
  static const TResponseTable<TCaseWindow> table = {
      OnMessage(WM_CREATE, &TCaseWindow::WMCreate),
      OnMessage(WM_SIZE, &TCaseWindow::WMSize),
      OnCommand(CM_NEW_CASE, &TCaseWindow::NewCase),
      OnCommand(CM_LOAD_CASE, &TCaseWindow::LoadCase),
      OnCommand(CM_DELETE_CASE, &TCaseWindow::DeleteCase),
      OnCommand(CM_EDIT_CASE, &TCaseWindow::EditCase),
      OnCommand(CM_PRINT_CASE, &TCaseWindow::PrintCase),
      OnCommand(CM_ADD_NOTES, &TCaseWindow::AddNotes),
      OnCommand(CM_CLINIC_DETAILS, &TCaseWindow::ClinicDetails),
      OnCommand(CM_ABOUT_VORANTIX, &TCaseWindow::AboutVorantix),
      OnCommand(CM_EXIT_VORANTIX, &TCaseWindow::ExitVorantix),
      OnCommand(CM_HELP_INDEX, &TCaseWindow::HelpIndex),
      OnCommand(CM_HELP_KEYBOARD, &TCaseWindow::HelpKeyboard),
      OnCommand(CM_HELP_COMMANDS, &TCaseWindow::HelpCommands),
      OnCommand(CM_HELP_PROCEDURES, &TCaseWindow::HelpProcedures),
      OnCommand(CM_HELP_USING_HELP, &TCaseWindow::HelpHelp),
      OnMessage(WM_INIT_MANDIBULAR_PROJECTION, &TCaseWindow::InitMandibularProjection),
      OnMessage(WM_INIT_DENTAL_PROJECTION, &TCaseWindow::InitDentalProjection),
  };
  return table.Dispatch(*this, msg) || TWindow::Respond(msg);
}

void TCaseWindow::Paint(TDC& dc, bool, TRect&) {
  // Columns are multiples of the average character width, and the second line follows the font
  // height: a height of 16 with no external leading puts it at pixel 22. Labels and values share
  // this grid, so moving a label means checking the value beside it.
  const TTextMetrics tm = dc.GetTextMetrics();
  const int w = tm.tmAveCharWidth;
  const int line1 = 5;
  const int line2 = tm.tmHeight + tm.tmExternalLeading + 6;
  dc.SetTextColor(RGB(0, 0, 0));
  // With HeaderRect at 1, 1, 1024, 50 the frame runs from 0, 0 to 1025, 51.
  dc.Rectangle(HeaderRect.left - 1, HeaderRect.top - 1, HeaderRect.right + 1,
               HeaderRect.bottom + 1);
  dc.TextOut(10 * w, line1, "Name:");
  dc.TextOut(60 * w, line1, "Age:");
  dc.TextOut(69 * w, line1, "yrs,");
  dc.TextOut(79 * w, line1, "mos");
  dc.TextOut(92 * w, line1, "ID#");
  dc.TextOut(12 * w, line2, "Sex:");
  dc.TextOut(54 * w, line2, "X-Ray Date:");
  // Without a case the labels stand alone; Patient may then hold nothing worth showing.
  if (CaseIsDefined) {
    dc.TextOut(17 * w, line1, HeaderName(Patient.Name));
    dc.TextOut(66 * w, line1, Patient.AgeYears);
    dc.TextOut(76 * w, line1, Patient.AgeMonths);
    dc.TextOut(97 * w, line1, Patient.PatientNumber);
    dc.TextOut(17 * w, line2, Patient.Sex);
    dc.TextOut(66 * w, line2, Patient.XRayDate);
    if (CaseReadOnly) dc.TextOut(92 * w, line2, "READ ONLY");
  }
}

std::string TCaseWindow::PhaseFile(std::string_view suffix) const {
  // The suffix is changed in a copy, so PhaseFileName keeps the name as chosen. A name that
  // SetPhaseSuffix refuses gives an empty string, which callers must expect.
  std::string name = PhaseFileName;
  return vx::SetPhaseSuffix(name, suffix) ? name : std::string();
}

std::string CasePhaseFile(std::string_view suffix) {
  return ptCaseWindow != nullptr ? ptCaseWindow->PhaseFile(suffix) : std::string();
}

void TCaseWindow::RepaintHeader() {
  const TRect r{HeaderRect.left, HeaderRect.top, HeaderRect.right, HeaderRect.bottom};
  // The background is not erased, which avoids flicker; UpdateWindow then paints at once instead
  // of waiting for the message loop.
  InvalidateRect(&r, false);
  UpdateWindow();
}

bool TCaseWindow::RefuseCaseWrite(TWindow* owner) {
  // With no case open there is nothing to protect, so the write is not refused.
  if (!CaseIsDefined) return false;
  // The lock is asked anew on each call, because another holder can take it over at any time while
  // the case is open.
  if (!CaseReadOnly && OpenCaseLock.StillHeld()) return false;
  if (!CaseReadOnly) {
    // Someone took the lock over: writing on would lose their updates or ours.
    OpenCaseLock.Disown();
    // Set before the repaint, because Paint reads it to show "READ ONLY" in the header.
    CaseReadOnly = true;
    RepaintHeader();
  }
  vx::app::ShowReadOnlyCase(owner);
  return true;
}

void TCaseWindow::WMCreate(TMessage&) {
  // The pointers are cleared before AboutVorantix runs, since that method uses ptImageWindow once
  // its box has closed.
  ptPlanWindow = nullptr;
  ptImageWindow = nullptr;
  ptWarpDlg = nullptr;
  std::strcpy(PhaseFileName, "NONE");
  AboutVorantix();
}

void TCaseWindow::WMSize(TMessage& msg) {
  TWindow::WMSize(msg);
  // Minimizing is left out: the display is rebuilt when the window comes back to a visible size.
  if (ptImageWindow != nullptr && (msg.wParam == SIZE_RESTORED || msg.wParam == SIZE_MAXIMIZED)) {
    SetActiveWindow(ptImageWindow);
    ptImageWindow->UpdateDisplayBitmap();
  }
}

void TCaseWindow::AboutVorantix() {
  GetApplication()->ExecDialog(new TAboutDlg(this, "About_VX"));
  // An open image window becomes active again after the box and has its display bitmap refreshed.
  if (ptImageWindow != nullptr) {
    SetActiveWindow(ptImageWindow);
    ptImageWindow->UpdateDisplayBitmap();
  }
}

void TCaseWindow::ExitVorantix() {
  if (MessageBox(this, "This will terminate the current session.\nAre you sure ?", "Exit Vorantix",
                 kQuestion) == IDYES) {
    // The quit message ends the message loop after this handler has returned.
    PostQuitMessage(0);
  }
}

void TCaseWindow::AddNotes() {
  if (!CaseIsDefined) {
    MessageBox(this, "Please perform LOAD CASE or NEW CASE\nbefore choosing ADD NOTES",
               vx::msg::kNoCurrentCase, kWarning);
    return;
  }
  // The error code keeps a file system failure from throwing. If the current directory cannot be
  // found, its path is empty and the name is used as a relative one.
  std::error_code ec;
  const std::filesystem::path notes = std::filesystem::current_path(ec) / "casenote.txt";
  if (!CaseReadOnly) {
    vx::platform::OpenInTextEditor(notes);
    return;
  }
  // Another holder writes the case: its notes are for reading here.
  if (!std::filesystem::exists(notes, ec)) {
    MessageBox(this,
               "This case has no notes yet.\nThe case is open read-only: notes cannot be added.",
               vx::msg::kReadOnlyCase, kInformation);
    return;
  }
  if (!vx::platform::OpenCopyInTextEditor(notes))
    MessageBox(this, "The notes of this case cannot be opened for reading", vx::msg::kFileOpenError,
               kWarning);
}

void TCaseWindow::ClinicDetails() {
  GetApplication()->ExecDialog(new TClinicDlg(this, "ClinicDet"));
}

// Deleting and printing a case are in case_output.cpp.

// The projection messages are handled in warp.cpp.

void TempHelp(TWindow* owner) {
  // The three pieces make 115 characters plus the terminator. strcat checks no bounds, so a longer
  // text needs the buffer size looked at again.
  char text[256];
  std::strcpy(text, "Full function help capability will be\n");
  std::strcat(text, "available in a future release of Vorantix.\n\n");
  std::strcat(text, "Please refer to your user manual.");
  MessageBox(owner, text, "HELP MESSAGE", kInformation);
}

void TCaseWindow::HelpIndex() { TempHelp(this); }
void TCaseWindow::HelpKeyboard() { TempHelp(this); }
void TCaseWindow::HelpCommands() { TempHelp(this); }
void TCaseWindow::HelpProcedures() { TempHelp(this); }
void TCaseWindow::HelpHelp() { TempHelp(this); }

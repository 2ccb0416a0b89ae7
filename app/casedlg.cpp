#include "casedlg.h"

#include <filesystem>
#include <system_error>

#include "case_access.h"
#include "casefiles/case_save.h"
#include "casefiles/norms_file.h"
#include "casefiles/phase_files.h"
#include "imagewin.h"
#include "mem/file_commit.h"
#include "message_texts.h"
#include "planwin.h"
#include "platform/application.h"
#include "platform/drive.h"
#include "resources/case_dialog_ids.h"
#include "vorantix.h"
#include "warp.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNormsSaveError =
    "Error saving ideal analysis information... hard drive could be full";

// Both case files are written as one: a failure replaces neither, and the
// message names the one that failed.
bool SaveCase(TDialog& dialog, const vx::PatientRecord& patient) {
  const vx::CaseSaveResult saved = vx::SaveCaseInfo(".", patient);
  if (saved.status.ok()) return true;
  if (saved.failed == vx::CaseSaveFailure::kNorms) {
    MessageBox(&dialog, kNormsSaveError, "ERROR SAVING CASE", kWarning);
  } else {
    MessageBox(&dialog, vx::msg::kPatInfoCreateError, vx::msg::kFileOpenError, kWarning);
  }
  return false;
}

void EndSaved(TDialog& dialog) {
  MessageBox(&dialog, "Current patient information saved without errors", "CASE SAVED",
             kInformation);
  dialog.EndDialog(IDOK);
}

TCaseWindow* CaseWindowOf(TWindow* dialog) {
  if (auto* cw = dynamic_cast<TCaseWindow*>(dialog->Parent())) return cw;
  return ptCaseWindow;
}

void ShowMessage(TWindow* owner, const vx::DialogMessage& m) {
  MessageBox(owner, m.text, m.caption, kWarning);
}

// A folder holds a case once either of its case files is there; a folder with
// nothing but images (acquired before the patient was entered) does not.
bool CaseExists(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && (fs::exists(folder / vx::kPatientInfoFileName, ec) ||
                                          fs::exists(folder / vx::kNormsFileName, ec));
}

void ReadField(const TDialog& dlg, int id, char (&field)[vx::kPatientFieldSize]) {
  vx::SetPatientField(field, dlg.GetDlgItemText(id, 255));
}

// Reads every patient field except the number, which only ENTER NEW CASE sets.
void ReadCommonFields(const TDialog& dlg, vx::PatientRecord& p) {
  ReadField(dlg, kCaseName, p.Name);
  ReadField(dlg, kCaseSex, p.Sex);
  ReadField(dlg, kCaseAgeYears, p.AgeYears);
  ReadField(dlg, kCaseAgeMonths, p.AgeMonths);
  ReadField(dlg, kCaseXRayDate, p.XRayDate);
}

void OpenCaseWindows(TCaseWindow& cw) {
  TApplication* app = cw.GetApplication();
  ptImageWindow = static_cast<TImageWindow*>(app->MakeWindow(new TImageWindow(&cw, "Image")));
  ptPlanWindow = static_cast<TPlanWindow*>(app->MakeWindow(new TPlanWindow(&cw, "Analysis")));
  if (ptPlanWindow != nullptr) ptPlanWindow->LoadAnalyses();
}

}  // namespace

// An open projection belongs to the case being closed and goes first; the
// analysis window next: the image window may still talk to it.
void CloseCaseWindows() {
  if (ptCaseWindow != nullptr && ptCaseWindow->ptWarpDlg != nullptr) {
    TWarpDlg* dlg = ptCaseWindow->ptWarpDlg;
    ptCaseWindow->ptWarpDlg = nullptr;
    ptCaseWindow->ImageMaximizeBox = 1;
    dlg->ShutDownWindow(IDCANCEL);
  }
  if (ptPlanWindow != nullptr) {
    TPlanWindow* plan = ptPlanWindow;
    ptPlanWindow = nullptr;
    delete plan;
  }
  if (ptImageWindow != nullptr) {
    TImageWindow* image = ptImageWindow;
    ptImageWindow = nullptr;
    delete image;
  }
}

// ---------------------------------------------------------------- New Case

TNewCaseDlg::TNewCaseDlg(TWindow* parent, const char* resource_name)
    : TDialog(parent, resource_name) {}

int TNewCaseDlg::VerifyCase() {
  ReadCommonFields(*this, Patient);
  ReadField(*this, kCasePatientNumber, Patient.PatientNumber);
  if (auto problem = vx::VerifyNewCase(Patient)) {
    ShowMessage(this, *problem);
    return 0;
  }
  return 1;
}

// Takes every command itself, so Enter (ACCEPT) and Escape (nothing) behave.
void TNewCaseDlg::WMCommand(TMessage& msg) {
  switch (msg.CommandId()) {
    case kCaseAccept:
      Accept();
      break;
    case kCaseCancel:
      EndDialog(IDCANCEL);
      break;
    default:
      break;
  }
}

void TNewCaseDlg::Accept() {
  if (!VerifyCase()) return;
  TCaseWindow* cw = CaseWindowOf(this);

  std::error_code ec;
  const fs::path root = vx::platform::CaseRoot();
  if (!fs::is_directory(root, ec)) fs::create_directories(root, ec);
  // VerifyCase let only digits through, so this stays a folder of the root.
  const std::string number = Patient.PatientNumber;
  const fs::path folder = root / number;

  if (number != written_number_ && CaseExists(folder) &&
      MessageBox(this,
                 "A case with this patient number already exists...\n"
                 "Replace its patient information ?",
                 "CASE EXISTS", kQuestion) != IDYES)
    return;

  const bool created = fs::create_directory(folder, ec);
  // The folder's lock first: a case open on another workstation is not
  // replaced under its feet. A lock this program holds already is kept.
  const auto holds = [&folder](const vx::CaseLock* lock) {
    std::error_code same_ec;
    return lock != nullptr && lock->held() && fs::equivalent(lock->folder(), folder, same_ec);
  };
  if (Lock != nullptr && !holds(Lock) && !(cw != nullptr && holds(&cw->OpenCaseLock)) &&
      vx::app::TakeCaseLock(this, folder, number, false, *Lock) != vx::app::CaseAccess::kWrite) {
    if (created) fs::remove(folder, ec);
    return;
  }
  if (!vx::platform::ChangeDir(folder)) {
    MessageBox(this, vx::msg::kPatInfoCreateError, vx::msg::kFileOpenError, kWarning);
    return;
  }
  // An earlier save of this folder that was cut short is settled first.
  (void)vx::PrepareCaseFolder(".");
  if (!SaveCase(*this, Patient)) {
    // Nothing was replaced; leave no empty folder behind.
    vx::platform::ChangeDir(root);
    if (created) {
      if (Lock != nullptr) Lock->Release();
      fs::remove(folder, ec);
    }
    return;
  }
  if (cw != nullptr) {
    cw->Patient = Patient;
    cw->CaseIsDefined = 1;
  }
  written_number_ = number;
  if (WrittenCaseFolder != nullptr) *WrittenCaseFolder = fs::absolute(folder, ec).string();
  EndSaved(*this);
}

// --------------------------------------------------------------- Edit Case

TEditCaseDlg::TEditCaseDlg(TWindow* parent, const char* resource_name)
    : TDialog(parent, resource_name) {}

bool TEditCaseDlg::Respond(TMessage& msg) {
  static const TResponseTable<TEditCaseDlg> table = {
      OnMessage(WM_INITDIALOG, &TEditCaseDlg::WMInitDialog)};
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

void TEditCaseDlg::WMInitDialog(TMessage&) {
  SetDlgItemText(kCaseName, Patient.Name);
  SetDlgItemText(kCasePatientNumber, Patient.PatientNumber);
  SetDlgItemText(kCaseSex, Patient.Sex);
  SetDlgItemText(kCaseAgeYears, Patient.AgeYears);
  SetDlgItemText(kCaseAgeMonths, Patient.AgeMonths);
  SetDlgItemText(kCaseXRayDate, Patient.XRayDate);
}

int TEditCaseDlg::VerifyCase() {
  ReadCommonFields(*this, Patient);
  if (auto problem = vx::VerifyEditCase(Patient)) {
    ShowMessage(this, *problem);
    return 0;
  }
  return 1;
}

void TEditCaseDlg::WMCommand(TMessage& msg) {
  switch (msg.CommandId()) {
    case kCaseAccept:
      Accept();
      break;
    case kCaseCancel:
      EndDialog(IDCANCEL);
      break;
    case kCaseNotes:
      if (TCaseWindow* cw = CaseWindowOf(this)) cw->AddNotes();
      break;
    default:
      break;
  }
}

void TEditCaseDlg::Accept() {
  if (!VerifyCase()) return;
  if (MessageBox(this, "This will permanently alter\nthe current case...\nAre you sure ?",
                 "EDIT CURRENT CASE", kQuestion) != IDYES) {
    EndDialog(IDCANCEL);
    return;
  }
  // The case window takes the record only once it is on disk, so a failed
  // save leaves header and files telling the same story.
  if (!SaveCase(*this, Patient)) return;
  TCaseWindow* cw = CaseWindowOf(this);
  if (cw != nullptr) {
    cw->Patient = Patient;
    cw->CaseIsDefined = 1;
  }
  EndSaved(*this);
}

// --------------------------------------------------------------- Load Case

TOpenCaseDlg::TOpenCaseDlg(TWindow* parent, const char* resource_name)
    : TDialog(parent, resource_name) {}

bool TOpenCaseDlg::Respond(TMessage& msg) {
  static const TResponseTable<TOpenCaseDlg> table = {
      OnMessage(WM_INITDIALOG, &TOpenCaseDlg::WMInitDialog)};
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

void TOpenCaseDlg::WMInitDialog(TMessage&) {
  cases_ = vx::app::ListCaseFolders(vx::platform::CaseRoot());
  std::vector<std::string> lines;
  lines.reserve(cases_.size());
  for (const vx::app::CaseFolder& c : cases_) lines.push_back(c.line);
  ListBoxAddStrings(kCaseLoadList, lines);
}

void TOpenCaseDlg::WMCommand(TMessage& msg) {
  switch (msg.CommandId()) {
    case kCaseLoadOk:
    case IDOK:  // Enter in the Find box
      OpenSelected();
      break;
    case kCaseLoadFilter:
      if (msg.Notification() == EN_CHANGE) Filter();
      break;
    case kCaseLoadCancel:
      EndDialog(IDCANCEL);
      break;
    case kCaseLoadList:
      if (msg.Notification() == LBN_DBLCLK) OpenSelected();
      break;
    default:
      break;
  }
}

// The lines that match stay; when the selection goes, the first of them is
// selected, so that OK (or Enter) opens the one case a number leads to.
void TOpenCaseDlg::Filter() {
  const std::string filter = GetDlgItemText(kCaseLoadFilter);
  const int shown = ListBoxShowOnly(kCaseLoadList, [&filter](std::string_view line) {
    return vx::app::CaseLineMatches(line, filter);
  });
  if (shown == 0 || ListBoxGetCurSel(kCaseLoadList) >= 0) return;
  const int count = ListBoxGetCount(kCaseLoadList);
  for (int i = 0; i < count; ++i) {
    if (ListBoxLineShown(kCaseLoadList, i)) {
      ListBoxSetCurSel(kCaseLoadList, i);
      return;
    }
  }
}

void TOpenCaseDlg::OpenSelected() {
  const int selected = ListBoxGetCurSel(kCaseLoadList);
  if (selected < 0) {
    MessageBox(this, "Please make a selection before clicking OK", "NO ITEM SELECTED",
               kInformation);
    return;
  }
  // Equal lines (same number and name in two folders) keep the order they
  // were added in; count the equal ones above to tell them apart.
  const std::string line = ListBoxGetText(kCaseLoadList, selected);
  int occurrence = 0;
  for (int i = 0; i < selected; ++i)
    if (ListBoxGetText(kCaseLoadList, i) == line) ++occurrence;
  const std::string folder = vx::app::FolderOfLine(cases_, line, occurrence);
  if (folder.empty() || !vx::platform::ChangeDir(vx::platform::CaseRoot() / folder)) {
    MessageBox(this, "The folder of this case cannot be opened", vx::msg::kFileOpenError, kWarning);
    return;
  }
  EndDialog(IDOK);
}

// ------------------------------------------------- Case-menu commands

void TCaseWindow::NewCase() {
  if (CaseIsDefined &&
      MessageBox(this, vx::msg::kClearCaseQuestion, vx::msg::kClearCurrentCase, kQuestion) != IDYES)
    return;
  OfferToSaveProjection();
  std::error_code ec;
  const fs::path before = fs::current_path(ec);

  std::string written;
  vx::CaseLock lock;
  auto* dlg = new TNewCaseDlg(this, "CASENEW");
  dlg->WrittenCaseFolder = &written;
  dlg->Lock = &lock;
  GetApplication()->ExecDialog(dlg);

  if (written.empty()) {
    // Nothing was saved: the open case, its windows and folder stay as they were.
    if (!before.empty()) vx::platform::ChangeDir(before);
    return;
  }
  // The new case is on disk: open it as Load Case does.
  vx::platform::ChangeDir(written);
  CloseCaseWindows();
  // Without a new lock the folder is the open case's, whose lock stays.
  if (lock.held()) OpenCaseLock = std::move(lock);
  CaseReadOnly = false;
  OpenCaseWindows(*this);
  RepaintHeader();
}

void TCaseWindow::EditCase() {
  if (!CaseIsDefined) {
    MessageBox(this, "Please perform LOAD CASE or NEW CASE\nbefore choosing EDIT CASE",
               vx::msg::kNoCurrentCase, kWarning);
    return;
  }
  if (RefuseCaseWrite(this)) return;
  auto* dlg = new TEditCaseDlg(this, "CaseEdit");
  dlg->Patient = Patient;
  GetApplication()->ExecDialog(dlg);
  RepaintHeader();
}

void TCaseWindow::LoadCase() {
  if (CaseIsDefined &&
      MessageBox(this, vx::msg::kClearCaseQuestion, vx::msg::kClearCurrentCase, kQuestion) != IDYES)
    return;
  // In the case's folder still: the projection is saved where it belongs.
  OfferToSaveProjection();
  std::error_code ec;
  const fs::path before = fs::current_path(ec);
  vx::platform::ChangeDir(vx::platform::CaseRoot());

  if (GetApplication()->ExecDialog(new TOpenCaseDlg(this, "CaseLoad")) != IDOK) {
    if (!before.empty()) vx::platform::ChangeDir(before);
    return;
  }
  // The chosen case's lock before anything closes: declining a case open
  // elsewhere leaves the previous case as it was. Reloading the case this
  // program holds keeps its lock.
  const fs::path folder = fs::current_path(ec);
  vx::CaseLock lock;
  vx::app::CaseAccess access = vx::app::CaseAccess::kWrite;
  std::error_code same_ec;
  if (!(OpenCaseLock.held() && fs::equivalent(OpenCaseLock.folder(), folder, same_ec))) {
    access = vx::app::TakeCaseLock(this, folder, folder.filename().string(), true, lock);
    if (access == vx::app::CaseAccess::kNone) {
      if (!before.empty()) vx::platform::ChangeDir(before);
      return;
    }
  }
  CloseCaseWindows();
  CaseIsDefined = 0;
  if (lock.held() || access == vx::app::CaseAccess::kReadOnly) OpenCaseLock = std::move(lock);
  CaseReadOnly = access == vx::app::CaseAccess::kReadOnly;

  // A save cut short by a crash is completed or discarded before anything is
  // read; a case open read-only is another holder's to settle.
  if (!CaseReadOnly) (void)vx::PrepareCaseFolder(".");
  auto record = vx::ReadPatientInfo(vx::kPatientInfoFileName);
  if (!record) {
    OpenCaseLock.Release();  // no case is open
    CaseReadOnly = false;
    MessageBox(this, "Unknown error opening patient information file", vx::msg::kFileOpenError,
               kWarning);
    RepaintHeader();  // the header no longer shows the previous patient
    return;
  }
  Patient = *record;
  CaseIsDefined = 1;
  OpenCaseWindows(*this);
  RepaintHeader();
}

// The case window's Print Case and Delete Case.
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis_points.h"
#include "case_report.h"
#include "casedlg.h"
#include "casefiles/calibration_file.h"
#include "casefiles/case_bin.h"
#include "casefiles/norms_file.h"
#include "casefiles/phase_files.h"
#include "ceph/plan_report.h"
#include "ceph/report_columns.h"
#include "ceph/steiner.h"
#include "imagewin.h"
#include "mem/atomic_file.h"
#include "message_texts.h"
#include "output_record.h"
#include "phasecmp.h"
#include "planwin.h"
#include "platform/drive.h"
#include "platform/print.h"
#include "vorantix.h"

#ifndef VX_VERSION
#define VX_VERSION "unknown"
#endif

namespace {

void NoCaseDefined(TWindow* owner) {
  MessageBox(owner, vx::msg::kNoCaseDefinedText, vx::msg::kNoCaseDefined, kWarning);
}

std::string Now(const char* format) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

struct PhaseScale {
  std::string line;   // the calibration line of the page
  double aspect = 0;  // true width / height of the image; 0 = square pixels
  double mm_per_pixel_x = 0;
  bool film = true;
};

// The phase's scale: its calibration record, or film scale without one, for
// the pixels of the image printed (an import may have resampled its source).
// Only a measured spacing says that the pixels are not square: film scale
// spreads the film over both sides whatever their pixel counts.
PhaseScale ScaleOf(const std::string& stem, int width, int height) {
  const std::string name = stem + vx::kCalibrationSuffix;
  const double film_x = width > 0 ? vx::ImageMillimetresPerPixelX(nullptr, width) : 0;
  if (!vx::RegularFileExists(name)) return {vx::CalibrationSummary(nullptr), 0, film_x};
  const vx::Result<vx::Calibration> cal = vx::ReadCalibrationFile(name);
  if (!cal.ok()) return {vx::CalibrationSummary(nullptr) + " (" + cal.message() + ")", 0, film_x};
  PhaseScale s{vx::ImageSpacingSummary(&*cal, width, height), 0,
               width > 0 ? vx::ImageMillimetresPerPixelX(&*cal, width) : 0, cal->film()};
  if (!cal->film() && width > 0 && height > 0) {
    const double w = width * vx::ImageMillimetresPerPixelX(&*cal, width);
    const double h = height * vx::ImageMillimetresPerPixelY(&*cal, height);
    if (w > 0 && h > 0 && std::isfinite(w / h)) s.aspect = w / h;
  }
  return s;
}

// A table with its title; with a notice instead of rows while no analysis is
// shown. False when there is nothing more to add.
bool StartTable(vx::app::ReportTable& table, const char* title, const PrintedAnalysis& shown) {
  table.title = title;
  if (shown.analysis == nullptr) {
    table.message = vx::kReportNotShownNotice;
    return false;
  }
  return true;
}

// A printed row holds the columns the analysis window draws.
vx::app::ReportTableRow RowFromColumns(const vx::ReportRowColumns& c) {
  vx::app::ReportTableRow row;
  row.label = c.label;
  row.case_value = c.case_text;
  row.norm = c.norm;
  row.deviation = c.deviation;
  row.unit = c.unit;
  row.note = c.note;
  return row;
}

vx::app::ReportTable AnalysisTable(const PrintedAnalysis& shown) {
  vx::app::ReportTable table;
  if (!StartTable(table, vx::kReportTitle, shown)) return table;
  const vx::Result<std::vector<float>> norms = vx::ReadNormsFile(vx::kNormsFileName);
  if (!norms.ok()) {
    table.message = "Error opening treatpln.def file";
    return table;
  }
  const auto rows = vx::FormatReportRows(*shown.analysis, *norms);
  for (int k = 0; k < vx::kReportRowCount; ++k) {
    const vx::ReportRowColumns c = vx::SplitReportRow(rows[static_cast<std::size_t>(k)]);
    vx::app::ReportTableRow row = RowFromColumns(c);
    // Row 04 compares the two face heights with each other, not with a norm.
    if (c.deviation_value && vx::kReportRows[static_cast<std::size_t>(k)].takesNorm) {
      row.chart = *c.deviation_value;
    } else if (c.deviation_value) {
      row.chart_note = "LFH - UFH, no norm";
    }
    row.highlighted = shown.highlight[k] != 0;
    table.rows.push_back(std::move(row));
  }
  return table;
}

// The Steiner table as the analysis window shows it when it is switched to it.
vx::app::ReportTable SteinerTable(const PrintedAnalysis& shown) {
  vx::app::ReportTable table;
  if (!StartTable(table, vx::kSteinerTitle, shown)) return table;
  const vx::SteinerAnalysis& steiner = *shown.steiner;
  const auto rows = vx::FormatSteinerRows(steiner);
  for (int k = 0; k < vx::kSteinerRowCount; ++k) {
    const vx::ReportRowColumns c = vx::SplitReportRow(rows[static_cast<std::size_t>(k)]);
    vx::app::ReportTableRow row = RowFromColumns(c);
    // Pog-NB is compared with L1-NB mm, not with a norm: no bar.
    if (vx::kSteinerRows[static_cast<std::size_t>(k)].has_norm) {
      row.chart = vx::SteinerDeviation(steiner, k);
    } else if (steiner[static_cast<std::size_t>(k)].valid) {
      row.chart_note = "compared with L1-NB mm";
    }
    row.highlighted = shown.steiner_highlight[k] != 0;
    table.rows.push_back(std::move(row));
  }
  return table;
}

// The table of the phase comparison on show: this phase, the compared one
// and the change, with the change as the bar.
vx::app::ReportTable ComparisonTable(const vx::app::PhaseChanges& c) {
  vx::app::ReportTable table;
  table.title = "Phase comparison: " + c.this_label + " against " + c.compared_label;
  table.case_head = "This";
  table.norm_head = "Other";
  table.dev_head = "Change";
  table.chart_head = "Change (this minus compared, in the row's unit)";
  for (const vx::PhaseChangeRow& r : c.rows) {
    vx::app::ReportTableRow row;
    row.label = r.label;
    row.case_value = r.this_phase;
    row.norm = r.other_phase;
    row.deviation = r.change;
    row.unit = r.unit;
    if (r.change_value) row.chart = *r.change_value;
    table.rows.push_back(std::move(row));
  }
  return table;
}

}  // namespace

PrintedAnalysis AnalysisOnShow() {
  if (ptImageWindow == nullptr || ptImageWindow->CephAnalysisComputed == 0 ||
      ptPlanWindow == nullptr || ptPlanWindow->Analysis == nullptr)
    return {};
  return {ptPlanWindow->Analysis, ptPlanWindow->RowHighlight, &ptPlanWindow->Steiner,
          ptPlanWindow->SteinerHighlight};
}

void TCaseWindow::PrintCase() {
  if (!CaseIsDefined) {
    NoCaseDefined(this);
    return;
  }
  vx::app::CaseReport report;
  const bool phase = FillCaseReport(report, AnalysisOnShow());
  if (phase && !vx::app::ChooseFurtherAnalyses(this, report)) return;
  const std::string stem = std::string(PhaseFileName).substr(0, vx::kPhaseStemLength);
  std::error_code ec;
  const std::string proposed =
      (std::filesystem::current_path(ec) /
       (std::string(Patient.PatientNumber) + (phase ? "-" + stem : "") + ".pdf"))
          .string();
  const vx::platform::PrintOutcome outcome = vx::platform::PrintDocument(
      this, vx::msg::kPrintCase, proposed,
      [&](vx::platform::PrintPage& page) { vx::app::DrawCaseReport(page, report); });
  vx::app::ReportPrintOutcome(this, outcome);
}

bool TCaseWindow::FillCaseReport(vx::app::CaseReport& report, const PrintedAnalysis& analysis) {
  report.name = Patient.Name;
  report.number = Patient.PatientNumber;
  report.age_years = Patient.AgeYears;
  report.age_months = Patient.AgeMonths;
  report.sex = Patient.Sex;
  report.xray_date = Patient.XRayDate;
  report.printed = Now("%Y-%m-%d %H:%M");
  report.version = VX_VERSION;
  report.clinic = vx::app::ClinicForPrinting(this);
  const std::string stem = std::string(PhaseFileName).substr(0, vx::kPhaseStemLength);
  const bool phase = ptImageWindow != nullptr && !ptImageWindow->XRayImage.empty() &&
                     vx::FindPhaseByStem(stem) != nullptr;
  if (phase) {
    report.phase = vx::ImageWindowTitle(PhaseFileName).substr(std::string("Image: ").size());
    report.tables.push_back(AnalysisTable(analysis));
    report.tables.push_back(SteinerTable(analysis));
    TMenu* menu = ptImageWindow->GetMenu();
    const vx::app::PhaseChanges* changes = vx::app::CurrentPhaseChanges();
    if (menu != nullptr && menu->IsChecked(CM_PHASE_COMPARISON) && changes != nullptr)
      report.tables.push_back(ComparisonTable(*changes));
    const vx::OutputPicture pic = ptImageWindow->OutputImage(true);
    report.xray = vx::app::ToRgb(pic, ptImageWindow->OutputColours());
    const PhaseScale scale = ScaleOf(stem, pic.width, pic.height);
    report.calibration = scale.line;
    report.xray_aspect = scale.aspect;
    report.xray_mm_per_pixel = scale.mm_per_pixel_x;
    report.film_scale = scale.film;
  } else {
    report.no_phase_note =
        "No treatment phase is loaded: only the patient's details are printed. Load a phase "
        "(Display > Load Plan) to print its analysis and X-ray.";
  }
  return phase;
}

void TCaseWindow::DeleteCase() {
  if (!CaseIsDefined) {
    NoCaseDefined(this);
    return;
  }
  if (RefuseCaseWrite(this)) return;
  const std::string number = Patient.PatientNumber;
  const std::string text =
      "Delete the case of " + std::string(Patient.Name) + " (ID# " + number +
      ")?\n\nIts folder, with every phase, moves into the \"deleted\" folder of the "
      "case root.\nNothing is destroyed: it can be moved back from there.";
  if (MessageBox(this, text, "DELETE CASE", kQuestionDefaultNo) != IDYES) return;
  // Saved with the case, it goes into the bin with it.
  OfferToSaveProjection();
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  const std::filesystem::path root = vx::platform::CaseRoot();
  // Out of the folder before it moves; back into it when it cannot. The
  // folder's entries move, so that the bin entry is the case folder itself
  // under its new name; the folder left empty goes.
  vx::platform::ChangeDir(root);
  // The lock stays behind until the rest has moved: the case is ours until
  // then, and the bin entry holds no lock of a case nobody has open.
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename() != vx::kCaseLockFileName) entries.push_back(e.path().string());
  const vx::Result<std::string> moved =
      ec ? vx::Result<std::string>::Error(folder.string() + ": " + ec.message())
         : vx::MoveIntoBin(
               entries, (root / "deleted" / vx::BinEntryName(number, std::time(nullptr))).string());
  if (moved.ok()) {
    OpenCaseLock.Release();
    std::filesystem::remove(folder, ec);
  }
  if (!moved.ok()) {
    vx::platform::ChangeDir(folder);
    MessageBox(
        this, "Unable to move the case into the bin\n" + moved.message() + "\nNothing was removed.",
        vx::msg::kFileDeleteError, kWarning);
    return;
  }
  vx::app::NoteOutput(*moved);
  CloseCaseWindows();
  CaseIsDefined = 0;
  Patient = vx::PatientRecord{};
  std::snprintf(PhaseFileName, sizeof PhaseFileName, "%s", vx::kNoPhaseFileName);
  Invalidate(true);
  UpdateWindow();
}

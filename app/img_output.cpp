// The image window's Print menu (pictures to the printer or to files) and
// the deletion of a phase's X-ray or photo into the case's bin.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "case_report.h"
#include "casefiles/case_bin.h"
#include "casefiles/phase_deletion.h"
#include "casefiles/phase_files.h"
#include "ceph/kel_ceph.h"
#include "dicomnet/pacs_client.h"
#include "dicomnet/pacs_send.h"
#include "display/display_mapping.h"
#include "image/system_palette.h"
#include "imagewin.h"
#include "intendlg.h"
#include "mem/atomic_file.h"
#include "message_texts.h"
#include "output_record.h"
#include "pacsdlg.h"
#include "planwin.h"
#include "platform/print.h"
#include "selctdlg.h"
#include "vorantix.h"

namespace {

// ReturnToNoImage writes this palette index into each display byte, which leaves the emptied
// window in one flat colour.
constexpr std::uint8_t kInitialDisplayIndex = 7;

// The result is empty only without a case window. After ReturnToNoImage the phase file name is
// "NONE", so the stem is then cut from that text. A caller that needs a real phase must look the
// stem up, as SendToPacs does with FindPhaseByStem.
std::string Stem() {
  if (ptCaseWindow == nullptr) return {};
  return std::string(ptCaseWindow->PhaseFileName).substr(0, vx::kPhaseStemLength);
}

// The open case's folder is the process's current directory, so this holds only while nothing else
// changes that directory. The error code overload does not throw; a failure gives an empty string.
std::string CaseFolder() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

// The name must begin with the stem: what follows it is taken as the suffix that picks the
// wording, and a name shorter than the stem would make substr throw. A suffix outside the chain
// leaves the parentheses empty.
std::string Described(const std::string& name, std::string_view stem) {
  const std::string suffix = name.substr(stem.size());
  const char* what = "";
  if (suffix == vx::kXRaySuffix)
    what = "the X-ray";
  else if (suffix == vx::kPointsSuffix)
    what = "its landmarks";
  else if (suffix == vx::kExtraPointsSuffix)
    what = "its further landmarks";
  else if (suffix == vx::kIntensitySuffix)
    what = "its intensity settings";
  else if (suffix == vx::kAlignedPhotoSuffix)
    what = "the aligned photo";
  else if (suffix == vx::kScannedPhotoSuffix)
    what = "the scanned photo";
  else if (suffix == vx::kDentalPhotoSuffix || suffix == vx::kMandibularPhotoSuffix)
    what = "a saved projection";
  else if (suffix == vx::kDentalParamsSuffix || suffix == vx::kMandibularParamsSuffix)
    what = "its projection data";
  else if (suffix == vx::kCalibrationSuffix)
    what = "its calibration record";
  return name + "  (" + what + ")";
}

// The phase chosen in SELECT TREATMENT PHASE (mode 1 or 4), or empty.
std::string ChoosePhase(TImageWindow& w, std::uint8_t mode) {
  char name[vx::kPhaseFileNameSize] = "NONE";
  std::uint8_t count = 0;
  // Leaving the dialog other than by OK gives an empty string, which DeleteXRay and DeletePhoto
  // take as the sign to stop without a message.
  if (w.GetApplication()->ExecDialog(new TSelectDlg(&w, "PhaseSel", name, mode, &count)) != IDOK)
    return {};
  return std::string(name).substr(0, vx::kPhaseStemLength);
}

// Asks, then moves the existing `files` of `stem` into the case's bin.
// True when they were moved.
bool MoveToBin(TImageWindow& w, const std::string& stem, const std::vector<std::string>& candidates,
               const std::string& what, const char* caption) {
  const std::string folder = CaseFolder();
  // The candidates are all the names the deletion could cover; the question and the move deal only
  // with those found on disk.
  const std::vector<std::string> files = vx::ExistingFiles(folder, candidates);
  // With no file found the user is not asked anything, and false tells the caller to leave the
  // window as it is.
  if (files.empty()) return false;
  // A stem without a known phase is still named in the question, by the stem itself instead of a
  // label.
  const vx::PhaseInfo* phase = vx::FindPhaseByStem(stem);
  std::string text = "Delete " + what + " of the " + (phase ? phase->label : stem) + " phase?\n\n";
  text += "These files move into the case's \"deleted\" folder:\n";
  for (const std::string& f : files) text += Described(f, stem) + "\n";
  text += "\nNothing is destroyed: they can be moved back from there.";
  // The No button is the default, so pressing Enter by reflex does not move the files. Any answer
  // but Yes ends here, before a path is built.
  if (MessageBox(&w, text, caption, kQuestionDefaultNo) != IDYES) return false;
  std::vector<std::string> paths;
  for (const std::string& f : files) paths.push_back(folder + "/" + f);
  // The bin entry's name is made from the stem and the current time, and the entry lies under
  // "deleted" inside the case folder, the place the question has just named.
  const vx::Result<std::string> moved =
      vx::MoveIntoBin(paths, folder + "/deleted/" + vx::BinEntryName(stem, std::time(nullptr)));
  // False here keeps the callers from clearing the window, so a phase whose move failed stays on
  // show.
  if (!moved.ok()) {
    MessageBox(
        &w, "Unable to move the files into the bin\n" + moved.message() + "\nNothing was removed.",
        vx::msg::kFileDeleteError, kWarning);
    return false;
  }
  // On success the result holds a string, which is passed on for the record of outputs.
  vx::app::NoteOutput(*moved);
  return true;
}

// This is more than a query: when a projection dialog is open it also tells the user so. Call it
// once per command, and stop the command when it returns true.
bool ProjectionOpen(TImageWindow& w) {
  if (ptCaseWindow == nullptr || ptCaseWindow->ptWarpDlg == nullptr) return false;
  MessageBox(&w, "Please finish the projection (Done)\nbefore deleting images",
             "PROJECTION IN PROGRESS", kWarning);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- pictures

vx::ColourTable TImageWindow::OutputColours() const {
  const std::array<vx::PaletteEntry, 256> device = GetSystemPaletteEntries();
  // Only the window's own stretch of the 256 device entries is handed on. The start position plus
  // the entry count must not exceed 256, since subspan does not check its range.
  return vx::OutputColourTable(std::span<const vx::PaletteEntry>(device).subspan(
      vx::kFirstWindowDevicePosition, vx::kWindowPaletteEntries));
}

void TImageWindow::DrawOutputOverlay(vx::OutputPicture& picture,
                                     const vx::display::DisplayMapping& mapping, bool markers,
                                     bool vectors, bool lines) {
  // The buffer routines map through the window's mapping.
  output_mapping_ = mapping;
  std::uint8_t* bits = picture.indices.data();
  if (markers) DrawCephMarkersForFilePrint(bits, picture.width, picture.height, 1.0f);
  if (vectors) DrawCephVectorsForFilePrint(bits, picture.width, picture.height, 1.0f);
  if (lines) DrawPlanLinesForFilePrint(bits, picture.width, picture.height, 1.0f);
  // If the override stayed set, Mapping() would go on ignoring the user's zoom and pan, and the
  // next paint and scroll bars would be wrong.
  output_mapping_.reset();
}

// With report_overlay the picture is the X-ray whatever view is on show, and the tracing depends
// on the data rather than on the markings tick. Without it the picture follows the current view
// and the menu ticks. An empty picture means there was nothing to render, so callers that need one
// must test for it.
vx::OutputPicture TImageWindow::OutputImage(bool report_overlay) {
  vx::OutputSources src;
  // An image that is not loaded is passed as a null pointer, because data() of an empty vector
  // need not be null.
  src.xray = XRayImage.empty() ? nullptr : XRayImage.data();
  src.photo = PhotoImage.empty() ? nullptr : PhotoImage.data();
  src.width = ImageWidth;
  src.height = ImageHeight;
  src.scan = ScanImage.empty() ? nullptr : ScanImage.data();
  src.scan_width = ScanWidth;
  src.scan_height = ScanHeight;
  vx::OutputPicture pic =
      vx::RenderOutputPicture(src, ViewNumber(report_overlay ? ViewMode::kXRay : Display.ViewMode));
  if (pic.empty() || (Display.ViewMode == ViewMode::kScan && !report_overlay))
    return pic;  // the scan has no overlay
  // Step 1 with origin 0, 0 maps each image pixel to one picture pixel, so a landmark at 412, 300
  // is drawn at 412, 300.
  const vx::display::DisplayMapping full{1, 0, 0};
  TMenu* m = GetMenu();
  // The first landmark's flag stands for the whole tracing: without it the report picture gets no
  // markers, vectors or plan lines.
  const bool valid = CephPoints[0][0].Valid != 0;
  if (report_overlay) {
    // A comparison on show prints with both tracings and the vectors.
    const bool compared = m != nullptr && m->IsChecked(CM_PHASE_COMPARISON);
    DrawOutputOverlay(pic, full, valid, valid && compared, valid && CephAnalysisComputed != 0);
    return pic;
  }
  if (m != nullptr && m->IsChecked(CM_TOGGLE_MARKINGS)) {
    const bool comparison = m->IsChecked(CM_PHASE_COMPARISON);
    // As in PaintMarkings, a comparison takes the place of the plan lines here, while the report
    // branch above can draw both.
    DrawOutputOverlay(pic, full, true, comparison, !comparison && CephAnalysisComputed != 0);
  }
  // Measurements are drawn even when the markings are switched off, as WMPaint does. The report
  // picture has already been returned and carries none.
  DrawMeasurementsForFilePrint(pic, full);
  return pic;
}

void TImageWindow::PolaroidPrint() {
  const vx::OutputPicture pic = OutputImage(false);
  if (pic.empty()) {
    MessageBox(this, vx::msg::kNoImageDisplayed, vx::msg::kNoImageLoaded, kWarning);
    return;
  }
  std::string caption = GetWindowText();
  // With a case open the caption reads "name (number) - window title"; otherwise it is the window
  // title alone.
  if (ptCaseWindow != nullptr)
    caption = std::string(ptCaseWindow->Patient.Name) + " (" + ptCaseWindow->Patient.PatientNumber +
              ") - " + caption;
  vx::app::PrintPicture(this, "PRINT IMAGE", CaseFolder() + "/" + Stem() + ".pdf",
                        vx::app::ToRgb(pic, OutputColours()), caption);
}

void TImageWindow::FilePrint() {
  const vx::OutputPicture pic = OutputImage(false);
  if (pic.empty()) {
    MessageBox(this, vx::msg::kNoImageDisplayed, vx::msg::kNoImageLoaded, kWarning);
    return;
  }
  // The colour table is read right after the picture and before the file dialog opens, so the
  // indices and their colours belong to the same moment.
  const vx::ColourTable colours = OutputColours();
  const std::string path = vx::app::ChoosePictureFile(this, "PRINT IMAGE TO BMP FILE",
                                                      CaseFolder() + "/" + Stem() + ".bmp");
  // An empty path means no file was chosen, and nothing is written.
  if (path.empty()) return;
  vx::app::WriteIndexedPicture(this, path, pic, colours);
}

void TImageWindow::SendToPacs() {
  const std::string stem = Stem();
  // One message covers three conditions: no X-ray, no case window, or a stem that names no known
  // phase. The case window is tested here because the code below uses it without a further check.
  if (XRayImage.empty() || ptCaseWindow == nullptr || vx::FindPhaseByStem(stem) == nullptr) {
    MessageBox(this, vx::msg::kNoImageDisplayed, vx::msg::kNoImageLoaded, kWarning);
    return;
  }
  if (ptCaseWindow->RefuseCaseWrite(this)) return;  // the record of sends is a case file
  // No peer chosen ends the command quietly; nothing has been rendered or written yet.
  const std::optional<vx::PacsPeer> chosen = ChoosePacsPeer(this);
  if (!chosen) return;
  const vx::PacsPeer& peer = *chosen;
  if (MessageBox(this,
                 "Send the traced X-ray and the case report of this phase to\n" +
                     vx::PeerLabel(peer) + "?",
                 "SEND TO PACS", kQuestion) != IDYES)
    return;

  vx::PhaseSend what;
  what.case_dir = ".";  // the open case's folder is the current one
  what.stem = stem;
  vx::app::CaseReport report;
  ptCaseWindow->FillCaseReport(report, AnalysisOnShow());
  // The report overlay forces the X-ray, so what is sent does not depend on whether the user is
  // looking at the photo or the scan.
  const vx::platform::RgbPicture picture = vx::app::ToRgb(OutputImage(true), OutputColours());
  what.width = picture.width;
  what.height = picture.height;
  what.rgb = picture.rgb;
  std::error_code ec;
  // mkdtemp replaces the six X characters in place, so the string must be writable, and after the
  // call it holds the real folder name. Each send gets its own new folder, so two running programs
  // cannot overwrite each other's report.
  std::string folder =
      (std::filesystem::temp_directory_path(ec) / "vorantix-report.XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    MessageBox(this, "No temporary folder for the report", vx::msg::kSendToPacsFailed, kWarning);
    return;
  }
  const std::string pdf_path = folder + "/report.pdf";
  const vx::platform::PrintOutcome printed = vx::platform::WritePdfDocument(
      vx::msg::kPrintCase, pdf_path,
      [&](vx::platform::PrintPage& page) { vx::app::DrawCaseReport(page, report); });
  // The PDF is read into memory, up to a limit of 2 to the power 30 bytes (1 GiB), so that the
  // send no longer needs the file.
  auto pdf = vx::ReadWholeFile(pdf_path, std::size_t{1} << 30);
  // The patient's report is removed before either result is looked at, so the failure exits below
  // also leave no folder behind. The error code keeps a failed removal from throwing.
  std::filesystem::remove_all(folder, ec);
  // Both must hold: the writer reported success and the file could be read back. Otherwise nothing
  // is sent.
  if (printed.result != vx::platform::PrintResult::kPrinted || !pdf) {
    MessageBox(this, "The report could not be made: " + printed.message, vx::msg::kSendToPacsFailed,
               kWarning);
    return;
  }
  what.pdf = std::move(pdf.value());
  auto sent = vx::SendPhase(peer, what);
  if (!sent) {
    MessageBox(this, sent.message(), vx::msg::kSendToPacsFailed, kWarning);
    return;
  }
  std::string text = "Sent to " + vx::PeerLabel(peer) + ":\nthe traced X-ray (series " +
                     sent->image.series_uid + ")\nand the report (series " +
                     sent->report.series_uid + ")";
  // When an earlier send of this phase is reported, the text names its time and image series, so
  // the user knows the PACS now holds both.
  if (sent->before)
    text += "\nSent before on " + sent->before->time + " as series " + sent->before->image_series +
            ": kept on the PACS, not replaced.";
  // A warning does not make the send a failure; it is added to the success message.
  if (!sent->warning.empty()) text += "\n" + sent->warning;
  MessageBox(this, text, "SENT TO PACS", kInformation);
}

void TImageWindow::PrintScreenPolaroid() {
  // The screen is captured before the print step opens any dialog, so such a dialog cannot appear
  // in the picture. An empty capture ends the command without a message.
  const vx::platform::RgbPicture screen = vx::platform::GrabWindowWithOwned(ptCaseWindow);
  if (screen.empty()) return;
  vx::app::PrintPicture(this, "PRINT SCREEN", CaseFolder() + "/screen.pdf", screen,
                        "Vorantix screen");
}

void TImageWindow::PrintScreenFile() {
  // The capture must come before the file dialog, which would otherwise be in the picture.
  const vx::platform::RgbPicture screen = vx::platform::GrabWindowWithOwned(ptCaseWindow);
  if (screen.empty()) return;
  const std::string path =
      vx::app::ChoosePictureFile(this, "PRINT SCREEN TO BMP FILE", CaseFolder() + "/screen.bmp");
  if (path.empty()) return;
  vx::app::WriteRgbPicture(this, path, screen);
}

// ---------------------------------------------------------------- deletion

void TImageWindow::DeleteXRay() {
  // The checks run from the cheapest to the ones that involve the user: open projection, write
  // refusal, phase choice, confirmation. Files are touched only after all of them have passed.
  if (ProjectionOpen(*this)) return;
  if (ptCaseWindow != nullptr && ptCaseWindow->RefuseCaseWrite(this)) return;
  const std::string stem = ChoosePhase(*this, 1);
  if (stem.empty()) return;
  // The phase deleted need not be the one on show. The window is emptied only when the stems match
  // and an X-ray is loaded; for another phase only the files move.
  const bool loaded = stem == Stem() && !XRayImage.empty();
  if (!MoveToBin(*this, stem, vx::XRayDeletionFiles(stem), "the X-ray", "DELETE X-RAY")) return;
  if (loaded) ReturnToNoImage();
}

void TImageWindow::DeletePhoto() {
  if (ProjectionOpen(*this)) return;
  if (ptCaseWindow != nullptr && ptCaseWindow->RefuseCaseWrite(this)) return;
  const std::string stem = ChoosePhase(*this, 4);
  if (stem.empty()) return;
  if (!MoveToBin(*this, stem, vx::PhotoDeletionFiles(stem), "the photo", "DELETE PHOTO")) return;
  // For a phase that is not on show the images in memory belong to other files and must stay.
  if (stem != Stem()) return;
  // The shown phase keeps its X-ray; the photo views go.
  CloseAlignDlg();
  // The alignment points were set on the photo that has just gone, so they must not be used with
  // the next one.
  for (vx::CephMarkPoint& p : AlignPoints) p.Valid = 0;
  ScanImage.clear();
  ScanWidth = ScanHeight = 0;
  PhotoImage.clear();
  // The new generation makes CurrentStamp() differ from the stamp of the last render, so bits
  // drawn from the deleted photo are not taken as current.
  ++ImageGeneration;
  // If the X-ray is already the view on show, the picture does not depend on the photo and needs
  // no new render.
  if (!XRayImage.empty() && Display.ViewMode != ViewMode::kXRay) {
    TMenu* m = GetMenu();
    m->CheckMenuItem(CM_VIEW_MELD, MF_UNCHECKED);
    m->CheckMenuItem(CM_VIEW_PHOTO, MF_UNCHECKED);
    ViewXRay();
  }
}

// The dialogs that work on the images are closed first, then the data is cleared, then the zoom,
// menu and display are brought in line. This order keeps an open dialog from working on images
// that are already gone.
void TImageWindow::ReturnToNoImage() {
  ClosePlanDlg();
  EndSuggestionWalk();
  Inset.ReferenceName.clear();
  CloseAlignDlg();
  if (IntensityDlg != nullptr) {
    TIntensityDlg* dlg = IntensityDlg;
    // The member is cleared before the shutdown, so code that runs during it no longer finds a
    // dialog to use or close again.
    IntensityDlg = nullptr;
    dlg->ShutDownWindow(0);
  }
  XRayImage.clear();
  PhotoImage.clear();
  ScanImage.clear();
  // The sizes must go to zero along with the pixels: UpdateScrollBars takes a zero width or height
  // as the sign to hide both bars.
  ImageWidth = ImageHeight = ScanWidth = ScanHeight = 0;
  ++ImageGeneration;
  CephPoints[0] = vx::CephPointSet{};
  ExtraPoints = vx::ExtraPointSet{};
  CephPoints[1] = vx::CephPointSet{};
  for (vx::CephMarkPoint& p : AlignPoints) p.Valid = 0;
  CephAnalysisComputed = 0;
  Display.ViewMode = ViewMode::kXRay;
  // This resets the step, level and origin and ends a pan. It has to precede UpdateScrollBars,
  // which reads the mapping made from them.
  ZoomOut();
  Measure.Measurements.clear();
  Measure.MeasureInProgress.reset();
  UpdateMeasureDlg();
  UpdateScrollBars();
  // From here on Stem() no longer matches the phase that was shown.
  if (ptCaseWindow != nullptr)
    std::snprintf(ptCaseWindow->PhaseFileName, vx::kPhaseFileNameSize, "NONE");
  if (ptPlanWindow != nullptr) ptPlanWindow->ClearAnalysis();
  TMenu* m = GetMenu();
  // Greying an item does not remove its tick, so the ticks are cleared separately. WMPaint reads
  // the markings tick and would go on drawing if it stayed.
  for (int id : {CM_VIEW_XRAY, CM_VIEW_PHOTO, CM_VIEW_MELD, CM_TOGGLE_MARKINGS, CM_EDIT_CEPH_POINTS,
                 CM_PHASE_COMPARISON}) {
    m->CheckMenuItem(id, MF_UNCHECKED);
  }
  for (int id : {CM_VIEW_XRAY,
                 CM_VIEW_PHOTO,
                 CM_VIEW_MELD,
                 CM_TOGGLE_MARKINGS,
                 CM_INTENSITY,
                 CM_ENTER_NEW_CEPH_POINTS,
                 CM_SUGGEST_CEPH_POINTS,
                 CM_FAST_CEPH_POINT_ENTRY,
                 CM_EDIT_CEPH_POINTS,
                 CM_ENTER_MANDIBULAR_PLANE,
                 CM_STEINER_ANALYSIS,
                 CM_PHOTO_ALIGNMENT,
                 CM_PHASE_COMPARISON,
                 CM_MANDIBULAR_PROJECTION,
                 CM_DENTAL_PROJECTION,
                 CM_PRINT_IMAGE_POLAROID,
                 CM_PRINT_SCREEN_POLAROID,
                 CM_PRINT_IMAGE_BMP,
                 CM_PRINT_SCREEN_BMP,
                 CM_MEASURE_DISTANCE,
                 CM_MEASURE_ANGLE,
                 CM_MEASURE_LINE_ANGLE,
                 CM_CLEAR_MEASUREMENTS,
                 CM_LIST_MEASUREMENTS,
                 CM_SEND_TO_PACS}) {
    m->EnableMenuItem(id, MF_GRAYED);
  }
  SetWindowText("Image");
  // The buffer keeps its length, so it still matches the bitmap on show.
  Display.DisplayBits.assign(Display.DisplayBits.size(), kInitialDisplayIndex);
  rendered_.reset();  // the bits no render made
  // The bitmap has its own bits, and WMPaint copies from the bitmap. Without this fill the deleted
  // picture would stay on the screen.
  if (Display.DisplayBitmap)
    std::fill(Display.DisplayBitmap->Bits().begin(), Display.DisplayBitmap->Bits().end(),
              kInitialDisplayIndex);
  InvalidateAndUpdate();
}

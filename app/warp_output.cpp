// Film Print and File Print of the projection dialog.
#include <filesystem>
#include <string>

#include "casefiles/phase_files.h"
#include "imagewin.h"
#include "output_record.h"
#include "vorantix.h"
#include "warp.h"

namespace {

// The projection window's display as the screen shows it, overlay included.
vx::OutputPicture ShownPhoto() {
  TImageWindow* w = ptImageWindow;
  const TBitmap* shown = w != nullptr ? w->ShownBitmap() : nullptr;
  // An empty picture means there is nothing to show, and both print commands stop on it.
  if (shown == nullptr) return {};
  vx::OutputPicture pic =
      vx::OutputPictureFromDisplay(shown->Bits(), shown->Width(), shown->Height());
  TMenu* m = w->GetMenu();
  if (pic.empty() || m == nullptr || !m->IsChecked(CM_TOGGLE_MARKINGS)) return pic;
  const bool comparison = m->IsChecked(CM_PHASE_COMPARISON);
  // The last argument is true only outside a phase comparison, with no FOP line shown and the
  // analysis computed.
  w->DrawOutputOverlay(pic, {w->Display.ZoomStep, w->Display.OriginX, w->Display.OriginY}, true,
                       comparison,
                       !comparison && w->Entry.FopLineShown == 0 && w->CephAnalysisComputed != 0);
  return pic;
}

std::string Proposed(const TWarpDlg& dlg, const char* extension) {
  const std::string stem =
      ptCaseWindow != nullptr
          ? std::string(ptCaseWindow->PhaseFileName).substr(0, vx::kPhaseStemLength)
          : "";
  // Any state but the dental one gets the "s", also before a projection has been made. Without a
  // case window the name is just that letter and the extension.
  const bool dental = dlg.ProjectionState == ProjectionState::kDental;
  std::error_code ec;
  // The error-code form does not throw; if the folder can't be read, the proposal is a bare file
  // name.
  return (std::filesystem::current_path(ec) / (stem + (dental ? "d" : "s") + extension)).string();
}

}  // namespace

void TWarpDlg::FilmPrint() {
  const vx::OutputPicture pic = ShownPhoto();
  if (pic.empty()) return;
  std::string caption = ProjectionShown != 0 ? "Projected photo" : "Photo before the projection";
  if (ptCaseWindow != nullptr)
    caption = std::string(ptCaseWindow->Patient.Name) + " (" + ptCaseWindow->Patient.PatientNumber +
              ") - " + caption + ". " + kProjectionTitle;
  // A picture that is not empty implies a projection window, so the pointer needs no check of its
  // own here.
  vx::app::PrintPicture(this, "FILM PRINT", Proposed(*this, ".pdf"),
                        vx::app::ToRgb(pic, ptImageWindow->OutputColours()), caption);
}

void TWarpDlg::FilePrint() {
  const vx::OutputPicture pic = ShownPhoto();
  if (pic.empty()) return;
  // Picture and colours are both taken before the file dialog opens, so they belong to the same
  // moment.
  const vx::ColourTable colours = ptImageWindow->OutputColours();
  const std::string path = vx::app::ChoosePictureFile(this, "FILE PRINT", Proposed(*this, ".bmp"));
  if (path.empty()) return;
  vx::app::WriteIndexedPicture(this, path, pic, colours);
}

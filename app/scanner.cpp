// The Scanner menu of the image window: where imports come from, and the
// import of a radiograph (from a file or the PACS) or a photo into a phase
// of the open case.
#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "acquire/dicom_codecs.h"
#include "acquire/dicom_reader.h"
#include "acquire/import_store.h"
#include "acquire/photo_import.h"
#include "acquire/xray_import.h"
#include "case_inbox.h"
#include "casefiles/calibration_file.h"
#include "casefiles/phase_files.h"
#include "dicomnet/pacs_peers.h"
#include "imagewin.h"
#include "importdlg.h"
#include "mem/atomic_file.h"
#include "mirrordlg.h"
#include "pacsdlg.h"
#include "platform/drive.h"
#include "platform/file_dialogs.h"
#include "platform/image_reader.h"
#include "platform/user_settings.h"
#include "selctdlg.h"
#include "vorantix.h"

namespace {

// 1 GiB, the size limit ReadSource passes on when it reads a file.
constexpr std::uint64_t kMaxSourceBytes = 1ull << 30;

using vx::platform::FileFilter;

// The folder kept by ScannerSelect, or the drive root while none has been chosen.
std::string StartFolder() {
  const std::string chosen = vx::platform::ImportSourceFolder();
  return chosen.empty() ? vx::platform::DriveRoot().string() : chosen;
}

// Built at the first call and kept for the run, so the returned reference stays valid.
const std::vector<FileFilter>& XRayFilters() {
  static const std::vector<FileFilter> filters = {
      {"DICOM (*.dcm and files without an extension)", {"*.dcm", "*.DCM", "*"}},
      {"TIFF images", {"*.tif", "*.tiff", "*.TIF", "*.TIFF"}},
      {"PNG images", {"*.png", "*.PNG"}},
      {"JPEG images", {"*.jpg", "*.jpeg", "*.JPG", "*.JPEG"}},
      {"BMP images", {"*.bmp", "*.BMP"}},
      {"All files", {"*"}},
  };
  return filters;
}

const std::vector<FileFilter>& PhotoFilters() {
  static const std::vector<FileFilter> filters = {
      {"JPEG images", {"*.jpg", "*.jpeg", "*.JPG", "*.JPEG"}},
      {"PNG images", {"*.png", "*.PNG"}},
      {"TIFF images", {"*.tif", "*.tiff", "*.TIF", "*.TIFF"}},
      {"BMP images", {"*.bmp", "*.BMP"}},
      {"HEIF and WebP images", {"*.heic", "*.heif", "*.webp", "*.HEIC", "*.HEIF", "*.WEBP"}},
      {"All files", {"*"}},
  };
  return filters;
}

// The phase chosen in SELECT TREATMENT PHASE (all ten offered), or "".
std::string ChoosePhase(TWindow* owner) {
  // The dialog writes `name` on OK only, so the result code and not the text tells whether a phase
  // was chosen. `count` is there because the dialog sets it; its value is not used.
  char name[vx::kPhaseFileNameSize] = "NONE";
  std::uint8_t count = 0;
  if (owner->GetApplication()->ExecDialog(new TSelectDlg(owner, "PhaseSel", name, 0, &count)) !=
      IDOK)
    return "";
  // In mode 0 the dialog returns the stem with ".kel" appended; the callers need the bare stem to
  // build names with other suffixes.
  return std::string(name, vx::kPhaseStemLength);
}

void ImportError(TWindow* owner, const char* what, const std::string& reason) {
  MessageBox(owner, std::string("Unable to import the ") + what + "\n" + reason, "IMPORT ERROR",
             kWarning);
}

// Reports both kinds of failure itself, so a caller has only to return when it gets nothing.
// Memory is caught separately because a file within the size limit may still not fit.
std::optional<vx::acquire::SourceFile> ReadSource(TWindow* owner, const char* what,
                                                  const std::string& path) {
  try {
    auto file = vx::acquire::ReadSourceFile(path, kMaxSourceBytes);
    if (!file.ok()) {
      ImportError(owner, what, file.message());
      return std::nullopt;
    }
    return std::optional<vx::acquire::SourceFile>(std::move(file).value());
  } catch (const std::bad_alloc&) {
    ImportError(owner, what, path + ": not enough memory to read it");
    return std::nullopt;
  }
}

// Falls back to the stem when no phase has it, so messages still name something.
std::string PhaseLabel(const std::string& stem) {
  const vx::PhaseInfo* p = vx::FindPhaseByStem(stem);
  return p != nullptr ? p->label : stem;
}

}  // namespace

void TImageWindow::ScannerSelect() {
  const std::string folder = vx::platform::GetFolderName(this, "SELECT SOURCE", StartFolder());
  // An empty name means no folder was picked, and the earlier choice stays.
  if (folder.empty()) return;
  vx::platform::SetImportSourceFolder(folder);
}

// Shows the phase `stem` just imported into, as Load Plan would but without
// its notices of what a new image cannot have yet; with `scan` the new
// scanned photo is put on show. A phase without an X-ray has nothing the
// window can show.
static void ShowImported(TImageWindow& w, const std::string& stem, bool scan) {
  if (ptCaseWindow == nullptr) return;
  if (!vx::RegularFileExists(vx::PhaseFileName(stem, vx::kXRaySuffix))) return;
  char* phase = ptCaseWindow->PhaseFileName;
  // `phase` points at the case window's own buffer, so the old name must be copied out before the
  // new one is written there. LoadPhase is given the old name along with the new state.
  char previous[vx::kPhaseFileNameSize];
  std::memcpy(previous, phase, sizeof previous);
  std::snprintf(phase, vx::kPhaseFileNameSize, "%s",
                vx::PhaseFileName(stem, vx::kXRaySuffix).c_str());
  std::uint8_t count = 0;
  // Counts the phases that have an X-ray, the one just imported included.
  for (const vx::PhaseInfo& p : vx::kPhases)
    if (vx::RegularFileExists(vx::PhaseFileName(p.stem, vx::kXRaySuffix))) ++count;
  w.LoadPhase(previous, count, true);
  // `phase` is read again because it shows the buffer as LoadPhase left it. If it no longer names
  // this phase, the scan is not put on show over another one.
  if (!scan || std::strncmp(phase, stem.c_str(), vx::kPhaseStemLength) != 0) return;
  if (w.GetNewPhoto(vx::PhaseFileName(stem, vx::kScannedPhotoSuffix).c_str()) != 0)
    w.ViewPhotoScan();
}

// Imports the radiograph at `path` into phase `stem` through X-RAY IMPORT,
// its spacing from the file; a file from `inbox` leaves it once filed.
static void ImportXRayFile(TImageWindow& w, const std::string& stem, const std::string& path,
                           const std::string& inbox) {
  // The steps run from harmless to lasting: read, decode, ask for settings, convert, and only then
  // move old files and store. A cancel or an error up to the conversion leaves the phase as it
  // was. `file` must live to the end, because its bytes may back the decoded image and are stored
  // with the result.
  std::optional<vx::acquire::SourceFile> file = ReadSource(&w, "X-ray", path);
  if (!file) return;

  std::optional<vx::acquire::Radiograph> source;
  try {
    TWaitCursor wait;
    // The window program links every decoder; the greys may stay in the
    // file's bytes, which outlive the source.
    vx::acquire::SetDicomCodecs(&vx::acquire::RegisterLinkedDicomCodecs);
    auto decoded =
        vx::platform::ReadRadiograph(path, file->bytes, vx::acquire::DicomDecoding::kInBytes);
    if (!decoded.ok()) {
      ImportError(&w, "X-ray", decoded.message());
      return;
    }
    source = std::move(*decoded);
  } catch (const std::bad_alloc&) {
    ImportError(&w, "X-ray", path + ": not enough memory to read it");
    return;
  }

  vx::acquire::ImportSettings st;
  // If the file gives no spacing, the settings keep their default and the dialog starts from that.
  if (source->spacing.known()) {
    st.spacing = source->spacing;
  }
  const std::string name = std::filesystem::path(path).filename().string();
  // The dialog works on `source` and `st` through pointers; both outlive it because ExecDialog
  // returns when it has ended.
  if (w.GetApplication()->ExecDialog(new TXRayImportDlg(&w, "XRayImport", &*source, name, &st)) !=
      IDOK)
    return;

  std::optional<vx::acquire::ImportedXRay> imported;
  try {
    TWaitCursor wait;
    auto r = vx::acquire::ImportXRay(*source, st);
    if (!r.ok()) {
      ImportError(&w, "X-ray", name + ": " + r.message());
      return;
    }
    imported = std::move(*r);
  } catch (const std::bad_alloc&) {
    ImportError(&w, "X-ray", name + ": not enough memory to import it");
    return;
  }
  // Frees the decoded radiograph, which can be large; the rest needs only `imported` and `file`.
  source.reset();

  // Stays empty when there was nothing to replace, and then the messages below do not mention
  // previous files.
  std::string bin;
  if (vx::acquire::XRayExists(".", stem)) {
    const std::string question =
        "The " + PhaseLabel(stem) + " phase already has an X-ray. Its landmarks (" +
        vx::PhaseFileName(stem, vx::kPointsSuffix) +
        "), aligned photo and projections\nwere made on the old image: they will be moved with it\n"
        "to the case's \"deleted\" folder.\n\nReplace the X-ray ?";
    if (MessageBox(&w, question, "REPLACE X-RAY", kQuestion) != IDYES) return;
    // The old files are moved away before the new image is written, so landmarks and projections
    // made on the old X-ray do not end up beside the new one. If the move fails, the import stops
    // here.
    auto moved = vx::acquire::MoveToBin(
        ".", stem, "xray", vx::acquire::StaleFilesForXRay(".", stem), std::time(nullptr));
    if (!moved.ok()) {
      ImportError(&w, "X-ray", moved.message() + "\nNothing has been replaced.");
      return;
    }
    bin = *moved;
  }
  // By now the old files may already be in the bin. They are not moved back on failure; the
  // message tells the user where they are.
  if (vx::Status s = vx::acquire::StoreXRay(".", stem, *imported, *file); !s.ok()) {
    ImportError(&w, "X-ray",
                s.message() + (bin.empty() ? "" : "\nThe previous files are in " + bin));
    return;
  }
  const vx::Calibration cal = vx::acquire::CalibrationWithSource(*imported, *file);
  // A received object is filed now: its copy is in "originals", so it leaves
  // the inbox, which keeps what is still to be filed.
  const std::string stays = vx::app::LeaveInbox(path, inbox);
  const std::string still_in_inbox = stays.empty() ? "" : "\nIt stays in the inbox: " + stays;
  // Comes before the message box, so the new image is already loaded when the user reads it.
  ShowImported(w, stem, false);
  MessageBox(&w,
             "The X-ray has been saved as " + vx::PhaseFileName(stem, vx::kXRaySuffix) + "\n" +
                 vx::CalibrationSummary(&cal) + still_in_inbox,
             "X-RAY IMPORTED", kInformation);
}

void TImageWindow::ScanXRay() {
  // Asked before anything is chosen, so the user does not pick a phase and a file for a case that
  // refuses writing.
  if (ptCaseWindow != nullptr && ptCaseWindow->RefuseCaseWrite(this)) return;
  const std::string stem = ChoosePhase(this);
  if (stem.empty()) return;
  // What the cephalostat sent for this patient comes first.
  const std::string inbox =
      ptCaseWindow != nullptr && ptCaseWindow->CaseIsDefined
          ? vx::app::CaseInboxFolder(vx::platform::CaseRoot(), ptCaseWindow->Patient.PatientNumber)
          : std::string();
  const std::string path = vx::platform::GetOpenFileName(
      this, "SCAN X-RAY", inbox.empty() ? StartFolder() : inbox, XRayFilters());
  if (path.empty()) return;
  ImportXRayFile(*this, stem, path, inbox);
}

// Goes through the same stages as ImportXRayFile, with the mirror question in place of the
// settings dialog and no inbox. The phase's files are not touched until the photo has been read
// and converted.
void TImageWindow::ScanPhoto() {
  if (ptCaseWindow != nullptr && ptCaseWindow->RefuseCaseWrite(this)) return;
  const std::string stem = ChoosePhase(this);
  if (stem.empty()) return;
  const std::string path =
      vx::platform::GetOpenFileName(this, "SCAN PHOTO", StartFolder(), PhotoFilters());
  if (path.empty()) return;
  std::optional<vx::acquire::SourceFile> file = ReadSource(this, "photo", path);
  if (!file) return;
  const std::string name = std::filesystem::path(path).filename().string();

  std::optional<vx::acquire::RgbaImage> photo;
  try {
    TWaitCursor wait;
    auto decoded = vx::platform::ReadPhoto(path, file->bytes);
    if (!decoded.ok()) {
      ImportError(this, "photo", decoded.message());
      return;
    }
    photo = std::move(*decoded);
  } catch (const std::bad_alloc&) {
    ImportError(this, "photo", name + ": not enough memory to read it");
    return;
  }
  // Only Yes mirrors the photo. Any other way of ending the dialog imports it as it is and does
  // not cancel the import.
  const bool flip =
      GetApplication()->ExecDialog(new TMirrorPhotoDlg(this, "MirrorPho", &*photo)) == IDYES;
  std::optional<vx::PhaseImage> image;
  try {
    TWaitCursor wait;
    auto r = vx::acquire::ImportPhoto(*photo, flip);
    if (!r.ok()) {
      ImportError(this, "photo", name + ": " + r.message());
      return;
    }
    image = std::move(*r);
  } catch (const std::bad_alloc&) {
    ImportError(this, "photo", name + ": not enough memory to import it");
    return;
  }

  std::string bin;
  // Asked after the conversion, so a photo that cannot be imported does not cost the phase its old
  // scan.
  if (vx::acquire::PhotoExists(".", stem)) {
    const std::string question =
        "The " + PhaseLabel(stem) +
        " phase already has a scanned photo. Its aligned photo\nand projections were made from the "
        "old scan: they "
        "will be\nmoved with it to the case's \"deleted\" folder.\n\nReplace the photo ?";
    if (MessageBox(this, question, "REPLACE PHOTO", kQuestion) != IDYES) return;
    auto moved = vx::acquire::MoveToBin(
        ".", stem, "photo", vx::acquire::StaleFilesForPhoto(".", stem), std::time(nullptr));
    if (!moved.ok()) {
      ImportError(this, "photo", moved.message() + "\nNothing has been replaced.");
      return;
    }
    bin = *moved;
  }
  if (vx::Status s = vx::acquire::StorePhoto(".", stem, *image, *file); !s.ok()) {
    ImportError(this, "photo",
                s.message() + (bin.empty() ? "" : "\nThe previous files are in " + bin));
    return;
  }
  // Puts the scan on show only if the phase has an X-ray; otherwise the photo is saved and the
  // message below is the only sign of it.
  ShowImported(*this, stem, true);
  MessageBox(this,
             "The photo has been saved as " + vx::PhaseFileName(stem, vx::kScannedPhotoSuffix) +
                 "\n" + std::to_string(image->width) + " x " + std::to_string(image->height) +
                 " pixels, " + std::to_string(image->colours.size()) + " colours",
             "PHOTO IMPORTED", kInformation);
}

// Fetches into a temporary folder, then hands one file to ImportXRayFile as if it had been picked
// from a disk. Server and phase are chosen first, so a cancel there leaves nothing to remove.
void TImageWindow::RetrieveFromPacs() {
  if (ptCaseWindow != nullptr && ptCaseWindow->RefuseCaseWrite(this)) return;
  std::optional<vx::PacsPeer> peer = ChoosePacsPeer(this);
  if (!peer) return;
  const std::string stem = ChoosePhase(this);
  if (stem.empty()) return;
  // Retrieved outside the case and the inbox; whatever happens, removed.
  std::error_code ec;
  std::string folder =
      (std::filesystem::temp_directory_path(ec) / "vorantix-retrieve.XXXXXX").string();
  // mkdtemp replaces the X's in place, so `folder` holds the real name afterwards and must be a
  // writable string.
  if (::mkdtemp(folder.data()) == nullptr) {
    ImportError(this, "X-ray", "no temporary folder to retrieve into");
    return;
  }
  // Created once the folder exists, so each return below removes it. The error_code form of
  // remove_all is used so that a file system error does not throw out of the destructor.
  struct Removed {
    std::string folder;
    ~Removed() {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  } removed{folder};
  // Without a case window the fields stay at their defaults and the dialog starts with no patient
  // filled in.
  CasePatient patient;
  if (ptCaseWindow != nullptr)
    patient = {ptCaseWindow->Patient.PatientNumber, ptCaseWindow->Patient.Name,
               ptCaseWindow->Patient.XRayDate};
  std::vector<std::filesystem::path> files;
  if (GetApplication()->ExecDialog(new TPacsRetrieveDlg(this, "PacsRetrieve", std::move(*peer),
                                                        patient, folder, &files)) != IDOK ||
      files.empty())
    return;
  // A study of several radiographs: the user chooses one, as from a disk.
  std::string path = files.front().string();
  // A single file goes straight on; with several, leaving the file dialog without a choice ends
  // the command and the folder is removed.
  if (files.size() > 1) {
    path = vx::platform::GetOpenFileName(this, "SCAN X-RAY", folder, XRayFilters());
    if (path.empty()) return;
  }
  // No inbox is passed, because the file did not come from one. The folder outlives this call, so
  // the file is there while it is read.
  ImportXRayFile(*this, stem, path, "");
}

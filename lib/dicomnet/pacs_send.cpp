/*
 * Sends one phase's picture and report to a peer as two DICOM objects and logs the send in the
 * case folder. SendPhase reads the patient and the earlier record, settles which patient and study
 * to use, writes both objects to a temporary folder and passes them to PacsStore together. The
 * record is rewritten only once that has succeeded. Its study UID lets a later send of a phase
 * without a DICOM original go into the same study.
 */
#include "dicomnet/pacs_send.h"

#include <stdlib.h>

#include <ctime>
#include <fstream>

#include "casefiles/calibration_file.h"
#include "casefiles/patient_info.h"
#include "casefiles/phase_files.h"
#include "dicomnet/dicom_inbox.h"
#include "dicomnet/pacs_client.h"
#include "mem/atomic_file.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

// Empty fields are kept so that positions hold: "a", two tabs and "b" give three fields, the
// middle one empty.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

// The record as it is (to append to) and the last send of `stem` in it.
std::optional<SentBefore> LastSent(const fs::path& case_dir, const std::string& stem,
                                   std::string& record) {
  // A file that does not exist yields no lines, hence an empty record and no earlier send.
  std::ifstream in(case_dir / kPacsSentFileName);
  std::optional<SentBefore> last;
  for (std::string line; std::getline(in, line);) {
    // Lines that cannot be interpreted are copied too, because the file is later rewritten whole
    // from this text.
    record += line + "\n";
    const std::vector<std::string> f = SplitTabs(line);
    // The UIDs are validated because the study UID may be reused in new objects. Later lines
    // overwrite earlier ones, so the last matching send wins.
    if (f.size() == 6 && f[1] == stem && IsValidUid(f[3]) && IsValidUid(f[4]) && IsValidUid(f[5]))
      last = SentBefore{f[0], f[3], f[4], f[5]};
  }
  return last;
}

// A tab or line break inside a field would shift the columns LastSent counts on.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return s;
}

}  // namespace

Result<PhaseSent> SendPhase(const PacsPeer& peer, const PhaseSend& what) {
  using R = Result<PhaseSent>;
  const PhaseInfo* phase = FindPhaseByStem(what.stem);
  if (phase == nullptr) return R::Error("'" + what.stem + "' is no phase");
  auto patient = ReadPatientInfo((what.case_dir / kPatientInfoFileName).string());
  if (!patient) return patient.status();

  // The record is read here and written back at the end, so a second send running in between would
  // lose its line; the case lock prevents that.
  PhaseSent sent;
  std::string record;
  sent.before = LastSent(what.case_dir, what.stem, record);
  // The patient and study of the original when the X-ray came from DICOM;
  // otherwise the case's, in a study of its own kept from one send to the next.
  std::error_code ec;
  // The first candidate that can be read with a valid study UID wins. One that fails is passed
  // over without an error, and if none is left the case's own data is used.
  for (const char* ext : {".dcm", ".DCM", ".dicom", ""}) {
    const fs::path original = what.case_dir / "originals" / (what.stem + "-xray" + ext);
    if (!fs::is_regular_file(original, ec)) continue;
    if (auto read = ReadDicomIdentity(original)) {
      sent.who = std::move(read.value());
      sent.from_dicom = true;
      break;
    }
  }
  if (!sent.from_dicom) {
    const std::string sex = patient->Sex;
    sent.who.patient_id = patient->PatientNumber;
    sent.who.patient_name = patient->Name;
    // Values other than M and F, in either case, are sent as empty.
    sent.who.sex = sex == "M" || sex == "m" ? "M" : sex == "F" || sex == "f" ? "F" : "";
    sent.who.study_uid = sent.before ? sent.before->study_uid : NewDicomUid();
    sent.who.study_description = "Vorantix cephalometric tracing";
  }
  sent.image = SeriesOf{NewDicomUid(), NewDicomUid(), 9001,
                        std::string("Vorantix traced X-ray ") + what.stem};
  sent.report = SeriesOf{NewDicomUid(), NewDicomUid(), 9002,
                         std::string("Vorantix case report ") + what.stem};

  CapturedImage image;
  image.width = what.width;
  image.height = what.height;
  image.rgb = what.rgb;
  // A calibration that cannot be read does not stop the send; the spacing functions then get a
  // null pointer. Row spacing is the distance down the picture, so it comes from Y.
  auto cal = ReadCalibrationFile((what.case_dir / (what.stem + kCalibrationSuffix)).string());
  const Calibration* c = cal ? &cal.value() : nullptr;
  image.spacing_column_mm = ImageMillimetresPerPixelX(c, image.width);
  image.spacing_row_mm = ImageMillimetresPerPixelY(c, image.height);

  // Written aside, sent together, removed.
  std::string folder = (fs::temp_directory_path(ec) / "vorantix-send.XXXXXX").string();
  // mkdtemp replaces the X's in place, so `folder` holds the real name afterwards. The new folder
  // is accessible to its owner alone.
  if (::mkdtemp(folder.data()) == nullptr)
    return R::Error("no temporary folder for the objects to send");
  const fs::path sc = fs::path(folder) / "image.dcm", doc = fs::path(folder) / "report.dcm";
  Status done = WriteSecondaryCapture(sc, sent.who, sent.image, image);
  if (done)
    done = WriteEncapsulatedPdf(doc, sent.who, sent.report,
                                std::string("Case report, ") + phase->label, what.pdf);
  if (done) done = PacsStore(peer, {sc, doc});
  // Reached whether or not the steps above succeeded, so the patient's files are cleared before
  // any error is returned.
  fs::remove_all(folder, ec);
  if (!done) return done;

  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  // The order of these six fields must match the positions LastSent reads: the stem at 1 and the
  // UIDs at 3 to 5.
  record += std::string(when) + "\t" + what.stem + "\t" + OneLine(PeerLabel(peer)) + "\t" +
            sent.who.study_uid + "\t" + sent.image.series_uid + "\t" + sent.report.series_uid +
            "\n";
  // The peer already has the objects, so a failure here is a warning; an error would suggest that
  // nothing was sent.
  if (Status s = WriteFileAtomically((what.case_dir / kPacsSentFileName).string(), record); !s)
    sent.warning = s.message() + " (the objects were sent)";
  return sent;
}

}  // namespace vx

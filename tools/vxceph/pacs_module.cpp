// The pacs commands' work, in the network module (network_module.h): verify
// a peer, search its studies, retrieve one, and send a traced X-ray and its
// report back.
#include <dcmtk/config/osconfig.h>  // first, as DCMTK asks
#include <dcmtk/oflog/oflog.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "casefiles/case_lock.h"
#include "casefiles/patient_info.h"
#include "casefiles/phase_files.h"
#include "cli.h"
#include "dicomnet/dicom_inbox.h"
#include "dicomnet/pacs_client.h"
#include "dicomnet/pacs_peers.h"
#include "dicomnet/pacs_send.h"
#include "image/kel_bmp.h"
#include "mem/atomic_file.h"
#include "network_module.h"

namespace {

namespace fs = std::filesystem;
using vx::cli::Args;
using vx::cli::Command;

// The peer named on the command line with the options applied; nullopt after
// a message (its exit status in `exit`).
std::optional<vx::PacsPeer> PeerOf(const Command& self, const Args& args, std::ostream& err,
                                   int& exit) {
  // The peer's stored settings are the base, looked up under --root or else the current directory;
  // each option given then replaces one of them, for this run only.
  const std::string* root = args.Get("root");
  auto peer = vx::ResolvePeer(root ? fs::path(*root) : fs::path("."), args.positional[0]);
  if (!peer) {
    exit = vx::cli::InputError(peer.message(), err);
    return std::nullopt;
  }
  if (const std::string* aet = args.Get("aet")) {
    if (!vx::IsAeTitle(*aet)) {
      exit = vx::cli::UsageError(self, "--aet '" + *aet + "' is no AE title", err);
      return std::nullopt;
    }
    peer->calling_ae_title = *aet;
  }
  if (const std::string* t = args.Get("timeout")) {
    auto seconds = vx::cli::ParseInteger(*t, 1, 3600);
    if (!seconds) {
      exit = vx::cli::UsageError(self, "--timeout must be 1 to 3600 seconds", err);
      return std::nullopt;
    }
    peer->timeout_seconds = static_cast<unsigned>(*seconds);
  }
  if (const std::string* c = args.Get("certificate")) peer->tls.certificate = *c;
  if (const std::string* k = args.Get("key")) peer->tls.key = *k;
  if (const std::string* t = args.Get("trusted")) peer->tls.trusted = *t;
  // Checked on the merged settings, not on the options alone: a peer stored with a certificate and
  // key passes with just --key given, while one stored with neither fails.
  if (peer->tls.certificate.empty() != peer->tls.key.empty()) {
    exit = vx::cli::UsageError(self, "--certificate and --key go together", err);
    return std::nullopt;
  }
  if (!peer->tls.certificate.empty() && !peer->tls.enabled()) {
    exit = vx::cli::UsageError(self, "TLS needs --trusted", err);
    return std::nullopt;
  }
  // The toolkit's own chatter stays out of the output; its errors come back
  // in the one-line messages.
  OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
  // A peer that drops the connection must not end the command with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // Callers must come through here before any network call, since the log level and the SIGPIPE
  // setting above hold for the whole process.
  return std::move(peer.value());
}

// Looks at the shape only, eight ASCII digits. That fixed width is what lets RunFind order two
// dates by comparing them as strings.
bool IsDate(const std::string& d) {
  if (d.size() != 8) return false;
  for (char c : d)
    if (c < '0' || c > '9') return false;
  return true;
}

// Letters, digits and the wildcards of a name pattern; nothing that could
// end or split a DICOM value.
bool IsQueryText(const std::string& t, bool wildcards) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, so below
  // 0x20, and accented names would be refused.
  for (char c : t) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == 0x7f) return false;
    if (!wildcards && (c == '*' || c == '?')) return false;
  }
  // The limit counts bytes, not letters: 33 two-byte letters make 66 and are refused. Empty text
  // passes, so callers test for it themselves.
  return t.size() <= 64;
}

}  // namespace

namespace vx::cli::network {

// PeerOf sets `exit` only when it returns nullopt, having already printed the reason; the other
// commands here rely on the same contract.
int RunEcho(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  int exit = 0;
  auto peer = PeerOf(self, args, err, exit);
  if (!peer) return exit;
  if (vx::Status s = vx::PacsEcho(*peer); !s) return vx::cli::InputError(s.message(), err);
  out << vx::PeerLabel(*peer) << ": echo answered" << (peer->tls.enabled() ? " over TLS" : "")
      << "\n";
  return vx::cli::kExitOk;
}

// Builds the query from whichever filters are given and checks them all before the peer is
// resolved, so a mistyped option costs no connection. A filter not given leaves its field of the
// query untouched.
int RunFind(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  vx::StudyQuery q;
  if (const std::string* id = args.Get("id")) {
    if (id->empty() || !IsQueryText(*id, false))
      return vx::cli::UsageError(self, "--id must be a patient id, without wildcards", err);
    q.patient_id = *id;
  }
  if (const std::string* name = args.Get("name")) {
    if (name->empty() || !IsQueryText(*name, true))
      return vx::cli::UsageError(self, "--name must be a name pattern (* and ? as wildcards)", err);
    q.patient_name = *name;
  }
  if (const std::string* date = args.Get("date")) {
    // Splits at the first dash: "20240105-" gives from 20240105 and an empty, open end;
    // "-20240105" leaves the start open; "20240105" has no dash, so both ends are that day. A
    // second dash stays in the end part, which then fails IsDate.
    const std::size_t dash = date->find('-');
    q.date_from = date->substr(0, dash);
    q.date_to = dash == std::string::npos ? q.date_from : date->substr(dash + 1);
    // At least one end must be there, so "-" and an empty value are refused. The order is tested
    // only when both ends are set, and a range of one day is allowed.
    const bool ok = (q.date_from.empty() || IsDate(q.date_from)) &&
                    (q.date_to.empty() || IsDate(q.date_to)) &&
                    !(q.date_from.empty() && q.date_to.empty()) &&
                    (q.date_from.empty() || q.date_to.empty() || q.date_from <= q.date_to);
    if (!ok)
      return vx::cli::UsageError(
          self, "--date must be YYYYMMDD, YYYYMMDD-YYYYMMDD, YYYYMMDD- or -YYYYMMDD", err);
  }
  if (const std::string* list = args.Get("modality")) {
    // An empty item between commas is refused, but "DX," passes as DX alone, because getline
    // yields nothing after a final comma. An empty list never enters the loop and is caught by the
    // check after it.
    std::istringstream in(*list);
    for (std::string m; std::getline(in, m, ',');) {
      bool ok = !m.empty() && m.size() <= 16;
      for (char c : m) ok = ok && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
      if (!ok)
        return vx::cli::UsageError(self, "--modality holds '" + m + "', which is no modality", err);
      q.modalities.push_back(m);
    }
    if (q.modalities.empty())
      return vx::cli::UsageError(self, "--modality needs at least one modality", err);
  }
  int exit = 0;
  auto peer = PeerOf(self, args, err, exit);
  if (!peer) return exit;
  auto rows = vx::PacsFindStudies(*peer, q);
  if (!rows) return vx::cli::InputError(rows.message(), err);
  // One line per study, tab-separated, with the study UID last: the value RunGet takes as its
  // second argument. Scripts may depend on this column order.
  for (const vx::StudyRow& r : rows->rows)
    out << r.patient_id << '\t' << r.patient_name << '\t' << r.birth_date << '\t' << r.study_date
        << '\t' << r.modalities << '\t' << r.description << '\t' << r.images << '\t' << r.study_uid
        << '\n';
  // Goes to `err` so that `out` holds nothing but rows; the exit status stays kExitOk.
  if (!rows->warning.empty())
    err << "vxceph: " << vx::PeerLabel(*peer) << ": " << rows->warning << "\n";
  return vx::cli::kExitOk;
}

int RunGet(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  const std::string& study = args.positional[1];
  const fs::path folder = args.positional[2];
  const std::string* series = args.Get("series");
  // Both UIDs are checked before the folder is made, so a mistyped one leaves nothing behind on
  // disk.
  if (!vx::IsValidUid(study)) return vx::cli::UsageError(self, "'" + study + "' is no UID", err);
  if (series && !vx::IsValidUid(*series))
    return vx::cli::UsageError(self, "--series '" + *series + "' is no UID", err);
  int exit = 0;
  auto peer = PeerOf(self, args, err, exit);
  if (!peer) return exit;
  std::error_code ec;
  // A folder that already exists is no error here. It is made before the retrieval, so it remains
  // even if that fails.
  fs::create_directories(folder, ec);
  if (ec) return vx::cli::InputError(folder.string() + ": " + ec.message(), err);
  auto got = vx::PacsRetrieve(*peer, study, series ? *series : "", folder, {});
  if (!got) return vx::cli::InputError(got.message(), err);
  // The paths come first, one per line, and the summary follows them on the same stream.
  for (const fs::path& f : got->files) out << f.string() << '\n';
  out << got->files.size() << " objects retrieved into " << folder.string() << " by "
      << (peer->retrieve == vx::RetrieveMethod::kGet ? "C-GET" : "C-MOVE") << "\n";
  if (!got->warning.empty())
    err << "vxceph: " << vx::PeerLabel(*peer) << ": " << got->warning << "\n";
  return vx::cli::kExitOk;
}

int RunSend(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  const fs::path case_dir = args.positional[1];
  const std::string stem = args.positional[2];
  // The stem becomes part of several file names below, so it must be a known phase before a path
  // is built from it.
  if (vx::FindPhaseByStem(stem) == nullptr)
    return vx::cli::UsageError(self, "'" + stem + "' is no phase (start, intr1 .. intr8, final)",
                               err);
  int exit = 0;
  auto peer = PeerOf(self, args, err, exit);
  if (!peer) return exit;
  // Needed for the patient number, which is part of the report's default name.
  auto patient = vx::ReadPatientInfo((case_dir / vx::kPatientInfoFileName).string());
  if (!patient) return vx::cli::InputError(patient.message(), err);
  const fs::path xray = case_dir / (stem + vx::kXRaySuffix);
  if (!vx::RegularFileExists(xray.string()))
    return vx::cli::InputError(xray.string() + ": the phase has no X-ray", err);
  const std::string number = patient->PatientNumber;
  const std::string* image_arg = args.Get("image");
  const std::string* report_arg = args.Get("report");
  // For patient number 1234 and stem "start" the defaults are start.bmp and 1234-start.pdf in the
  // case folder; --image and --report replace them with paths taken as given, not relative to that
  // folder.
  const fs::path image_file = image_arg ? fs::path(*image_arg) : case_dir / (stem + ".bmp");
  const fs::path report_file =
      report_arg ? fs::path(*report_arg) : case_dir / (number + "-" + stem + ".pdf");
  auto bmp = vx::ReadBmpImage(image_file.string());
  if (!bmp)
    return vx::cli::InputError(
        bmp.message() + " (the traced X-ray: Print > Print Image To BMP File writes it)", err);
  // Reads at most 1 GiB (2^30 bytes), as the whole report is held in memory.
  auto pdf = vx::ReadWholeFile(report_file.string(), std::size_t{1} << 30);
  if (!pdf)
    return vx::cli::InputError(
        pdf.message() + " (the report: Case > Print Case to a PDF file writes it)", err);

  vx::PhaseSend what;
  what.case_dir = case_dir;
  what.stem = stem;
  what.width = bmp->width;
  what.height = bmp->height;
  // The bitmap holds palette indices, and the send takes three bytes each, in the order red,
  // green, blue: 800,000 indices become 2,400,000 bytes, reserved at once to avoid regrowing.
  what.rgb.reserve(bmp->indices.size() * 3);
  for (std::uint8_t i : bmp->indices) {
    const vx::PaletteEntry& e = bmp->palette[i];
    what.rgb.insert(what.rgb.end(), {e.red, e.green, e.blue});
  }
  // Moved rather than copied, since it may be large; `pdf` must not be used after this.
  what.pdf = std::move(pdf.value());
  // The record of sends is a case file.
  vx::CaseLock lock;
  // `lock` is declared outside the if, so it stays in scope through SendPhase. Taking it this late
  // means that a missing or unreadable input ends the command without touching the lock.
  if (int locked = vx::cli::LockCaseForWriting(case_dir.string(), true, lock, err);
      locked != vx::cli::kExitOk)
    return locked;
  auto sent = vx::SendPhase(*peer, what);
  if (!sent) return vx::cli::InputError(sent.message(), err);
  out << "sent " << stem << " to " << vx::PeerLabel(*peer) << " in study " << sent->who.study_uid
      << (sent->from_dicom ? " (of the original radiograph)" : "") << "\n"
      << "  traced X-ray: series " << sent->image.series_uid << ", " << what.width << " x "
      << what.height << " pixels\n"
      << "  report: series " << sent->report.series_uid << "\n";
  // An earlier send does not stop this one: the new series are added beside the old, and the user
  // is told which ones those are.
  if (sent->before)
    out << "  sent before on " << sent->before->time << " as series " << sent->before->image_series
        << " and " << sent->before->report_series << ": kept on the PACS, not replaced\n";
  // Unlike in RunFind and RunGet, a warning here decides the exit status, though the lines above
  // have already reported what was sent.
  if (!sent->warning.empty()) return vx::cli::InputError(sent->warning, err);
  return vx::cli::kExitOk;
}

}  // namespace vx::cli::network

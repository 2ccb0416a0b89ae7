/*
 * Lets the user pick a PACS, search it for a patient's studies and retrieve one into a folder. The
 * search runs on the dialog's own thread, the retrieve on a worker that stores its progress and
 * result under mutex_ and posts a message after each store; the message handlers do the window
 * work. busy_ is set from the start of a retrieve until WMDone and keeps a second search or
 * retrieve from starting. The file list reaches the caller through out_ only when the dialog ends
 * with IDOK.
 */
#include "pacsdlg.h"

#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

#include "casefiles/patient_info.h"
#include "dicomnet/pacs_peers.h"
#include "platform/application.h"
#include "platform/drive.h"

namespace {

namespace fs = std::filesystem;

// Posted by the worker: progress after each object, and the end.
constexpr unsigned kMsgProgress = WM_USER + 20;
constexpr unsigned kMsgDone = WM_USER + 21;

// Strips spaces only, not tabs; text of nothing but spaces becomes empty.
std::string Trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Nothing that could end or split a DICOM value; wildcards only in names.
bool IsQueryText(const std::string& t, bool wildcards) {
  // The cast to unsigned matters: where char is signed, the bytes of accented letters are negative
  // and would be refused as control characters.
  for (char c : t) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == 0x7f) return false;
    if (!wildcards && (c == '*' || c == '?')) return false;
  }
  return t.size() <= 64;
}

// YYYYMMDD as the program writes dates, mm/dd/yyyy.
std::string ShownDate(const std::string& d) {
  // "20240305" becomes "03/05/2024"; text that is not 8 long is shown as it came.
  if (d.size() != 8) return d;
  return d.substr(4, 2) + "/" + d.substr(6, 2) + "/" + d.substr(0, 4);
}

// The PeerLabel of the peer last chosen in CHOOSE PACS, for this session.
std::string& LastChosenPeer() {
  static std::string label;
  return label;
}

}  // namespace

TPacsPeerDlg::TPacsPeerDlg(TWindow* parent, const char* resource_name,
                           const std::vector<vx::PacsPeer>& peers, std::size_t* chosen)
    : TDialog(parent, resource_name),
      peers_(peers),
      chosen_(chosen),
      state_([this](const vx::platform::StatePut& put) {
        const int line = ListBoxGetCurSel(kPacsPeerList);
        put("pacs.selected", line >= 0 ? ListBoxGetText(kPacsPeerList, line) : std::string());
      }) {}

bool TPacsPeerDlg::Respond(TMessage& msg) {
  static const TResponseTable<TPacsPeerDlg> table = {
      OnMessage(WM_INITDIALOG, &TPacsPeerDlg::WMInitDialog)};
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

void TPacsPeerDlg::WMInitDialog(TMessage&) {
  std::vector<std::string> lines;
  lines.reserve(peers_.size());
  for (const vx::PacsPeer& p : peers_) lines.push_back(vx::PeerLabel(p));
  ListBoxAddStrings(kPacsPeerList, lines);
  // List lines and peers_ share their order, so a line number serves as an index in Choose. A
  // preselection out of range falls back to the first line.
  ListBoxSetCurSel(kPacsPeerList, *chosen_ < peers_.size() ? static_cast<int>(*chosen_) : 0);
}

void TPacsPeerDlg::WMCommand(TMessage& msg) {
  switch (msg.CommandId()) {
    case kPacsPeerOk:
      Choose();
      break;
    case kPacsPeerCancel:
      EndDialog(IDCANCEL);
      break;
    case kPacsPeerList:
      if (msg.Notification() == LBN_DBLCLK) Choose();
      break;
    default:
      break;
  }
}

void TPacsPeerDlg::Choose() {
  const int line = ListBoxGetCurSel(kPacsPeerList);
  // Without a selected line the dialog stays open and *chosen_ keeps its value.
  if (line < 0 || static_cast<std::size_t>(line) >= peers_.size()) return;
  *chosen_ = static_cast<std::size_t>(line);
  EndDialog(IDOK);
}

std::optional<vx::PacsPeer> ChoosePacsPeer(TWindow* owner) {
  const fs::path peers_file = vx::platform::CaseRoot() / vx::kPeersFileName;
  auto peers = vx::ReadPeersFile(peers_file);
  // A file that cannot be read and one without peers get the same box; only the first adds the
  // reason.
  if (!peers || peers->empty()) {
    MessageBox(owner,
               "No PACS is set up: list the practice's peers in\n" + peers_file.string() +
                   (peers ? std::string() : "\n(" + peers.message() + ")"),
               "NO PACS DEFINED", kWarning);
    return std::nullopt;
  }
  // With a single peer there is nothing to choose, so no dialog opens and the remembered label
  // stays as it was.
  if (peers->size() == 1) return std::move(peers->front());
  // Found again by its label, so that an edited file cannot leave the
  // selection on another peer that took its line.
  std::size_t chosen = 0;
  // If no label matches, as on the first use in a session, chosen stays 0; of equal labels the
  // first wins.
  for (std::size_t i = 0; i < peers->size(); ++i) {
    if (vx::PeerLabel((*peers)[i]) == LastChosenPeer()) {
      chosen = i;
      break;
    }
  }
  if (owner->GetApplication()->ExecDialog(new TPacsPeerDlg(owner, "PacsPeer", *peers, &chosen)) !=
      IDOK)
    return std::nullopt;
  // The label must be taken before the next line moves the peer out of the list.
  LastChosenPeer() = vx::PeerLabel((*peers)[chosen]);
  return std::move((*peers)[chosen]);
}

// Keeps three results apart: empty text gives an empty string (no limit), text that is no date
// gives nullopt, and a date gives YYYYMMDD. The substr positions rely on IsXRayDate accepting only
// two-digit months and days.
std::optional<std::string> DicomDateOf(const std::string& text, int this_year) {
  const std::string t = Trimmed(text);
  if (t.empty()) return std::string();
  if (!vx::IsXRayDate(t)) return std::nullopt;
  std::string year = t.substr(6);
  if (year.size() == 2) {
    const int yy = std::stoi(year);
    // A two-digit year is never placed in the future: with this_year 2025, "03/05/24" gives
    // 20240305 and "03/05/30" gives 19300305.
    year = std::to_string(2000 + yy <= this_year ? 2000 + yy : 1900 + yy);
  }
  return year + t.substr(0, 2) + t.substr(3, 2);
}

// Proposes a broad search that the user can edit. "Smith, John" and "John Smith" both give
// "Smith*": the part before a comma, else the last word. A name with wildcards or control
// characters, or a date that cannot be read, leaves its field empty.
PacsQueryFields QueryFieldsOf(const CasePatient& patient, int this_year) {
  PacsQueryFields f;
  f.patient_id = Trimmed(patient.number);
  std::string family = Trimmed(patient.name);
  if (const std::size_t comma = family.find(','); comma != std::string::npos)
    family = Trimmed(family.substr(0, comma));
  else if (const std::size_t space = family.find_last_of(' '); space != std::string::npos)
    family = family.substr(space + 1);
  if (!family.empty() && IsQueryText(family, false)) f.name = family + "*";
  if (auto d = DicomDateOf(patient.xray_date, this_year); d && !d->empty())
    f.date_from = ShownDate(*d);
  return f;
}

TPacsRetrieveDlg::TPacsRetrieveDlg(TWindow* parent, const char* resource_name, vx::PacsPeer peer,
                                   CasePatient patient, fs::path folder,
                                   std::vector<fs::path>* files)
    : TDialog(parent, resource_name),
      peer_(std::move(peer)),
      patient_(std::move(patient)),
      folder_(std::move(folder)),
      out_(files),
      state_([this](const vx::platform::StatePut& put) {
        put("pacs.studies", std::to_string(rows_.size()));
        put("pacs.busy", busy_ ? "1" : "0");
        put("pacs.status", status_);
        put("pacs.folder", folder_.string());
      }) {}

TPacsRetrieveDlg::~TPacsRetrieveDlg() {
  // The worker uses this object's members, so it must have ended before they are destroyed;
  // destroying a std::thread that is still joinable would also end the program. Setting cancel_
  // first asks the retrieve to stop, which shortens the wait.
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

bool TPacsRetrieveDlg::Respond(TMessage& msg) {
  static const TResponseTable<TPacsRetrieveDlg> table = {
      OnMessage(WM_INITDIALOG, &TPacsRetrieveDlg::WMInitDialog),
      OnMessage(kMsgProgress, &TPacsRetrieveDlg::WMProgress),
      OnMessage(kMsgDone, &TPacsRetrieveDlg::WMDone),
  };
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

void TPacsRetrieveDlg::WMInitDialog(TMessage&) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const PacsQueryFields f = QueryFieldsOf(patient_, 1900 + local.tm_year);
  SetDlgItemText(kPacsPeer, vx::PeerLabel(peer_));
  SetDlgItemText(kPacsPatientId, f.patient_id);
  SetDlgItemText(kPacsName, f.name);
  SetDlgItemText(kPacsDateFrom, f.date_from);
  SetScrollRange(kPacsProgress, 0, 1);
  SetScrollPos(kPacsProgress, 0);
  Status("Click FIND to search the PACS.");
}

void TPacsRetrieveDlg::Status(const std::string& text) {
  status_ = text;
  SetDlgItemText(kPacsStatus, text);
}

void TPacsRetrieveDlg::Busy(bool busy) {
  busy_ = busy;
  // CANCEL is not in this list, because it must stay usable during a retrieve.
  for (int id : {kPacsFind, kPacsRetrieve, kPacsStudies, kPacsPatientId, kPacsName, kPacsDateFrom,
                 kPacsDateTo})
    EnableDlgItem(id, !busy);
}

void TPacsRetrieveDlg::Find() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  vx::StudyQuery q;
  q.patient_id = Trimmed(GetDlgItemText(kPacsPatientId));
  q.patient_name = Trimmed(GetDlgItemText(kPacsName));
  if (!IsQueryText(q.patient_id, false) || !IsQueryText(q.patient_name, true)) {
    MessageBox(this,
               "The patient ID takes no wildcards; the name may hold * and ?.\n"
               "Neither may hold a backslash or be longer than 64 characters.",
               "INVALID QUERY", kWarning);
    return;
  }
  const auto from = DicomDateOf(GetDlgItemText(kPacsDateFrom), 1900 + local.tm_year);
  const auto to = DicomDateOf(GetDlgItemText(kPacsDateTo), 1900 + local.tm_year);
  // Both dates are YYYYMMDD, so comparing them as text orders them by time: "20240131" comes
  // before "20240201". An empty date leaves that end open and skips the comparison.
  if (!from || !to || (!from->empty() && !to->empty() && *from > *to)) {
    MessageBox(this,
               "The study dates must be real dates written mm/dd/yyyy,\n"
               "the first no later than the second (either may be left empty)",
               "INVALID DATE", kWarning);
    return;
  }
  q.date_from = *from;
  q.date_to = *to;
  // Declared outside the block so that the wait cursor is gone before any message box appears; the
  // empty error is only a start value.
  vx::Result<vx::StudyList> found = vx::Result<vx::StudyList>::Error("");
  {
    TWaitCursor wait;
    found = vx::PacsFindStudies(peer_, q);
  }
  // Emptied together, even when the search failed: Retrieve uses the list line as an index into
  // rows_, so the two must match.
  ListBoxReset(kPacsStudies);
  rows_.clear();
  if (!found) {
    Status("");
    MessageBox(this, found.message(), "PACS SEARCH FAILED", kWarning);
    return;
  }
  rows_ = std::move(found.value().rows);
  const std::string left_out = found.value().warning;
  for (const vx::StudyRow& r : rows_)
    ListBoxAddString(kPacsStudies, ShownDate(r.study_date) + "\t" + r.patient_id + "\t" +
                                       r.patient_name + "\t" + r.modalities + "\t" + r.description +
                                       "\t" + r.images);
  // A single match is preselected, so RETRIEVE works at once.
  if (rows_.size() == 1) ListBoxSetCurSel(kPacsStudies, 0);
  Status(rows_.empty()
             ? "No study matches."
             : std::to_string(rows_.size()) + (rows_.size() == 1 ? " study" : " studies") +
                   " found. Choose one and click RETRIEVE.");
  if (!left_out.empty())
    MessageBox(this, "Not every answer of the PACS is listed:\n" + left_out + ".",
               "PACS SEARCH INCOMPLETE", kWarning);
}

// Deletes everything inside folder_, subfolders included, but keeps the folder itself, so nothing
// else may be stored there. The first error ends the loop without a message.
void TPacsRetrieveDlg::ClearFolder() {
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
    fs::remove_all(it->path(), ec);
}

void TPacsRetrieveDlg::Retrieve() {
  const int sel = ListBoxGetCurSel(kPacsStudies);
  if (sel < 0 || sel >= static_cast<int>(rows_.size())) {
    MessageBox(this, "Find the studies, then choose one in the list", "NO STUDY CHOSEN", kWarning);
    return;
  }
  const vx::StudyRow& row = rows_[static_cast<std::size_t>(sel)];
  // A study filed under another patient ID would put someone else's
  // radiograph into this case: the user must say it is this patient.
  if (row.patient_id != Trimmed(patient_.number) &&
      MessageBox(this,
                 "The study's patient ID in the PACS is \"" + row.patient_id +
                     "\",\nnot this case's ID # " + patient_.number + " (" + row.patient_name +
                     ", " + ShownDate(row.study_date) + ").\n\nRetrieve it into this case anyway ?",
                 "PATIENT ID DIFFERS", kQuestionDefaultNo) != IDYES)
    return;
  ClearFolder();
  // These resets must come before the thread starts: a cancel_ left from an earlier retrieve would
  // cancel the new one, and an old result could be taken for its own.
  cancel_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = {};
    result_.reset();
  }
  SetScrollRange(kPacsProgress, 0, 1);
  SetScrollPos(kPacsProgress, 0);
  Busy(true);
  Status("Retrieving the study ...");
  // The worker gets its own copies of the peer, study UID and folder, so it never reads rows_ or
  // other members the dialog may change. worker_ must not be joinable here, since assigning over a
  // running thread ends the program; WMDone joins the previous one before busy_ is cleared.
  worker_ = std::thread([this, peer = peer_, uid = row.study_uid, folder = folder_] {
    auto got = vx::PacsRetrieve(
        peer, uid, "", folder,
        [this](const vx::RetrieveProgress& p) {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            progress_ = p;
          }
          // The message carries no figures. WMProgress reads the latest ones, so several queued
          // messages may show the same state.
          PostMessage(this, kMsgProgress);
        },
        &cancel_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      result_ = std::move(got);
    }
    // Posted after the result is stored, so that WMDone finds it.
    PostMessage(this, kMsgDone);
  });
}

void TPacsRetrieveDlg::WMProgress(TMessage&) {
  vx::RetrieveProgress p;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    p = progress_;
  }
  // A message handled when no retrieve is running must not overwrite the final status.
  if (!busy_) return;
  // With 3 received, 6 remaining and 1 failed the status reads 3 of 10. Failed objects count in
  // the total but not in the position, so the bar then stops short of its end. A total of 0 still
  // gets a range of 1.
  const unsigned total = p.received + p.remaining + p.failed;
  SetScrollRange(kPacsProgress, 0, static_cast<int>(total > 0 ? total : 1));
  SetScrollPos(kPacsProgress, static_cast<int>(p.received));
  Status("Retrieved " + std::to_string(p.received) + " of " + std::to_string(total) +
         (cancel_ ? " ... cancelling" : ""));
}

void TPacsRetrieveDlg::WMDone(TMessage&) {
  // Posting this message was the worker's last step, so the wait is short. After it nothing writes
  // to the folder any more, and worker_ can take a new thread.
  if (worker_.joinable()) worker_.join();
  std::optional<vx::Result<vx::RetrieveOutcome>> got;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    got = std::move(result_);
    // A moved-from optional still counts as holding a value, hence the explicit reset.
    result_.reset();
  }
  Busy(false);
  if (!got) return;
  // Cancelling wins even over a retrieve that completed before it noticed: its files are deleted
  // too. The dialog stays open for another try.
  if (cancel_ || !*got) {
    // Nothing of a cancelled or failed retrieve is kept.
    ClearFolder();
    SetScrollPos(kPacsProgress, 0);
    if (cancel_) {
      Status("Retrieve cancelled: nothing was kept.");
    } else {
      Status("");
      MessageBox(this, got->message(), "RETRIEVE FAILED", kWarning);
    }
    return;
  }
  *out_ = (*got)->files;
  // A warning does not stop the hand-over: the files that did arrive are already in *out_, and the
  // dialog still ends with IDOK.
  if (!(*got)->warning.empty())
    MessageBox(this, vx::PeerLabel(peer_) + ": " + (*got)->warning, "RETRIEVED IN PART", kWarning);
  EndDialog(IDOK);
}

void TPacsRetrieveDlg::WMCommand(TMessage& msg) {
  switch (msg.CommandId()) {
    case kPacsFind:
      if (!busy_) Find();
      break;
    case kPacsRetrieve:
      if (!busy_) Retrieve();
      break;
    case kPacsStudies:
      if (msg.Notification() == LBN_DBLCLK && !busy_) Retrieve();
      break;
    case kPacsCancel:
      if (busy_) {
        // Only asks the worker to stop. The dialog stays open and busy until WMDone has joined the
        // thread and emptied the folder; a further CANCEL then closes it.
        cancel_ = true;
        Status("Cancelling ...");
      } else {
        EndDialog(IDCANCEL);
      }
      break;
    default:
      // Enter in the query fields searches; Escape does not end the dialog.
      if (msg.CommandId() == IDOK && !busy_) Find();
      break;
  }
}

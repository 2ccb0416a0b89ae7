// RETRIEVE FROM PACS: a study search of one PACS with the query filled from
// the open case, the studies found, and the retrieve of the chosen one into
// a folder outside the case, on a worker thread with its progress shown.
// CANCEL stops a running retrieve (what came of it is removed) and otherwise
// ends the dialog; it ends with IDOK once a retrieve brought radiographs.
// CHOOSE PACS: which peer a retrieve or a send talks to.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dicomnet/pacs_client.h"
#include "platform/dialog.h"
#include "platform/script.h"

enum PacsRetrieveDlgId : int {
  kPacsRetrieve = 101,
  kPacsCancel = 102,
  kPacsFind = 103,
  kPacsPeer = 201,
  kPacsPatientId = 202,
  kPacsName = 203,
  kPacsDateFrom = 204,
  kPacsDateTo = 205,
  kPacsStudies = 206,
  kPacsProgress = 207,
  kPacsStatus = 208,
};

enum PacsPeerDlgId : int {
  kPacsPeerList = 211,
  kPacsPeerOk = 212,
  kPacsPeerCancel = 213,
};

// CHOOSE PACS ("PacsPeer"): a line per peer, as PeerLabel gives it, in the
// file's order; `*chosen` is selected at first. OK (or a double click) ends
// with IDOK and `*chosen` the selected line; CANCEL with IDCANCEL.
class TPacsPeerDlg : public TDialog {
 public:
  TPacsPeerDlg(TWindow* parent, const char* resource_name, const std::vector<vx::PacsPeer>& peers,
               std::size_t* chosen);
  void WMInitDialog(TMessage& msg);
  void WMCommand(TMessage& msg) override;
  bool Respond(TMessage& msg) override;

 private:
  void Choose();
  const std::vector<vx::PacsPeer>& peers_;
  std::size_t* chosen_;
  vx::platform::StateProvider state_;
};

// The peer of the case root's peers file a PACS command talks to: the only
// one, or the one chosen in CHOOSE PACS when the file lists several (the
// last one chosen in this session selected at first). Nullopt when there is
// none (said so in NO PACS DEFINED) or the user cancelled.
std::optional<vx::PacsPeer> ChoosePacsPeer(TWindow* owner);

// The patient of the open case, as the query starts from.
struct CasePatient {
  std::string number, name, xray_date;  // as in patinfo.dat
};

// The query fields for `patient`: its number, the family name (the last
// word, or what stands before a comma) as a "Family*" pattern, and its
// X-ray date (mm/dd/yyyy, a two-digit year in the century that puts it
// no later than `this_year`) as the first study date.
struct PacsQueryFields {
  std::string patient_id, name, date_from;
};
PacsQueryFields QueryFieldsOf(const CasePatient& patient, int this_year);

// "mm/dd/yy" or "mm/dd/yyyy" as DICOM's YYYYMMDD ("" for a blank text);
// nullopt when it is no date.
std::optional<std::string> DicomDateOf(const std::string& text, int this_year);

class TPacsRetrieveDlg : public TDialog {
 public:
  // `folder` (existing, empty, outside the case) receives the objects;
  // `files` (not owned) the retrieved radiographs when the dialog ends with
  // IDOK.
  TPacsRetrieveDlg(TWindow* parent, const char* resource_name, vx::PacsPeer peer,
                   CasePatient patient, std::filesystem::path folder,
                   std::vector<std::filesystem::path>* files);
  ~TPacsRetrieveDlg() override;  // stops and waits for a running retrieve

  void WMInitDialog(TMessage& msg);
  void WMCommand(TMessage& msg) override;
  void WMProgress(TMessage& msg);
  void WMDone(TMessage& msg);
  bool Respond(TMessage& msg) override;

 private:
  void Find();
  void Retrieve();
  void Busy(bool busy);
  void Status(const std::string& text);
  void ClearFolder();

  vx::PacsPeer peer_;
  CasePatient patient_;
  std::filesystem::path folder_;
  std::vector<std::filesystem::path>* out_;
  std::vector<vx::StudyRow> rows_;  // the list's lines, in order
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  bool busy_ = false;
  std::mutex mutex_;  // guards progress_ and result_, written by the worker
  vx::RetrieveProgress progress_;
  std::optional<vx::Result<vx::RetrieveOutcome>> result_;
  std::string status_;
  vx::platform::StateProvider state_;
};

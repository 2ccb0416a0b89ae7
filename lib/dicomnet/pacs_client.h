// This program as a client of the practice's PACS: verify (C-ECHO), study
// search (study root C-FIND), retrieve (C-GET, or C-MOVE to a listener of its
// own) and store (C-STORE). Every wait is bounded by the peer's timeout; a
// failure comes back as one line naming the peer and, where the peer
// answered, its status.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dicomnet/pacs_peers.h"
#include "mem/result.h"

namespace vx {

// "NAME (AET@HOST:PORT)", or the address alone for a peer given as one.
std::string PeerLabel(const PacsPeer& peer);

Status PacsEcho(const PacsPeer& peer);

struct StudyQuery {
  std::string patient_id;               // exact; empty: any
  std::string patient_name;             // DICOM wildcards '*' and '?'; empty: any
  std::string date_from, date_to;       // YYYYMMDD, inclusive; empty: open
  std::vector<std::string> modalities;  // any of these in the study; empty: any
};

// One study as the peer describes it. Values are the peer's, with control
// characters turned into spaces, long ones cut; the study UID is a valid one.
struct StudyRow {
  std::string patient_id, patient_name, birth_date, study_date, modalities, description;
  std::string images;  // number of instances, as the peer gives it ("" when not)
  std::string study_uid;
};

// What a search found: the studies and, when some were left out (too many
// answers, answers that name no study), a line saying so.
struct StudyList {
  std::vector<StudyRow> rows;
  std::string warning;
};

// The studies matching `query`, by study date then study UID, at most
// kMaxStudyAnswers (pacs_answers.h) of them; each value at most
// kMaxShownValueBytes. An answer larger than 1 MB, or one that DCMTK could
// not parse without a stack's depth of recursion (acquire::PrescanDicom),
// fails the whole search: the studies that came before it are dropped too.
Result<StudyList> PacsFindStudies(const PacsPeer& peer, const StudyQuery& query);

struct RetrieveProgress {
  unsigned received = 0;   // objects filed so far
  unsigned remaining = 0;  // as the peer last said
  unsigned failed = 0;     // sub-operations the peer reported failed
};

struct RetrieveOutcome {
  std::vector<std::filesystem::path> files;  // filed objects, in the order received
  unsigned failed = 0;  // objects the peer could not send, or that were refused
  std::string warning;  // non-empty when some were not retrieved
};

// Retrieves a study (or one series of it) into `out_folder` by the peer's
// method: each object is received into out_folder/.incoming, checked (a
// radiograph the X-ray import takes: Digital X-Ray, Computed Radiography or
// Secondary Capture, a valid SOP instance UID matching the request, pixel
// data complete), flushed and renamed to out_folder/SOPINSTANCEUID.dcm;
// anything else is refused and leaves nothing. `progress` is called after
// each object; `cancel` set from another thread ends the retrieve at the next
// object. Fails when the association cannot be had or is lost, or nothing was
// retrieved; the objects filed before stay, whole.
Result<RetrieveOutcome> PacsRetrieve(const PacsPeer& peer, const std::string& study_uid,
                                     const std::string& series_uid,
                                     const std::filesystem::path& out_folder,
                                     const std::function<void(const RetrieveProgress&)>& progress,
                                     const std::atomic<bool>* cancel = nullptr);

// Stores DICOM files on the peer in one association, in order. Fails on the
// first file the peer does not take, with its status.
Status PacsStore(const PacsPeer& peer, const std::vector<std::filesystem::path>& files);

}  // namespace vx

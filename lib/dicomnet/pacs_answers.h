// What the client makes of the data sets and counts a PACS sends back, kept
// apart from the network so that a broken or hostile peer's answers can be
// tried without one. Nothing here trusts the peer: values are cleaned and
// cut, answers counted against a bound, counts checked against what came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dicomnet/pacs_client.h"

class DcmDataset;
class DcmItem;

namespace vx {

// A value longer than this (bytes) is cut and ends in "...": no field of a
// study a PACS describes comes near it, and one line of a list must stay one.
inline constexpr std::size_t kMaxShownValueBytes = 256;
// A search keeps this many studies; past it the peer is asked to stop.
inline constexpr std::size_t kMaxStudyAnswers = 1000;
// Answers a peer may still send after it was asked to stop, before the
// association is dropped.
inline constexpr std::size_t kMaxAnswersAfterCancel = 100;

// A value from the peer, fit for one line: control characters turned into
// spaces, outer spaces dropped, cut to kMaxShownValueBytes at a character
// boundary.
std::string ShownPeerValue(std::string_view raw);

// One C-FIND answer's data set from the bytes the peer sent, encoded in
// transfer syntax `syntax` (a UID): walked by the non-recursive pre-scan
// before DCMTK parses it (DCMTK recurses once a level of sequences). An
// empty answer is an empty data set. Null when it cannot be had, with
// `refusal` saying why when the walk refused it ("a study answer is
// refused: ...") or it ends before its last element does ("a study answer
// is cut short": an element's declared length would be allocated whole).
std::unique_ptr<DcmDataset> StudyAnswerFromBytes(std::vector<std::uint8_t> bytes,
                                                 const std::string& syntax, std::string& refusal);

// One C-FIND answer as a study; false (row untouched) when it names no valid
// study instance UID, so that it could not be retrieved.
bool StudyRowOfAnswer(DcmItem& answer, StudyRow& row);

// True when `modalities` (the peer's, backslash separated) holds one of
// `wanted`, or `wanted` is empty.
bool HasWantedModality(std::string_view modalities, const std::vector<std::string>& wanted);

// The answers of one search as they come.
class StudyAnswers {
 public:
  explicit StudyAnswers(StudyQuery query) : query_(std::move(query)) {}
  // Takes a pending answer's data set (null: the peer sent none). False once
  // kMaxStudyAnswers studies are kept: the caller asks the peer to stop.
  bool Take(DcmItem* answer);
  bool full() const { return full_; }
  // The studies kept, by study date then study UID, and what was left out.
  StudyList Finish();

 private:
  StudyQuery query_;
  std::vector<StudyRow> rows_;
  std::size_t no_uid_ = 0;
  bool full_ = false;
};

// One C-GET or C-MOVE response: its status and sub-operation counts.
struct RetrieveAnswer {
  std::uint16_t status = 0;
  std::uint16_t remaining = 0, completed = 0, failed = 0, warning = 0;
};

// The responses of one retrieve as they come, and what they mean once the
// last has come.
class RetrieveTally {
 public:
  void Take(const RetrieveAnswer& answer);
  bool finished() const { return finished_; }
  std::uint16_t final_status() const { return final_.status; }
  unsigned remaining() const { return last_.remaining; }
  unsigned failed() const { return last_.failed; }
  // Objects the peer did not deliver, by its own word or by what arrived:
  // the failed count, or the completed ones beyond the `arrived` objects.
  unsigned Missing(unsigned arrived) const;
  // Empty when the retrieve came whole; otherwise why not.
  std::string Warning(unsigned arrived) const;

 private:
  RetrieveAnswer last_, final_;
  bool finished_ = false;
};

// A peer's status word as "0xHHHH".
std::string StatusHex(std::uint16_t status);

}  // namespace vx

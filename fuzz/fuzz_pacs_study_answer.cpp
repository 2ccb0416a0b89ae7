// Fuzz target: a PACS's answers to a study search. The first byte picks the
// transfer syntax of the answer and the modalities asked for, the second how
// many times the answer comes (enough to pass the bound); the rest is the
// answer's data set as the peer sends it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/oflog/oflog.h"
#include "dicomnet/dicom_inbox.h"
#include "dicomnet/pacs_answers.h"

namespace {

// What every shown value must be, whatever the peer sent.
void CheckShown(const std::string& s) {
  if (s.size() > vx::kMaxShownValueBytes) __builtin_trap();
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
  if (!s.empty() && (s.front() == ' ' || s.back() == ' ')) __builtin_trap();
  if (vx::ShownPeerValue(s) != s) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    return true;
  }();
  (void)quiet;
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const unsigned repeats = 1u + data[1] * 5u;
  data += 2;
  size -= 2;
  CheckShown(vx::ShownPeerValue(std::string_view(reinterpret_cast<const char*>(data), size)));

  // The answer's bytes as the client reads them off the association.
  std::string refusal;
  const std::unique_ptr<DcmDataset> parsed =
      vx::StudyAnswerFromBytes(std::vector<std::uint8_t>(data, data + size),
                               (flags & 1) != 0 ? UID_LittleEndianImplicitTransferSyntax
                                                : UID_LittleEndianExplicitTransferSyntax,
                               refusal);
  if (!parsed) return 0;
  DcmDataset& answer = *parsed;

  vx::StudyRow row;
  const bool taken = vx::StudyRowOfAnswer(answer, row);
  if (taken) {
    if (!vx::IsValidUid(row.study_uid)) __builtin_trap();
    for (const std::string* v : {&row.patient_id, &row.patient_name, &row.birth_date,
                                 &row.study_date, &row.modalities, &row.description, &row.images})
      CheckShown(*v);
  }

  vx::StudyQuery query;
  if ((flags & 2) != 0) query.modalities = {"DX", "CR"};
  if ((flags & 4) != 0) query.modalities.push_back("");
  vx::StudyAnswers answers(query);
  unsigned sent = 0;
  while (sent < repeats && answers.Take((flags & 8) != 0 && sent % 2 == 1 ? nullptr : &answer))
    ++sent;
  const vx::StudyList list = answers.Finish();
  if (list.rows.size() > vx::kMaxStudyAnswers) __builtin_trap();
  if (!taken && !list.rows.empty()) __builtin_trap();
  if (answers.full() != (list.rows.size() == vx::kMaxStudyAnswers)) __builtin_trap();
  // Whatever was left out is said; only a study of other modalities goes unsaid.
  if ((!taken || answers.full() || ((flags & 8) != 0 && sent >= 2)) && list.warning.empty())
    __builtin_trap();
  for (const vx::StudyRow& r : list.rows)
    if (!vx::HasWantedModality(r.modalities, query.modalities)) __builtin_trap();
  return 0;
}

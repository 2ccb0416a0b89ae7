#include "dicomnet/pacs_answers.h"

#include <dcmtk/config/osconfig.h>  // first, as DCMTK asks
#include <dcmtk/dcmdata/dcbytstr.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/dimse.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "acquire/dicom_memory_stream.h"
#include "acquire/dicom_prescan.h"
#include "dicomnet/dicom_inbox.h"

namespace vx {

namespace {

// A bare data set in `syntax`, behind a meta group naming it, so that the
// walk reads it as the peer encoded it rather than by guess.
std::vector<std::uint8_t> WithMetaGroup(const std::vector<std::uint8_t>& data,
                                        const std::string& syntax) {
  std::string uid = syntax;
  if (uid.size() % 2 != 0) uid.push_back('\0');
  const auto le16 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(static_cast<std::uint8_t>(x & 0xff));
    v.push_back(static_cast<std::uint8_t>((x >> 8) & 0xff));
  };
  std::vector<std::uint8_t> out;
  out.reserve(data.size() + 20 + uid.size());
  const std::uint32_t group = 8 + static_cast<std::uint32_t>(uid.size());
  for (const char c : std::string_view("\x02\x00\x00\x00UL\x04\x00", 8))
    out.push_back(static_cast<std::uint8_t>(c));
  le16(out, group & 0xffff);
  le16(out, group >> 16);
  for (const char c : std::string_view("\x02\x00\x10\x00UI", 6))
    out.push_back(static_cast<std::uint8_t>(c));
  le16(out, static_cast<std::uint32_t>(uid.size()));
  out.insert(out.end(), uid.begin(), uid.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The value as sent, read in one piece: the toolkit's split into values
// scans the whole value again for each one, which a value of a few hundred
// kilobytes of backslashes turns into minutes.
bool RawValue(DcmItem& item, const DcmTagKey& tag, std::string& raw, bool& leading_padding) {
  DcmElement* e = nullptr;
  // Only the answer's own level: a value nested in a sequence is no field of the study.
  if (item.findAndGetElement(tag, e, OFFalse).bad() || e == nullptr) return false;
  const DcmEVR vr = e->ident();
  leading_padding = vr == EVR_CS || vr == EVR_DA || vr == EVR_IS || vr == EVR_DS || vr == EVR_TM ||
                    vr == EVR_AS || vr == EVR_DT;
  if (auto* text = dynamic_cast<DcmByteString*>(e)) {
    char* value = nullptr;
    Uint32 length = 0;
    if (text->getString(value, length).bad()) return false;
    raw.assign(value == nullptr ? "" : value, value == nullptr ? 0 : length);
    return true;
  }
  // Sent with a VR that is not text: a short one as the toolkit shows it.
  if (e->getLength() > 4 * kMaxShownValueBytes) return false;
  OFString value;
  if (e->getOFStringArray(value).bad()) return false;
  raw.assign(value.c_str(), value.length());
  return true;
}

// Each value without its padding, as the toolkit gives it: trailing spaces
// (NULs for a UID), and leading spaces too where the VR pads on both sides.
std::string Unpadded(std::string_view raw, bool leading) {
  std::string out;
  out.reserve(raw.size());
  while (true) {
    const std::size_t end = raw.find('\\');
    std::string_view v = raw.substr(0, end);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
    while (leading && !v.empty() && v.front() == ' ') v.remove_prefix(1);
    out += v;
    if (end == std::string_view::npos) return out;
    out += '\\';
    raw.remove_prefix(end + 1);
  }
}

std::string Get(DcmItem& item, const DcmTagKey& tag) {
  std::string raw;
  bool leading = false;
  if (!RawValue(item, tag, raw, leading)) return {};
  return ShownPeerValue(Unpadded(raw, leading));
}

}  // namespace

std::string ShownPeerValue(std::string_view raw) {
  std::size_t begin = 0, end = raw.size();
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; };
  while (begin < end && blank(raw[begin])) ++begin;
  while (end > begin && blank(raw[end - 1])) --end;
  raw = raw.substr(begin, end - begin);
  bool cut = false;
  if (raw.size() > kMaxShownValueBytes) {
    std::size_t keep = kMaxShownValueBytes - 3;
    // Not inside a UTF-8 sequence: continuation bytes are 10xxxxxx.
    while (keep > 0 && (static_cast<unsigned char>(raw[keep]) & 0xC0) == 0x80) --keep;
    raw = raw.substr(0, keep);
    cut = true;
  }
  std::string s(raw);
  for (char& c : s)
    if (blank(c)) c = ' ';
  if (cut) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    s += "...";
  }
  return s;
}

std::unique_ptr<DcmDataset> StudyAnswerFromBytes(std::vector<std::uint8_t> bytes,
                                                 const std::string& syntax, std::string& refusal) {
  const DcmXfer xfer(syntax.c_str());
  if (xfer.getXfer() == EXS_Unknown || xfer.getStreamCompression() != ESC_none) return nullptr;
  {
    const std::vector<std::uint8_t> walked = WithMetaGroup(bytes, syntax);
    if (Status s = acquire::PrescanDicom(walked.data(), walked.size()); !s) {
      refusal = "a study answer is refused: " + s.message();
      return nullptr;
    }
  }
  auto dataset = std::make_unique<DcmDataset>();
  if (bytes.empty()) return dataset;
  auto kept = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  acquire::DicomMemoryStream stream(acquire::DicomBytes{kept->data(), kept->size(), kept});
  dataset->transferInit();
  const OFCondition read = dataset->read(stream, xfer.getXfer(), EGL_noChange, DCM_MaxReadLength);
  dataset->transferEnd();
  // Cut short, an element may declare more than the answer holds, and
  // DCMTK would allocate that when the value is asked for.
  if (read.bad()) {
    refusal = "a study answer is cut short";
    return nullptr;
  }
  return dataset;
}

bool StudyRowOfAnswer(DcmItem& answer, StudyRow& row) {
  std::string raw;
  bool leading = false;
  if (!RawValue(answer, DCM_StudyInstanceUID, raw, leading)) return false;
  // Padding aside, the UID is taken as sent: a cleaned one would name another study.
  std::string uid = Unpadded(raw, true);
  if (!IsValidUid(uid)) return false;
  row = StudyRow{Get(answer, DCM_PatientID),
                 Get(answer, DCM_PatientName),
                 Get(answer, DCM_PatientBirthDate),
                 Get(answer, DCM_StudyDate),
                 Get(answer, DCM_ModalitiesInStudy),
                 Get(answer, DCM_StudyDescription),
                 Get(answer, DCM_NumberOfStudyRelatedInstances),
                 std::move(uid)};
  return true;
}

bool HasWantedModality(std::string_view modalities, const std::vector<std::string>& wanted) {
  if (wanted.empty()) return true;
  while (true) {
    const std::size_t end = modalities.find('\\');
    const std::string_view m = modalities.substr(0, end);
    for (const std::string& w : wanted)
      if (m == w) return true;
    if (end == std::string_view::npos) return false;
    modalities.remove_prefix(end + 1);
  }
}

bool StudyAnswers::Take(DcmItem* answer) {
  if (full_) return false;
  StudyRow row;
  if (answer == nullptr || !StudyRowOfAnswer(*answer, row)) {
    ++no_uid_;
    return true;
  }
  // A peer that matches modalities loosely (or not at all) is held to the list.
  if (!HasWantedModality(row.modalities, query_.modalities)) return true;
  rows_.push_back(std::move(row));
  full_ = rows_.size() >= kMaxStudyAnswers;
  return !full_;
}

StudyList StudyAnswers::Finish() {
  StudyList list;
  list.rows = std::move(rows_);
  rows_.clear();
  std::sort(list.rows.begin(), list.rows.end(), [](const StudyRow& a, const StudyRow& b) {
    return a.study_date != b.study_date ? a.study_date < b.study_date : a.study_uid < b.study_uid;
  });
  if (full_)
    list.warning = "more than " + std::to_string(kMaxStudyAnswers) + " studies match; the first " +
                   std::to_string(kMaxStudyAnswers) +
                   " the peer sent are listed (narrow the search)";
  if (no_uid_ > 0)
    list.warning += std::string(list.warning.empty() ? "" : "; ") + std::to_string(no_uid_) +
                    (no_uid_ == 1 ? " answer" : " answers") +
                    " without a valid study instance UID left out";
  return list;
}

void RetrieveTally::Take(const RetrieveAnswer& answer) {
  last_ = answer;
  if (!DICOM_PENDING_STATUS(answer.status)) {
    final_ = answer;
    finished_ = true;
  }
}

unsigned RetrieveTally::Missing(unsigned arrived) const {
  const unsigned completed = finished_ ? final_.completed : 0;
  return unsigned{last_.failed} + (completed > arrived ? completed - arrived : 0);
}

std::string RetrieveTally::Warning(unsigned arrived) const {
  const unsigned completed = finished_ ? final_.completed : 0;
  if (last_.failed == 0 && !DICOM_WARNING_STATUS(final_.status) && completed <= arrived) return {};
  std::string w = std::to_string(last_.failed) + " objects were not sent by the peer (status " +
                  StatusHex(final_.status) + ")";
  // A peer that counts as sent what never came is not believed.
  if (completed > arrived)
    w += "; it counts " + std::to_string(completed) + " as sent, " + std::to_string(arrived) +
         " arrived";
  return w;
}

std::string StatusHex(std::uint16_t status) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", status);
  return text;
}

}  // namespace vx

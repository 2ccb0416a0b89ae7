/*
 * Moves a patient record between its fixed 256-byte fields and the text of patinfo.dat, and checks
 * what a case dialog is about to save. Writing goes through StorageProblem, EncodePatientInfo and
 * WritePatientInfo; reading splits off the name with NameLine and takes the remaining fields as
 * tokens. Encoder and parser walk the same table, kTokenFields, so the field order is set in one
 * place. The dialog checks run VerifyCommon before VerifyStorable and return the first message
 * that applies. Reading is more lenient than the dialogs: it tests that tokens are present and
 * fit, not what they mean.
 */
#include "casefiles/patient_info.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "casefiles/text_encoding.h"
#include "casefiles/text_io.h"
#include "mem/atomic_file.h"
#include "mem/file_history.h"

namespace vx {
namespace {

// Bounded at 255 bytes, so a field without a terminator still gives a view that ends inside the
// array. The view points into the record and is valid only as long as the record is.
std::string_view View(const char (&field)[kPatientFieldSize]) {
  return std::string_view(field, ::strnlen(field, kPatientFieldSize - 1));
}

bool HasWhiteSpace(std::string_view text) {
  for (char c : text)
    if (IsWhiteSpace(c)) return true;
  return false;
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// False for a leading sign, which is how "+12" is refused as an age whatever number LeadingInteger
// makes of it.
bool StartsWithDigit(std::string_view text) {
  return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

bool EqualsIgnoringCase(std::string_view text, char lower) {
  return text.size() == 1 && (text[0] == lower || text[0] == lower - 'a' + 'A');
}

struct TokenField {
  // Pointer to a member array, so one loop can reach the same field in whichever record it is
  // given.
  char (PatientRecord::*field)[kPatientFieldSize];
  const char* what;
};

constexpr TokenField kTokenFields[] = {
    {&PatientRecord::PatientNumber, "patient number"}, {&PatientRecord::AgeYears, "age in years"},
    {&PatientRecord::AgeMonths, "age in months"},      {&PatientRecord::Sex, "sex"},
    {&PatientRecord::XRayDate, "X-ray date"},
};

// Why the record would not read back as written; empty when it would.
std::string StorageProblem(const PatientRecord& record) {
  std::string_view name = View(record.Name);
  if (HasLineBreak(name)) return "the name holds a line break";
  if (CountCharacters(name) > kMaxNameLength) return "the name is longer than 79 characters";
  for (const auto& f : kTokenFields) {
    std::string_view v = View(record.*(f.field));
    // An empty token would leave a blank line that the reader skips, so later fields would move
    // up: with AgeYears empty and AgeMonths "3", the 3 would be read as the years and the date
    // would be missing.
    if (v.empty()) return std::string("the ") + f.what + " is empty";
    if (HasWhiteSpace(v)) return std::string("the ") + f.what + " holds white space";
  }
  return {};
}

// Line 1 of a patinfo.dat text, cut to the list's length, and where the
// tokens start (after the line end).
std::string_view NameLine(std::string_view text, std::size_t& rest_start) {
  // Without a line feed the whole text is the name and rest_start is the text's size, so the
  // callers find no tokens and report the patient number as missing.
  std::size_t lf = text.find('\n');
  std::size_t end = lf == std::string_view::npos ? text.size() : lf;
  rest_start = lf == std::string_view::npos ? text.size() : lf + 1;
  std::string_view line = text.substr(0, end);
  // The CR goes before the cut, so it does not count towards the 79 characters.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Both limits are needed: 79 characters of four bytes each would take 316 bytes, more than the
  // 255 a record field can hold.
  line = line.substr(0, CharacterPrefixLength(line, kMaxNameLength, kPatientFieldSize - 1));
  return line;
}

const DialogMessage kSexMessage{"Patient Sex field must be either 'm' or 'f'",
                                "INVALID PATIENT SEX"};
const DialogMessage kYearsMessage{"Patient Age Years field must be a number between 9 and 150",
                                  "INVALID PATIENT AGE"};
const DialogMessage kMonthsMessage{"Patient Age Months field must be a number between 0 and 11",
                                   "INVALID PATIENT AGE"};
const DialogMessage kNumberMessage{
    "A valid patient number MUST be specified\nbefore a new case can be saved",
    "INVALID PATIENT NUMBER"};

std::optional<DialogMessage> VerifyCommon(const PatientRecord& record) {
  std::string_view sex = View(record.Sex);
  if (!EqualsIgnoringCase(sex, 'f') && !EqualsIgnoringCase(sex, 'm')) return kSexMessage;
  // A number followed by white space would not read back as one token.
  std::string_view years = View(record.AgeYears);
  int y = LeadingInteger(years);
  // Both ends are allowed: "9" and "150" pass, "8" and "151" do not.
  if (y < 9 || y > 150 || !StartsWithDigit(years) || HasWhiteSpace(years)) return kYearsMessage;
  std::string_view months = View(record.AgeMonths);
  int m = LeadingInteger(months);
  if (m < 0 || m > 11 || !StartsWithDigit(months) || HasWhiteSpace(months)) return kMonthsMessage;
  return std::nullopt;
}

}  // namespace

bool IsXRayDate(std::string_view text) {
  // MM/DD/YY or MM/DD/YYYY, every part all digits.
  if (text.size() != 8 && text.size() != 10) return false;
  // The length test above makes indexes 2 and 5 valid.
  if (text[2] != '/' || text[5] != '/') return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != 2 && i != 5 && (text[i] < '0' || text[i] > '9')) return false;
  // Relies on the loop above having proved that these positions hold digits; "07" gives 0 * 10 +
  // 0, then 0 * 10 + 7 = 7.
  auto number = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  const int month = number(0, 2);
  const int day = number(3, 2);
  // Takes the two or four digits left after "MM/DD/".
  const int year = number(6, text.size() - 6);
  // The month must be in range before it is used to index kDays below.
  if (month < 1 || month > 12 || day < 1) return false;
  // A two-digit year lies in 1901-2099 whichever century is meant, where
  // every fourth year is a leap year (2000 included).
  const bool leap =
      text.size() == 8 ? year % 4 == 0 : (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // "02/29/1900" fails: 1900 divides by 100 but not by 400, so last is 28. "02/29/00" passes: as a
  // two-digit year, 0 % 4 == 0 makes last 29.
  const int last = month == 2 && leap ? 29 : kDays[month - 1];
  return day <= last;
}

namespace {

// Gives a dialog message for what StorageProblem would refuse in the name and number, and adds the
// blank name and date checks. The number test here matters to VerifyEditCase; VerifyNewCase has
// applied its own tighter rule by then.
std::optional<DialogMessage> VerifyStorable(const PatientRecord& record) {
  std::string_view name = View(record.Name);
  // An empty name also ends here, since the search then finds nothing.
  if (name.find_first_not_of(" \t") == std::string_view::npos)
    return DialogMessage{"Patient Name field must be filled in", "INVALID PATIENT NAME"};
  if (HasLineBreak(name))
    return DialogMessage{"Patient Name field may not contain line breaks", "INVALID PATIENT NAME"};
  // Characters, not bytes: a name from a Windows-1252 file that fitted
  // there still fits once an edit stores it in UTF-8.
  if (CountCharacters(name) > kMaxNameLength)
    return DialogMessage{"Patient Name field may not be longer than 79 characters",
                         "INVALID PATIENT NAME"};
  if (!IsXRayDate(View(record.XRayDate)))
    return DialogMessage{"X-Ray Date field must be a real date\nwritten mm/dd/yy or mm/dd/yyyy",
                         "INVALID X-RAY DATE"};
  std::string_view number = View(record.PatientNumber);
  if (number.empty() || HasWhiteSpace(number)) return kNumberMessage;
  return std::nullopt;
}

}  // namespace

// `text` must not point into `field` itself, because memcpy does not allow overlapping ranges.
void SetPatientField(char (&field)[kPatientFieldSize], std::string_view text) {
  const std::size_t n = CharacterPrefixLength(text, std::string_view::npos, kPatientFieldSize - 1);
  std::memcpy(field, text.data(), n);
  // Clearing the whole tail supplies the terminator and leaves nothing of a longer earlier text
  // behind it.
  std::memset(field + n, 0, kPatientFieldSize - n);
}

Result<std::string> EncodePatientInfo(const PatientRecord& record) {
  // The whole record is checked before any output is built, so a failure never yields partial
  // text.
  std::string problem = StorageProblem(record);
  if (!problem.empty())
    return Result<std::string>::Error("patient record cannot be stored: " + problem);
  std::string out;
  AppendLine(out, View(record.Name));
  for (const auto& f : kTokenFields) AppendLine(out, View(record.*(f.field)));
  return out;
}

Status WritePatientInfo(const std::string& path, const PatientRecord& record) {
  auto text = EncodePatientInfo(record);
  if (!text) return Status::Error(path + ": " + text.message());
  return WriteFileKeepingHistory(path, *text);
}

Result<PatientRecord> ParsePatientInfo(std::string_view text, const std::string& name) {
  using R = Result<PatientRecord>;
  PatientRecord record;
  std::size_t rest_start = 0;
  // NameLine also sets rest_start, so it has to run before the token reader is made from the
  // remaining text.
  SetPatientField(record.Name, NameLine(text, rest_start));
  TokenReader reader(text.substr(rest_start));
  // Line ends do not matter from here on: fields sharing a line still read, and text after the
  // fifth token is ignored.
  for (const auto& f : kTokenFields) {
    auto token = reader.Next();
    if (!token) return R::Error(name + ": the " + f.what + " is missing");
    // Tested before the copy because SetPatientField would cut a long token without a word.
    if (token->text.size() > kPatientFieldSize - 1)
      return R::Error(name + ": the " + f.what + " is longer than 255 characters");
    SetPatientField(record.*(f.field), token->text);
  }
  return record;
}

Result<PatientRecord> ReadPatientInfo(const std::string& path) {
  auto text = ReadWholeTextFile(path, 1u << 20);
  if (!text) return text.status();
  return ParsePatientInfo(*text, path);
}

Result<CaseListEntry> ParseCaseListEntry(std::string_view text, const std::string& name) {
  using R = Result<CaseListEntry>;
  CaseListEntry entry;
  std::size_t rest_start = 0;
  entry.name = std::string(NameLine(text, rest_start));
  TokenReader reader(text.substr(rest_start));
  auto token = reader.Next();
  if (!token) return R::Error(name + ": the patient number is missing");
  std::string_view t = token->text;
  // Index of the first possible digit: 1 behind a sign, otherwise 0. For "12abc" end stops at 2
  // and the number is 12; for "-7x" digits is 1, end is 2 and the number is -7.
  std::size_t digits = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  std::size_t end = digits;
  while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
  // A lone sign or a text such as "abc" leaves end equal to digits and counts as no number.
  // "2147483648" has digits but exceeds INT32_MAX, so it fails as well.
  auto number =
      end > digits ? ParseStrictInteger(t.substr(0, end), INT32_MIN, INT32_MAX) : std::nullopt;
  if (!number)
    return R::Error(name + ": the patient number \"" + std::string(t) +
                    "\" is not a 32-bit number");
  entry.number = static_cast<std::int32_t>(*number);
  // The longest result, "-2147483648", takes 11 characters and a terminator, so 16 bytes are
  // enough.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%8ld", static_cast<long>(entry.number));
  entry.line = std::string(buf) + "\t" + entry.name;
  return entry;
}

Result<CaseListEntry> ReadCaseListEntry(const std::string& patinfo_path) {
  auto text = ReadWholeTextFile(patinfo_path, 1u << 20);
  if (!text) return text.status();
  return ParseCaseListEntry(*text, patinfo_path);
}

std::optional<DialogMessage> VerifyNewCase(const PatientRecord& record) {
  if (auto m = VerifyCommon(record)) return m;
  // The number names the case folder: digits only, so that no text can reach
  // outside the case root, and within the 32 bits the case list reads.
  std::string_view number = View(record.PatientNumber);
  auto n = ParseStrictInteger(number, 1, INT32_MAX);
  // The digit test refuses a signed number even when its value is in range.
  if (!n || !StartsWithDigit(number)) return kNumberMessage;
  return VerifyStorable(record);
}

// The number still has to be one non-empty token, but need not be numeric, so a case numbered
// "12abc" can be edited although it could not be created.
std::optional<DialogMessage> VerifyEditCase(const PatientRecord& record) {
  if (auto m = VerifyCommon(record)) return m;
  return VerifyStorable(record);
}

}  // namespace vx

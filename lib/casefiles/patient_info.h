// The patient information file "patinfo.dat" and the checks of the ENTER NEW
// CASE and EDIT CASE dialogs.
//
// File: six text lines, each ending in CR LF: Name, PatientNumber, AgeYears,
// AgeMonths, Sex, XRayDate. Reading takes line 1 (at most kMaxNameLength
// characters, counted as CountCharacters in text_encoding.h does: the
// program writes UTF-8, older case folders hold Windows-1252) as the name and the next five
// white-space separated tokens as the other fields, so those five can hold no white space and
// cannot be empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mem/result.h"

namespace vx {

inline constexpr std::size_t kPatientFieldSize = 256;  // 255 characters + terminator
// Longest name that reads back whole.
inline constexpr std::size_t kMaxNameLength = 79;

// Six zero-terminated texts as the user typed them.
struct PatientRecord {
  char Name[kPatientFieldSize] = {};
  char PatientNumber[kPatientFieldSize] = {};
  char AgeYears[kPatientFieldSize] = {};
  char AgeMonths[kPatientFieldSize] = {};
  char Sex[kPatientFieldSize] = {};
  char XRayDate[kPatientFieldSize] = {};
};

// Copies `text` into a record field, cut to 255 bytes (never inside a UTF-8
// character).
void SetPatientField(char (&field)[kPatientFieldSize], std::string_view text);

// The file's bytes for `record`. Fails (message naming the field) when the
// record could not be read back as written: a line break in Name or a name
// longer than kMaxNameLength, or a token field that is empty or holds white
// space. VerifyNewCase / VerifyEditCase reject all of these first.
Result<std::string> EncodePatientInfo(const PatientRecord& record);

// Writes `path` atomically (the previous file survives any failure; a
// replaced one is kept in the folder's history). Fails
// when EncodePatientInfo fails or the file cannot be written; the message
// names the file.
Status WritePatientInfo(const std::string& path, const PatientRecord& record);

// Reads a record from the file's text by the reading rules; CR LF and LF line
// ends both read. A name line longer than kMaxNameLength characters is cut
// there and the rest of that line is dropped (it is not taken as the next
// field). Fails, with `name` (the file name) in the message, when a token
// field is missing or longer than 255 characters.
Result<PatientRecord> ParsePatientInfo(std::string_view text, const std::string& name);
Result<PatientRecord> ReadPatientInfo(const std::string& path);

// One line of the LOAD CASE list.
struct CaseListEntry {
  std::int32_t number = 0;  // leading signed decimal number of the patient number field
  std::string name;         // line 1, at most kMaxNameLength characters
  std::string line;         // "%8ld\t%s" of number and name
};

// The list entry of a "patinfo.dat" text: name line, then the patient number
// as a signed 32-bit decimal (digits after it are ignored, as "%ld" reads).
// Fails when no number follows or it lies outside 32 bits.
Result<CaseListEntry> ParseCaseListEntry(std::string_view text, const std::string& name);
Result<CaseListEntry> ReadCaseListEntry(const std::string& patinfo_path);

// What a case dialog shows when a check fails (exclamation icon).
struct DialogMessage {
  std::string text;
  std::string caption;
  friend bool operator==(const DialogMessage&, const DialogMessage&) = default;
};

// Whether `text` is a real calendar date written MM/DD/YY or MM/DD/YYYY (two
// digits for month and day). Only the dialogs ask: files with any other date
// text still read and write as stored.
bool IsXRayDate(std::string_view text);

// The checks of ENTER NEW CASE, in the dialog's order: sex, age years, age
// months, patient number (all decimal digits and above 0, at most 2147483647:
// it names the case folder, so "1/../x" or "12abc" never reach the file
// system), then the name (not empty or blank, no line break, at most
// kMaxNameLength characters: longer ones are refused, never cut) and the
// X-ray date (IsXRayDate). nullopt when the record is valid.
std::optional<DialogMessage> VerifyNewCase(const PatientRecord& record);
// The same without the patient number, which EDIT CASE cannot change.
std::optional<DialogMessage> VerifyEditCase(const PatientRecord& record);

}  // namespace vx

// The practice's details printed at the top of every page: "clinic.txt" in
// the case root, shared by every case. Text, CR LF, one KEY=VALUE a line
// (NAME, ADDRESS, DOCTOR), UTF-8; unknown keys are ignored so that later
// versions can add.
#pragma once

#include <string>
#include <string_view>

#include "mem/result.h"

namespace vx {

inline constexpr const char* kClinicFileName = "clinic.txt";
// Longest value kept of each field, in bytes: one printed line.
inline constexpr std::size_t kClinicFieldMax = 120;

struct ClinicDetails {
  std::string name;     // "Riverside Orthodontics"
  std::string address;  // one line
  std::string doctor;   // "Dr. A. Example"
  bool empty() const { return name.empty() && address.empty() && doctor.empty(); }
};

std::string FormatClinicDetails(const ClinicDetails& details);
// Parses a text of FormatClinicDetails; `file_name` names the file in
// messages. Fails on a control character in a value or a value longer than
// kClinicFieldMax; a missing key is an empty field.
Result<ClinicDetails> ParseClinicDetails(std::string_view text, const std::string& file_name);

// Written atomically: a failed save leaves the previous file.
Status WriteClinicFile(const std::string& path, const ClinicDetails& details);
// A missing file gives empty details; an unreadable or malformed one fails.
Result<ClinicDetails> ReadClinicFile(const std::string& path);

}  // namespace vx

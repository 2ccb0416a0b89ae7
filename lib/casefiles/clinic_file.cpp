/*
 * Turns the practice's details into KEY=VALUE lines and back, and carries that text to and from
 * disk. A write formats the details and hands the text to the atomic writer; a read loads the file
 * and gives the parser its path, which then starts each parse error.
 */
#include "casefiles/clinic_file.h"

#include <filesystem>
#include <system_error>

#include "casefiles/text_io.h"
#include "mem/atomic_file.h"

namespace vx {

namespace {

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there, compare
// below 0x20, and make every accented name fail.
bool HasControlByte(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

std::string FormatClinicDetails(const ClinicDetails& d) {
  std::string out;
  AppendLine(out, "NAME=" + d.name);
  AppendLine(out, "ADDRESS=" + d.address);
  AppendLine(out, "DOCTOR=" + d.doctor);
  return out;
}

Result<ClinicDetails> ParseClinicDetails(std::string_view text, const std::string& file_name) {
  ClinicDetails d;
  for (const TextLine& line : SplitLines(text)) {
    // Only the first '=' splits the line, so "NAME=A=B" gives the value "A=B".
    const std::size_t eq = line.text.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.text.substr(0, eq);
    const std::string_view value = line.text.substr(eq + 1);
    // Keys must match exactly, case and spaces included. When a key is repeated, the last line
    // wins.
    std::string* field = key == "NAME"      ? &d.name
                         : key == "ADDRESS" ? &d.address
                         : key == "DOCTOR"  ? &d.doctor
                                            : nullptr;
    if (field == nullptr) continue;
    const std::string where = file_name + " line " + std::to_string(line.number);
    if (HasControlByte(value))
      return Result<ClinicDetails>::Error(where + ": a control character in " + std::string(key));
    if (value.size() > kClinicFieldMax)
      return Result<ClinicDetails>::Error(where + ": " + std::string(key) + " longer than " +
                                          std::to_string(kClinicFieldMax) + " bytes");
    *field = std::string(value);
  }
  return d;
}

Status WriteClinicFile(const std::string& path, const ClinicDetails& details) {
  return WriteFileAtomically(path, FormatClinicDetails(details));
}

Result<ClinicDetails> ReadClinicFile(const std::string& path) {
  std::error_code ec;
  // Only a definite "not there" gives empty details; if the check itself fails, the read below
  // goes ahead.
  if (!std::filesystem::exists(path, ec) && !ec) return ClinicDetails{};
  Result<std::string> text = ReadWholeTextFile(path, 1 << 14);
  if (!text.ok()) return text.status();
  return ParseClinicDetails(*text, path);
}

}  // namespace vx

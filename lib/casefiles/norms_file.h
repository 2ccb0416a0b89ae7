// The norms file "treatpln.def": the ideal values of the analysis report for
// the patient's age and sex. One line without a line end: 22 numbers, each
// followed by one space, in the notation of FormatStreamFloat. Positions 1-15
// are the norms of report rows 01-03 and 05-16; 16-22 are reserved zeros.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ceph/plan_report.h"  // kReportNormCount
#include "mem/result.h"

namespace vx {

inline constexpr int kNormsFileNumberCount = 22;

// The 22 norms for `age` (years, read as atoi reads it) and `sex` (female only
// when exactly "f"; anything else, "F" included, is male).
std::vector<float> IdealNorms(const char* age, const char* sex);

// The file's text for these norms.
std::string NormsFileText(const char* age, const char* sex);

// The sex as the norms read it for what a case dialog accepted: the dialogs
// take "F" and "M" as well, and an upper-case "F" must not get the male norms.
const char* NormsSex(const char* typed);

// Writes the norms to `path` atomically; the previous file survives a failure
// and, when replaced, is kept in the folder's history.
// The message names the file.
Status WriteNormsFile(const std::string& path, const char* age, const char* sex);

// Writes "treatpln.def" in the current directory (the case folder). Returns
// 1 when the whole file was written, 0 on any failure (cannot be created or
// written); the previous file is then left as it was.
std::int16_t TransferIdealPlan(const char* age, const char* sex);

// Reads up to the first kReportNormCount white-space separated numbers of a
// norms file, stopping at the first item that is not a number (so the result
// may be shorter, even empty). Fails only when the file cannot be read; the
// message names the file.
Result<std::vector<float>> ReadNormsFile(const std::string& path);
std::vector<float> ParseNormsText(const std::string& text);

}  // namespace vx

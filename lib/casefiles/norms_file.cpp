/*
 * Computes the ideal values for an age and sex, turns them into one line of text, and reads such a
 * line back as numbers. Writing goes from the norms through the text to a file that keeps its
 * history. Reading tokenizes the text and keeps the numbers before the first bad item.
 */
#include "casefiles/norms_file.h"

#include <cstring>

#include "casefiles/phase_files.h"
#include "casefiles/text_io.h"
#include "mem/atomic_file.h"
#include "mem/file_history.h"

namespace vx {
namespace {

// Ages 9 .. 17; every other age takes the adult value.
constexpr float kPorionNasionFemale[9] = {92, 93, 95, 97, 98, 99, 99.5f, 100, 100.5f};
constexpr float kPorionNasionMale[9] = {95, 96, 98, 99, 100, 102, 104, 106, 107};
constexpr float kPorionPointBFemale[9] = {104, 105, 107, 109, 110, 111, 111.5f, 112, 112.5f};
constexpr float kPorionPointBMale[9] = {107, 108, 110, 111, 112, 114, 116, 118, 119};
constexpr float kAdultPorionNasion[2] = {101, 108};  // female, male
constexpr float kAdultPorionPointB[2] = {113, 120};
constexpr float kAdultSellaNasion[2] = {75, 78};

}  // namespace

std::vector<float> IdealNorms(const char* age_text, const char* sex) {
  const int age = LeadingInteger(age_text ? age_text : "");
  const bool female = sex != nullptr && std::strcmp(sex, "f") == 0;
  const int g = female ? 0 : 1;

  // The age difference is a 16-bit quantity, halved in double for women.
  // (Subtracted in 64 bits: a saturated age must not overflow on the way.)
  const auto years_past_9 = static_cast<std::int16_t>(static_cast<std::int64_t>(age) - 9);
  // A girl of 12 gets 70 + 3 / 2.0 = 71.5, a boy of 12 gets 73.
  float sella_nasion =
      female ? static_cast<float>(70 + years_past_9 / 2.0) : static_cast<float>(70 + years_past_9);
  // Ages below 9 stay on the formula: a boy of 7 keeps 70 - 2 = 68, while his two porion values
  // below are the adult 108 and 120.
  if (age > 17) sella_nasion = kAdultSellaNasion[g];

  float porion_nasion = kAdultPorionNasion[g];
  float porion_point_b = kAdultPorionPointB[g];
  // This range keeps the index age - 9 within 0 to 8, the bounds of the nine-entry tables.
  if (age >= 9 && age <= 17) {
    porion_nasion = female ? kPorionNasionFemale[age - 9] : kPorionNasionMale[age - 9];
    porion_point_b = female ? kPorionPointBFemale[age - 9] : kPorionPointBMale[age - 9];
  }

  std::vector<float> norms = {
      1,  16, 8, sella_nasion, porion_nasion, porion_nasion, porion_point_b, 0, 0, 1, 135, 60,
      75, -4, -2};
  // The list above sets 15 values, with porion_nasion at both positions 5 and 6; this adds the
  // seven trailing zeros.
  norms.resize(kNormsFileNumberCount, 0.0f);
  return norms;
}

// Needs a non-null string. The result is a literal or the argument itself, so it must not outlive
// the caller's buffer.
const char* NormsSex(const char* typed) {
  if ((typed[0] == 'F' || typed[0] == 'M') && typed[1] == '\0') return typed[0] == 'F' ? "f" : "m";
  return typed;
}

std::string NormsFileText(const char* age, const char* sex) {
  std::string text;
  for (float v : IdealNorms(age, sex)) {
    text += FormatStreamFloat(v);
    text += ' ';
  }
  return text;
}

Status WriteNormsFile(const std::string& path, const char* age, const char* sex) {
  return WriteFileKeepingHistory(path, NormsFileText(age, sex));
}

std::int16_t TransferIdealPlan(const char* age, const char* sex) {
  return WriteNormsFile(kNormsFileName, age, sex).ok() ? 1 : 0;
}

std::vector<float> ParseNormsText(const std::string& text) {
  std::vector<float> norms;
  TokenReader reader(text);
  while (norms.size() < static_cast<std::size_t>(kReportNormCount)) {
    auto token = reader.Next();
    if (!token) break;
    auto v = ParseStrictFloat(token->text);
    if (!v) break;
    norms.push_back(*v);
  }
  return norms;
}

Result<std::vector<float>> ReadNormsFile(const std::string& path) {
  auto text = ReadWholeTextFile(path, 1u << 20);
  if (!text) return text.status();
  // A readable file without a leading number still succeeds with an empty vector, so check the
  // size before indexing.
  return ParseNormsText(*text);
}

}  // namespace vx

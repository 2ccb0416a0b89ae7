#include "analysis/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vx::analysis::LandmarkPositions;

vx::analysis::Definition Parse(const std::string& body) {
  auto d = vx::analysis::ParseDefinition(
      "analysis t\ntitle T\nscale anatomical\ndecimals 1\n" + body, "t.txt");
  EXPECT_TRUE(d.ok()) << d.message();
  return d.ok() ? *d : vx::analysis::Definition{};
}

LandmarkPositions Placed(std::initializer_list<std::pair<const char*, vx::analysis::Point2>> at) {
  LandmarkPositions p{};
  for (const auto& [name, xy] : at)
    p[static_cast<std::size_t>(*vx::FindLandmarkByShortName(name))] = xy;
  return p;
}

// Headings come before the first row of each group only; a valid row with a
// norm shows value, norm and signed SD; one without a norm leaves both
// empty; one whose landmarks are missing says which.
TEST(AnalysisTable, HeadingsRowsNormsAndMissingLandmarks) {
  const auto d = Parse(
      "group Skeletal\n"
      "row SNA = vertex S N A\nnorm SNA 82 3.5\n"
      "row SN \"S-N\" = dist S N\n"
      "group Dental\n"
      "row GoMe = dist Go Me\nnorm GoMe 70 5\n"
      "row NAr = dist N Ar\nnorm NAr range 30 40\n");
  const auto e = vx::analysis::Evaluate(
      d, Placed({{"S", {0, 0}}, {"N", {10, 0}}, {"A", {10, -10}}, {"Go", {0, -20}}}), {}, {});
  const auto lines = vx::analysis::TableLines(e);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines[0].heading);
  EXPECT_EQ(lines[0].label, "Skeletal");
  EXPECT_EQ(lines[1].label, "SNA");
  EXPECT_EQ(lines[1].value, "90.0");
  EXPECT_EQ(lines[1].unit, "deg");
  EXPECT_EQ(lines[1].norm, "82.0 \xC2\xB1 3.5");
  EXPECT_EQ(lines[1].deviation, "+2.3");
  ASSERT_TRUE(lines[1].deviation_sd.has_value());
  EXPECT_NEAR(*lines[1].deviation_sd, 8 / 3.5, 1e-12);
  EXPECT_EQ(lines[2].label, "S-N");
  EXPECT_EQ(lines[2].value, "10.0");
  EXPECT_TRUE(lines[2].norm.empty() && lines[2].deviation.empty());
  EXPECT_TRUE(lines[3].heading);
  EXPECT_EQ(lines[4].row, 2);
  EXPECT_TRUE(lines[4].value.empty());
  EXPECT_EQ(lines[4].note, "needs Me");
  EXPECT_EQ(lines[4].norm, "70.0 \xC2\xB1 5.0");  // the norm stays for reference
  EXPECT_EQ(lines[5].norm, "30.0 to 40.0");
  EXPECT_EQ(lines[5].note, "needs Ar");
}

TEST(AnalysisTable, DeviationSignsAndWrapping) {
  EXPECT_EQ(vx::analysis::DeviationText(-0.04), "0.0");
  EXPECT_EQ(vx::analysis::DeviationText(0.04), "0.0");
  EXPECT_EQ(vx::analysis::DeviationText(-1.25), "-1.3");
  EXPECT_EQ(vx::analysis::DeviationText(2), "+2.0");
  EXPECT_EQ(vx::analysis::CharacterCount("82.0 \xC2\xB1 3.5"), 10u);
  const std::vector<std::string> want = {"aa bb", "cccccccc", "d \xC2\xB1 e"};
  EXPECT_EQ(vx::analysis::WrapText("aa bb cccccccc d \xC2\xB1 e", 5), want);
  EXPECT_TRUE(vx::analysis::WrapText("", 5).empty());
}

// The landmarks a row is drawn between: a vertex angle's arms, lines through
// landmarks (also under a perpendicular and through the values a difference
// is built from), never a built point, each pair once.
TEST(AnalysisTable, TheLinesARowIsMeasuredOn) {
  const auto d = Parse(
      "line SN = through S N\n"
      "line NA = through N A\n"
      "line P = perp SN N\n"
      "point M = mid S A\n"
      "row SNA = vertex S N A\n"
      "row SNB = vertex S N B\n"
      "row ANB = diff SNA SNB\n"
      "row AP = pdist A P\n"
      "row SM = dist S M\n"
      "row Twice = angle SN SN\n");
  auto lines = [&](const char* id) {
    for (const auto& m : d.measures)
      if (m.id == id) return vx::analysis::RowLandmarkLines(d, m);
    ADD_FAILURE() << id;
    return std::vector<std::pair<int, int>>{};
  };
  using P = std::vector<std::pair<int, int>>;
  EXPECT_EQ(lines("SNA"), (P{{vx::kSella, vx::kNasion}, {vx::kNasion, vx::kPointA}}));
  EXPECT_EQ(lines("ANB"),
            (P{{vx::kSella, vx::kNasion}, {vx::kNasion, vx::kPointA}, {vx::kNasion, vx::kPointB}}));
  EXPECT_EQ(lines("AP"), (P{{vx::kSella, vx::kNasion}}));
  EXPECT_TRUE(lines("SM").empty());
  EXPECT_EQ(lines("Twice"), (P{{vx::kSella, vx::kNasion}}));
}

}  // namespace

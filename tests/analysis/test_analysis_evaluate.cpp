/*
 * Checks what Evaluate computes from a definition and a set of landmark positions, against values
 * that can be worked out on paper. At builds the positions, Parse builds the definition, and Rows
 * turns the resulting Evaluation into a map by row identifier. Most cases share the point set
 * kSet; the tests then vary the definition, the scale of the image or the subject. The last test
 * also calls ChooseNorm directly, to drive a norm table with chosen lookup values, and checks how
 * FormatValue rounds.
 */
#include "analysis/evaluate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace {

using vx::analysis::Evaluate;
using vx::analysis::ImageScale;
using vx::analysis::LandmarkPositions;
using vx::analysis::ParseDefinition;
using vx::analysis::Subject;

// Landmarks that are not named keep their value-initialised entry, which counts as not placed. The
// lookup result is dereferenced directly, so the names must be known short names.
LandmarkPositions At(const std::map<std::string, vx::analysis::Point2>& points) {
  LandmarkPositions p{};
  for (const auto& [name, xy] : points)
    p[static_cast<std::size_t>(*vx::FindLandmarkByShortName(name))] = xy;
  return p;
}

// A text that does not parse is recorded with EXPECT and yields an empty definition: the ASSERT
// macros return without a value and cannot be used in a function that returns one.
vx::analysis::Definition Parse(const std::string& body, const char* scale = "anatomical") {
  auto d =
      ParseDefinition(std::string("analysis t\ntitle T\nscale ") + scale + "\n" + body, "t.txt");
  EXPECT_TRUE(d.ok()) << d.message();
  return d.ok() ? *d : vx::analysis::Definition{};
}

// Copies the rows, so the map stays usable once a temporary Evaluation passed in is gone. Calls
// with a Definition go to vx::analysis::Rows instead, which lists the row definitions.
std::map<std::string, vx::analysis::RowValue> Rows(const vx::analysis::Evaluation& e) {
  std::map<std::string, vx::analysis::RowValue> rows;
  for (const auto& r : e.rows) rows[r.def->id] = r;
  return rows;
}

// One point set for every kind: S-N along +x, a line L from (0,10) running
// down-forward at 45 degrees.
const LandmarkPositions kSet = At({{"S", {0, 0}},
                                   {"N", {10, 0}},
                                   {"A", {10, -10}},
                                   {"B", {4, -3}},
                                   {"Po", {0, 10}},
                                   {"Or", {10, 0}},
                                   {"Go", {3, 4}}});

// Signed distances are positive to the left of a line's direction, and angles are positive
// counterclockwise. Some rows feed others: ratio is 5 / -10 = -0.5, and diff is 90 - (-45) = 135.
// M is (5, -5), F is (4, 0), and X falls on N because L passes through (10, 0). R rises at 30
// degrees, so D, 2 along it, lies 2 * sin 30 = 1 above S-N.
TEST(AnalysisEvaluate, EveryKindOfMeasurementAndConstructedPoint) {
  const auto d = Parse(
      "line SN = through S N\n"
      "line L = through Po Or\n"
      "line NA = through N A\n"
      "line P = perp SN N\n"
      "line Q = parallel L S\n"
      "line R = rotate SN 30 S\n"
      "point M = mid S A\n"
      "point F = foot B SN\n"
      "point X = meet L NA\n"
      "point D = along R 2\n"
      "row vertex = vertex S N A\n"
      "row angle = angle SN L\n"
      "row back = angle L SN\n"
      "row between = between L SN\n"
      "row dist = dist S Go\n"
      "row pdist = pdist A SN\n"
      "row front = pdist S NA\n"
      "row proj = projdist A B SN\n"
      "row along = along S A L\n"
      "row across = across S A L\n"
      "row ratio = ratio dist pdist\n"
      "row percent = percent dist pdist\n"
      "row sum = sum vertex angle back\n"
      "row diff = diff vertex angle\n"
      "row minus = minus 180 vertex\n"
      "row mid = dist M S\n"
      "row foot = dist F S\n"
      "row meet = dist X N\n"
      "row perp = pdist A P\n"
      "row par = pdist Or Q\n"
      "row rot = angle SN R\n"
      "row at = dist D S\n"
      "row atx = pdist D SN\n");
  // An anatomical image with an anatomical definition gives a distance factor of 1, so the
  // expected values are plain geometry.
  const auto r = Rows(Evaluate(d, kSet, {true, 0}, {}));
  const std::map<std::string, double> expected = {
      {"vertex", 90},
      {"angle", -45},  // L turns clockwise from S-N
      {"back", 45},
      {"between", 45},
      {"dist", 5},
      {"pdist", -10},  // below S-N: right of its direction
      {"front", -10},  // N-A runs down: its left is in front, S lies behind
      {"proj", 6},
      {"along", 20 / std::sqrt(2.0)},
      {"across", 0},
      {"ratio", -0.5},
      {"percent", -50},
      {"sum", 90},
      {"diff", 135},
      {"minus", 90},
      {"mid", std::hypot(5, 5)},
      {"foot", 4},
      {"meet", 0},
      {"perp", 0},
      {"par", 10 / std::sqrt(2.0)},
      {"rot", 30},
      {"at", 2},
      {"atx", 1},
  };
  for (const auto& [id, value] : expected) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(r.at(id).valid);
    EXPECT_NEAR(r.at(id).value, value, 1e-9);
  }
}

// A row can fail in two ways: a landmark is not placed, and the reason names it, or the landmarks
// are there but give no usable direction. kSet has no Gn, Me or Ar, which covers the first way.
TEST(AnalysisEvaluate, MissingLandmarksAndDegenerateDirectionsAreNamed) {
  const auto d = Parse(
      "line SN = through S N\n"
      "line GoGn = through Go Gn\n"
      "line SS = through S Or\n"
      "point X = meet SN SS\n"
      "row a = angle GoGn SN\n"
      "row b = vertex Ar Go Me\n"
      "row c = angle SS SN\n"
      "row d = dist X S\n"
      "row e = ratio a c\n");
  LandmarkPositions set = kSet;
  set[vx::kOrbitale] = vx::analysis::Point2{20, 0};  // S-Or along S-N: they never meet
  const auto r = Rows(Evaluate(d, set, {true, 0}, {}));
  EXPECT_FALSE(r.at("a").valid);
  EXPECT_EQ(vx::analysis::InvalidReason(r.at("a")), "needs Gn");
  EXPECT_FALSE(r.at("b").valid);
  EXPECT_EQ(vx::analysis::InvalidReason(r.at("b")), "needs Me, Ar");
  ASSERT_TRUE(r.at("c").valid);
  // S-Or and S-N point the same way, so their angle is a valid 0, although the same two lines have
  // no meeting point for row d.
  EXPECT_EQ(r.at("c").value, 0);
  EXPECT_FALSE(r.at("d").valid);
  EXPECT_EQ(vx::analysis::InvalidReason(r.at("d")), "zero-length direction or parallel lines");
  EXPECT_FALSE(r.at("e").valid);  // built on an invalid row
  EXPECT_EQ(r.at("e").value, 0);
  // With Or on S the line SS has no length and so no direction, and the angle that was a valid 0
  // becomes invalid.
  set[vx::kOrbitale] = set[vx::kSella];
  EXPECT_FALSE(Rows(Evaluate(d, set, {true, 0}, {})).at("c").valid);
}

// The factor is the magnification of the norms divided by that of the image, with anatomical
// counting as 1: film 8 read from an image at 1.12 turns 5 into 5 * 1.08 / 1.12, about 4.82. An
// unknown image magnification, given as 0, leaves distances unconverted. The ratio stays 1 because
// the factor cancels, and the angle stays 90 because it has no scale.
TEST(AnalysisEvaluate, DistancesAreBroughtToTheScaleOfTheNorms) {
  const struct {
    const char* scale;
    ImageScale image;
    double factor;
    const char* note;
  } cases[] = {
      {"anatomical", {true, 0}, 1, "Distances in anatomical millimetres, as the norms"},
      {"film 8",
       {true, 0},
       1.08,
       "Distances converted from anatomical millimetres to film millimetres at 8.0 % "
       "magnification, as the norms"},
      {"film 8",
       {false, 1.08},
       1,
       "Distances in film millimetres at 8.0 % magnification, as the norms"},
      {"film 8",
       {false, 1.12},
       1.08 / 1.12,
       "Distances converted from film millimetres at 12.0 % magnification to film millimetres "
       "at 8.0 % magnification, as the norms"},
      {"anatomical",
       {false, 1.1},
       1 / 1.1,
       "Distances converted from film millimetres at 10.0 % magnification to anatomical "
       "millimetres, as the norms"},
      {"film 8",
       {false, 0},
       1,
       "Distances in film millimetres of unknown magnification, compared as they are with norms "
       "in film millimetres at 8.0 % magnification"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const auto d = Parse("row d = dist S Go\nrow r = ratio d d\nrow v = vertex S N A\n", c.scale);
    const auto e = Evaluate(d, kSet, c.image, {});
    EXPECT_EQ(e.scale_note, c.note);
    const auto r = Rows(e);
    EXPECT_NEAR(r.at("d").value, 5 * c.factor, 1e-12);
    EXPECT_NEAR(r.at("r").value, 1, 1e-12);
    EXPECT_NEAR(r.at("v").value, 90, 1e-12);
  }
}

// Among the norms that fit the subject, the one with more conditions wins: a girl of 9 fits the
// plain, the sex, the age and the combined line and gets the combined 71. A man of 30 gets the
// range 60 to 70 as mean 65 and SD 5, half its width, so the angle of 90 deviates by (90 - 65) / 5
// = 5.
TEST(AnalysisEvaluate, TheNormFitsTheSubjectsSexAndAgeAndATableInterpolates) {
  const auto d = Parse(
      "row v = vertex S N A\n"
      "row w = dist S Go\n"
      "norm v 80 4\n"
      "norm v sex f 82 3\n"
      "norm v age 9-12 70 2\n"
      "norm v sex f age 9-12 71 1\n"
      "norm v sex m age 18- range 60 70\n"
      "norm w table v\n"
      "at 80 10 1\n"
      "at 90 20 3\n"
      "at 100 40 5\n");
  const struct {
    Subject who;
    double mean;
    double sd;
    bool range;
  } cases[] = {
      {{0, std::nullopt}, 80, 4, false}, {{'m', 30}, 65, 5, true}, {{'m', 11.99}, 70, 2, false},
      {{'m', 12}, 80, 4, false},  // the band ends below 12
      {{'f', 30}, 82, 3, false},         {{'f', 9}, 71, 1, false}, {{0, 10}, 70, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.who.sex ? c.who.sex : '-') + " " +
                 (c.who.age_years ? std::to_string(*c.who.age_years) : "?"));
    const auto r = Rows(Evaluate(d, kSet, {true, 0}, c.who));
    ASSERT_TRUE(r.at("v").norm);
    EXPECT_EQ(r.at("v").norm->mean, c.mean);
    EXPECT_EQ(r.at("v").norm->sd, c.sd);
    EXPECT_EQ(r.at("v").norm->range, c.range);
    EXPECT_NEAR(*r.at("v").deviation, (90 - c.mean) / c.sd, 1e-12);
  }
  const vx::analysis::MeasureDef& w = *vx::analysis::Rows(d)[1];
  // Between two entries both mean and SD are interpolated linearly: 92.5 is a quarter of the way
  // from 90 to 100, which gives 20 + 5 = 25 and 3 + 0.5 = 3.5. Outside the table the nearest end
  // entry holds, as for 75 and 130.
  const struct {
    std::optional<double> at;
    double mean;
    double sd;
  } table[] = {{75, 10, 1}, {80, 10, 1}, {85, 15, 2}, {92.5, 25, 3.5}, {100, 40, 5}, {130, 40, 5}};
  for (const auto& t : table) {
    // The values stand in the order of the definition's measures, v and then w; the table of w
    // looks up the first.
    std::vector<std::optional<double>> values = {t.at, 0.0};
    const auto n = vx::analysis::ChooseNorm(w, {}, values);
    ASSERT_TRUE(n);
    EXPECT_NEAR(n->mean, t.mean, 1e-12) << *t.at;
    EXPECT_NEAR(n->sd, t.sd, 1e-12) << *t.at;
  }
  // Without the looked-up value there is no place in the table, so no norm is chosen.
  EXPECT_FALSE(vx::analysis::ChooseNorm(w, {}, {std::nullopt, 0.0}));
  // Rounding alone would leave "-0.0"; the sign of a zero is dropped.
  EXPECT_EQ(vx::analysis::FormatValue(-0.04, 1), "0.0");
  EXPECT_EQ(vx::analysis::FormatValue(2.345, 2), "2.35");
}

}  // namespace

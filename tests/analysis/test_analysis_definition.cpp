/*
 * Feeds short definition texts to ParseDefinition and checks either the parsed result or the start
 * of the error message. Accepted texts are read back through Rows, which gives the rows in the
 * order they were written. The two fault tables pair one text with one expected message, so a new
 * error case needs just one more entry. The first table has kHead put in front of its texts, while
 * the second supplies the head lines itself, and that decides which line numbers the messages
 * carry.
 */
#include "analysis/definition.h"

#include <gtest/gtest.h>

#include <string>

#include "ceph/landmarks.h"

namespace {

using vx::analysis::ParseDefinition;

constexpr const char* kHead = "analysis t\ntitle T\nscale anatomical\n";

TEST(AnalysisDefinition, RowsKeepTheirOrderGroupsDecimalsAndLandmarks) {
  auto d = ParseDefinition(std::string(kHead) +
                               "# a comment\n"
                               "line SN = through S N   # trailing comment\n"
                               "group Skeletal\n"
                               "row SNA \"S-N-A\" = vertex S N A\n"
                               "decimals 2\n"
                               "value sn = dist S N\n"
                               "group Other\n"
                               "row Half = ratio sn sn\n"
                               "row Gon = vertex Ar Go Me\n",
                           "t.txt");
  ASSERT_TRUE(d.ok()) << d.message();
  // The text holds three rows and one value line. A value can feed a row, as sn feeds Half, but is
  // not listed itself, so the count is 3.
  const auto rows = vx::analysis::Rows(*d);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->label, "S-N-A");
  EXPECT_EQ(rows[0]->group, "Skeletal");
  // The "decimals 2" line comes after this row, so the row keeps the default of 1, while Half
  // further down gets 2.
  EXPECT_EQ(rows[0]->decimals, 1);
  EXPECT_EQ(rows[0]->unit, vx::analysis::Unit::kDegrees);
  EXPECT_EQ(rows[0]->landmarks, (std::vector<int>{vx::kSella, vx::kNasion, vx::kPointA}));
  EXPECT_EQ(rows[1]->label, "Half");
  EXPECT_EQ(rows[1]->decimals, 2);
  EXPECT_EQ(rows[1]->group, "Other");
  EXPECT_EQ(rows[1]->unit, vx::analysis::Unit::kRatio);
  // Written as Ar Go Me but expected as Me, Go, Ar: the list does not follow the order of the
  // measurement's arguments.
  EXPECT_EQ(rows[2]->landmarks, (std::vector<int>{vx::kMenton, vx::kGonion, vx::kArticulare}));
}

TEST(AnalysisDefinition, AFaultNamesTheFileTheLineAndWhatIsWrong) {
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {"row X = vertex S Nx A\n", "line 4: unknown landmark \"Nx\""},
      {"row X = angel S N\n", "line 4: unknown kind of measurement \"angel\""},
      {"line L = sideways S N\nrow X = angle L L\n", "line 4: unknown kind of line \"sideways\""},
      {"point P = centre S N\nrow X = dist P S\n", "line 4: unknown kind of point \"centre\""},
      {"rows X = dist S N\n", "line 4: unknown keyword \"rows\""},
      {"point P = mid Q S\npoint Q = mid P N\nrow X = dist P S\n",
       "line 4: point \"P\" is built on itself (P -> Q -> P)"},
      {"line L = perp M S\nline M = perp L N\nrow X = pdist A L\n",
       "line 4: line \"L\" is built on itself (L -> M -> L)"},
      {"row X = sum Y Y\nrow Y = diff X X\n",
       "line 4: value \"X\" is built on itself (X -> Y -> X)"},
      {"row X = dist S N\nnorm X 8x2 1\n", "line 5: \"8x2\" is not a number"},
      {"row X = dist S N\nnorm X 8 -1\n", "line 5: \"-1\" is not a positive SD"},
      {"row X = dist S N\nrow X = dist S A\n", "line 5: \"X\" is defined twice (first on line 4)"},
      {"line SN = through S N\nrow SN = dist S N\n",
       "line 5: \"SN\" is defined twice (first on line 4)"},
      {"row S = dist S N\n", "line 4: \"S\" is the name of a landmark"},
      {"row X = dist S N\nnorm Y 1 1\n", "line 5: a norm for \"Y\", which is no row"},
      {"row X = dist S N\nnorm X sex x 1 1\n", "line 5: sex is \"m\" or \"f\", not \"x\""},
      {"row X = dist S N\nnorm X age 12-9 1 1\n",
       "line 5: age band \"12-9\" is not FROM-BELOW in years (\"9-12\", \"18-\")"},
      {"row X = dist S N\nnorm X range 5 4\n",
       "line 5: a range runs from the smaller to the larger number"},
      {"row X = dist S N\nat 1 2 3\n", "line 5: \"at\" follows a \"norm ... table\" line"},
      {"row X = dist S N\nnorm X table X\nat 2 1 1\nat 1 1 1\n",
       "line 7: table entries go up in the value they are at"},
      {"row X = dist S N\nnorm X table Z\nat 2 1 1\n", "line 5: unknown value \"Z\""},
      {"row X = dist S\n", "line 4: \"dist\" takes 2 items: POINT POINT"},
      {"row X = pdist S N\n", "line 4: unknown line \"N\""},
      {"line L = through S N\nrow X = dist L N\n", "line 5: \"L\" is a line, not a point"},
      {"row X = sum Y Z\nrow Y = dist S N\nrow Z = vertex S N A\n",
       "line 4: \"X\" mixes mm and deg"},
      {"row X \"open = dist S N\n", "line 4: a quotation is not closed"},
      {"decimals 7\n", "line 4: \"7\" is not a number of decimals from 0 to 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto d = ParseDefinition(std::string(kHead) + c.body, "clinic/x.txt");
    ASSERT_FALSE(d.ok());
    // With position 0, rfind can match at index 0 alone, so this is a prefix test: the message may
    // go on after the expected text.
    EXPECT_EQ(d.message().rfind(std::string("clinic/x.txt: ") + c.message, 0), 0u) << d.message();
  }
}

TEST(AnalysisDefinition, TheHeadLinesAreRequired) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"title T\nrow X = vertex S N A\n", "x.txt: line 1: no \"analysis\" line names the analysis"},
      {"analysis a\nrow X = vertex S N A\n", "x.txt: line 1: no \"title\" line"},
      {"analysis a\ntitle T\nvalue X = vertex S N A\n", "x.txt: line 1: no \"row\" lines"},
      {"analysis a\ntitle T\nrow X = vertex S N A\nrow Y = dist S N\n",
       "x.txt: line 4: distances need a \"scale\" line"},
      {"analysis a b\n", "x.txt: line 1: \"analysis\" needs one identifier"},
      {"analysis a\nanalysis a\n", "x.txt: line 2: \"analysis\" is given twice"},
      {"analysis a\nscale film x\n",
       "x.txt: line 2: \"x\" is not a magnification in per cent from 0 to 50"},
      {"analysis a\nscale detector\n",
       "x.txt: line 2: \"scale\" is \"film PERCENT\" or \"anatomical\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = ParseDefinition(c.text, "x.txt");
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.message().rfind(c.message, 0), 0u) << d.message();
  }
  auto film = ParseDefinition("analysis a\ntitle T\nscale film 10\nrow Y = dist S N\n", "x.txt");
  ASSERT_TRUE(film.ok()) << film.message();
  EXPECT_TRUE(film->scale->film);
  // The percentage is kept as a factor: 1 + 10 / 100 = 1.1.
  EXPECT_DOUBLE_EQ(film->scale->magnification, 1.1);
}

}  // namespace

/*
 * Runs landmark suggestion from end to end on synthetic cases written to temporary folders. A
 * suggestion for one case is learnt from the traced films of the others, which are kept as entries
 * of an index in the .atlas folder beside them. One group of tests looks at the suggestions: their
 * error, their flags, which cases may take part and what damage does. Another looks at the index:
 * when an entry is built again and whether it reads back whole. Drawn films are shared by the
 * whole program, but each test that writes has its own root, so no index passes from one test to
 * the next.
 */
#include "suggest/suggest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "casefiles/extra_points_file.h"
#include "casefiles/points_file.h"
#include "demo_family.h"
#include "support/temp_dir.h"

namespace {

using vx::suggest::AtlasIndex;
using vx::suggest::Confidence;
using vx::suggest::SuggestLandmarks;
using vx::suggest::SuggestOptions;
using vx::test::TempDir;

// Every film here comes from this one seed, so its index alone identifies it, and the bounds
// measured below belong to one fixed family.
constexpr std::uint64_t kSeed = 20;
// The film convention of an 800-pixel-wide X-ray without calibration.
constexpr double kMm = 25.4 * 7.345 / 800;

// Films are drawn once per test program; tests write them where they need them.
const vx::demo::DemoFilm& Film(int i) {
  // References handed out earlier stay valid as films are added, because std::map does not move
  // its elements. The map has no lock; the test with two threads runs only Update in them, which
  // does not come here.
  static std::map<int, vx::demo::DemoFilm> films;
  auto it = films.find(i);
  if (it == films.end()) it = films.emplace(i, vx::demo::DrawDemoFilm(kSeed, i)).first;
  return it->second;
}

// Film i goes into case i, so F001 holds film 0. An assertion that fails in here returns from this
// helper only, and the calling test carries on.
void WriteFamily(const TempDir& root, int count) {
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(vx::demo::WriteDemoCase(root.path(), i, Film(i)).ok());
}

std::string CaseDir(const TempDir& root, int i) {
  return root.File(vx::demo::DemoFamilyCaseName(i));
}

struct SuggestRun {
  vx::Result<vx::suggest::Suggestion> result;
  std::vector<std::string> warnings;
};

// The target's film is passed in memory. Its folder is named so that its own phases can be kept
// out of the atlases.
SuggestRun Suggest(const TempDir& root, int target, SuggestOptions options = {}) {
  std::vector<std::string> warnings;
  auto r = SuggestLandmarks(root.path(), CaseDir(root, target), Film(target).xray, nullptr, options,
                            [&](const std::string& w) { warnings.push_back(w); });
  return {std::move(r), warnings};
}

// Both points are in pixels. kMm is about 0.233, so an error of 10 pixels counts as 2.3 mm.
double ErrorMm(const vx::suggest::LandmarkSuggestion& s, const vx::CephMarkPoint& truth) {
  return std::hypot(s.x - truth.X, s.y - truth.Y) * kMm;
}

// Moves one landmark in a points file already written. A shift of (0, 0) does not mean "leave it":
// it clears the point, as if it had never been traced.
void SetPoint(const std::string& ana, int landmark, int dx, int dy) {
  auto points = vx::ReadPointsFile(ana);
  ASSERT_TRUE(points.ok());
  (*points)[landmark].X = static_cast<std::int16_t>((*points)[landmark].X + dx);
  (*points)[landmark].Y = static_cast<std::int16_t>((*points)[landmark].Y + dy);
  if (dx == 0 && dy == 0) (*points)[landmark] = {};
  ASSERT_TRUE(vx::WritePointsFile(ana, *points).ok());
}

// Leave-one-out over a small family: every film suggested from the others.
// The bounds are what this scheme measured on the family (MRE 0.36 mm,
// 99 % within 2 mm) with room for other compilers' rounding, not goals.
TEST(Suggest, LeaveOneOutOnTheSyntheticFamily) {
  TempDir root;
  constexpr int kFilms = 8;
  WriteFamily(root, kFilms);
  std::vector<double> errors, ring_off_porion, ring_on_porion, gonion_built, gonion_atlas;
  int over4 = 0, over4_flagged = 0, flagged = 0;
  for (int t = 0; t < kFilms; ++t) {
    SuggestRun run = Suggest(root, t);
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    EXPECT_TRUE(run.warnings.empty());
    // The target's case lies under the same root but must not count, so 8 films give 7 atlases.
    EXPECT_EQ(run.result->atlases_used, kFilms - 1);
    for (int i = 0; i < vx::kLandmarkCount; ++i) {
      const auto& s = run.result->landmarks[static_cast<std::size_t>(i)];
      ASSERT_NE(s.confidence, Confidence::kNone);
      EXPECT_EQ(s.atlases, kFilms - 1);
      const double e = ErrorMm(s, Film(t).landmarks[static_cast<std::size_t>(i)]);
      errors.push_back(e);
      flagged += s.confidence == Confidence::kCheck;
      // Large errors and how many of them were flagged are only printed; no bound is set on them.
      if (e > 4) {
        ++over4;
        over4_flagged += s.confidence == Confidence::kCheck;
      }
    }
    ring_on_porion.push_back(
        ErrorMm(run.result->landmarks[vx::kPorion], Film(t).landmarks[vx::kPorion]));
    gonion_built.push_back(
        ErrorMm(run.result->landmarks[vx::kGonion], Film(t).landmarks[vx::kGonion]));
    // Both extra steps are switched off in one second run. The ring step is then judged by Porion
    // and the gonion step by Gonion.
    SuggestOptions no_ring;
    no_ring.ring_step = false;
    no_ring.gonion_step = false;
    SuggestRun plain = Suggest(root, t, no_ring);
    ASSERT_TRUE(plain.result.ok());
    ring_off_porion.push_back(
        ErrorMm(plain.result->landmarks[vx::kPorion], Film(t).landmarks[vx::kPorion]));
    gonion_atlas.push_back(
        ErrorMm(plain.result->landmarks[vx::kGonion], Film(t).landmarks[vx::kGonion]));
  }
  double sum = 0;
  int within2 = 0, within4 = 0;
  for (double e : errors) {
    sum += e;
    within2 += e <= 2;
    within4 += e <= 4;
  }
  const double n = static_cast<double>(errors.size());
  const double mre = sum / n;
  auto mean = [](const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
  };
  std::printf(
      "leave-one-out, %d films, K = %d: MRE %.3f mm, %.1f %% within 2 mm, %.1f %% within 4 mm; "
      "errors over 4 mm %d, flagged %d; Porion %.2f mm with the ring, %.2f mm without; "
      "Gonion %.2f mm constructed, %.2f mm from the atlases alone\n",
      kFilms, kFilms - 1, mre, 100 * within2 / n, 100 * within4 / n, over4, over4_flagged,
      mean(ring_on_porion), mean(ring_off_porion), mean(gonion_built), mean(gonion_atlas));
  EXPECT_LT(mre, 0.6);
  EXPECT_GE(within2 / n, 0.95);
  EXPECT_GE(within4 / n, 0.99);
  // The worst quarter of each film, rounded up: 6 of 22.
  EXPECT_EQ(flagged, kFilms * 6);
  // These compare two runs over the same films, so they need no measured bound: each step must
  // beat the result without it.
  EXPECT_LT(mean(ring_on_porion), mean(ring_off_porion));
  EXPECT_LT(mean(gonion_built), mean(gonion_atlas));
}

TEST(Suggest, AtlasesThatDisagreeOnALandmarkGetItFlagged) {
  TempDir root;
  WriteFamily(root, 7);
  // Sella traced carelessly, a different way in every atlas; Gonion in none.
  const int shifts[6][2] = {{30, 0}, {-30, 8}, {0, 34}, {22, -26}, {-18, -30}, {34, 20}};
  // Case 0 is the target and stays as drawn, so atlas a takes row a - 1. The shifts are 30 to 40
  // pixels long, roughly 7 to 9 mm, and point different ways, so that they show as spread and not
  // as one common offset.
  for (int a = 1; a < 7; ++a) {
    SetPoint(CaseDir(root, a) + "/start.ana", vx::kSella, shifts[a - 1][0], shifts[a - 1][1]);
    SetPoint(CaseDir(root, a) + "/start.ana", vx::kGonion, 0, 0);
  }
  SuggestRun run = Suggest(root, 0);
  ASSERT_TRUE(run.result.ok()) << run.result.message();
  const auto& s = run.result->landmarks;
  EXPECT_EQ(s[vx::kSella].confidence, Confidence::kCheck);
  for (int i = 0; i < vx::kLandmarkCount; ++i)
    if (i != vx::kSella && i != vx::kGonion) {
      // Sella needs only the largest spread of the landmarks compared, not a given value. Gonion
      // is left out because no atlas places it.
      EXPECT_GT(s[vx::kSella].spread_mm, s[i].spread_mm) << i;
    }
  // A landmark that no atlas places gets no suggestion at all, instead of a doubtful one, and the
  // run still succeeds.
  EXPECT_EQ(s[vx::kGonion].confidence, Confidence::kNone);
  EXPECT_EQ(s[vx::kGonion].atlases, 0);
}

TEST(Suggest, NeverLearnsFromThePhasesOfTheTargetsOwnCase) {
  TempDir root;
  WriteFamily(root, 4);
  // The target's own case holds its very film again, traced far off: were it
  // an atlas, it would be the most similar one and pull every point 9 mm.
  const std::string own = CaseDir(root, 0);
  ASSERT_TRUE(vx::WritePhaseImage(own + "/final.kel", Film(0).xray, false).ok());
  vx::CephPointSet off = Film(0).landmarks;
  for (auto& p : off) p.X = static_cast<std::int16_t>(p.X + 40);
  ASSERT_TRUE(vx::WritePointsFile(own + "/final.ana", off).ok());

  // The slash at the end is deliberate: the case must be recognised as the target's own with or
  // without it.
  auto atlases = vx::suggest::ListAtlases(root.path(), own + "/");
  ASSERT_TRUE(atlases.ok());
  // Four cases less the target's leave three, although the target's folder now holds two phases.
  ASSERT_EQ(atlases->size(), 3u);
  for (const auto& a : *atlases) EXPECT_NE(a.name.substr(0, 4), "F001");
  SuggestOptions one;
  // With a single atlas a wrong choice cannot be averaged away by the others.
  one.atlases = 1;
  SuggestRun run = Suggest(root, 0, one);
  ASSERT_TRUE(run.result.ok());
  EXPECT_NE(run.result->most_similar.substr(0, 4), "F001");
  double sum = 0;
  for (int i = 0; i < vx::kLandmarkCount; ++i)
    sum += ErrorMm(run.result->landmarks[i], Film(0).landmarks[i]);
  // Learning from its own shifted phase would put the mean error near 9 mm, so 3 mm tells the two
  // outcomes clearly apart.
  EXPECT_LT(sum / vx::kLandmarkCount, 3.0);
  // Another case's suggestion does learn from that phase.
  auto all = vx::suggest::ListAtlases(root.path(), CaseDir(root, 1));
  ASSERT_TRUE(all.ok());
  // Without case 1 there remain two phases of case 0 and one each of cases 2 and 3.
  EXPECT_EQ(all->size(), 4u);
}

TEST(Suggest, DamagedAtlasesAreNamedAndSkipped) {
  TempDir root;
  WriteFamily(root, 5);
  const std::string kel = CaseDir(root, 2) + "/start.kel";
  // Two kinds of damage are tried: a film cut short, and in F004 a landmark file that does not
  // parse. Of the four other cases, two are left to learn from.
  std::filesystem::resize_file(kel, 5000);
  root.Write("F004/start.ana", std::string("12 34\r\nnot a number\r\n"));
  SuggestRun run = Suggest(root, 0);
  ASSERT_TRUE(run.result.ok()) << run.result.message();
  EXPECT_EQ(run.result->atlases_used, 2);
  ASSERT_EQ(run.warnings.size(), 2u);
  // The warnings follow the order of the cases, so F003 comes before F004.
  EXPECT_NE(run.warnings[0].find("F003/start"), std::string::npos) << run.warnings[0];
  EXPECT_NE(run.warnings[0].find("(skipped)"), std::string::npos);
  EXPECT_NE(run.warnings[1].find("F004/start"), std::string::npos) << run.warnings[1];
  // Still named on every run: a damaged atlas is never taken into the index.
  SuggestRun again = Suggest(root, 0);
  EXPECT_EQ(again.warnings.size(), 2u);
}

TEST(Suggest, WithoutAnyOtherTracedCaseItFailsSayingSo) {
  TempDir root;
  WriteFamily(root, 1);
  SuggestRun run = Suggest(root, 0);
  ASSERT_FALSE(run.result.ok());
  EXPECT_NE(run.result.message().find(vx::suggest::kNoAtlasMessage), std::string::npos);
  // Every other one unreadable.
  WriteFamily(root, 2);
  root.Write("F002/start.kel", std::string("short"));
  run = Suggest(root, 0);
  ASSERT_FALSE(run.result.ok());
  // The warning is delivered even though the run fails, so the file at fault can still be named.
  EXPECT_EQ(run.warnings.size(), 1u);
}

// Counts only files ending in .atl. The folder must exist already, since the iterator throws when
// it cannot open it.
int CountEntries(const TempDir& root) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(root.File(".atlas")))
    n += e.path().extension() == ".atl";
  return n;
}

// The empty second argument leaves no case out, so each traced phase gets an entry. The tests rely
// on entries() following the order of the cases: entries()[1] is F002. Warnings are dropped unless
// a vector is given.
vx::Result<AtlasIndex> Update(const TempDir& root, std::vector<std::string>* warnings = nullptr) {
  auto atlases = vx::suggest::ListAtlases(root.path(), "");
  EXPECT_TRUE(atlases.ok());
  return AtlasIndex::Update(root.path(), *atlases, [&](const std::string& w) {
    if (warnings) warnings->push_back(w);
  });
}

TEST(AtlasIndex, BuildsOnceThenRebuildsOnlyWhatChanged) {
  TempDir root;
  WriteFamily(root, 4);
  auto first = Update(root);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->built(), 4);
  EXPECT_EQ(CountEntries(root), 4);
  auto second = Update(root);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->built(), 0);

  // Touched but not changed: the content hash keeps the entry.
  const std::string ana = CaseDir(root, 1) + "/start.ana";
  // A null second argument sets the file's times to now and leaves its content as it was.
  ASSERT_EQ(::utime(ana.c_str(), nullptr), 0);
  EXPECT_EQ(Update(root)->built(), 0);

  // A changed landmark file: that entry alone is built again, with the new point.
  SetPoint(ana, vx::kMenton, 6, -4);
  auto third = Update(root);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(third->built(), 1);
  const auto& e = third->entries()[1];
  EXPECT_EQ(e.name, "F002/start");
  EXPECT_EQ(e.landmarks[vx::kMenton].x, Film(1).landmarks[vx::kMenton].X + 6);
  EXPECT_EQ(e.landmarks[vx::kMenton].y, Film(1).landmarks[vx::kMenton].Y - 4);
  // The rebuilt entry has been written back, so the next run finds nothing to do.
  EXPECT_EQ(Update(root)->built(), 0);

  // A calibration added to a phase changes its key too.
  root.Write("F003/startx.cal",
             vx::FormatCalibration(vx::Calibration{
                 "a.dcm", 1, std::string(64, '0'),
                 vx::Spacing{0.2, 0.2, vx::PixelFrame::kTurned, vx::SpacingSource::kTyped}}));
  auto fourth = Update(root);
  EXPECT_EQ(fourth->built(), 1);
  // Entry 2 is F003. Its scale must be the typed 0.2, which shows that the calibration was read
  // and not merely noticed as a change.
  EXPECT_NEAR(fourth->entries()[2].mm_per_pixel, 0.2, 1e-12);
}

TEST(AtlasIndex, DamagedOrDeletedEntriesOnlyCostTime) {
  TempDir root;
  WriteFamily(root, 3);
  ASSERT_TRUE(Update(root).ok());
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(root.File(".atlas")))
    if (e.path().extension() == ".atl") files.push_back(e.path().string());
  // Directory order is unspecified, so sorting settles which file gets which damage.
  std::sort(files.begin(), files.end());
  std::filesystem::resize_file(files[0], 100);
  {
    // Mode r+b writes in place without cutting the file: it keeps its length, and only its first 8
    // bytes change.
    std::FILE* f = std::fopen(files[1].c_str(), "r+b");
    std::fputs("garbage!", f);
    std::fclose(f);
  }
  // An entry of the version before (its patches stored otherwise) is known
  // by its version field and built again, not misread.
  {
    std::FILE* f = std::fopen(files[2].c_str(), "r+b");
    // The version field begins at byte 8; the rest of the entry stays intact, so nothing but the
    // version can give it away.
    std::fseek(f, 8, SEEK_SET);
    std::fputc(2, f);
    std::fclose(f);
  }
  std::vector<std::string> warnings;
  auto index = Update(root, &warnings);
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(index->built(), 3);
  // Damage to the index is not reported, because each entry can be made again from the case files,
  // which are intact.
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(Update(root)->built(), 0);
  std::filesystem::remove_all(root.File(".atlas"));
  auto fresh = Update(root);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->built(), 3);
  for (std::size_t i = 0; i < fresh->entries().size(); ++i) EXPECT_TRUE(fresh->LoadPatches(i).ok());
}

TEST(AtlasIndex, EntriesRoundTripAndCutsAreRefused) {
  TempDir root;
  WriteFamily(root, 2);
  auto index = Update(root);
  ASSERT_TRUE(index.ok());
  ASSERT_TRUE(index->LoadPatches(1).ok());
  const auto& e = index->entries()[1];
  const auto bytes = vx::suggest::EncodeAtlasEntry(e);
  auto back = vx::suggest::DecodeAtlasEntry(bytes, true, "x");
  ASSERT_TRUE(back.ok()) << back.message();
  // Encoding the decoded entry again must give the same bytes, which covers everything the format
  // stores without naming each field.
  EXPECT_EQ(vx::suggest::EncodeAtlasEntry(*back), bytes);
  EXPECT_EQ(back->xray, e.xray);
  // Every patch, kept from building the entry, comes back from its file's
  // shared and deflated mosaics as it was cut; unplaced landmarks have none.
  auto again = Update(root);
  ASSERT_TRUE(again.ok());
  // With nothing built, this second index must have come from the files. So read below holds what
  // was loaded from disk, while e still holds what was cut in memory.
  ASSERT_EQ(again->built(), 0);
  ASSERT_TRUE(again->LoadPatches(1).ok());
  const auto& read = again->entries()[1];
  std::size_t whole = 0;
  ASSERT_EQ(read.patches.size(), e.patches.size());
  for (std::size_t i = 0; i < e.patches.size(); ++i) {
    EXPECT_EQ(read.landmarks[i].placed, e.landmarks[i].placed) << i;
    EXPECT_EQ(read.landmarks[i].frame_x, e.landmarks[i].frame_x) << i;
    for (std::size_t lv = 0; lv < 3; ++lv) {
      const auto& want = e.patches[i][lv];
      const auto& got = read.patches[i][lv];
      EXPECT_EQ(got.cx, want.cx) << i;
      EXPECT_EQ(got.cy, want.cy) << i;
      EXPECT_EQ(got.patch.half, want.patch.half) << i;
      EXPECT_EQ(got.patch.pixels, want.patch.pixels) << i << " level " << lv;
      EXPECT_EQ(got.patch.pixels.empty(), !e.landmarks[i].placed) << i;
      whole += want.patch.pixels.size();
    }
  }
  // Pixels shared by neighbouring landmarks' patches are stored once.
  EXPECT_LT(bytes.size(), whole * 3 / 4);
  // The cuts run from an empty file to one that lacks just its last byte, and each has to be
  // refused with an error.
  for (std::size_t cut :
       {std::size_t{0}, std::size_t{15}, std::size_t{40}, bytes.size() / 2, bytes.size() - 1}) {
    std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(vx::suggest::DecodeAtlasEntry(part, true, "x").ok()) << cut;
  }
  auto other = bytes;
  other[8] = 99;  // another version
  EXPECT_FALSE(vx::suggest::DecodeAtlasEntry(other, false, "x").ok());
  // A header said to reach beyond the file.
  auto longer = bytes;
  longer[15] = 0x7f;
  // Both values of the flag are tried, because the length has to be checked on either path.
  EXPECT_FALSE(vx::suggest::DecodeAtlasEntry(longer, false, "x").ok());
  EXPECT_FALSE(vx::suggest::DecodeAtlasEntry(longer, true, "x").ok());
}

TEST(AtlasIndex, TwoWritersAtOnceLeaveWholeEntries) {
  TempDir root;
  WriteFamily(root, 5);
  std::vector<vx::Result<AtlasIndex>> results;
  results.reserve(2);
  // Both places must exist before the threads start. Each thread then assigns only its own
  // element, so they need no lock, and the vector does not change size meanwhile.
  for (int k = 0; k < 2; ++k) results.push_back(vx::Result<AtlasIndex>::Error("not run"));
  std::thread a([&] { results[0] = Update(root); });
  std::thread b([&] { results[1] = Update(root); });
  a.join();
  b.join();
  ASSERT_TRUE(results[0].ok());
  ASSERT_TRUE(results[1].ok());
  auto after = Update(root);
  ASSERT_TRUE(after.ok());
  // A third run that builds nothing has accepted all five entries as they lie on disk, so neither
  // writer left a broken one.
  EXPECT_EQ(after->built(), 0);
  EXPECT_EQ(CountEntries(root), 5);
  for (std::size_t i = 0; i < after->entries().size(); ++i) EXPECT_TRUE(after->LoadPatches(i).ok());
  // No temporaries are left behind.
  for (const auto& e : std::filesystem::directory_iterator(root.File(".atlas")))
    EXPECT_EQ(e.path().string().find(".vxtmp"), std::string::npos) << e.path();
}

}  // namespace

namespace {

TEST(Suggest, TheMostSimilarAtlasOfAFilmIsItsOwnTwinInAnotherCase) {
  TempDir root;
  WriteFamily(root, 5);
  // A new case whose X-ray is F004's film: F004 ranks first.
  auto best = vx::suggest::MostSimilarAtlas(root.path(), root.File("new"), Film(3).xray,
                                            [](const std::string&) {});
  // The test never creates the folder "new"; its path matches no case, so all five may be chosen.
  ASSERT_TRUE(best.ok()) << best.message();
  EXPECT_EQ(*best, "F004/start");
  // Seen from F004 itself, its own phase never is.
  auto other = vx::suggest::MostSimilarAtlas(root.path(), CaseDir(root, 3), Film(3).xray,
                                             [](const std::string&) {});
  ASSERT_TRUE(other.ok());
  EXPECT_NE(*other, "F004/start");
}

TEST(Suggest, CropAroundALandmarkKeepsItInTheMiddleAndBlanksBeyondTheFilm) {
  vx::PhaseImage film;
  film.width = 50;
  film.height = 40;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) film.pixels.push_back(static_cast<std::uint8_t>((x + 2 * y) % 64));
  const auto same = vx::suggest::CropAroundLandmark(film, 10, 12, 5, 11);
  ASSERT_EQ(same.size, 11);
  EXPECT_NEAR(same.x, 5, 1e-9);
  EXPECT_NEAR(same.y, 5, 1e-9);
  // Reaching 5 pixels each way gives 2 * 5 + 1 = 11 film pixels for 11 output pixels, so this crop
  // is a plain copy: column x comes from film column 5 + x and row y from film row 7 + y.
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 11; ++x)
      EXPECT_EQ(same.pixels[static_cast<std::size_t>(y) * 11 + x], (5 + x + 2 * (7 + y)) % 64);
  const auto half = vx::suggest::CropAroundLandmark(film, 1, 1, 10, 7);  // 21 pixels into 7
  // Three film pixels go into one here. The sum comes to 10.5 / 3 - 0.5 = 3, the middle of 0 to 6;
  // the half taken off turns a distance from the edge into a pixel index.
  EXPECT_NEAR(half.x, (1 - (1 - 10.5)) / 3.0 - 0.5, 1e-9);
  EXPECT_EQ(half.pixels[0], 0);  // beyond the film's corner
  // The grey rises evenly around this spot, so the value is the same whether the output pixel is
  // one sample or the mean of the 3 by 3 block around (1, 1).
  EXPECT_EQ(half.pixels[3 * 7 + 3], film.pixels[1 * 50 + 1]);
}

}  // namespace

namespace {

TEST(Suggest, ProgressRunsThroughTheAtlasesThenTheLandmarks) {
  TempDir root;
  WriteFamily(root, 4);
  std::vector<std::pair<int, int>> calls;
  SuggestOptions options;
  options.progress = [&](int done, int total) { calls.push_back({done, total}); };
  SuggestRun run = Suggest(root, 0, options);
  ASSERT_TRUE(run.result.ok());
  // 3 atlases and every landmark: 0, 1, 2, then 4 .. 3 + kAllLandmarkCount.
  ASSERT_EQ(calls.size(), 3u + vx::kAllLandmarkCount);
  for (std::size_t k = 0; k < calls.size(); ++k) {
    EXPECT_EQ(calls[k].second, 3 + vx::kAllLandmarkCount);
    // The count skips 3: call 2 reports 2 and call 3 reports 4. From there it rises by one for
    // each landmark, and the last call reports the full total.
    EXPECT_EQ(calls[k].first, static_cast<int>(k < 3 ? k : k + 1)) << k;
  }
}

}  // namespace

namespace {

TEST(Suggest, FurtherLandmarksOfTheAtlasesTakePartToo) {
  TempDir root;
  WriteFamily(root, 4);
  // Anterior Nasal Spine traced in the other cases' .lmk, a fixed step from
  // their Point A.
  auto write_lmk = [&](int i) {
    // The set starts out empty, so this is the only further landmark these cases have.
    vx::ExtraPointSet extra{};
    const vx::CephMarkPoint a = Film(i).landmarks[vx::kPointA];
    // Further landmarks are numbered on from the first kLandmarkCount, so that count is taken off
    // to index their own set.
    extra[vx::kAnteriorNasalSpine - vx::kLandmarkCount] = vx::CephMarkPoint{
        static_cast<std::int16_t>(a.X + 12), static_cast<std::int16_t>(a.Y - 18), 1};
    root.Write(vx::demo::DemoFamilyCaseName(i) + "/start.lmk", vx::EncodeExtraPointsFile(extra));
  };
  // The index is built before any .lmk file exists, so that the next Update has to notice the new
  // ones.
  auto first = Update(root);
  ASSERT_TRUE(first.ok());
  // Case 0 is the target and gets no .lmk; where its point should lie is worked out below from its
  // Point A with the same step.
  for (int i = 1; i < 4; ++i) write_lmk(i);
  auto second = Update(root);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->built(), 3);  // a new .lmk makes its entry stale
  SuggestRun run = Suggest(root, 0);
  ASSERT_TRUE(run.result.ok()) << run.result.message();
  ASSERT_EQ(run.result->landmarks.size(), static_cast<std::size_t>(vx::kAllLandmarkCount));
  const auto& ans = run.result->landmarks[vx::kAnteriorNasalSpine];
  ASSERT_NE(ans.confidence, Confidence::kNone);
  EXPECT_EQ(ans.atlases, 3);
  const vx::CephMarkPoint a = Film(0).landmarks[vx::kPointA];
  EXPECT_LT(std::hypot(ans.x - (a.X + 12), ans.y - (a.Y - 18)) * kMm, 2.0);
  // No case has Basion traced, so it stays without a suggestion although another further landmark
  // got one.
  EXPECT_EQ(run.result->landmarks[vx::kBasion].confidence, Confidence::kNone);
}

}  // namespace

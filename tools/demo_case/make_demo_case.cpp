// Writes a synthetic demonstration case into a case root, so that a first run
// of the program has something to open: two phases, "start" and "final"
// (after a planned treatment: the upper incisors tipped back, the chin and
// lower incisors brought forward a few millimetres), each a drawn lateral
// X-ray with its landmarks, the profile photo aligned to it and the same
// photo as scanned (shifted and smaller); the patient information and the
// norms.
//
//   make_demo_case CASE_ROOT      (creates CASE_ROOT/1001 unless it exists)
//   make_demo_case --family N --seed S CASE_ROOT
//                                 (N varied traced cases F001.. of the
//                                 family S, for trying landmark suggestion)
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "casefiles/about_picture.h"
#include "casefiles/norms_file.h"
#include "casefiles/patient_info.h"
#include "casefiles/points_file.h"
#include "ceph/landmarks.h"
#include "demo_anatomy.h"
#include "demo_family.h"
#include "image/phase_image.h"

namespace {

using vx::demo::Ellipse;
using vx::demo::Inside;
using vx::demo::kProfile;
using vx::demo::Segment;

constexpr int kW = vx::demo::kDesignWidth;
constexpr int kH = vx::demo::kDesignHeight;

using vx::demo::Pt;

// The drawing is laid out in a design frame; the picture shows it enlarged
// about the middle so that the head fills the film as on a real exposure.
constexpr double kZoom = 1.15;
double DesignX(int x) { return (x - kW / 2) / kZoom + kW / 2; }
double DesignY(int y) { return (y - kH / 2) / kZoom + kH / 2; }

// The treatment of the final phase, in design pixels: the lower face in
// front of the ramus moves forward by up to kChinShift (about 2.8 mm on the
// film), fading in below the occlusal plane; the upper incisor tip moves
// back by kIncisorBack.
constexpr double kChinShift = 12;
constexpr double kIncisorBack = 8;
struct Phase {
  bool treated = false;
};

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
double ChinShift(double x, double y) {
  return kChinShift * Clamp01((y - 560) / 140) * Clamp01((x - 350) / 100);
}
// Where a design point of the untreated face lies after the treatment.
Pt Treated(Pt p) { return {p.x + ChinShift(p.x, p.y), p.y}; }
// The untreated design point shown at a treated position (the shift varies
// slowly, so one step back is close enough for drawing).
Pt Untreated(double x, double y) { return {x - ChinShift(x, y), y}; }

// Grey levels 0..63.
std::vector<std::uint8_t> DrawXRay(Phase phase) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(kW) * kH);
  const Pt upper_tip{640 - (phase.treated ? kIncisorBack : 0), 580};
  for (int py = 0; py < kH; ++py) {
    for (int px_ = 0; px_ < kW; ++px_) {
      const double tx = DesignX(px_), ty = DesignY(py);
      const Pt d = phase.treated ? Untreated(tx, ty) : Pt{tx, ty};
      double v = vx::demo::AnatomyGrey(d, {tx, ty}, upper_tip);
      // Film grain, so that the picture does not look drawn by rule.
      unsigned h = static_cast<unsigned>(px_) * 73856093u ^ static_cast<unsigned>(py) * 19349663u;
      v += static_cast<double>((h >> 13) % 5) - 2;
      px[static_cast<std::size_t>(py) * kW + px_] =
          static_cast<std::uint8_t>(v < 0 ? 0 : (v > 63 ? 63 : v));
    }
  }
  return px;
}

const std::vector<vx::Rgb> kPhotoColours = {
    {196, 206, 214},  // 0 backdrop
    {232, 190, 160},  // 1 skin, lit
    {214, 170, 140},  // 2 skin
    {190, 148, 120},  // 3 skin, shade
    {70, 48, 36},     // 4 hair
    {176, 92, 92},    // 5 lips
    {40, 34, 30},     // 6 eye, brow
    {120, 130, 150},  // 7 shirt
};

std::vector<std::uint8_t> DrawPhoto(Phase phase) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(kW) * kH);
  for (int py = 0; py < kH; ++py) {
    for (int px_ = 0; px_ < kW; ++px_) {
      const Pt d =
          phase.treated ? Untreated(DesignX(px_), DesignY(py)) : Pt{DesignX(px_), DesignY(py)};
      const double x = d.x, y = d.y;
      std::uint8_t v = 0;
      if (Inside(kProfile, x, y)) {
        v = x > 560 ? 1 : (x > 380 ? 2 : 3);
        if (y < 300 && Ellipse(x, y, 330, 260, 300, 250) < 1.0 && x < 600 - (300 - y) / 3) v = 4;
        if (x < 260 && y < 520) v = 4;
        if (Ellipse(x, y, 672, 540, 22, 12) < 1.0 || Ellipse(x, y, 668, 604, 22, 12) < 1.0) v = 5;
        if (Ellipse(x, y, 590, 345, 16, 7) < 1.0 || Segment(x, y, {555, 318}, {625, 312}) < 4)
          v = 6;
        if (y > 800) v = 7;
      }
      px[static_cast<std::size_t>(py) * kW + px_] = v;
    }
  }
  return px;
}

// The photo as it came off the scanner: three quarters of the size, 20
// pixels right and 15 down, on the backdrop colour; small enough that the
// scanned-photo view (full resolution, 636 x 664) shows all of it.
vx::PhaseImage Scan(const vx::PhaseImage& photo) {
  constexpr double kScale = 0.75;
  constexpr int kLeft = 20, kTop = 15;
  vx::PhaseImage scan;
  scan.width = 620;
  scan.height = 640;
  scan.colours = photo.colours;
  scan.pixels.assign(static_cast<std::size_t>(scan.width) * scan.height, 0);
  for (int y = kTop; y < scan.height; ++y) {
    for (int x = kLeft; x < scan.width; ++x) {
      int sx = static_cast<int>((x - kLeft) / kScale), sy = static_cast<int>((y - kTop) / kScale);
      if (sx < kW && sy < kH)
        scan.pixels[static_cast<std::size_t>(y) * scan.width + x] =
            photo.pixels[static_cast<std::size_t>(sy) * kW + sx];
    }
  }
  return scan;
}

vx::CephPointSet Landmarks(Phase phase) {
  vx::CephPointSet set{};
  for (int i = 0; i < vx::kEnteredLandmarkCount; ++i) {  // the rest never prompted
    Pt p{vx::demo::kDesignLandmarks[i][0], vx::demo::kDesignLandmarks[i][1]};
    if (phase.treated) {
      p = i == vx::kUpperIncisorTip ? Pt{p.x - kIncisorBack, p.y} : Treated(p);
    }
    set[i].X = static_cast<std::int16_t>(std::lround((p.x - kW / 2) * kZoom + kW / 2));
    set[i].Y = static_cast<std::int16_t>(std::lround((p.y - kH / 2) * kZoom + kH / 2));
    set[i].Valid = 1;
  }
  return set;
}

bool Report(const vx::Status& s) {
  if (!s.ok()) std::fprintf(stderr, "make_demo_case: %s\n", s.message().c_str());
  return s.ok();
}

int FamilyMain(int argc, char** argv) {
  char* end = nullptr;
  char* seed_end = nullptr;
  long count = 0;
  unsigned long long seed = 0;
  if (argc == 6) {
    count = std::strtol(argv[2], &end, 10);
    seed = std::strtoull(argv[4], &seed_end, 10);
  }
  if (argc != 6 || std::strcmp(argv[3], "--seed") != 0 || *end != 0 || count < 1 || count > 999 ||
      *seed_end != 0 || argv[4][0] == 0 || argv[4][0] == '-') {
    std::fprintf(stderr, "usage: make_demo_case --family N --seed S CASE_ROOT (N 1..999)\n");
    return 2;
  }
  const std::string root = argv[5];
  if (!vx::EnsureCaseRoot(root)) {
    std::fprintf(stderr, "make_demo_case: %s cannot be created\n", root.c_str());
    return 1;
  }
  return Report(vx::demo::WriteDemoFamily(root, static_cast<int>(count), seed)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--family") == 0) return FamilyMain(argc, argv);
  // An option is never taken for a case root ("--help" used to become one).
  if (argc != 2 || argv[1][0] == '-' || argv[1][0] == 0) {
    const bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    std::fprintf(
        help ? stdout : stderr,
        "usage: make_demo_case CASE_ROOT\n       make_demo_case --family N --seed S CASE_ROOT\n");
    return help ? 0 : 2;
  }
  const std::string root = argv[1];
  const std::string dir = root + "/1001";
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return 0;  // never touch a case that is there
  // The case root as the program's first start makes it, About picture included.
  if (!vx::EnsureCaseRoot(root)) {
    std::fprintf(stderr, "make_demo_case: %s cannot be created\n", root.c_str());
    return 1;
  }
  if (::mkdir(dir.c_str(), 0777) != 0) {
    std::perror(dir.c_str());
    return 1;
  }
  vx::PatientRecord patient;
  vx::SetPatientField(patient.Name, "Demo Patient");
  vx::SetPatientField(patient.PatientNumber, "1001");
  vx::SetPatientField(patient.AgeYears, "14");
  vx::SetPatientField(patient.AgeMonths, "6");
  vx::SetPatientField(patient.Sex, "f");
  vx::SetPatientField(patient.XRayDate, "03/14/95");

  bool ok = Report(vx::WritePatientInfo(dir + "/patinfo.dat", patient)) &&
            Report(vx::WriteNormsFile(dir + "/treatpln.def", patient.AgeYears, patient.Sex));
  for (const auto& [stem, phase] :
       {std::pair{"start", Phase{false}}, std::pair{"final", Phase{true}}}) {
    const std::string base = dir + "/" + stem;
    vx::PhaseImage xray{kW, kH, DrawXRay(phase), {}};
    vx::PhaseImage photo{kW, kH, DrawPhoto(phase), kPhotoColours};
    ok = ok && Report(vx::WritePhaseImage(base + ".kel", xray, false)) &&
         Report(vx::WritePhaseImage(base + "p.kel", photo, true)) &&
         Report(vx::WritePhaseImage(base + "upp.kel", Scan(photo), true)) &&
         Report(vx::WritePointsFile(base + ".ana", Landmarks(phase)));
  }
  return ok ? 0 : 1;
}

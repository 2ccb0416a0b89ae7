// Writes a synthetic demonstration case into a case root, so that a first run
// of the program has something to open: two phases, "start" and "final"
// (after a planned treatment: the upper incisors tipped back, the chin and
// lower incisors brought forward a few millimetres), each a drawn lateral
// X-ray with its landmarks, the profile photo aligned to it and the same
// photo as scanned (shifted and smaller); the patient information and the
// norms.
//
//   make_demo_case CASE_ROOT      (creates CASE_ROOT/1001 unless it exists)
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "about_picture.h"
#include "casefiles/norms_file.h"
#include "casefiles/patient_info.h"
#include "casefiles/points_file.h"
#include "ceph/landmarks.h"
#include "image/phase_image.h"

namespace {

constexpr int kW = 800;
constexpr int kH = 880;

struct Pt {
  double x, y;
};

// The drawing is laid out in a design frame; the picture shows it enlarged
// about the middle so that the head fills the film as on a real exposure.
constexpr double kZoom = 1.15;
double DesignX(int x) { return (x - kW / 2) / kZoom + kW / 2; }
double DesignY(int y) { return (y - kH / 2) / kZoom + kH / 2; }

// The soft-tissue profile, facing right, from the crown round to the neck.
const std::vector<Pt> kProfile = {
    {360, 40},  {470, 55},  {575, 110}, {640, 200}, {652, 290}, {650, 330}, {690, 385},
    {732, 430}, {712, 462}, {672, 480}, {684, 505}, {692, 540}, {676, 568}, {688, 600},
    {678, 632}, {660, 660}, {672, 700}, {650, 752}, {600, 778}, {520, 800}, {470, 880},
    {130, 880}, {90, 640},  {70, 420},  {110, 220}, {210, 90},
};
const std::vector<Pt> kMaxilla = {{470, 450}, {600, 430}, {640, 470},
                                  {648, 560}, {600, 575}, {480, 560}};
const std::vector<Pt> kMandible = {{420, 560}, {480, 610}, {600, 595}, {640, 600}, {648, 700},
                                   {620, 760}, {560, 765}, {430, 700}, {390, 640}};

bool Inside(const std::vector<Pt>& poly, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    if ((poly[i].y > y) != (poly[j].y > y) &&
        x < (poly[j].x - poly[i].x) * (y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
      in = !in;
  }
  return in;
}

double Ellipse(double x, double y, double cx, double cy, double rx, double ry) {
  double dx = (x - cx) / rx, dy = (y - cy) / ry;
  return dx * dx + dy * dy;
}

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

double Segment(double x, double y, Pt a, Pt b) {
  double vx = b.x - a.x, vy = b.y - a.y;
  double t = ((x - a.x) * vx + (y - a.y) * vy) / (vx * vx + vy * vy);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  double dx = x - (a.x + t * vx), dy = y - (a.y + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

// Grey levels 0..63.
std::vector<std::uint8_t> DrawXRay(Phase phase) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(kW) * kH);
  const Pt upper_tip{640 - (phase.treated ? kIncisorBack : 0), 580};
  for (int py = 0; py < kH; ++py) {
    for (int px_ = 0; px_ < kW; ++px_) {
      const double tx = DesignX(px_), ty = DesignY(py);
      const Pt d = phase.treated ? Untreated(tx, ty) : Pt{tx, ty};
      const double x = d.x, y = d.y;
      double v = 3;
      if (Inside(kProfile, x, y)) v = 13;
      double skull = Ellipse(x, y, 345, 300, 285, 250);
      if (skull < 1.0) v = 20 + 8 * (1 - skull);
      if (skull >= 0.86 && skull < 1.0) v = 52;
      if (Ellipse(x, y, 360, 330, 32, 24) < 1.0) v = 12;  // sella turcica
      if (Ellipse(x, y, 565, 345, 48, 40) < 1.0) v = 15;  // orbit
      if (Ellipse(x, y, 255, 410, 16, 14) < 1.0) v = 8;   // ear canal
      if (Inside(kMaxilla, x, y)) v = 36;
      if (Inside(kMandible, x, y)) v = 40;
      if (Segment(tx, ty, {605, 480}, upper_tip) < 7) v = 60;  // upper incisor
      if (Segment(x, y, {600, 660}, {632, 575}) < 7) v = 58;   // lower incisor
      for (int m = 0; m < 3; ++m)                              // molars
        if (Ellipse(x, y, 500 + 38 * m, 585, 16, 22) < 1.0) v = 55;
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
  const int xy[vx::kLandmarkCount][2] = {
      {732, 430}, {672, 480}, {692, 540}, {688, 600}, {672, 700}, {255, 410},
      {248, 396}, {360, 330}, {620, 300}, {560, 388}, {626, 492}, {605, 480},
      {640, 584}, {470, 556}, {642, 582}, {632, 578}, {600, 660}, {618, 648},
      {628, 702}, {602, 748}, {0, 0},     {0, 0},
  };
  vx::CephPointSet set{};
  for (int i = 0; i < vx::kLandmarkCount; ++i) {
    if (xy[i][0] == 0 && xy[i][1] == 0) continue;  // never prompted, as entry leaves them
    Pt p{static_cast<double>(xy[i][0]), static_cast<double>(xy[i][1])};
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_case CASE_ROOT\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::string dir = root + "/1001";
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return 0;  // never touch a case that is there
  // The case root as the program's first start makes it, About picture included.
  if (!vx::app::EnsureCaseRoot(root)) {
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

/*
 * Draws a synthetic lateral X-ray from a seed and an index and writes it as a case folder. A
 * single random stream gives first the shape of the head, then its placement, the exposure and the
 * ear-rod ring, and last the noise. Landmarks run forward through Reshape and Place, while every
 * film pixel runs backward through Unplace and an iterated inverse of Reshape to find the grey it
 * shows. Picture and landmarks agree only as long as both paths use the same Shape and Placement.
 */
#include "demo_family.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "casefiles/patient_info.h"
#include "casefiles/points_file.h"
#include "demo_anatomy.h"

namespace vx::demo {
namespace {

// SplitMix64: the same numbers on every platform and library, unlike the
// standard distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform(double lo, double hi) {
    // The top 53 bits, as many as a double holds exactly, become a fraction from 0 up to but not
    // including 1.
    return lo + (hi - lo) * static_cast<double>(Next() >> 11) * 0x1.0p-53;
  }
  // Box-Muller; one of the pair is enough here.
  double Normal() {
    // Uniform can return exactly 0, whose logarithm is minus infinity, hence the floor under u.
    const double u = std::max(Uniform(0, 1), 1e-300), v = Uniform(0, 1);
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
  }

 private:
  std::uint64_t state_;
};

// Eases from 0 at lo to 1 at hi with no kink at either end, and stays constant outside.
// Smooth(595, 560, 700) has t = 0.25 and gives 0.0625 * 2.5 = 0.156.
double Smooth(double v, double lo, double hi) {
  double t = (v - lo) / (hi - lo);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return t * t * (3 - 2 * t);
}
// A bell-shaped weight: 1 at c, about 0.61 at distance r, fading smoothly without a hard edge.
double Bump(Pt p, Pt c, double r) {
  const double dx = p.x - c.x, dy = p.y - c.y;
  return std::exp(-(dx * dx + dy * dy) / (2 * r * r));
}

// All zeros leave the head unchanged. lower_face and skull are fractions of a distance, the other
// fields are design pixels.
struct Shape {
  double mandible_x, mandible_y;  // the mandible forward and down (design px)
  double lower_face;              // stretch of the face below the palate
  double maxilla_x;               // the maxilla forward
  double nose_x;                  // the nose forward
  double skull;                   // the cranium larger or smaller
};

// Design point -> reshaped design point.
Pt Reshape(const Shape& s, Pt p) {
  // The jaw weight is 0 above y = 560 or left of x = 350 and reaches 1 from (450, 700) on, so the
  // chin takes the full shift and the mandible stays joined to the skull.
  const double jaw = Smooth(p.y, 560, 700) * Smooth(p.x, 350, 450);
  const double cranium = 1 - Smooth(p.y, 380, 520);
  // The stretch grows from nothing at y = 450, so no step appears there: with lower_face 0.05, a
  // point at y = 650 moves down by 10.
  const double face = std::max(0.0, p.y - 450);
  return {p.x + s.mandible_x * jaw + s.maxilla_x * Bump(p, {600, 500}, 70) +
              s.nose_x * Bump(p, {720, 430}, 50) + s.skull * (p.x - 345) * cranium,
          p.y + s.mandible_y * jaw + s.lower_face * face + s.skull * (p.y - 300) * cranium};
}

struct Placement {
  double scale, cos_a, sin_a, tx, ty;
};
constexpr double kZoom = 1.15;
constexpr Pt kCentre{kDesignWidth / 2.0, kDesignHeight / 2.0};

Pt Place(const Placement& m, Pt q) {
  const double dx = q.x - kCentre.x, dy = q.y - kCentre.y;
  return {kCentre.x + m.scale * (m.cos_a * dx - m.sin_a * dy) + m.tx,
          kCentre.y + m.scale * (m.sin_a * dx + m.cos_a * dy) + m.ty};
}
// The exact inverse of Place: the shift and scale come off first, then the rotation is undone with
// the signs of sin_a swapped. It needs a scale other than 0.
Pt Unplace(const Placement& m, Pt p) {
  const double dx = (p.x - kCentre.x - m.tx) / m.scale, dy = (p.y - kCentre.y - m.ty) / m.scale;
  return {kCentre.x + m.cos_a * dx + m.sin_a * dy, kCentre.y - m.sin_a * dx + m.cos_a * dy};
}

}  // namespace

DemoFilm DrawDemoFilm(std::uint64_t seed, int index, int scale) {
  // The order of the draws below is part of the result: adding, removing or swapping one changes
  // every later value and so the film that a seed and index stand for.
  Random rng(seed * 0x100000001B3ull + static_cast<std::uint64_t>(index) * 7919 + 1);
  Shape shape{};
  shape.mandible_x = rng.Uniform(-14, 14);
  shape.mandible_y = rng.Uniform(-8, 12);
  shape.lower_face = rng.Uniform(-0.05, 0.07);
  shape.maxilla_x = rng.Uniform(-8, 8);
  shape.nose_x = rng.Uniform(-10, 4);
  shape.skull = rng.Uniform(-0.04, 0.04);
  const double angle = rng.Uniform(-4, 4) * 3.141592653589793 / 180;
  // The nose tip comes closest to the film's edge: the head is shifted and
  // scaled so that it stays on the film.
  const Placement place{kZoom * rng.Uniform(0.9, 1.0), std::cos(angle), std::sin(angle),
                        rng.Uniform(-30, 2), rng.Uniform(-25, 25)};
  const double gain = rng.Uniform(0.8, 1.15), offset = rng.Uniform(-4, 4);
  const double gamma = rng.Uniform(0.8, 1.25), noise = rng.Uniform(0.8, 2.5);

  DemoFilm film;
  for (int i = 0; i < 22; ++i) {
    // Up to the end of the drawing, truth and the ring are in unscaled 800 x 880 film coordinates,
    // whatever the scale.
    const Pt p = Place(place, Reshape(shape, {kDesignLandmarks[i][0], kDesignLandmarks[i][1]}));
    film.truth[i][0] = p.x;
    film.truth[i][1] = p.y;
  }
  // The ear rod is in the ear, but where the machine holds it: a few
  // millimetres off the drawn canal, and Porion is traced on its top.
  film.ring_radius = rng.Uniform(14, 18);
  film.ring_x = film.truth[kEarCanal][0] + rng.Uniform(-12, 12);
  film.ring_y = film.truth[kEarCanal][1] + rng.Uniform(-12, 12);
  // This replaces the position the loop gave Porion, so it has to follow the loop.
  film.truth[kPorion][0] = film.ring_x;
  film.truth[kPorion][1] = film.ring_y - film.ring_radius;

  const int w = kDesignWidth * scale, h = kDesignHeight * scale;
  film.xray.width = w;
  film.xray.height = h;
  film.xray.pixels.assign(static_cast<std::size_t>(w) * h, 0);
  const Pt upper_tip{640, 580};
  for (int py = 0; py < h; ++py) {
    for (int px = 0; px < w; ++px) {
      // Drawn at 800 x 880 pixel centres, `scale` film pixels to each.
      const double bx = (px + 0.5) / scale - 0.5, by = (py + 0.5) / scale - 0.5;
      const Pt q = Unplace(place, {bx, by});
      // Reshape is a small smooth displacement: a few fixed-point steps invert it.
      Pt d = q;
      // Each step moves d by the error that is left. With only a stretch of 0.05 and q.y = 660,
      // d.y goes from 660 to 649.5 and then 650.025, closing in on 650.
      for (int k = 0; k < 4; ++k) {
        const Pt r = Reshape(shape, d);
        d = {d.x + (q.x - r.x), d.y + (q.y - r.y)};
      }
      double v = AnatomyGrey(d, d, upper_tip);
      // The ring is measured in film coordinates, not design ones, so it stays a true circle that
      // neither the reshaping nor the head's tilt touches.
      const double rd = std::hypot(bx - film.ring_x, by - film.ring_y);
      if (std::fabs(rd - film.ring_radius) < 1.6) v = 60;
      // Gamma works on the grey as a fraction of 63, before gain and offset: 36 with gamma 1.25
      // becomes about 31. Noise is added after the exposure, so its strength does not depend on
      // the gain.
      v = 63 * std::pow(std::clamp(v / 63, 0.0, 1.0), gamma) * gain + offset + noise * rng.Normal();
      film.xray.pixels[static_cast<std::size_t>(py) * w + px] =
          static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 63.0)));
    }
  }
  // The inverse of the pixel-centre mapping in the drawing loop: at scale 2, coordinate 0 becomes
  // 0.5, the middle of film pixels 0 and 1. It is applied only now because the loop compares
  // unscaled positions with the ring.
  auto scaled = [scale](double v) { return (v + 0.5) * scale - 0.5; };
  for (auto& t : film.truth)
    for (double& v : t) v = scaled(v);
  film.ring_x = scaled(film.ring_x);
  film.ring_y = scaled(film.ring_y);
  // A radius is a length, not a position, so it takes no half-pixel shift.
  film.ring_radius *= scale;
  for (int i = 0; i < 22 && i < kLandmarkCount; ++i) {
    film.landmarks[i].X = static_cast<std::int16_t>(std::lround(film.truth[i][0]));
    film.landmarks[i].Y = static_cast<std::int16_t>(std::lround(film.truth[i][1]));
    film.landmarks[i].Valid = 1;
  }
  return film;
}

std::string DemoFamilyCaseName(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "F%03d", index + 1);
  return name;
}

Status WriteDemoCase(const std::string& root, int index, const DemoFilm& film) {
  const std::string dir = root + "/" + DemoFamilyCaseName(index);
  // A folder that already exists is accepted here; leaving existing cases alone is up to
  // WriteDemoFamily.
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    return Status::Error(dir + ": cannot be created (" + std::strerror(errno) + ")");
  PatientRecord patient;
  SetPatientField(patient.Name, "Family Film " + std::to_string(index + 1));
  SetPatientField(patient.PatientNumber, std::to_string(2001 + index));
  // Ages cycle through 10 to 17, and the sex alternates, starting with "f" for index 0.
  SetPatientField(patient.AgeYears, std::to_string(10 + index % 8));
  SetPatientField(patient.AgeMonths, "0");
  SetPatientField(patient.Sex, index % 2 ? "m" : "f");
  SetPatientField(patient.XRayDate, "01/02/27");
  if (Status s = WritePatientInfo(dir + "/patinfo.dat", patient); !s.ok()) return s;
  if (Status s = WritePhaseImage(dir + "/start.kel", film.xray, false); !s.ok()) return s;
  return WritePointsFile(dir + "/start.ana", film.landmarks);
}

Status WriteDemoFamily(const std::string& root, int count, std::uint64_t seed, int scale) {
  for (int i = 0; i < count; ++i) {
    struct stat st {};
    // Checked before drawing, so an existing case costs nothing. Each film has its own random
    // stream, so skipping one does not alter the others.
    if (::stat((root + "/" + DemoFamilyCaseName(i)).c_str(), &st) == 0) continue;
    if (Status s = WriteDemoCase(root, i, DrawDemoFilm(seed, i, scale)); !s.ok()) return s;
  }
  return Status::Ok();
}

}  // namespace vx::demo

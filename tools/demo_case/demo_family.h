// A family of varied synthetic lateral cephalograms with known landmarks, for
// the landmark suggestion's tests, benchmarks and trials: the demonstration
// head drawn with its skull, jaws and profile reshaped, placed at another
// position, angle and scale on the film, exposed brighter or darker, with
// noise, and with the cephalostat's ear-rod ring, which sits where the
// machine put it rather than where the skull is. Every film is a pure
// function of (seed, index).
//
// Frames: image pixels of the film (x right, y down), 800 x 880 (times the
// scale), greys 0..63
// as the program holds an X-ray.
#pragma once

#include <cstdint>
#include <string>

#include "ceph/landmarks.h"
#include "image/phase_image.h"
#include "mem/result.h"

namespace vx::demo {

struct DemoFilm {
  PhaseImage xray;           // 800 x 880 times the scale, no colours
  CephPointSet landmarks;    // the 22 drawn landmarks, rounded to pixels; Porion on the ring's top
  double truth[22][2] = {};  // the same in image pixels before rounding
  double ring_x = 0, ring_y = 0, ring_radius = 0;  // the ear-rod ring's centre and radius
};

// Film `index` of the family `seed`; `scale` draws it with that many times
// the pixels across and down (2: 1600 x 1760, about 0.12 mm a pixel on the
// film convention, as a digital cephalogram has).
DemoFilm DrawDemoFilm(std::uint64_t seed, int index, int scale = 1);

// The name of the case folder of film `index`: "F001" for 0, and so on.
std::string DemoFamilyCaseName(int index);

// Writes `film` as film `index` of a family into `root`: the case folder
// DemoFamilyCaseName(index) (made when missing) with its patinfo.dat and
// the phase "start". The message names the file that could not be written.
Status WriteDemoCase(const std::string& root, int index, const DemoFilm& film);

// Writes films 0 .. count-1 into `root` (which must exist), one case each
// (DemoFamilyCaseName) with its patinfo.dat and the phase "start"
// (start.kel, start.ana). A case folder that exists is left as it is. The
// message names the file that could not be written.
Status WriteDemoFamily(const std::string& root, int count, std::uint64_t seed, int scale = 1);

}  // namespace vx::demo

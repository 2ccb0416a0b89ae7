// Runs the real program headless on a scratch drive with a script and reads
// back what it logged and dumped.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ceph/landmarks.h"
#include "image/phase_image.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace vx::test {

// Script lines: close the About box and open the first case of the list;
// load the phase "start" of the open case.
inline const std::string kOpenCase = "press 101\nmenu main 102\npick 103 0\npress 101\n";
inline const std::string kLoadStart = "menu image 125\npress 103\npress 101\n";

// `press ID`, `times` times.
inline std::string Presses(int id, int times) {
  std::string s;
  for (int k = 0; k < times; ++k) s += "press " + std::to_string(id) + "\n";
  return s;
}

inline std::string Bytes(const std::vector<std::uint8_t>& v) {
  return std::string(v.begin(), v.end());
}

// An X-ray file of w x h pixels whose level at (x, y) is (x + y) mod 64.
inline std::string DiagonalXRayFile(int w, int h) {
  PhaseImage img;
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.pixels[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>((x + y) % 64);
  return Bytes(EncodePhaseImage(img, false));
}

// A grey ramp whose value a test can tell from the place alone.
inline std::uint8_t RampValue(int x, int y) { return static_cast<std::uint8_t>((3 * x + y) % 64); }

// An X-ray of `w` x `h` of the ramp, every value raised by `shift` (mod 64).
inline std::string RampXRayFile(int w, int h, int shift = 0) {
  PhaseImage img;
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.pixels[static_cast<std::size_t>(y) * w + x] =
          static_cast<std::uint8_t>((RampValue(x, y) + shift) % 64);
  return Bytes(EncodePhaseImage(img, false));
}

// All 22 landmarks of the small test case on a 640 x 480 X-ray, every one
// placed, the face to the right.
inline CephPointSet SampleLandmarks() {
  const int xy[22][2] = {{501, 151}, {490, 180}, {495, 210}, {490, 250}, {480, 320}, {100, 200},
                         {110, 190}, {200, 100}, {400, 100}, {380, 190}, {420, 260}, {410, 270},
                         {430, 330}, {300, 340}, {440, 340}, {425, 335}, {400, 400}, {410, 380},
                         {420, 420}, {400, 450}, {415, 440}, {150, 400}};
  CephPointSet s{};
  for (int i = 0; i < 22; ++i)
    s[i] =
        CephMarkPoint{static_cast<std::int16_t>(xy[i][0]), static_cast<std::int16_t>(xy[i][1]), 1};
  return s;
}

// The log line of a message box.
inline std::string Box(const std::string& caption, const std::string& text, const std::string& icon,
                       const std::string& buttons, const std::string& answer) {
  return "BOX " + caption + "|" + text + "|" + icon + "|" + buttons + "|" + answer;
}

// A landmark as `image.points0` / `image.points1` list it, and a whole set.
inline std::string Text(const CephMarkPoint& p) {
  return std::to_string(p.X) + "," + std::to_string(p.Y) + "," + std::to_string(p.Valid);
}
inline std::string PointsText(const CephPointSet& s) {
  std::string out;
  for (const CephMarkPoint& p : s) out += (out.empty() ? "" : " ") + Text(p);
  return out;
}

struct ScriptRun {
  int exit_code = -1;
  std::vector<std::string> log;  // standard output, one entry per line
  std::string err;

  // Log lines starting with `prefix` ("BOX ", "DIALOG CASENEW"), in order.
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : log)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  std::string Joined() const {
    std::string s;
    for (const std::string& l : log) s += l + "\n";
    return s;
  }
};

class ScratchDrive {
 public:
  const std::string& path() const { return dir_.path(); }
  std::string CaseRoot() const { return dir_.File("vorantix"); }
  std::string CaseFile(const std::string& folder, const std::string& name) const {
    return CaseRoot() + "/" + folder + "/" + name;
  }
  void Write(const std::string& relative, const std::string& bytes) const {
    dir_.Write(relative, bytes);
  }
  // A case folder with a "patinfo.dat" of these six lines.
  void WriteCase(const std::string& folder, const std::vector<std::string>& lines) const {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    dir_.Write("vorantix/" + folder + "/patinfo.dat", text);
  }

  // Runs `script` (lines joined with LF). `@` in it stands for the drive's path.
  ScriptRun Run(std::string script) const {
    for (std::size_t at = script.find('@'); at != std::string::npos; at = script.find('@', at)) {
      script.replace(at, 1, path());
      at += path().size();
    }
    dir_.Write("script.txt", script);
    ToolRun r = RunProgram(VORANTIX_PATH, {"--drive", path(), "--script", dir_.File("script.txt")});
    ScriptRun run;
    run.exit_code = r.exit_code;
    run.err = r.err;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) run.log.push_back(line);
    return run;
  }

  // key=value lines of a `dump state` file written to path()/name.
  std::map<std::string, std::string> State(const std::string& name) const {
    std::map<std::string, std::string> state;
    std::istringstream in(ReadFile(dir_.File(name)));
    for (std::string line; std::getline(in, line);) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) state[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return state;
  }

 private:
  TempDir dir_;
};

}  // namespace vx::test

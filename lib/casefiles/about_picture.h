// The picture of the About box, drawn by the program itself, and the first
// start of a new drive: the case root with that picture in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vx {

inline constexpr int kAboutPictureWidth = 330;
inline constexpr int kAboutPictureHeight = 339;

// The complete bytes of an uncompressed 8-bit bitmap file (bottom row first,
// rows padded to 4 bytes) of kAboutPictureWidth x kAboutPictureHeight pixels.
// Its colour table uses only the first 236 entries, so every colour keeps its
// own device position when the palette is realized.
std::vector<std::uint8_t> MakeAboutPictureFile();

// Creates `case_root` when it does not exist and writes "ABOUT_VX.BMP" into
// the new folder. Returns false when the folder could not be created; a
// picture that cannot be written only leaves the About box without it.
bool EnsureCaseRoot(const std::filesystem::path& case_root);

}  // namespace vx

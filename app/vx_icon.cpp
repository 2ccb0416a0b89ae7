/*
 * Holds a 32 by 32 icon as text, one character a pixel, and hands it out as a single shared
 * template under the name by which the case window asks for it.
 */
#include "vx_icon.h"

namespace vx::app {
namespace {

// The icon as it looks, one string a row: kept out of formatting.
// clang-format off
const char* const kRows[] = {
    ".k............................k.",
    "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
    ".knnnnnnnnnnnnnnnnnnnnnnnnnnnnk.",
    ".knnnnnnnnnnnnnnnnnnnnnnnnnnnnk.",
    ".knnnnnnnnnnnnnnnnnnnnnnnnnnnnk.",
    ".knwwwwwnnnnnnnnnnnnnnnnwwwwwnk.",
    ".knnwwwwnnnnnnnnnnnnnnnnwwwwnnk.",
    ".knnwwwwwnnnnnnnnnnnnnnwwwwwnnk.",
    ".knnnwwwwnnnnnnnnnnnnnnwwwwnnnk.",
    ".knnnwggggggggggggggggggggwnnnk.",
    ".knnnnwwwwnnnnnnnnnnnnwwwwnnnnk.",
    ".knnnnwwwwnnnnnnnnnnnnwwwwnnnnk.",
    ".knnnnwwwwwnnnnnnnnnnwwwwwnnnnk.",
    ".knnnnnwwwwnnnnnnnnnnwwwwnnnnnk.",
    ".knnnnnwwwwwnnnnnnnnwwwwwnnnnnk.",
    ".knnnnnnwwwwnnnnnnnnwwwwnnnnnnk.",
    ".knnnnnnwwwwwnnnnnnwwwwwnnnnnnk.",
    ".knnnnnnnwwwwnnnnnnwwwwnnnnnnnk.",
    ".knnnnnnnwwwwwnnnnwwwwwnnnnnnnk.",
    ".knnnnnnnnwwwwnnnnwwwwnnnnnnnnk.",
    ".knnnnnnnnwwwwwnnwwwwwnnnnnnnnk.",
    ".knnnnnnnnnwwwwnnwwwwnnnnnnnnnk.",
    ".knnnnnnnnnwwwwnnwwwwnnnnnnnnnk.",
    ".knnnnnnnnnwwwwwwwwwwnnnnnnnnnk.",
    ".knnnnnnnnnnwwwwwwwwnnnnnnnnnnk.",
    ".knnnnnnnnnnwwwrrrwwnnnnnnnnnnk.",
    ".knnnnnnnnnnnwrrrrrnnnnnnnnnnnk.",
    ".knnnnnnnnnnnwrrrrrnnnnnnnnnnnk.",
    ".knnnnnnnnnnnnrrrrrnnnnnnnnnnnk.",
    ".knnnnnnnnnnnnnrrrnnnnnnnnnnnnk.",
    "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
    ".k............................k.",
};
// clang-format on
const std::uint32_t kRgb[] = {0x000000, 0x000080, 0xFFFFFF, 0xECBE40, 0xE62828};

}  // namespace

const vx::platform::IconTemplate& VxIcon() {
  // A letter's place in the key string matches its colour's place in kRgb: k is entry 0
  // (0x000000), n entry 1 (0x000080), up to r as entry 4. A new colour needs both a letter and an
  // entry at the same position; the dot has neither. The arrays are static, so pointers to them
  // stay valid for the whole run.
  static const vx::platform::IconTemplate icon{"VX_Icon", 32, 32, kRows, "knwgr", kRgb};
  return icon;
}

}  // namespace vx::app

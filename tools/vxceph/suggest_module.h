// The landmark suggestion (suggest/suggest.h) as a module beside vxceph
// (modules.h): it brings OpenCV, which no other command uses. The module
// carries its own copy of the library code it calls and shows only its entry
// point, extern "C" const void* vx_suggest_entry(), which gives its
// SuggestEntry.
#pragma once

#include <string>

#include "suggest/suggest.h"

namespace vx::cli {

struct SuggestEntry {
  Result<suggest::Suggestion> (*suggest_landmarks)(const std::string& root,
                                                   const std::string& target_case_dir,
                                                   const PhaseImage& xray,
                                                   const Calibration* calibration,
                                                   const suggest::SuggestOptions& options,
                                                   const suggest::WarningFn& warn);
};

inline constexpr const char* kSuggestEntrySymbol = "vx_suggest_entry";

}  // namespace vx::cli

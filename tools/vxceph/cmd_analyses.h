// Shared by the commands that compute analyses of definition files.
#pragma once

#include <string>

#include "casefiles/phase_analyses.h"

namespace vx::cli {

// The built-in definitions and those of ROOT/analyses (none for an empty
// ROOT).
AnalysisCatalog LoadCatalogForRoot(const std::string& root);

}  // namespace vx::cli

// The further landmarks of a phase (stem + ".lmk"), the ones beyond the 22 of
// the points file: one placed landmark a line, "SHORT X Y" with CR LF line
// ends, SHORT the landmark's short name (kLandmarkTable), X and Y its image
// pixel (x from the left, y down) as signed 16-bit decimals, in table order.
// A landmark that is not placed has no line; a missing file holds none.
//
// The ".lmk" and the ".ana" of a phase change together (WritePhasePoints):
// a crash leaves both old or both new.
#pragma once

#include <string>
#include <string_view>

#include "casefiles/phase_files.h"
#include "ceph/landmarks.h"
#include "mem/file_commit.h"
#include "mem/result.h"

namespace vx {

// The file's text: a line for every placed landmark of `set`.
std::string EncodeExtraPointsFile(const ExtraPointSet& set);

// Reads the lines of EncodeExtraPointsFile (CR LF or LF, blank lines and
// any order allowed). Fails, with `name` and the line number in the message,
// on a line that is not three items, a short name no further landmark has
// (one of the 22 included: those belong in the ".ana"), a landmark given
// twice, or a coordinate that is not a whole number in 16 bits; nothing is
// returned then.
Result<ExtraPointSet> ParseExtraPointsFile(std::string_view text, const std::string& name);

// The landmarks of `path`; none (an empty set) when there is no such file.
Result<ExtraPointSet> ReadExtraPointsFile(const std::string& path);

// Writes stem + ".ana" and stem + ".lmk" in `folder` as one commit
// (mem/file_commit.h); the contents they replace go to the folder's history.
// On failure nothing was replaced (or, past the durable record, the next
// opening of the folder finishes the commit); the message names the file.
// Without further landmarks and without a ".lmk" file, only the ".ana" is
// written (no empty ".lmk" appears). `observer` sees the commit's steps (for
// fault tests).
Status WritePhasePoints(const std::string& folder, std::string_view stem, const CephPointSet& set,
                        const ExtraPointSet& extra,
                        const CommitObserver& observer = CommitObserver());

}  // namespace vx

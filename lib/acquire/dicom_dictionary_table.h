// The compiled dictionary table, for LoadDicomDictionary and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdict.h"

namespace vx::acquire {

// True when every default dictionary file is as it was when the table was
// made (size and modification time; absent ones still absent).
bool DictionaryFilesAsBuilt();

// Adds the table's entries to `dict` (which holds DCMTK's skeleton), in the
// order DCMTK's load of the files left them. Throws std::bad_alloc only.
void AddDictionaryTable(DcmDataDictionary& dict);

}  // namespace vx::acquire

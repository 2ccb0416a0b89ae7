// DCMTK's data dictionary made from a table compiled at build time from the
// very files DCMTK loads by default, instead of parsing their text at every
// start (some 8 ms, which a one-file import spends waiting). The table holds
// what DCMTK's own parser made of those files, in its order.
#pragma once

namespace vx::acquire {

// Makes DCMTK's global dictionary from the table (about a millisecond).
// Call it first thing in main, while the process has a single thread: DCMTK
// is pointed at a dictionary file of no entries (in memory) through
// DCMDICTPATH for the moment it makes the dictionary, and the variable is
// removed again before this returns. Once per process; later calls do nothing. Leaves DCMTK to load
// its files itself, as it would anyway, when DCMDICTPATH is set (somebody
// chose other dictionaries), when the files are not those the table was made
// from, or when DCMTK's dictionary exists already.
void LoadDicomDictionary() noexcept;

// Whether LoadDicomDictionary made the dictionary from the table.
bool DicomDictionaryFromTable() noexcept;

}  // namespace vx::acquire

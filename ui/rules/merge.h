// The merge of a DEVMODE that an application or the user interface hands in (the source) into
// a driver DEVMODE (the target): every member is checked against the values the model accepts,
// what is invalid is repaired, the printer's installed options and user code are pulled in,
// the rules between settings are enforced and every derived size is recomputed.
//
// The source is outside input of any size and content. The merge reads its header first and
// then no more of it than the header says it holds, works from a private copy of it (so the
// caller's record is never written, and a source that is the target itself is safe), and cuts
// every text it takes at the end of its field.
#pragma once

#include "rules/driver_devmode.h"
#include "rules/module_record.h"

#include <winplat/spooler.h>
#include <winplat/types.h>

#include <cstddef>

namespace uirules {

// How a source is merged, decided once from its header.
enum class SourceClass {
  Own,         // this family's full record with the target's model tag: every member merged
  PublicOnly,  // the public part alone (no private bytes): only the public members merged
  Foreign,     // anything else, or none: the target is checked against itself and repaired
};

// Every DEVMODE holds at least this much: the header up to and including dmDriverExtra,
// which says how many bytes the record has.
inline constexpr std::size_t kDevmodeHeaderSize = offsetof(DRIVER_DEVMODE, dmDriverExtra) + sizeof(WORD);

// The class of a source record of size bytes (null: none) for a target; reads only bytes the
// size covers.
SourceClass classify_source(const BYTE* source, std::size_t size, const DRIVER_DEVMODE& target);

// The bytes a DEVMODE from outside holds by its own header: dmSize + dmDriverExtra, and at least
// the header itself, which every caller hands in.
std::size_t devmode_record_size(const DEVMODEW* devmode);

// Merges source (NULL: none) into target for the module's model, reading printer data of the
// printer (NULL: every read fails and the members concerned keep their values). The source is
// read no further than its header's dmSize + dmDriverExtra bytes (beyond its header). Returns
// 1; 0 only when there is no target or no descriptor to merge for, and target is then
// untouched.
BOOL MergeDevmode(const DRVMODULE* module, DRIVER_DEVMODE* target, const DEVMODEW* source, HANDLE printer);

// The same on a source record of exactly size bytes, none of which is read beyond.
BOOL merge_devmode_record(const DRVMODULE* module, DRIVER_DEVMODE* target, const BYTE* source, std::size_t size,
                          HANDLE printer);

}  // namespace uirules

// The part pictures of the printer: 102 rows (row 0 empty), each a bitmap of this library and the
// raster operations it is drawn with.
#pragma once

#include "records.h"

#include <span>

namespace statres {

constexpr BYTE last_part_index = 101;
std::span<const PARTS_ROW> part_rows();

}  // namespace statres

// The status tables: status codes with their text ids and severities, the offline rows, the
// priorities that choose among several statuses, the printer's status classes, and the device
// names of the option units.
#pragma once

#include "records.h"

#include <span>

namespace statres {

constexpr DWORD status_end_code = 1000;
constexpr DWORD status_printing = 97;
constexpr DWORD status_no_response = 99;

// 48 rows, the end row (code 1000) last.
std::span<const STATUS_ROW> status_rows();
// The offline row and its end row.
std::span<const STATUS_ROW> offline_rows();

struct StatusPriority {
  DWORD priority;
  DWORD group;  // carried, never consulted
  DWORD code;
};
std::span<const StatusPriority> status_priorities();

struct StatusClass {
  DWORD code;
  DWORD status_class;
  DWORD bits;  // carried, never used
};
std::span<const StatusClass> status_classes();
// The class of a printer status code; an unknown code has class 2.
DWORD class_of_status(DWORD code);

struct DeviceName {
  DWORD device_id;
  DWORD text_id;
  DWORD option_code;
};
// Rows up to the one whose id is 0.
std::span<const DeviceName> device_names();

// Text ids used beside the status rows.
constexpr DWORD text_recovery_default = 914;
constexpr DWORD text_cyan = 920, text_magenta = 921, text_yellow = 922, text_black = 923, text_colour_joiner = 924;
constexpr DWORD text_tray_placement = 652, text_no_paper = 651;

// The row of a code in the status table before its end row, or null.
const STATUS_ROW* find_status_row(DWORD code);
// The row of a code searched up to and including the end row: the end row for unknown codes.
const STATUS_ROW& status_row_or_end(DWORD code);

}  // namespace statres

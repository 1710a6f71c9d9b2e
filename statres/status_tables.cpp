// The status tables as constant arrays.
#include "status_tables.h"

#include <array>

namespace statres {

namespace {

// find_status_row and status_row_or_end search these rows in order; the row of code 1000 must stay
// last, because the search stops at it and unknown codes take it. Several codes share text ids,
// and 48, 97 and 99 have rows of their own for the folded, printing and unanswered states.
constexpr std::array<STATUS_ROW, 48> status_table = {{
    {0, 400, 1, 600},   {5, 405, 2, 605},   {6, 406, 2, 606},   {7, 407, 2, 607},   {8, 408, 2, 608},
    {10, 410, 2, 610},  {11, 411, 2, 611},  {17, 417, 2, 617},  {18, 418, 2, 618},  {19, 419, 2, 619},
    {20, 420, 2, 620},  {25, 425, 3, 625},  {26, 426, 3, 626},  {27, 427, 3, 627},  {30, 452, 3, 652},
    {32, 451, 3, 651},  {33, 452, 3, 652},  {36, 453, 3, 653},  {37, 453, 3, 653},  {39, 439, 3, 639},
    {40, 440, 3, 640},  {43, 451, 3, 651},  {44, 454, 3, 654},  {46, 454, 3, 654},  {65, 449, 2, 649},
    {66, 449, 2, 649},  {67, 449, 2, 649},  {68, 449, 2, 649},  {69, 450, 2, 650},  {70, 450, 2, 650},
    {71, 450, 2, 650},  {72, 450, 2, 650},  {73, 453, 3, 653},  {74, 453, 3, 653},  {85, 485, 3, 685},
    {86, 486, 3, 686},  {87, 486, 3, 686},  {88, 488, 3, 688},  {89, 489, 3, 689},  {90, 454, 3, 655},
    {91, 454, 3, 655},  {92, 454, 3, 655},  {93, 454, 3, 655},  {94, 454, 3, 655},  {48, 448, 3, 648},
    {97, 497, 3, 697},  {99, 499, 3, 699},  {1000, 498, 0, 698},
}};

// The front row serves every offline record; the back row's code, 88, is matched by the extended
// detail text.
constexpr std::array<STATUS_ROW, 2> offline_table = {{{0, 401, 1, 601}, {88, 401, 1, 601}}};

// A lower first number is more urgent and may be shared by several codes; the order of rows breaks
// ties, and rank_of uses the first row of a code. The middle column is not read.
constexpr std::array<StatusPriority, 45> priority_table = {{
    {0, 0, 48},  {1, 1, 46},  {1, 1, 94},  {1, 1, 93},  {1, 1, 90},  {1, 1, 44},  {2, 1, 92},  {2, 1, 91},
    {3, 0, 43},  {4, 0, 88},  {5, 0, 89},  {6, 0, 87},  {7, 0, 40},  {8, 0, 86},  {9, 0, 39},  {10, 0, 85},
    {11, 0, 74}, {12, 1, 73}, {12, 1, 36}, {12, 1, 37}, {13, 0, 33}, {14, 0, 32}, {15, 0, 30}, {16, 0, 27},
    {17, 0, 26}, {18, 0, 25}, {19, 1, 69}, {19, 1, 70}, {19, 1, 71}, {19, 1, 72}, {20, 0, 20}, {21, 0, 19},
    {22, 0, 17}, {23, 0, 18}, {24, 0, 11}, {25, 0, 10}, {26, 0, 8},  {27, 0, 7},  {28, 0, 6},  {29, 0, 5},
    {30, 1, 65}, {30, 1, 66}, {30, 1, 67}, {30, 1, 68}, {31, 0, 0},
}};

// Class 0: ready states; 1: warnings; 2: errors. The bit values are the printer's and unused here.
constexpr auto make_classes() {
  // The loops below add 5 + 6 + 3 + 4 + 5 + 5 + 29 = 57 rows, filling the array exactly, so
  // another code needs a larger array.
  std::array<StatusClass, 57> rows{};
  std::size_t n = 0;
  for (DWORD code : {0u, 16u, 17u, 18u, 19u}) rows[n++] = {code, 0, 0};
  for (DWORD code : {4u, 5u, 6u, 8u, 9u, 10u}) rows[n++] = {code, 1, 0};
  for (DWORD code : {25u, 26u, 28u}) rows[n++] = {code, 2, 0};
  for (DWORD code = 31; code <= 34; ++code) rows[n++] = {code, 2, 0};
  for (DWORD code = 36; code <= 40; ++code) rows[n++] = {code, 2, 0};
  for (DWORD code = 42; code <= 46; ++code) rows[n++] = {code, 2, 0};
  for (DWORD code = 48; code <= 76; ++code) rows[n++] = {code, 2, 0};
  // The count travels with the rows so that status_classes spans only the filled ones.
  return std::pair{rows, n};
}
constexpr auto class_table = make_classes();

// The classes of the codes below 128 by index, for the parser that looks up every code of a
// reply; the rows are searched in order there too, so the first row of a code wins.
constexpr auto make_class_index() {
  std::array<BYTE, 128> classes{};
  std::array<bool, 128> seen{};
  // Codes without a row read class 2, the same default class_of_status gives beyond the index.
  classes.fill(2);
  for (std::size_t i = 0; i < class_table.second; ++i) {
    const auto& row = class_table.first[i];
    // Only the first row of a code is taken; codes of 128 and more are left to the scan in
    // class_of_status.
    if (row.code < classes.size() && !seen[row.code]) {
      classes[row.code] = static_cast<BYTE>(row.status_class);
      seen[row.code] = true;
    }
  }
  return classes;
}
constexpr auto class_index = make_class_index();

constexpr std::array<DeviceName, 2> device_table = {{{19, 915, 105}, {61, 916, 1}}};

}  // namespace

std::span<const STATUS_ROW> status_rows() { return status_table; }
std::span<const STATUS_ROW> offline_rows() { return offline_table; }
std::span<const StatusPriority> status_priorities() { return priority_table; }
std::span<const StatusClass> status_classes() { return {class_table.first.data(), class_table.second}; }
std::span<const DeviceName> device_names() { return device_table; }

DWORD class_of_status(DWORD code) {
  // Example: 5 reads 1, 16 reads 0, and 27, which has no row, reads 2.
  if (code < class_index.size()) return class_index[code];
  for (const auto& row : status_classes()) {
    if (row.code == code) return row.status_class;
  }
  return 2;
}

const STATUS_ROW* find_status_row(DWORD code) {
  for (const auto& row : status_table) {
    // Stopping at the end row means code 1000 itself is never found here.
    if (row.status_code == status_end_code) break;
    if (row.status_code == code) return &row;
  }
  return nullptr;
}

const STATUS_ROW& status_row_or_end(DWORD code) {
  const STATUS_ROW* row = find_status_row(code);
  // Unknown codes, and 1000, take the end row's text ids instead of failing.
  return row != nullptr ? *row : status_table.back();
}

}  // namespace statres

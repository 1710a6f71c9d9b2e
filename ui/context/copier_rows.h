// The rows the copier models' option page keeps per sheet: the tray paper table with the
// columns of the trays that accept each row, and the option list rows. Every sheet holds its
// own copy of the tray table, since the page changes one of its cells by the options installed
// on that printer.
#pragma once

#include <winplat/types.h>

// One paper a tray can hold, with its feed edge (1 short edge first, 2 long edge first), the
// code the tray combos carry as item data, and the string ids of its name and size text.
struct TrayPaperRow {
  WORD tpPaper;
  WORD tpFeed;
  WORD tpCode;
  WORD tpName;
  WORD tpSize;
};

inline constexpr int kTrayPaperRowCount = 25;
inline constexpr int kTrayPaperColumnCount = 8;  // T1..T8

// The sheet's copy of the tray table: the rows and, per column, which rows it accepts (1).
struct TrayPaperTable {
  TrayPaperRow rows[kTrayPaperRowCount];
  BYTE allowed[kTrayPaperColumnCount][kTrayPaperRowCount];
};

// A row of a model's option table: shown in the lists or not, its text, and its code (bit 31
// set: an output option bit of dmpOutputOption, else an input option bit of dmpSourceOption).
struct OptionRow {
  WORD orShown;
  WORD orString;
  LONG orCode;
};

inline constexpr int kMaxOptionRows = 7;
// The tray combos: base tray, option trays 1 to 4 and the special tray.
inline constexpr int kTrayComboCount = 6;

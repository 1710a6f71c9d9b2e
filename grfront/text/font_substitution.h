// The font-substitution tables that the user interface keeps in printer data:
// for TrueType faces, the device font to print them with.
//
// The rows come from printer data, which anyone with access to the printer can
// write, so the table is taken only when its value holds exactly the rows its
// count announces, and every face name is made to end inside its field.
#pragma once

#include <winplat/types.h>

#include <cstddef>

// Wide characters of a row's face name.
constexpr int kSubstitutionFaceLength = 32;

// One row as stored: 66 bytes, rows packed one after another.
struct SUBSTITUTION_ROW {
  WCHAR face[kSubstitutionFaceLength]; // a TrueType face name, terminated
                                       // inside the field once loaded
  WORD device_font_code; // 0, 4, 8, 12, 16, 20, 24, 32, 36 or 40 as written
};
static_assert(sizeof(SUBSTITUTION_ROW) == 66);
static_assert(offsetof(SUBSTITUTION_ROW, device_font_code) == 64);

constexpr DWORD kSubstitutionRowSize = sizeof(SUBSTITUTION_ROW);

// Which of the two tables to read: the user's own ("SubFonts", "SubFontsTable")
// or the defaults written at installation ("DefaultSubFonts",
// "DefaultSubFontsTable").
enum class SubstitutionTable { Default, User };

// The table's rows from the driver heap (freed with GfMemFree by the caller),
// with their number in *count; NULL (with *count 0) when count is NULL, the
// printer handle is NULL, the count value is missing, not a 4-byte REG_DWORD,
// 0, or too large for a 32-bit table size, when the rows value is missing, not
// REG_BINARY or not exactly count × 66 bytes, and when memory runs out.
SUBSTITUTION_ROW *SubFontTableLoad(HANDLE printer, DWORD *count,
                                   SubstitutionTable table);

// Makes every face name of rows read from outside end inside its field: a name
// that fills all 32 characters loses its last one.
void SubstitutionRowsTerminate(SUBSTITUTION_ROW *rows, DWORD count);

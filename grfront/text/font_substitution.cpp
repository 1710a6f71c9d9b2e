// Loading the font-substitution tables from printer data.
#include "grfront/text/font_substitution.h"

#include "grfront/entry/heap.h"

#include <winplat/kernel.h>
#include <winplat/spooler.h>

namespace {

// The spooler takes non-const names.
WCHAR kUserCountName[] = u"SubFonts";
WCHAR kUserRowsName[] = u"SubFontsTable";
WCHAR kDefaultCountName[] = u"DefaultSubFonts";
WCHAR kDefaultRowsName[] = u"DefaultSubFontsTable";

// The count value: 0 for anything but a readable 4-byte REG_DWORD.
DWORD read_row_count(HANDLE printer, LPWSTR name) {
  DWORD type = 0;
  DWORD count = 0;
  DWORD needed = 0;
  const DWORD status =
      GetPrinterDataW(printer, name, &type, reinterpret_cast<LPBYTE>(&count),
                      sizeof(count), &needed);
  if (status != ERROR_SUCCESS || type != REG_DWORD || needed != sizeof(count))
    return 0;
  return count;
}

// The size of the rows value, or 0 when it is missing or not REG_BINARY. Asked
// before any memory is taken, so that a count out of step with its rows costs
// no allocation.
DWORD stored_rows_size(HANDLE printer, LPWSTR name) {
  DWORD type = 0;
  DWORD needed = 0;
  const DWORD status =
      GetPrinterDataW(printer, name, &type, nullptr, 0, &needed);
  if (status != ERROR_MORE_DATA || type != REG_BINARY)
    return 0;
  return needed;
}

} // namespace

// ---- Exports
// ------------------------------------------------------------------------------

void SubstitutionRowsTerminate(SUBSTITUTION_ROW *rows, DWORD count) {
  for (DWORD row = 0; row < count; ++row) {
    WCHAR *face = rows[row].face;
    bool terminated = false;
    for (int i = 0; i < kSubstitutionFaceLength && !terminated; ++i)
      terminated = face[i] == 0;
    if (!terminated)
      face[kSubstitutionFaceLength - 1] = 0;
  }
}

SUBSTITUTION_ROW *SubFontTableLoad(HANDLE printer, DWORD *count,
                                   SubstitutionTable table) {
  if (count == nullptr)
    return nullptr;
  *count = 0;
  if (printer == nullptr)
    return nullptr;
  const bool user = table == SubstitutionTable::User;
  const DWORD rows =
      read_row_count(printer, user ? kUserCountName : kDefaultCountName);
  if (rows == 0 || rows > 0xFFFFFFFFu / kSubstitutionRowSize)
    return nullptr;
  const DWORD size = rows * kSubstitutionRowSize;

  // A rows value shorter than its count would leave rows never written; a
  // longer one means the count is not the one written with it. Either way the
  // table is not used.
  LPWSTR rows_name = user ? kUserRowsName : kDefaultRowsName;
  if (stored_rows_size(printer, rows_name) != size)
    return nullptr;
  auto *table_rows = static_cast<SUBSTITUTION_ROW *>(GfMemAlloc(size));
  if (table_rows == nullptr)
    return nullptr;
  DWORD type = 0;
  DWORD needed = 0;
  const DWORD status =
      GetPrinterDataW(printer, rows_name, &type,
                      reinterpret_cast<LPBYTE>(table_rows), size, &needed);
  if (status != ERROR_SUCCESS || type != REG_BINARY || needed != size) {
    GfMemFree(table_rows);
    return nullptr;
  }
  SubstitutionRowsTerminate(table_rows, rows);
  *count = rows;
  return table_rows;
}

// Text output: the choice between the printer's resident fonts and downloaded glyphs, the text
// record the back end looks fonts up by, and the conversion of UTF-16 text into the printer's
// character codes.
#pragma once

#include <pdlgen/dlapi.h>
#include <winplat/ddi.h>
#include <winplat/types.h>

struct PDEV;

// Flags of a row of the resident face table.
namespace face_flag {
constexpr WORD kTwoByte = 0x8000;  // a Japanese font of character set 128
constexpr WORD kVertical = 0x1000;
constexpr WORD kProportional = 0x0100;
constexpr WORD kItalic = 0x0010;
constexpr WORD kBold = 0x0001;
}  // namespace face_flag

// One resident face: the device-font code, the printer's font number, flags and face name.
struct RESIDENT_FACE {
  WORD code;
  WORD font_number;
  WORD flags;
  WCHAR face[32];
};

constexpr DWORD kResidentFaceCount = 24;
extern const RESIDENT_FACE kResidentFaces[kResidentFaceCount];

// The printer's conversion of a character set other than Shift-JIS: every character as two
// bytes, a page byte and the low byte.
constexpr BYTE kCharsetPrinterPages = 254;
// What a character that nothing converts becomes.
constexpr BYTE kUnconvertedByte = 0x80;

// Converts byte_count / 2 UTF-16 units of text into printer codes in the character set; each
// unit gives one or two bytes, so out needs room for byte_count bytes. The bytes written.
ULONG UnicodeToPrinterCodes(BYTE* out, const WCHAR* text, ULONG byte_count, BYTE charset);

// The face name as the back end keys fonts by: at most 32 units of name converted into printer
// codes, cut before the character whose bytes would pass the 31st byte (a two-byte code is never
// split), and terminated. The bytes of name written.
ULONG FaceNameToPrinterCodes(CHAR out[DL_FACE_NAME_SIZE], const WCHAR* name, BYTE charset);

// 1 when a character of the string needs a downloaded glyph whatever the font: at or above 256
// or in 0x80..0x9F and not in the code-page table (never in character set 128).
INT TextNeedsGlyphs(const STROBJ* pstro, BYTE charset);

// 1 when the run prints in a resident font, with the face-table row in *row; else 0.
INT IsDeviceFontText(const PDEV* pdev, const STROBJ* pstro, const FONTOBJ* pfo, const IFIMETRICS* pifi,
                     const XFORML* matrix, DWORD* row, INT needs_glyphs);

// Fills the text record for the glyph path (row NULL) or for the resident face's row. The
// string gives the fixed increment of fixed-pitch text.
void TextInfoFill(DLTEXTINFO* info, const FONTOBJ* pfo, const IFIMETRICS* pifi, const XFORML* matrix,
                  const STROBJ* pstro, const RESIDENT_FACE* row);

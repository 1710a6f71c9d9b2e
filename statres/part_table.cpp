// The part table as a constant array. "PB" bitmaps are masks (the part black on white) and "PR"
// bitmaps the part's colours on black; the "D" rows show the printer with its duplex unit.
#include "part_table.h"

#include <array>

namespace statres {

namespace {

// These are the four raster operations the rows use, with the values of the GDI codes of the same
// names.
constexpr DWORD srccopy = 0xCC0020, srcpaint = 0xEE0086, srcand = 0x8800C6, mergepaint = 0xBB0226;

// A row holds its bitmap's name, the operation used in the normal picture and the one used when
// the part is highlighted; copy rows use SRCCOPY for both.
constexpr PARTS_ROW copy(const char* name) { return {name, srccopy, srccopy}; }
// Colour rows are ORed in with SRCPAINT normally and drawn with MERGEPAINT when highlighted. Mask
// rows are ANDed in with SRCAND normally.
constexpr PARTS_ROW colour(const char* name) { return {name, srcpaint, mergepaint}; }
constexpr PARTS_ROW mask(const char* name) { return {name, srcand, mergepaint}; }

// Indexes are fixed by position, and the picture code refers to them by number. Row 1 is the plain
// printer, 2 to 24 its colour parts and 25 to 47 their masks in the same order, and 48 the printer
// with its duplex unit. Rows 49 to 61 and 63 to 73 are the duplex colours, 62 is a second duplex
// base, 74 to 97 are the duplex masks and 98 to 101 the TONER_2 rows. So without duplex a mask and
// its colour sit 23 apart: for P_TRAY1, rows 35 and 12.
constexpr std::array<PARTS_ROW, 102> parts = {{
    {nullptr, 0, 0},
    copy("BMP_P_BASE1"),
    colour("BMP_PR_BASE2"), colour("BMP_PR_BASE3"), colour("BMP_PR_CAUTION"), colour("BMP_PR_CHARGER"),
    colour("BMP_PR_COVER_O"), colour("BMP_PR_F_COVER"), colour("BMP_PR_L_COVER"), colour("BMP_PR_M_TRAY"),
    colour("BMP_PR_OIL"), colour("BMP_PR_OPC"), colour("BMP_PR_P_TRAY1"), colour("BMP_PR_P_TRAY2"),
    colour("BMP_PR_P_TRAY3"), colour("BMP_PR_POWEROFF"), colour("BMP_PR_SERVICE"), colour("BMP_PR_T_COVER"),
    colour("BMP_PR_TONER_1"), colour("BMP_PR_TONER_K"), colour("BMP_PR_TONER_Y"), colour("BMP_PR_TONER_M"),
    colour("BMP_PR_TONER_C"), colour("BMP_PR_WAS_1"), colour("BMP_PR_WAS_2"),
    mask("BMP_PB_BASE2"), mask("BMP_PB_BASE3"), mask("BMP_PB_CAUTION"), mask("BMP_PB_CHARGER"),
    mask("BMP_PB_COVER_O"), mask("BMP_PB_F_COVER"), mask("BMP_PB_L_COVER"), mask("BMP_PB_M_TRAY"),
    mask("BMP_PB_OIL"), mask("BMP_PB_OPC"), mask("BMP_PB_P_TRAY1"), mask("BMP_PB_P_TRAY2"),
    mask("BMP_PB_P_TRAY3"), mask("BMP_PB_POWEROFF"), mask("BMP_PB_SERVICE"), mask("BMP_PB_T_COVER"),
    mask("BMP_PB_TONER_1"), mask("BMP_PB_TONER_K"), mask("BMP_PB_TONER_Y"), mask("BMP_PB_TONER_M"),
    mask("BMP_PB_TONER_C"), mask("BMP_PB_WAS_1"), mask("BMP_PB_WAS_2"),
    copy("BMP_P_D_BASE1"),
    colour("BMP_PR_D_BASE2"), colour("BMP_PR_D_BASE3"), colour("BMP_PR_D_CHARGE"), colour("BMP_PR_D_COVE_O"),
    colour("BMP_PR_D_F_COVE"), colour("BMP_PR_D_L_COVE"), colour("BMP_PR_D_M_TRAY"), colour("BMP_PR_D_OIL"),
    colour("BMP_PR_D_OPC"), colour("BMP_PR_D_P_TRA1"), colour("BMP_PR_D_P_TRA2"), colour("BMP_PR_D_P_TRA3"),
    colour("BMP_PR_D_POWER"),
    copy("BMP_P_D_R_1"),
    colour("BMP_PR_D_R_2"), colour("BMP_PR_D_R_3"), colour("BMP_PR_D_T_COVE"), colour("BMP_PR_D_TONE_1"),
    colour("BMP_PR_D_TONE_K"), colour("BMP_PR_D_TONE_Y"), colour("BMP_PR_D_TONE_M"), colour("BMP_PR_D_TONE_C"),
    colour("BMP_PR_D_TRAY"), colour("BMP_PR_D_WAS_1"), colour("BMP_PR_D_WAS_2"),
    mask("BMP_PB_D_BASE2"), mask("BMP_PB_D_BASE3"), mask("BMP_PB_D_CHARGE"), mask("BMP_PB_D_COVE_O"),
    mask("BMP_PB_D_F_COVE"), mask("BMP_PB_D_L_COVE"), mask("BMP_PB_D_M_TRAY"), mask("BMP_PB_D_OIL"),
    mask("BMP_PB_D_OPC"), mask("BMP_PB_D_P_TRA1"), mask("BMP_PB_D_P_TRA2"), mask("BMP_PB_D_P_TRA3"),
    mask("BMP_PB_D_POWER"), mask("BMP_PB_D_R_2"), mask("BMP_PB_D_R_3"), mask("BMP_PB_D_T_COVE"),
    mask("BMP_PB_D_TONE_1"), mask("BMP_PB_D_TONE_K"), mask("BMP_PB_D_TONE_Y"), mask("BMP_PB_D_TONE_M"),
    mask("BMP_PB_D_TONE_C"), mask("BMP_PB_D_TRAY"), mask("BMP_PB_D_WAS_1"), mask("BMP_PB_D_WAS_2"),
    colour("BMP_PR_TONER_2"), colour("BMP_PR_D_TONE_2"), mask("BMP_PB_TONER_2"), mask("BMP_PB_D_TONE_2"),
}};

}  // namespace

// Row 0's null name marks no part; callers index with values up to last_part_index.
std::span<const PARTS_ROW> part_rows() { return parts; }

}  // namespace statres

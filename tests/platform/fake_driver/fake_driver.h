// What the fake graphics driver (fake_driver.cpp) can be told to do, shared by the driver and the
// DDI host's tests.
#pragma once

#include <cstdint>

namespace fake_driver {

// The library as the build makes it, in <build>/lib.
inline constexpr const char* library_file = "libwinplat_fake_graphics_driver.so";

// The driver reads this variable at each call; unset, it behaves.
inline constexpr const char* mode_variable = "WINPLAT_FAKE_DRIVER";

// DrvQueryDriverInfo answers that the driver runs in kernel mode, or fails the query.
inline constexpr const char* kernel_mode = "kernel-mode";
inline constexpr const char* no_answer = "no-answer";
// DrvEnableDriver accepts but answers something the engine must refuse.
inline constexpr const char* table_without_entries = "table-without-entries";  // a count, no table
inline constexpr const char* table_too_long = "table-too-long";                // a count past INDEX_LAST
inline constexpr const char* index_too_high = "index-too-high";                // an entry naming INDEX_LAST
inline constexpr const char* missing_hook = "missing-hook";                    // an entry without a function
inline constexpr const char* index_twice = "index-twice";                      // two entries for one index
inline constexpr const char* old_version = "old-version";                      // a version below the oldest DDI
inline constexpr const char* newer_version = "newer-version";                  // a version above the engine's

// The driver a printer DC can print on: job and page hooks that write to the printer, an engine
// surface, GDIINFO from the DEVMODE's dmPrintQuality (600 without one).
inline constexpr const char* printing = "printing";
// In the printing mode: the hook this variable names ("EnablePDEV", "EnableSurface", "ResetPDEV",
// "StartDoc", "StartPage", "SendPage", "EndDoc", "StartBanding") fails.
inline constexpr const char* fail_variable = "WINPLAT_FAKE_DRIVER_FAIL";
// In the printing mode, when set: DrvEscape creates and deletes a DC on its own printer.
inline constexpr const char* reenter_variable = "WINPLAT_FAKE_DRIVER_REENTER";
// In the printing mode, when set: the surface is a band bitmap marked for banding.
inline constexpr const char* banding_variable = "WINPLAT_FAKE_DRIVER_BANDING";
// In the printing mode: the answers of the drawing hooks, in turn per hook, the last one repeated:
// "StrokePath=F,T;FillPath=E;BitBlt=T" (T: TRUE, F: FALSE, E: DDI_ERROR with
// ERROR_INVALID_FUNCTION set). A hook not named answers TRUE.
inline constexpr const char* answers_variable = "WINPLAT_FAKE_DRIVER_ANSWERS";
// In the printing mode: the hook flags (hexadecimal) the surface is associated with, in place of
// the path, blit and copy hooks.
inline constexpr const char* hooks_variable = "WINPLAT_FAKE_DRIVER_HOOKS";
// The export that hands out, and clears, one line per drawing hook called with what it received:
//   StrokePath path=<fl>/<curves>/<points> clip=<complexity>/<uniq nonzero> color=<iSolidColor>
//              la=<fl>/<width> style=<entries> mix=<mix>
//   FillPath path=... clip=... color=... mix=... fill=<flOptions>
//   StrokeAndFillPath path=... clip=... color=<stroke>/<fill> la=... mix=... fill=...
//   BitBlt source=<0|1> clip=<complexity>/<uniq nonzero> rects=<count> target=<l,t,r,b>
//          color=<iSolidColor> rop4=<rop4>
//   TextOut glyphs=<cGlyphs> face=<FONTOBJ_pifi family name> type=<flFontType> iface=<iFace>
//           uniq=<iUniq> xform=<signs of M11 M12 M21 M22: +, - or 0> accel=<flAccel>
//           text=<pwszOrg, U+ codes past ASCII> at=<x,y;x,y...> bk=<rclBkGround l,t,r,b>
//           opaque=<prclOpaque given 0|1> extra=<prclExtra given 0|1> clip=<complexity>/<uniq nonzero>
//           rects=<count> color=<pboFore iSolidColor> mix=<mix>
//   with a source or a mask, BitBlt goes on:
//          src=<format>/<cx>x<cy>[t] xlate=<translation> from=<x,y> mask=<format>/<cx>x<cy>[t]@<x,y>|none
//   CopyBits src=... xlate=... clip=... target=<l,t,r,b> from=<x,y> uniq=<iUniq>
//   CopyBits read-back target=<l,t,r,b> from=<x,y>   (from the device surface: the bitmap turns white)
//   StretchBlt src=... xlate=... clip=... dest=<l,t,r,b> source=<l,t,r,b> mask=<0|1> mode=<iMode>
//          contrast=<caContrast> org=<x,y>
// A translation is "none", "table:<entry>:<entry>..." or "colour:<what 0x00112233 becomes>"; 't'
// marks top-down rows.
// Numbers are hexadecimal except counts, width, formats, sizes, points, rectangles and TextOut's
// iFace and iUniq. Lines end with '\n'.
inline constexpr const char* draw_log_export = "FakeDriverTakeDrawLog";
using TakeDrawLog = const char* (*)();

// In the printing mode, with banding: the page the last band loop drew (DrvStartBanding,
// DrvNextBand until the band bitmap's width has crossed the page), red, green and blue a dot, rows
// top-down; the loop also logs each band in the draw log: "Band x=<origin x> drawn=<dots not white>".
inline constexpr const char* banded_page_export = "FakeDriverTakeBandedPage";
using TakeBandedPage = const unsigned char* (*)(std::int32_t* width, std::int32_t* height);

// In the printing mode: what DrvGetGlyphMode answers (a decimal FO_* mode; unset: FO_GLYPHBITS).
inline constexpr const char* glyph_mode_variable = "WINPLAT_FAKE_DRIVER_GLYPH_MODE";
// The export that hands out, and clears, the dots the glyphs of every DrvTextOut since the last
// call set: FONTOBJ_cGetGlyphs(FO_GLYPHBITS) of each glyph at its position, one "x,y" line a dot,
// in the order the glyphs and their rows come.
inline constexpr const char* text_dots_export = "FakeDriverTakeTextDots";

// Escapes of the printing mode: the echo answers its input reversed, the busy one dawdles.
inline constexpr unsigned echo_escape = 0x7001;
inline constexpr unsigned busy_escape = 0x7002;
// The export that answers how many driver entries ran at once at most (and resets it).
inline constexpr const char* most_entries_export = "FakeDriverTakeMostEntriesInside";

// The file the driver loads from the printer-driver directory on its first DrvEnablePDEV, and the
// export it looks up there.
inline constexpr const char16_t* back_end_name = u"pdlgen.dll";
inline constexpr const char* back_end_export = "next_call";

}  // namespace fake_driver

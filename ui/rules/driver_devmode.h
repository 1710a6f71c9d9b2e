// The driver's DEVMODE: the OS's public printer DEVMODE (220 bytes) followed by 2,596 private
// bytes. It is stored by the spooler, exchanged with applications and read by the graphics
// driver, so every offset, width and reserved byte below is part of the format; the record
// holds no pointer and is laid out naturally, little-endian, exactly as asserted beneath it.
#pragma once

#include <winplat/types.h>

#include <cstddef>
#include <type_traits>

// Which public members a DEVMODE carries (dmFields).
#ifndef DM_ORIENTATION
#define DM_ORIENTATION 0x00000001
// Each value is a single bit, so several can be ORed into dmFields. The guard tests only
// DM_ORIENTATION, so either the platform header supplies the whole set or this list does.
#define DM_PAPERSIZE 0x00000002
#define DM_PAPERLENGTH 0x00000004
#define DM_PAPERWIDTH 0x00000008
#define DM_SCALE 0x00000010
// The bits from 0x20 to 0x80 are not named in this list. The values jump from DM_SCALE to
// DM_COPIES.
#define DM_COPIES 0x00000100
#define DM_DEFAULTSOURCE 0x00000200
#define DM_PRINTQUALITY 0x00000400
#define DM_COLOR 0x00000800
#define DM_DUPLEX 0x00001000
#define DM_YRESOLUTION 0x00002000
#define DM_TTOPTION 0x00004000
#define DM_COLLATE 0x00008000
#define DM_FORMNAME 0x00010000
#define DM_LOGPIXELS 0x00020000
// The ICM, media and dither bits sit far above the others, from bit 23 to bit 26.
#define DM_ICMMETHOD 0x00800000
#define DM_ICMINTENT 0x01000000
#define DM_MEDIATYPE 0x02000000
#define DM_DITHERTYPE 0x04000000
#endif

#ifndef CCHDEVICENAME
// Both widths are in WCHARs: 32 units, 64 bytes each. This width places dmSpecVersion at 64 and
// dmLogPixels at 102 + 64 = 166.
#define CCHDEVICENAME 32
#define CCHFORMNAME 32
#endif

// Every member is at its natural alignment, so the compiler adds no padding: each gap is a named
// reserved member. Any added, removed or resized member changes the offsets below and fails their
// static_asserts.
struct DRIVER_DEVMODE {
  // ---- The public part, the OS's DEVMODEW in its printer form ----------------------------
  WCHAR dmDeviceName[CCHDEVICENAME];
  // These are the four words header_is_valid compares. dmSize counts only the 220 public bytes,
  // and dmDriverExtra the 2596 that follow.
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  // A mask of the DM_ bits above, one bit for each public member the record carries.
  DWORD dmFields;
  SHORT dmOrientation;
  // Paper sizes and lengths are SHORTs, so each holds at most 32767.
  SHORT dmPaperSize;
  SHORT dmPaperLength;
  SHORT dmPaperWidth;
  SHORT dmScale;
  SHORT dmCopies;
  SHORT dmDefaultSource;
  SHORT dmPrintQuality;
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  // The anonymous union gives bytes 180..183 two names: writing dmNup changes dmDisplayFlags, and
  // the reverse. This member is separate from the private dmpNup at 292.
  union {
    DWORD dmDisplayFlags;
    DWORD dmNup;
  };
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  // The public media type at 196 is separate from the private dmpMediaType at 228.
  DWORD dmMediaType;
  DWORD dmDitherType;
  // Two reserved public words, at 204 and 208.
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;

  // ---- The private part (dmDriverExtra bytes) --------------------------------------------
  // Bytes 220..227 are reserved to the engine (never merged nor written by it); the user
  // interface keeps its copy of the ICM method in the first four.
  DWORD dmp220;
  BYTE dmpReserved224[4];
  DWORD dmpMediaType;
  DWORD dmpDitherAux;
  BYTE dmpReserved236[12];
  // private_part_is_valid accepts the record only when both bytes are 1.
  BYTE dmpSignature[2];
  WORD dmpReserved250;
  // Sizes follow as SHORT pairs, height before width, from 252 to 273.
  SHORT dmpPaperHeight;
  SHORT dmpPaperWidth;
  SHORT dmpSourceImageHeight;
  SHORT dmpSourceImageWidth;
  SHORT dmpOutputPaper;
  SHORT dmpOutputPaperHeight;
  SHORT dmpOutputPaperWidth;
  SHORT dmpOutputImageHeight;
  SHORT dmpOutputImageWidth;
  SHORT dmpAssembledHeight;
  SHORT dmpAssembledWidth;
  // These two reserved bytes move dmpOutputBin to 276, a multiple of four.
  BYTE dmpReserved274[2];
  DWORD dmpOutputBin;
  BYTE dmpSortMode;
  BYTE dmpOutputFlagR;
  BYTE dmpOutputFlagU;
  BYTE dmpStaple;
  BYTE dmpStapleKind;
  BYTE dmpStapleEdge;
  BYTE dmpStapleEdgeGroup;
  BYTE dmpOutput287;
  BYTE dmpOutput288;
  BYTE dmpOutput289;
  BYTE dmpOutput290;
  BYTE dmpReserved291;
  // This private N-up byte at 292 is separate from the public dmNup in the union at 180.
  BYTE dmpNup;
  BYTE dmpNupBorder;
  // dmpNupPaper lands on 294, a two-byte boundary, after the two bytes at 292 and 293.
  SHORT dmpNupPaper;
  BYTE dmpNupDown;
  BYTE dmpNupAcross;
  BYTE dmpNupOrder;
  BYTE dmpNup299;
  // This DWORD lands on 300 because dmpNup299 fills the byte before it.
  DWORD dmpNup300;
  BYTE dmpNup304;
  BYTE dmpNup305;
  // Pads 306 and 307 so that dmpFitToPaper starts at 308.
  BYTE dmpReserved306[2];
  BYTE dmpFitToPaper;
  BYTE dmpScaleMode;
  SHORT dmpFitPaper;
  SHORT dmpScalePercent;
  BYTE dmpReserved314[2];
  BYTE dmpOverlay;
  BYTE dmpOverlayMode;
  BYTE dmpOverlayLayer;
  BYTE dmpOverlay319;
  BYTE dmpOverlayPages;
  BYTE dmpOverlayOnce;
  SHORT dmpOverlayFromPage;
  SHORT dmpOverlayToPage;
  BYTE dmpReserved326[2];
  // The private duplex group is single bytes from 328 to 335, with 335 reserved.
  BYTE dmpDuplex;
  BYTE dmpDuplexMarginOn;
  BYTE dmpDuplexMargin1;
  BYTE dmpDuplexMargin2;
  BYTE dmpBinding;
  BYTE dmpEtcFlags;
  BYTE dmpPaperMismatch;
  BYTE dmpReserved335;
  // The watermark group runs from 336 to 379, with its two-byte members on even offsets.
  BYTE dmpWatermark;
  BYTE dmpWatermarkIndex;
  BYTE dmpWatermark338;
  BYTE dmpWatermarkPages;
  SHORT dmpWatermarkFromPage;
  SHORT dmpWatermarkToPage;
  SHORT dmpWatermarkAngle;
  SHORT dmpWatermarkFont;
  SHORT dmpWatermark348;
  SHORT dmpWatermarkSize;
  // A DWORD at 352. watermark_color takes a BYTE index and a BYTE density, the same widths as the
  // two members after this one.
  DWORD dmpWatermarkColor;
  BYTE dmpWatermarkColorIndex;
  BYTE dmpWatermarkDensity;
  BYTE dmpWatermarkTile;
  BYTE dmpWatermark359;
  SHORT dmpWatermarkOffsetX;
  SHORT dmpWatermarkOffsetY;
  SHORT dmpWatermarkAdjustX;
  SHORT dmpWatermarkAdjustY;
  SHORT dmpWatermarkTileGapX;
  SHORT dmpWatermarkTileGapY;
  SHORT dmpWatermarkCx;
  SHORT dmpWatermarkCy;
  BYTE dmpWatermarkPosition;
  // Three reserved bytes, 377..379, so that dmpQualityMode begins at 380.
  BYTE dmpReserved377[3];
  BYTE dmpQualityMode;
  BYTE dmpImageQuality;
  BYTE dmpSaveToner;
  BYTE dmpDither262;
  BYTE dmpSmoothing;
  BYTE dmpTrueType;
  BYTE dmpReserved386[2];
  // Six colour-matching DWORDs fill 388..411, four-byte aligned after the two reserved bytes at
  // 386.
  DWORD dmpColorMatchingSystem;
  DWORD dmpColorMatchingMode;
  DWORD dmpColorMatchingModeText;
  DWORD dmpColorMatchingModeGraphic;
  DWORD dmpColorMatchingModeImage;
  DWORD dmpColorDitherType;
  BYTE dmpBitPerColor;
  BYTE dmpTrueGray;
  BYTE dmpBrightness;
  BYTE dmpContrast;
  BYTE dmpSaturation;
  BYTE dmpRedIntensity;
  BYTE dmpGreenIntensity;
  BYTE dmpBlueIntensity;
  // The mono dither DWORD is at 420, after the eight colour bytes at 412..419.
  DWORD dmpMonoDitherType;
  BYTE dmpMonoBitPerColor;
  BYTE dmpMonoBrightness;
  BYTE dmpMonoContrast;
  BYTE dmpReserved427;
  // read_installed_options writes only word 1 of dmpTrayField. read_words asks printer data for
  // exactly 2 * Count bytes, so this array takes 6 bytes.
  WORD dmpTrayField[3];
  WORD dmpTrayFeed[3];
  // There are three paper arrays of 16 words, 32 bytes each, and three media arrays of 16 DWORDs,
  // 64 bytes each. These sizes are the byte counts read_words and read_dwords ask for.
  WORD dmpBaseTrayPaper[16];
  WORD dmpOptionTrayPaper[16];
  WORD dmpSpecialTrayPaper[16];
  DWORD dmpBaseTrayMediaType[16];
  DWORD dmpOptionTrayMediaType[16];
  DWORD dmpSpecialTrayMediaType[16];
  // read_number reads each of these three DWORDs as 4 little-endian bytes. A read that fails
  // leaves the member as it was.
  DWORD dmpSourceOption;
  DWORD dmpOutputOption;
  DWORD dmpTotalMemory;
  SHORT dmpRotation;
  BYTE dmpFeedDirection;
  BYTE dmpReserved743;
  SHORT dmpSheetHeight;
  SHORT dmpSheetWidth;
  SHORT dmpMarginY;
  SHORT dmpMarginX;
  SHORT dmpPostcardMarginY;
  SHORT dmpPostcardMarginX;
  // At 756. IsValidDriverDevmode accepts only kLayoutColor or kLayoutMono here.
  WORD dmpLayoutVersion;
  BYTE dmpEtc758;
  BYTE dmpColorPlanes;
  BYTE dmpPageFlags;
  BYTE dmp761;
  BYTE dmpImageCorrect;
  BYTE dmp763;
  BYTE dmp764;
  BYTE dmp765;
  BYTE dmp766;
  BYTE dmpBindTable;
  BYTE dmpPoster;
  BYTE dmpPosterFeed;
  SHORT dmpPosterRotation;
  // Four reserved bytes, so that dmpPosterOrientation lands on 776.
  BYTE dmpReserved772[4];
  SHORT dmpPosterOrientation;
  SHORT dmpPosterSourcePaper;
  // Four SHORTs, 8 bytes, from 780 to 787. dmpPosterSheetSize has the same shape at 790.
  SHORT dmpPosterSourceSize[4];
  SHORT dmpPosterPaper;
  SHORT dmpPosterSheetSize[4];
  BYTE dmpReserved798[2];
  SHORT dmpPosterOverlap800;
  SHORT dmpPosterOverlap;
  BYTE dmp804;
  // Eleven reserved bytes, 805..815, so that the stamp group begins at 816.
  BYTE dmpReserved805[11];
  BYTE dmpStampUser;
  BYTE dmpStampDate;
  BYTE dmpStampPosition;
  BYTE dmpReserved819;
  // The user text is 32 units at 820..883 and the date text is 40 units at 884..963.
  // terminate_text_members cuts each at its last unit.
  WCHAR dmpStampUserText[32];
  WCHAR dmpStampDateText[40];
  BYTE dmpBooklet;
  BYTE dmpBookletBundle;
  BYTE dmpBookletEdge;
  BYTE dmpBooklet967;
  SHORT dmpBookletPaper;
  SHORT dmpBookletSize[4];
  BYTE dmpBookletGutterOn;
  BYTE dmpBookletGutter;
  SHORT dmpBookletRotation;
  SHORT dmpBookletOrientation;
  BYTE dmpBookletFeed;
  // Eleven reserved bytes, 985..995, so that dmpServiceSwitches lands on 996.
  BYTE dmpReserved985[11];
  // read_installed_options fills this from the switch file only when that read succeeds.
  DWORD dmpServiceSwitches;
  // is_model_tag receives all four bytes, and the field holds no terminator.
  BYTE dmpModelTag[4];  // four ASCII letters, "mt01".."mt09"
  SHORT dmp1004;
  // read_user_code sets this either to bit 0 of the printer-data flag or to the ini value cast to
  // a BYTE.
  BYTE dmpUserCode;
  BYTE dmpDefType;
  // Bytes 1008..1011 are reserved to the engine; the user interface keeps the sheet's
  // language code in the first two.
  WORD dmpLangCode;
  BYTE dmpReserved1010[2];
  BYTE dmp1012[2];
  BYTE dmp1014;
  BYTE dmpReserved1015;
  BYTE dmp1016;
  BYTE dmpColorChanged;
  // Three bytes at 1018..1020. Three reserved bytes follow, so that dmp1024 is four-byte aligned.
  BYTE dmpColorSnapshot[3];
  BYTE dmpReserved1021[3];
  DWORD dmp1024;
  DWORD dmpIcmMethod;
  DWORD dmpIcmIntent;
  BYTE dmpIcmEnable;
  // 607 reserved bytes span 1037..1643, so that 1037 + 607 puts dmpExtFlags on 1644.
  BYTE dmpReserved1037[607];
  DWORD dmpExtFlags;
  // The text fields total 16 + 260 + 16 + 260 + 32 = 584 units, 1168 bytes. Starting at 1648, they
  // end at exactly 2816, so the record has no tail padding.
  WCHAR dmpUserCodeString[16];
  WCHAR dmpOverlayFile[260];
  WCHAR dmpUserId[16];
  WCHAR dmpDriverDir[260];
  WCHAR dmpUserName[32];
};

// ---- Header values --------------------------------------------------------------------------
inline constexpr WORD kDevmodeSpecVersion = 0x401;
inline constexpr WORD kDevmodeDriverVersion = 0x400;
inline constexpr WORD kDevmodePublicSize = 220;
// 2596 is 2816 - 220: the private part is all that follows the public part.
inline constexpr WORD kDevmodeDriverExtra = 2596;
// sizeof(DRIVER_DEVMODE) must equal this value. is_valid_driver_devmode_record refuses a shorter
// record.
inline constexpr std::size_t kDriverDevmodeSize = 2816;

// Surface formats of dmpLayoutVersion: low byte bits per pixel, high byte planes.
inline constexpr WORD kLayoutColor = 776;  // 8 bits, 3 planes
// The value splits into a high byte and a low byte: 257 is 0x0101, and 776 is 0x0308.
inline constexpr WORD kLayoutMono = 257;   // 1 bit, 1 plane

// The layout, member by member, as it is stored and exchanged.
static_assert(std::is_standard_layout_v<DRIVER_DEVMODE> && std::is_trivially_copyable_v<DRIVER_DEVMODE>);
// This fails the build whenever any member's width changes the total.
static_assert(sizeof(DRIVER_DEVMODE) == kDriverDevmodeSize);
// Ties the header values to the struct, so dmSize + dmDriverExtra always describes the whole
// record.
static_assert(kDevmodePublicSize + kDevmodeDriverExtra == kDriverDevmodeSize);
static_assert(offsetof(DRIVER_DEVMODE, dmDeviceName) == 0);
// 32 WCHARs of device name give 64.
static_assert(offsetof(DRIVER_DEVMODE, dmSpecVersion) == 64);
static_assert(offsetof(DRIVER_DEVMODE, dmDriverVersion) == 66);
static_assert(offsetof(DRIVER_DEVMODE, dmSize) == 68);
static_assert(offsetof(DRIVER_DEVMODE, dmDriverExtra) == 70);
static_assert(offsetof(DRIVER_DEVMODE, dmFields) == 72);
static_assert(offsetof(DRIVER_DEVMODE, dmOrientation) == 76);
static_assert(offsetof(DRIVER_DEVMODE, dmPaperSize) == 78);
static_assert(offsetof(DRIVER_DEVMODE, dmPaperLength) == 80);
static_assert(offsetof(DRIVER_DEVMODE, dmPaperWidth) == 82);
static_assert(offsetof(DRIVER_DEVMODE, dmScale) == 84);
static_assert(offsetof(DRIVER_DEVMODE, dmCopies) == 86);
static_assert(offsetof(DRIVER_DEVMODE, dmDefaultSource) == 88);
static_assert(offsetof(DRIVER_DEVMODE, dmPrintQuality) == 90);
static_assert(offsetof(DRIVER_DEVMODE, dmColor) == 92);
static_assert(offsetof(DRIVER_DEVMODE, dmDuplex) == 94);
static_assert(offsetof(DRIVER_DEVMODE, dmYResolution) == 96);
static_assert(offsetof(DRIVER_DEVMODE, dmTTOption) == 98);
static_assert(offsetof(DRIVER_DEVMODE, dmCollate) == 100);
// dmCollate at 100 plus 2 gives 102, and the 64-byte form name ends at 166.
static_assert(offsetof(DRIVER_DEVMODE, dmFormName) == 102);
static_assert(offsetof(DRIVER_DEVMODE, dmLogPixels) == 166);
static_assert(offsetof(DRIVER_DEVMODE, dmBitsPerPel) == 168);
static_assert(offsetof(DRIVER_DEVMODE, dmPelsWidth) == 172);
static_assert(offsetof(DRIVER_DEVMODE, dmPelsHeight) == 176);
// Checks that the anonymous union sits where the public DEVMODE's display flags belong.
static_assert(offsetof(DRIVER_DEVMODE, dmNup) == 180);
static_assert(offsetof(DRIVER_DEVMODE, dmDisplayFrequency) == 184);
static_assert(offsetof(DRIVER_DEVMODE, dmICMMethod) == 188);
static_assert(offsetof(DRIVER_DEVMODE, dmICMIntent) == 192);
static_assert(offsetof(DRIVER_DEVMODE, dmMediaType) == 196);
static_assert(offsetof(DRIVER_DEVMODE, dmDitherType) == 200);
static_assert(offsetof(DRIVER_DEVMODE, dmReserved1) == 204);
static_assert(offsetof(DRIVER_DEVMODE, dmReserved2) == 208);
static_assert(offsetof(DRIVER_DEVMODE, dmPanningWidth) == 212);
static_assert(offsetof(DRIVER_DEVMODE, dmPanningHeight) == 216);
// dmPanningHeight at 216 plus 4 gives 220, so no padding separates the two parts.
static_assert(offsetof(DRIVER_DEVMODE, dmp220) == 220);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved224) == 224);
static_assert(offsetof(DRIVER_DEVMODE, dmpMediaType) == 228);
static_assert(offsetof(DRIVER_DEVMODE, dmpDitherAux) == 232);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved236) == 236);
// This is the offset private_part_is_valid reads its two signature bytes from.
static_assert(offsetof(DRIVER_DEVMODE, dmpSignature) == 248);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved250) == 250);
static_assert(offsetof(DRIVER_DEVMODE, dmpPaperHeight) == 252);
static_assert(offsetof(DRIVER_DEVMODE, dmpPaperWidth) == 254);
static_assert(offsetof(DRIVER_DEVMODE, dmpSourceImageHeight) == 256);
static_assert(offsetof(DRIVER_DEVMODE, dmpSourceImageWidth) == 258);
static_assert(offsetof(DRIVER_DEVMODE, dmpOutputPaper) == 260);
static_assert(offsetof(DRIVER_DEVMODE, dmpOutputPaperHeight) == 262);
static_assert(offsetof(DRIVER_DEVMODE, dmpOutputPaperWidth) == 264);
static_assert(offsetof(DRIVER_DEVMODE, dmpOutputImageHeight) == 266);
static_assert(offsetof(DRIVER_DEVMODE, dmpOutputImageWidth) == 268);
static_assert(offsetof(DRIVER_DEVMODE, dmpAssembledHeight) == 270);
static_assert(offsetof(DRIVER_DEVMODE, dmpAssembledWidth) == 272);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved274) == 274);
// dmpReserved274's two bytes give this member its four-byte alignment.
static_assert(offsetof(DRIVER_DEVMODE, dmpOutputBin) == 276);
static_assert(offsetof(DRIVER_DEVMODE, dmpSortMode) == 280);
static_assert(offsetof(DRIVER_DEVMODE, dmpOutputFlagR) == 281);
static_assert(offsetof(DRIVER_DEVMODE, dmpOutputFlagU) == 282);
static_assert(offsetof(DRIVER_DEVMODE, dmpStaple) == 283);
static_assert(offsetof(DRIVER_DEVMODE, dmpStapleKind) == 284);
static_assert(offsetof(DRIVER_DEVMODE, dmpStapleEdge) == 285);
static_assert(offsetof(DRIVER_DEVMODE, dmpStapleEdgeGroup) == 286);
static_assert(offsetof(DRIVER_DEVMODE, dmpOutput287) == 287);
static_assert(offsetof(DRIVER_DEVMODE, dmpOutput288) == 288);
static_assert(offsetof(DRIVER_DEVMODE, dmpOutput289) == 289);
static_assert(offsetof(DRIVER_DEVMODE, dmpOutput290) == 290);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved291) == 291);
static_assert(offsetof(DRIVER_DEVMODE, dmpNup) == 292);
static_assert(offsetof(DRIVER_DEVMODE, dmpNupBorder) == 293);
static_assert(offsetof(DRIVER_DEVMODE, dmpNupPaper) == 294);
static_assert(offsetof(DRIVER_DEVMODE, dmpNupDown) == 296);
static_assert(offsetof(DRIVER_DEVMODE, dmpNupAcross) == 297);
static_assert(offsetof(DRIVER_DEVMODE, dmpNupOrder) == 298);
static_assert(offsetof(DRIVER_DEVMODE, dmpNup299) == 299);
// dmpNup299 takes the one byte that would otherwise be padding before this DWORD.
static_assert(offsetof(DRIVER_DEVMODE, dmpNup300) == 300);
static_assert(offsetof(DRIVER_DEVMODE, dmpNup304) == 304);
static_assert(offsetof(DRIVER_DEVMODE, dmpNup305) == 305);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved306) == 306);
static_assert(offsetof(DRIVER_DEVMODE, dmpFitToPaper) == 308);
static_assert(offsetof(DRIVER_DEVMODE, dmpScaleMode) == 309);
static_assert(offsetof(DRIVER_DEVMODE, dmpFitPaper) == 310);
static_assert(offsetof(DRIVER_DEVMODE, dmpScalePercent) == 312);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved314) == 314);
static_assert(offsetof(DRIVER_DEVMODE, dmpOverlay) == 316);
static_assert(offsetof(DRIVER_DEVMODE, dmpOverlayMode) == 317);
static_assert(offsetof(DRIVER_DEVMODE, dmpOverlayLayer) == 318);
static_assert(offsetof(DRIVER_DEVMODE, dmpOverlay319) == 319);
static_assert(offsetof(DRIVER_DEVMODE, dmpOverlayPages) == 320);
static_assert(offsetof(DRIVER_DEVMODE, dmpOverlayOnce) == 321);
static_assert(offsetof(DRIVER_DEVMODE, dmpOverlayFromPage) == 322);
static_assert(offsetof(DRIVER_DEVMODE, dmpOverlayToPage) == 324);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved326) == 326);
static_assert(offsetof(DRIVER_DEVMODE, dmpDuplex) == 328);
static_assert(offsetof(DRIVER_DEVMODE, dmpDuplexMarginOn) == 329);
static_assert(offsetof(DRIVER_DEVMODE, dmpDuplexMargin1) == 330);
static_assert(offsetof(DRIVER_DEVMODE, dmpDuplexMargin2) == 331);
static_assert(offsetof(DRIVER_DEVMODE, dmpBinding) == 332);
static_assert(offsetof(DRIVER_DEVMODE, dmpEtcFlags) == 333);
static_assert(offsetof(DRIVER_DEVMODE, dmpPaperMismatch) == 334);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved335) == 335);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermark) == 336);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkIndex) == 337);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermark338) == 338);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkPages) == 339);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkFromPage) == 340);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkToPage) == 342);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkAngle) == 344);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkFont) == 346);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermark348) == 348);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkSize) == 350);
// Checks the DWORD that follows the six two-byte watermark members at 340..351.
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkColor) == 352);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkColorIndex) == 356);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkDensity) == 357);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkTile) == 358);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermark359) == 359);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkOffsetX) == 360);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkOffsetY) == 362);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkAdjustX) == 364);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkAdjustY) == 366);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkTileGapX) == 368);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkTileGapY) == 370);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkCx) == 372);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkCy) == 374);
static_assert(offsetof(DRIVER_DEVMODE, dmpWatermarkPosition) == 376);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved377) == 377);
static_assert(offsetof(DRIVER_DEVMODE, dmpQualityMode) == 380);
static_assert(offsetof(DRIVER_DEVMODE, dmpImageQuality) == 381);
static_assert(offsetof(DRIVER_DEVMODE, dmpSaveToner) == 382);
static_assert(offsetof(DRIVER_DEVMODE, dmpDither262) == 383);
static_assert(offsetof(DRIVER_DEVMODE, dmpSmoothing) == 384);
static_assert(offsetof(DRIVER_DEVMODE, dmpTrueType) == 385);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved386) == 386);
// The two reserved bytes at 386 and 387 give this member its four-byte alignment.
static_assert(offsetof(DRIVER_DEVMODE, dmpColorMatchingSystem) == 388);
static_assert(offsetof(DRIVER_DEVMODE, dmpColorMatchingMode) == 392);
static_assert(offsetof(DRIVER_DEVMODE, dmpColorMatchingModeText) == 396);
static_assert(offsetof(DRIVER_DEVMODE, dmpColorMatchingModeGraphic) == 400);
static_assert(offsetof(DRIVER_DEVMODE, dmpColorMatchingModeImage) == 404);
static_assert(offsetof(DRIVER_DEVMODE, dmpColorDitherType) == 408);
static_assert(offsetof(DRIVER_DEVMODE, dmpBitPerColor) == 412);
static_assert(offsetof(DRIVER_DEVMODE, dmpTrueGray) == 413);
static_assert(offsetof(DRIVER_DEVMODE, dmpBrightness) == 414);
static_assert(offsetof(DRIVER_DEVMODE, dmpContrast) == 415);
static_assert(offsetof(DRIVER_DEVMODE, dmpSaturation) == 416);
static_assert(offsetof(DRIVER_DEVMODE, dmpRedIntensity) == 417);
static_assert(offsetof(DRIVER_DEVMODE, dmpGreenIntensity) == 418);
static_assert(offsetof(DRIVER_DEVMODE, dmpBlueIntensity) == 419);
static_assert(offsetof(DRIVER_DEVMODE, dmpMonoDitherType) == 420);
static_assert(offsetof(DRIVER_DEVMODE, dmpMonoBitPerColor) == 424);
static_assert(offsetof(DRIVER_DEVMODE, dmpMonoBrightness) == 425);
static_assert(offsetof(DRIVER_DEVMODE, dmpMonoContrast) == 426);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved427) == 427);
// Worked chain: 428 + 6 = 434, + 6 = 440, then + 32 three times to 536, then + 64 three times to
// 728.
static_assert(offsetof(DRIVER_DEVMODE, dmpTrayField) == 428);
static_assert(offsetof(DRIVER_DEVMODE, dmpTrayFeed) == 434);
static_assert(offsetof(DRIVER_DEVMODE, dmpBaseTrayPaper) == 440);
static_assert(offsetof(DRIVER_DEVMODE, dmpOptionTrayPaper) == 472);
static_assert(offsetof(DRIVER_DEVMODE, dmpSpecialTrayPaper) == 504);
static_assert(offsetof(DRIVER_DEVMODE, dmpBaseTrayMediaType) == 536);
static_assert(offsetof(DRIVER_DEVMODE, dmpOptionTrayMediaType) == 600);
static_assert(offsetof(DRIVER_DEVMODE, dmpSpecialTrayMediaType) == 664);
static_assert(offsetof(DRIVER_DEVMODE, dmpSourceOption) == 728);
static_assert(offsetof(DRIVER_DEVMODE, dmpOutputOption) == 732);
static_assert(offsetof(DRIVER_DEVMODE, dmpTotalMemory) == 736);
static_assert(offsetof(DRIVER_DEVMODE, dmpRotation) == 740);
static_assert(offsetof(DRIVER_DEVMODE, dmpFeedDirection) == 742);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved743) == 743);
static_assert(offsetof(DRIVER_DEVMODE, dmpSheetHeight) == 744);
static_assert(offsetof(DRIVER_DEVMODE, dmpSheetWidth) == 746);
static_assert(offsetof(DRIVER_DEVMODE, dmpMarginY) == 748);
static_assert(offsetof(DRIVER_DEVMODE, dmpMarginX) == 750);
static_assert(offsetof(DRIVER_DEVMODE, dmpPostcardMarginY) == 752);
static_assert(offsetof(DRIVER_DEVMODE, dmpPostcardMarginX) == 754);
// This is the offset private_part_is_valid reads the layout word from.
static_assert(offsetof(DRIVER_DEVMODE, dmpLayoutVersion) == 756);
static_assert(offsetof(DRIVER_DEVMODE, dmpEtc758) == 758);
static_assert(offsetof(DRIVER_DEVMODE, dmpColorPlanes) == 759);
static_assert(offsetof(DRIVER_DEVMODE, dmpPageFlags) == 760);
static_assert(offsetof(DRIVER_DEVMODE, dmp761) == 761);
static_assert(offsetof(DRIVER_DEVMODE, dmpImageCorrect) == 762);
static_assert(offsetof(DRIVER_DEVMODE, dmp763) == 763);
static_assert(offsetof(DRIVER_DEVMODE, dmp764) == 764);
static_assert(offsetof(DRIVER_DEVMODE, dmp765) == 765);
static_assert(offsetof(DRIVER_DEVMODE, dmp766) == 766);
static_assert(offsetof(DRIVER_DEVMODE, dmpBindTable) == 767);
static_assert(offsetof(DRIVER_DEVMODE, dmpPoster) == 768);
static_assert(offsetof(DRIVER_DEVMODE, dmpPosterFeed) == 769);
static_assert(offsetof(DRIVER_DEVMODE, dmpPosterRotation) == 770);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved772) == 772);
static_assert(offsetof(DRIVER_DEVMODE, dmpPosterOrientation) == 776);
static_assert(offsetof(DRIVER_DEVMODE, dmpPosterSourcePaper) == 778);
static_assert(offsetof(DRIVER_DEVMODE, dmpPosterSourceSize) == 780);
static_assert(offsetof(DRIVER_DEVMODE, dmpPosterPaper) == 788);
static_assert(offsetof(DRIVER_DEVMODE, dmpPosterSheetSize) == 790);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved798) == 798);
static_assert(offsetof(DRIVER_DEVMODE, dmpPosterOverlap800) == 800);
static_assert(offsetof(DRIVER_DEVMODE, dmpPosterOverlap) == 802);
static_assert(offsetof(DRIVER_DEVMODE, dmp804) == 804);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved805) == 805);
static_assert(offsetof(DRIVER_DEVMODE, dmpStampUser) == 816);
static_assert(offsetof(DRIVER_DEVMODE, dmpStampDate) == 817);
static_assert(offsetof(DRIVER_DEVMODE, dmpStampPosition) == 818);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved819) == 819);
static_assert(offsetof(DRIVER_DEVMODE, dmpStampUserText) == 820);
static_assert(offsetof(DRIVER_DEVMODE, dmpStampDateText) == 884);
static_assert(offsetof(DRIVER_DEVMODE, dmpBooklet) == 964);
static_assert(offsetof(DRIVER_DEVMODE, dmpBookletBundle) == 965);
static_assert(offsetof(DRIVER_DEVMODE, dmpBookletEdge) == 966);
static_assert(offsetof(DRIVER_DEVMODE, dmpBooklet967) == 967);
static_assert(offsetof(DRIVER_DEVMODE, dmpBookletPaper) == 968);
static_assert(offsetof(DRIVER_DEVMODE, dmpBookletSize) == 970);
static_assert(offsetof(DRIVER_DEVMODE, dmpBookletGutterOn) == 978);
static_assert(offsetof(DRIVER_DEVMODE, dmpBookletGutter) == 979);
static_assert(offsetof(DRIVER_DEVMODE, dmpBookletRotation) == 980);
static_assert(offsetof(DRIVER_DEVMODE, dmpBookletOrientation) == 982);
static_assert(offsetof(DRIVER_DEVMODE, dmpBookletFeed) == 984);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved985) == 985);
// dmpReserved985 ends at 995, so this DWORD begins at 996.
static_assert(offsetof(DRIVER_DEVMODE, dmpServiceSwitches) == 996);
// The four tag bytes lie at 1000..1003, directly after the service switches.
static_assert(offsetof(DRIVER_DEVMODE, dmpModelTag) == 1000);
static_assert(offsetof(DRIVER_DEVMODE, dmp1004) == 1004);
static_assert(offsetof(DRIVER_DEVMODE, dmpUserCode) == 1006);
static_assert(offsetof(DRIVER_DEVMODE, dmpDefType) == 1007);
static_assert(offsetof(DRIVER_DEVMODE, dmpLangCode) == 1008);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved1010) == 1010);
static_assert(offsetof(DRIVER_DEVMODE, dmp1012) == 1012);
static_assert(offsetof(DRIVER_DEVMODE, dmp1014) == 1014);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved1015) == 1015);
static_assert(offsetof(DRIVER_DEVMODE, dmp1016) == 1016);
static_assert(offsetof(DRIVER_DEVMODE, dmpColorChanged) == 1017);
static_assert(offsetof(DRIVER_DEVMODE, dmpColorSnapshot) == 1018);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved1021) == 1021);
static_assert(offsetof(DRIVER_DEVMODE, dmp1024) == 1024);
static_assert(offsetof(DRIVER_DEVMODE, dmpIcmMethod) == 1028);
static_assert(offsetof(DRIVER_DEVMODE, dmpIcmIntent) == 1032);
static_assert(offsetof(DRIVER_DEVMODE, dmpIcmEnable) == 1036);
static_assert(offsetof(DRIVER_DEVMODE, dmpReserved1037) == 1037);
// This confirms the 607-byte reserved run, which ends at 1643.
static_assert(offsetof(DRIVER_DEVMODE, dmpExtFlags) == 1644);
static_assert(offsetof(DRIVER_DEVMODE, dmpUserCodeString) == 1648);
static_assert(offsetof(DRIVER_DEVMODE, dmpOverlayFile) == 1680);
static_assert(offsetof(DRIVER_DEVMODE, dmpUserId) == 2200);
static_assert(offsetof(DRIVER_DEVMODE, dmpDriverDir) == 2232);
// 2752 + 64 bytes of user name is 2816, the end of the record.
static_assert(offsetof(DRIVER_DEVMODE, dmpUserName) == 2752);

namespace uirules {

// 1 when devmode is not NULL and carries this family's header values, both signature bytes,
// one of the nine model tags and a known layout version; else 0. The private bytes are read
// only once the header has shown them to be there, so a public-only record is read no further
// than its 220 bytes.
BOOL IsValidDriverDevmode(const DRIVER_DEVMODE* devmode);

// The same test on a record of size bytes from outside, reading none beyond them: a record
// shorter than its header claims is not valid.
BOOL is_valid_driver_devmode_record(const BYTE* record, std::size_t size);

// The watermark's COLORREF (0x00BBGGRR): the base colour of the index (0 black, 1 red,
// 2 green, 3 blue, 4 cyan, 5 magenta, 6 yellow; other indexes count as black) with every
// channel that is not full in the base lightened to 255 - density.
DWORD watermark_color(BYTE color_index, BYTE density);

// Text members taken from an outside record: copied within their field and cut at its last
// unit when the source leaves them unterminated, so no reader runs past the field or the
// record.
template <std::size_t Units>
void copy_text_member(WCHAR (&target)[Units], const WCHAR (&source)[Units]) {
  // The loop does not stop at a zero: it copies the first Units - 1 units verbatim, including any
  // after an early terminator. A 16-unit source with no zero keeps 15 units.
  for (std::size_t i = 0; i + 1 < Units; ++i) target[i] = source[i];
  // Always written, so the target ends in a zero even when the source's last unit is not zero.
  target[Units - 1] = 0;
}
// Cuts every text member of a record at its last unit (a record taken whole from outside).
void terminate_text_members(DRIVER_DEVMODE* devmode);

}  // namespace uirules

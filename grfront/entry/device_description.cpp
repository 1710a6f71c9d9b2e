// What the engine is told about the device: GDIINFO, DEVINFO and the default palette, and
// the device capabilities and job settings they are built from.
#include "grfront/data/device_data_format.h"
#include "grfront/entry/pdev.h"
#include "grfront/text/emboldening.h"

#include <algorithm>
#include <cstring>

namespace {

// Pairs of a charset and a code page. CharsetCodePageMap returns the first entry that matches in
// the requested direction.
constexpr CharsetCodePage kCharsetCodePages[] = {
    {0, 1252},   {128, 932},  {129, 949},  {130, 1361}, {134, 936},  {136, 950},  {177, 1255},
    {178, 1256}, {161, 1253}, {162, 1254}, {186, 1257}, {238, 1250}, {204, 1251}, {222, 874},
};

constexpr ULONG kGdiInfoVersion = 0x310;
constexpr ULONG kTextCaps =
    TC_OP_CHARACTER | TC_OP_STROKE | TC_CP_STROKE | TC_CR_90 | TC_UA_ABLE | TC_SO_ABLE | TC_VA_ABLE;
constexpr LDECI4 kGamma = 20000;
constexpr DWORD kMostDeviceFonts = 4;

constexpr CIECHROMA chroma(LDECI4 x, LDECI4 y) { return CIECHROMA{x, y, 0}; }

}  // namespace

// Looks up value as a charset or as a code page, depending on direction, and copies the whole
// pair. Returns 0 with no output when pair is NULL, when no entry matches, or when direction is
// neither of the two constants.
INT CharsetCodePageMap(UINT value, CharsetCodePage* pair, INT direction) {
  if (pair == nullptr) return 0;
  for (const CharsetCodePage& entry : kCharsetCodePages) {
    if ((direction == kMapCharsetToCodePage && entry.charset == value) ||
        (direction == kMapCodePageToCharset && entry.code_page == value)) {
      *pair = entry;
      return 1;
    }
  }
  return 0;
}

ULONG HalftonePatternSize(LONG x_dpi, LONG y_dpi, INT flag) {
  // The smaller resolution picks the size. At 600 by 1200 dpi the value used is 600, which is at
  // least 400, so the size is 7. Below 180 dpi the size is 3.
  const LONG dpi = std::min(x_dpi, y_dpi);
  ULONG size = 3;
  if (dpi >= 2400) {
    size = 15;
  } else if (dpi >= 1800) {
    size = 13;
  } else if (dpi >= 1200) {
    size = 11;
  } else if (dpi >= 900) {
    size = 9;
  } else if (dpi >= 400) {
    size = 7;
  } else if (dpi >= 180) {
    size = 5;
  }
  // A nonzero flag takes two off, so 7 becomes 5 and the smallest size, 3, becomes 1.
  return flag != 0 ? size - 2 : size;
}

void PdevDeviceCapabilities(PDEV* pdev, const DeviceData* data, DWORD* font_limit) {
  // font_limit is 0 when dmpReserved250 is set. Otherwise it is the file's device font count
  // capped at kMostDeviceFonts, so 6 fonts give 4.
  const DRIVER_DEVMODE& dm = pdev->devmode;
  *font_limit = dm.dmpReserved250 != 0 ? 0 : std::min<DWORD>(data->device_font_count, kMostDeviceFonts);

  // DEVMODE switches adjust the file's rendering flags before any derived field is set. dmp763
  // clears kNoJournal. Bit 0x80 of dmpImageCorrect or bit 0x4 of dmpServiceSwitches clears both
  // clip flags. Bit 0x2 swaps kNoSelfTouchTest for kEdgeAdjust, but only when the first is set and
  // the second is not.
  DWORD flags = data->rendering_flags;
  if (dm.dmp763 != 0) flags &= ~rendering_flag::kNoJournal;
  if ((dm.dmpImageCorrect & 0x80) != 0 || (dm.dmpServiceSwitches & 0x4) != 0) {
    flags &= ~(rendering_flag::kClipAsPolygons | rendering_flag::kClipByPath);
  }
  if ((dm.dmpServiceSwitches & 0x2) != 0 && (flags & rendering_flag::kNoSelfTouchTest) != 0 &&
      (flags & rendering_flag::kEdgeAdjust) == 0) {
    flags = (flags & ~rendering_flag::kNoSelfTouchTest) | rendering_flag::kEdgeAdjust;
  }
  // Every field below is derived from the adjusted flags, so each agrees with rendering_flags.
  pdev->rendering_flags = flags;
  pdev->path_point_limit = data->path_point_limit;
  pdev->band_width = data->band_value;

  DWORD caps = 0;
  if ((flags & rendering_flag::kWideLines) != 0) caps |= GCAPS_GEOMETRICWIDE;
  if ((flags & rendering_flag::kBeziers) != 0) caps |= GCAPS_BEZIERS;
  if ((flags & rendering_flag::kFills) != 0) caps |= GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL;
  // GCAPS_ICM is offered only when the PDEV has no colour matching system and dmICMMethod is 3.
  if (pdev->color_matching_system == 0 && dm.dmICMMethod == 3) caps |= GCAPS_ICM;
  pdev->graphics_caps = caps;

  pdev->text_hooking = (flags & rendering_flag::kTextHooking) != 0 ? 1 : 0;
  pdev->no_self_touch_test = (flags & rendering_flag::kNoSelfTouchTest) != 0 ? 1 : 0;
  pdev->edge_adjust = (flags & rendering_flag::kEdgeAdjust) != 0 ? 1 : 0;
  pdev->clip_as_polygons = (flags & rendering_flag::kClipAsPolygons) != 0 ? 1 : 0;
  pdev->clip_by_path = (flags & rendering_flag::kClipByPath) != 0 ? 1 : 0;
  pdev->no_journal = (flags & rendering_flag::kNoJournal) != 0 ? 1 : 0;
  // The file has the thresholds and widths first and the mode last; the PDEV keeps the mode first.
  pdev->embolden[embolden_value::kMode] = data->embolden[5];
  for (int i = 0; i < 5; ++i) pdev->embolden[embolden_value::kThreshold1 + i] = data->embolden[i];
}

void PdevSnapshotGeometry(PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  PAGE_GEOMETRY_SNAPSHOT& geometry = pdev->geometry;
  // Ten page-size values are copied in this fixed order into geometry.values, and the seven N-up
  // values go to document.nup.
  const SHORT values[10] = {dm.dmPaperSize,          dm.dmPaperLength,        dm.dmPaperWidth,
                            dm.dmpSourceImageHeight, dm.dmpSourceImageWidth,  dm.dmpOutputPaper,
                            dm.dmpOutputPaperHeight, dm.dmpOutputPaperWidth,  dm.dmpOutputImageHeight,
                            dm.dmpOutputImageWidth};
  std::copy(std::begin(values), std::end(values), geometry.values);
  geometry.rotation = dm.dmpRotation;
  geometry.orientation = dm.dmOrientation;
  geometry.feed_direction = dm.dmpFeedDirection;
  const SHORT nup[7] = {dm.dmpNup,       dm.dmpNupBorder, dm.dmpNupPaper, dm.dmpNupDown,
                        dm.dmpNupAcross, dm.dmpNupOrder,  dm.dmpNup299};
  std::copy(std::begin(nup), std::end(nup), pdev->document.nup);

}

void PdevJobSettings(PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  JOB_SETTINGS& job = pdev->job;
  // The page counter and state are reset each time the job settings are read.
  pdev->page_counter = 0;
  pdev->state = 0;
  job.duplex = dm.dmDuplex;
  job.copies = dm.dmCopies;
  job.collate = dm.dmCollate;
  job.sort_mode = dm.dmpSortMode;
  job.value_761 = dm.dmp761;
  job.output_paper = dm.dmpOutputPaper;
  job.media_type = static_cast<SHORT>(dm.dmpMediaType);
  job.feed_direction = dm.dmpFeedDirection;
  job.rotation = dm.dmpRotation;
  job.default_source = dm.dmDefaultSource;
  job.output_bin = static_cast<SHORT>(dm.dmpOutputBin & 0xFFFF);
  job.save_toner = dm.dmpSaveToner;
  job.smoothing = dm.dmpSmoothing;
  job.true_gray = dm.dmpTrueGray;
  job.page_flags = dm.dmpPageFlags;
  job.true_type = dm.dmpTrueType;
  job.total_memory = static_cast<SHORT>(dm.dmpTotalMemory);
  job.banding = dm.dmpEtc758;
  job.image_quality = dm.dmpImageQuality;
  job.print_quality = dm.dmPrintQuality;
  job.landscape = dm.dmOrientation == 2 ? 1 : 0;
  job.color = dm.dmColor;
  // dmColor 2 takes the colour brightness, contrast, dither and bit depth; any other value takes
  // the mono ones. bits_per_color has bit 0x80 set for colour and cleared for mono, while
  // bits_per_color_raw keeps the value as given.
  if (dm.dmColor == 2) {
    job.brightness = dm.dmpBrightness;
    job.contrast = dm.dmpContrast;
    job.dither_type = static_cast<SHORT>(dm.dmpColorDitherType);
    job.bits_per_color_raw = dm.dmpBitPerColor;
    job.bits_per_color = static_cast<SHORT>(dm.dmpBitPerColor | 0x80);
  } else {
    job.brightness = dm.dmpMonoBrightness;
    job.contrast = dm.dmpMonoContrast;
    job.dither_type = static_cast<SHORT>(dm.dmpMonoDitherType);
    job.bits_per_color_raw = dm.dmpMonoBitPerColor;
    job.bits_per_color = static_cast<SHORT>(dm.dmpMonoBitPerColor & ~0x80);
  }
  job.saturation = dm.dmpSaturation;
  job.intensity[0] = dm.dmpRedIntensity;
  job.intensity[1] = dm.dmpGreenIntensity;
  job.intensity[2] = dm.dmpBlueIntensity;
  pdev->true_type = dm.dmpTrueType;
  pdev->icm_method = static_cast<BYTE>(dm.dmICMMethod & 0xFF);

  USHORT oem = 0;
  USHORT ansi = 0;
  // Only the ANSI code page is kept, and FillDevInfo maps it to the default font's charset.
  EngGetCurrentCodePage(&oem, &ansi);
  pdev->ansi_code_page = ansi;

  PdevSnapshotGeometry(pdev);

  // Page geometry. The resolutions are checked for zero so that a DEVMODE the engine let
  // through with no resolution gives a zero size, never a division fault.
  const LONG x_dpi = dm.dmPrintQuality;
  // A zero vertical resolution falls back to the horizontal one.
  const LONG y_dpi = dm.dmYResolution != 0 ? dm.dmYResolution : dm.dmPrintQuality;
  pdev->paper_size[0] = dm.dmpPaperWidth;
  pdev->paper_size[1] = dm.dmpPaperHeight;
  pdev->printable_size[0] = dm.dmpSourceImageWidth;
  pdev->printable_size[1] = dm.dmpSourceImageHeight;
  pdev->physical_size[0] = dm.dmpSheetWidth;
  pdev->physical_size[1] = dm.dmpSheetHeight;
  // Custom paper (size 256) takes the tenths straight from the paper width and height. Otherwise
  // dots are converted at 254 tenths per inch, so 4800 dots at 600 dpi give 4800 * 254 / 600 =
  // 2032.
  const bool custom = dm.dmPaperSize == 256;
  if (custom) {
    pdev->printable_size_tenths[0] = dm.dmpPaperWidth;
    pdev->printable_size_tenths[1] = dm.dmpPaperHeight;
  } else {
    pdev->printable_size_tenths[0] = static_cast<SHORT>(x_dpi > 0 ? dm.dmpSourceImageWidth * 254 / x_dpi : 0);
    pdev->printable_size_tenths[1] = static_cast<SHORT>(y_dpi > 0 ? dm.dmpSourceImageHeight * 254 / y_dpi : 0);
  }
  pdev->output_paper[0] = dm.dmpOutputPaperWidth;
  pdev->output_paper[1] = dm.dmpOutputPaperHeight;
  pdev->output_paper[2] = dm.dmpOutputImageWidth;
  pdev->output_paper[3] = dm.dmpOutputImageHeight;
  if (custom) {
    pdev->output_paper[4] = dm.dmpOutputImageWidth;
    pdev->output_paper[5] = dm.dmpOutputImageHeight;
  } else {
    // Output paper tenths are turned back into dots. For example, 2100 at 600 dpi gives 2100 * 600
    // / 254 = 4960, rounded down.
    pdev->output_paper[4] = static_cast<SHORT>(dm.dmpOutputPaperWidth * x_dpi / 254);
    pdev->output_paper[5] = static_cast<SHORT>(dm.dmpOutputPaperHeight * dm.dmYResolution / 254);
  }
  pdev->printable_offset[0] = dm.dmpMarginX;
  pdev->printable_offset[1] = dm.dmpMarginY;
}

void FillGdiInfo(const PDEV* pdev, ULONG caps_size, GDIINFO* caps) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  // A negative dmPrintQuality is taken as 0. This one value serves for both the logical and the
  // aspect resolutions.
  const ULONG dpi = static_cast<ULONG>(std::max<LONG>(dm.dmPrintQuality, 0));
  GDIINFO info{};
  info.ulVersion = kGdiInfoVersion;
  info.ulTechnology = DT_RASPRINTER;
  // Tenths divided by 10 give whole millimetres rounded down, so 2032 becomes 203.
  info.ulHorzSize = static_cast<ULONG>(pdev->printable_size_tenths[0] / 10);
  info.ulVertSize = static_cast<ULONG>(pdev->printable_size_tenths[1] / 10);
  info.ulHorzRes = static_cast<ULONG>(pdev->printable_size[0]);
  info.ulVertRes = static_cast<ULONG>(pdev->printable_size[1]);
  // The low byte of dmpLayoutVersion gives the bits per pixel, and the high byte gives the plane
  // count.
  info.cBitsPixel = dm.dmpLayoutVersion & 0xFF;
  info.cPlanes = dm.dmpLayoutVersion >> 8;
  info.ulNumColors = 8;
  info.flRaster = 0;
  info.ulLogPixelsX = dpi;
  info.ulLogPixelsY = dpi;
  info.flTextCaps = kTextCaps;
  info.ulAspectX = dpi;
  info.ulAspectY = dpi;
  // ulAspectXY is dpi times 1.414 rounded down, so 600 gives 848. denStyleStep at 600 dpi is 24.
  info.ulAspectXY = dpi * 1414 / 1000;
  info.xStyleStep = 1;
  info.yStyleStep = 1;
  info.denStyleStep = static_cast<LONG>(dpi / 25);
  info.ptlPhysOffset = POINTL{pdev->printable_offset[0], pdev->printable_offset[1]};
  info.szlPhysSize = SIZEL{pdev->physical_size[0], pdev->physical_size[1]};
  info.ulNumPalReg = 0;
  info.ciDevice.Red = chroma(6700, 3300);
  info.ciDevice.Green = chroma(2100, 7100);
  info.ciDevice.Blue = chroma(1400, 800);
  info.ciDevice.Cyan = chroma(1750, 3950);
  info.ciDevice.Magenta = chroma(4050, 2050);
  info.ciDevice.Yellow = chroma(4400, 5200);
  info.ciDevice.AlignmentWhite = chroma(3127, 3290);
  info.ciDevice.RedGamma = kGamma;
  info.ciDevice.GreenGamma = kGamma;
  info.ciDevice.BlueGamma = kGamma;
  info.ulDevicePelsDPI = dpi;
  info.ulPrimaryOrder = PRIMARY_ORDER_ABC;
  // Both resolutions passed are dmPrintQuality, so the size follows the horizontal resolution
  // alone, with flag 0.
  info.ulHTPatternSize = HalftonePatternSize(dm.dmPrintQuality, dm.dmPrintQuality, 0);
  info.ulHTOutputFormat = dm.dmColor == 2 ? HT_FORMAT_4BPP : HT_FORMAT_1BPP;
  info.flHTFlags = HT_FLAG_HAS_BLACK_DYE;
  // With a null caps nothing is written. Otherwise caps_size bytes are zeroed and at most
  // sizeof(GDIINFO) bytes are copied. A smaller buffer gets a prefix, and a larger one stays zero
  // past the structure.
  if (caps == nullptr) return;
  std::memset(caps, 0, caps_size);
  std::memcpy(caps, &info, std::min<size_t>(caps_size, sizeof info));
}

BOOL FillDevInfo(PDEV* pdev, ULONG info_size, DEVINFO* info) {
  DEVINFO out{};
  // GCAPS_HALFTONE is always added. GCAPS_DONTJOURNAL follows no_journal but is cleared whenever
  // dmpEtc758 is nonzero, the same field that PdevJobSettings stores as banding.
  out.flGraphicsCaps = pdev->graphics_caps | GCAPS_HALFTONE;
  if (pdev->no_journal != 0) out.flGraphicsCaps |= GCAPS_DONTJOURNAL;
  if (pdev->devmode.dmpEtc758 != 0) out.flGraphicsCaps &= ~GCAPS_DONTJOURNAL;
  CharsetCodePage pair{};
  // The charset stays 0 from the zeroed DEVINFO when the ANSI code page is not in the table.
  if (CharsetCodePageMap(pdev->ansi_code_page, &pair, kMapCodePageToCharset) != 0) {
    out.lfDefaultFont.lfCharSet = static_cast<BYTE>(pair.charset);
  }
  out.cFonts = pdev->device_font_count;
  out.iDitherFormat = BMF_24BPP;
  // Each call replaces the PDEV's palette: the old one is deleted before a new RGB palette is
  // made. If that fails, the function returns FALSE with pdev->palette null and info untouched.
  if (pdev->palette != nullptr) EngDeletePalette(pdev->palette);
  pdev->palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  if (pdev->palette == nullptr) return FALSE;
  out.hpalDefault = pdev->palette;
  // The copy is bounded by size in the same way as in FillGdiInfo.
  if (info != nullptr) {
    std::memset(info, 0, info_size);
    std::memcpy(info, &out, std::min<size_t>(info_size, sizeof out));
  }
  return TRUE;
}

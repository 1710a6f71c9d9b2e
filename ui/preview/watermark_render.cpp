// From a watermark entry to what the renderer draws, and from there to the render file that
// later jobs play: the job is printed through this very driver with the DEVMODE switched to
// overlay recording, so that the graphics driver and the back end record the drawing.
//
// The render is done on a copy of the sheet's DEVMODE and committed only when every step of
// the job succeeded, so that a printer that cannot be reached, or a job that breaks off, never
// leaves the sheet naming a file that was not written or a box that was not drawn.
#include "ui/preview/watermark_render.h"

#include "ui/context/device_settings.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"
#include "ui/preview/preview_code.h"
#include "ui/watermark/wmdraw.h"

#include <winplat/files.h>
#include <winplat/gdi.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/nls.h>
#include <winplat/spooler.h>

#include <cstring>
#include <vector>

namespace {

constexpr COLORREF kColourTable[7] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0xFF00FF, 0x00FFFF};
constexpr DWORD kUpdateMode = 0x1;  // DM_UPDATE: the caller updates the printer's own settings

const FARPROC* watermark_table(const DRVMODULE* module) {
  return module != nullptr ? module->watermark_table : nullptr;
}

// Millimetres to device pixels at a resolution, in the renderer's integer steps.
LONG millimetres_to_pixels(LONG mm, WORD resolution) { return (mm * 100 / 254) * resolution / 10; }

struct FontSearch {
  const WCHAR* face;
  LOGFONTW found;
  bool matched;
};

int CALLBACK match_face(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM data) {
  auto* search = reinterpret_cast<FontSearch*>(data);
  for (int i = 0; i < LF_FACESIZE; ++i) {
    if (font->lfFaceName[i] != search->face[i]) return 1;
    if (font->lfFaceName[i] == 0) break;
  }
  search->found = *font;
  search->matched = true;
  return 0;
}

bool read_exactly(HANDLE file, void* buffer, DWORD bytes) {
  DWORD read = 0;
  return ReadFile(file, buffer, bytes, &read, nullptr) != FALSE && read == bytes;
}

// The printer's level-2 record by the two-call size protocol; empty when the size query does
// not answer as it should or the record cannot be had.
std::vector<BYTE> printer_info(HANDLE printer) {
  DWORD needed = 0;
  SetLastError(0);
  if (GetPrinterW(printer, 2, nullptr, 0, &needed) != FALSE || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      needed < sizeof(PRINTER_INFO_2W)) {
    return {};
  }
  std::vector<BYTE> block(needed);
  if (GetPrinterW(printer, 2, block.data(), needed, &needed) == FALSE) return {};
  return block;
}

void restore_state(const DRVMODULE* module, const CHAR (&bytes)[3]) {
  CHAR copy[3] = {bytes[0], bytes[1], bytes[2]};
  AccessSyncFile(module, copy, 2, TRUE);
}

}  // namespace

void SetWatermarkFont(const WatermarkEntry& entry, LOGFONTW& font) {
  WCHAR face[LF_FACESIZE];
  copy_text(face, LF_FACESIZE, entry.weFaceName);
  copy_text(font.lfFaceName, LF_FACESIZE, face);
  FontSearch search{face, {}, false};
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return;
  EnumFontsW(screen, nullptr, match_face, reinterpret_cast<LPARAM>(&search));
  ReleaseDC(nullptr, screen);
  if (search.matched) font = search.found;
}

// ---- The renderer's description ----------------------------------------------------------------

COLORREF watermark_colour(BYTE colourIndex, BYTE density) {
  const COLORREF colour = colourIndex < 7 ? kColourTable[colourIndex] : kColourTable[0];
  return (static_cast<COLORREF>(255 - density) * 0x010101) | colour;
}

int SetWatermarkInfo(DRVMODULE* module, SheetContext* context, const WatermarkEntry* entry, WORD resolution, BYTE on) {
  if (context == nullptr || entry == nullptr) return 0;
  if (context->scWmkInfo == nullptr) context->scWmkInfo = static_cast<BYTE*>(AllocRecord(sizeof(WMKINFO)));
  if (context->scWmkInfo == nullptr) return 0;

  WMKINFO info;
  std::memset(&info, 0, sizeof info);
  info.wiOn = on;
  info.wiKind = static_cast<BYTE>(entry->weKind != 0 ? entry->weKind | 0x80 : 0);
  info.wiOpaque = entry->weOpaque;
  info.wiPages = entry->wePages;
  info.wiOffsetX = millimetres_to_pixels(entry->weOffsetX, resolution);
  info.wiOffsetY = millimetres_to_pixels(entry->weOffsetY, resolution);
  info.wiAngle = entry->weAngle;
  info.wiStyle = entry->weStyle;
  info.wiSize = entry->weSize;
  info.wiColor = watermark_colour(entry->weColorIndex, entry->weDensity);
  info.wiColorIndex = entry->weColorIndex;
  info.wiDensity = entry->weDensity;
  info.wiRepeat = entry->weRepeat;
  info.wiFrame = entry->weFrame;
  info.wiAnchor = entry->weAnchor;
  SetWatermarkFont(*entry, info.wiFont);
  // The text and the path are cut to leave room for the terminator the renderer reads up to.
  if (entry->weKind == 0) {
    copy_text(info.wiText, 260, entry->weText);
  } else {
    WCHAR path[260];
    copy_text(path, 260, entry->weText);
    const int bytes = WideCharToMultiByte(CP_ACP, 0, path, -1, info.wiPath, 259, nullptr, nullptr);
    info.wiPath[bytes > 0 ? (bytes < 260 ? bytes : 259) : 0] = 0;
    info.wiPath[259] = 0;
  }

  if (context->scDevMode != nullptr) {
    context->scDevMode->dmpWatermarkTileGapX = static_cast<SHORT>(entry->weTileGapX * 10);
    context->scDevMode->dmpWatermarkTileGapY = static_cast<SHORT>(entry->weTileGapY * 10);
  }
  std::memcpy(context->scWmkInfo, &info, sizeof info);
  const FARPROC* table = watermark_table(module);
  if (table != nullptr && table[WMK_SLOT_INIT] != nullptr) {
    winplat::proc_cast<PFN_WMK_Init>(table[WMK_SLOT_INIT])(reinterpret_cast<const WMKINFO*>(context->scWmkInfo),
                                                            resolution);
  }
  return 0;
}

// ---- The render file ---------------------------------------------------------------------------

DWORD DrawWatermarkOnDC(DRVMODULE* module, HDC printerDC, SheetContext* context) {
  const FARPROC* table = watermark_table(module);
  if (printerDC == nullptr || context == nullptr || context->scDevMode == nullptr || table == nullptr ||
      table[WMK_SLOT_DRAW] == nullptr) {
    return 0;
  }
  DOCINFOW doc{};
  doc.cbSize = 20;
  doc.lpszDocName = u"MyDoc";
  if (StartDocW(printerDC, &doc) <= 0) return 0;
  if (StartPage(printerDC) <= 0) {
    AbortDoc(printerDC);
    return 0;
  }
  WMKBOX box{};
  const DWORD size = winplat::proc_cast<PFN_WMK_Draw>(table[WMK_SLOT_DRAW])(printerDC, nullptr, &box);
  const bool ended = EndPage(printerDC) > 0;
  if (!ended) {
    AbortDoc(printerDC);
    return 0;
  }
  if (EndDoc(printerDC) <= 0) return 0;
  DRIVER_DEVMODE& d = *context->scDevMode;
  d.dmpWatermarkAdjustX = static_cast<SHORT>(box.wbOriginX);
  d.dmpWatermarkAdjustY = static_cast<SHORT>(box.wbOriginY);
  d.dmpWatermarkCx = static_cast<SHORT>(LOWORD(size));
  d.dmpWatermarkCy = static_cast<SHORT>(HIWORD(size));
  return size;
}

WCHAR* MakeWatermarkFileName(SheetContext* context, const WCHAR* /*printerName*/, WCHAR* out, int size, BOOL fixed) {
  if (out == nullptr || size <= 0) return out;
  out[0] = 0;
  const MODEL_DESCRIPTOR* descriptor = context != nullptr ? uirules::descriptor_of(context->scModule) : nullptr;
  if (descriptor == nullptr) return out;
  GetSettingsFolder(nullptr, out, static_cast<DWORD>(size));
  if (fixed != FALSE) {
    append_text(out, static_cast<std::size_t>(size), descriptor->mdFileNames[kFileWatermarkRender]);
    return out;
  }
  WCHAR list_ini[MAX_PATH];
  copy_text(list_ini, MAX_PATH, out);
  append_text(list_ini, MAX_PATH, descriptor->mdFileNames[kFileWatermarkListIni]);
  WCHAR next[16];
  GetPrivateProfileStringW(u"Watermark File", u"NEXT", u"1", next, 16, list_ini);
  // Names run 001 to 099; anything else the file holds (it is the user's) names 000, the fixed
  // name, as an unreadable number does.
  INT number = WideToInt(next);
  if (number < 0 || number > 99) number = 0;

  // The pattern's "%03d" becomes the three digits.
  const WCHAR* pattern = descriptor->mdFileNames[kFileWatermarkRenderPattern];
  WCHAR name[64];
  std::size_t length = 0;
  for (std::size_t i = 0; pattern[i] != 0 && length + 4 < 64; ++i) {
    if (pattern[i] == u'%' && pattern[i + 1] == u'0' && pattern[i + 2] == u'3' && pattern[i + 3] == u'd') {
      name[length++] = static_cast<WCHAR>(u'0' + number / 100);
      name[length++] = static_cast<WCHAR>(u'0' + number / 10 % 10);
      name[length++] = static_cast<WCHAR>(u'0' + number % 10);
      i += 3;
    } else {
      name[length++] = pattern[i];
    }
  }
  name[length] = 0;
  append_text(out, static_cast<std::size_t>(size), name);

  WCHAR written[16];
  IntToWide(number + 1 >= 100 ? 1 : number + 1, written);
  WritePrivateProfileStringW(u"Watermark File", u"NEXT", written, list_ini);
  return out;
}

BOOL RenderWatermarkFile(SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr || context->scWatermarkList == nullptr) return FALSE;
  DRVMODULE* module = context->scModule;
  DRIVER_DEVMODE& sheet = *context->scDevMode;
  if (sheet.dmpWatermarkIndex >= context->scWatermarkCount) return FALSE;
  WatermarkEntry* entry = &context->scWatermarkList[sheet.dmpWatermarkIndex];
  SetWatermarkInfo(module, context, entry, 1, 1);

  // The job prints with a copy switched to overlay recording into the new file.
  DRIVER_DEVMODE job = sheet;
  job.dmpOverlay = 1;
  job.dmpOverlayMode = 2;
  MakeWatermarkFileName(context, context->scPrinterName, job.dmpOverlayFile, 260,
                        (context->scMode & kUpdateMode) != 0 ? TRUE : FALSE);

  // The engine reads the state file when the job's DEVMODE is merged: "2" in byte 0 makes it lay
  // the job out on the render canvas. The bytes go back as they were if the job fails.
  WriteTerminalServicesFlag(module);
  CHAR before[3] = {'0', '0', '0'};
  AccessSyncFile(module, before, 3, FALSE);
  CHAR pending[2] = {'2', '0'};
  AccessSyncFile(module, pending, 2, TRUE);

  bool recorded = false;
  const std::vector<BYTE> info = printer_info(context->scPrinter);
  if (!info.empty()) {
    const auto* printer = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    HDC dc = CreateDCW(printer->pPrinterName, printer->pPrinterName, nullptr, reinterpret_cast<const DEVMODEW*>(&job));
    if (dc != nullptr) {
      // The box goes into the job's copy first, into the sheet only with the file.
      DRIVER_DEVMODE* sheet_devmode = context->scDevMode;
      context->scDevMode = &job;
      recorded = DrawWatermarkOnDC(module, dc, context) != 0;
      context->scDevMode = sheet_devmode;
      DeleteDC(dc);
    }
  }
  if (recorded) {
    std::memcpy(sheet.dmpOverlayFile, job.dmpOverlayFile, sizeof sheet.dmpOverlayFile);
    sheet.dmpWatermarkAdjustX = job.dmpWatermarkAdjustX;
    sheet.dmpWatermarkAdjustY = job.dmpWatermarkAdjustY;
    sheet.dmpWatermarkCx = job.dmpWatermarkCx;
    sheet.dmpWatermarkCy = job.dmpWatermarkCy;
  } else {
    restore_state(module, before);
  }
  SetPreviewWatermarkScale(context, entry, sheet.dmpWatermark);
  return recorded ? TRUE : FALSE;
}

// ---- Overlay file header ------------------------------------------------------------------------

int ReadOverlayFileHeader(SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return 0;
  context->scOverlayHeaderRead = 0;
  WCHAR path[261];
  copy_text(path, 261, context->scDevMode->dmpOverlayFile);
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;
  HANDLE file = CreateFileW(path, GENERIC_READ, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BYTE* header = context->scOverlayHeader;
  bool read = read_exactly(file, header, kOverlayHeaderBytes);
  if (read) {
    const DWORD trailer = static_cast<DWORD>(header[56]) | static_cast<DWORD>(header[57]) << 8 |
                          static_cast<DWORD>(header[58]) << 16 | static_cast<DWORD>(header[59]) << 24;
    read = SetFilePointer(file, static_cast<LONG>(trailer), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           read_exactly(file, header + kOverlayHeaderBytes, kOverlayTrailerBytes);
  }
  CloseHandle(file);
  context->scOverlayHeaderRead = read ? 1 : 0;
  return context->scOverlayHeaderRead;
}

// The printer's DEVMODE or the user interface's factory defaults, and the commit of a sheet.
#include "ui/context/devmode_defaults.h"

#include "ui/context/device_settings.h"
#include "ui/context/file_rewrite.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"

#include "rules/derived_layout.h"
#include "rules/outside_reads.h"
#include "rules/paper_rules.h"
#include "rules/setting_rules.h"
#include "rules/wide_string.h"

#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>

#include <cstring>

namespace {

// Both model names start with the same text, so only an exact match on the descriptor's model name
// tells them apart; without a module or descriptor the answer is false.
bool is_model(const DRVMODULE* module, const WCHAR* name) {
  return module != nullptr && module->descriptor != nullptr && WStrCmp(module->descriptor->mdModelName, name) == 0;
}

// The paper of new defaults: the printer's Paper value in qumolang.ini, else the locale's.
SHORT default_paper(const DRVMODULE* module, const WCHAR* deviceName) {
  // Without bit 1 of the descriptor's flags the paper is 9 (A4) at once, and neither qumolang.ini
  // nor the locale is asked.
  if ((module->descriptor->mdFlags & 1) == 0) return 9;
  WCHAR ini[MAX_PATH];
  WCHAR paper[33] = {0};
  if (language_ini_path(module, ini)) GetPrivateProfileStringW(deviceName, u"Paper", u"", paper, 33, ini);
  // Any stored value other than exactly "Letter" gives A4 (9); only an empty or absent value falls
  // through to the locale.
  if (paper[0] != 0) return WStrCmp(paper, u"Letter") == 0 ? 1 : 9;
  return static_cast<SHORT>(GetLocalePaperDefault(1));
}

void set_stamp_defaults(const DRVMODULE* module, DRIVER_DEVMODE* out) {
  WCHAR tag[8];
  // The language tag comes from the high byte of mdLangUnit only, and it ends both section names.
  GetLangTag(tag, static_cast<WORD>(module->descriptor->mdLangUnit & 0xFF00));
  WCHAR ini[MAX_PATH];
  // If the system directory cannot be read, the path is the bare file name, which
  // GetPrivateProfileStringW then looks for in the Windows directory.
  if (GetSystemDirectoryW(ini, MAX_PATH) == 0) ini[0] = 0;
  append_text(ini, MAX_PATH, module->descriptor->mdFileNames[kFileVersionIni]);
  WCHAR section[64];
  copy_text(section, 64, u"Status Date ");
  append_text(section, 64, tag);
  GetPrivateProfileStringW(section, u"0", u"Not Found", out->dmpStampDateText, 40, ini);
  copy_text(section, 64, u"Status UserName ");
  append_text(section, 64, tag);
  GetPrivateProfileStringW(section, u"0", u"Not Found", out->dmpStampUserText, 32, ini);
}

}  // namespace

// The size is taken in two calls: one with no buffer to learn how many bytes the record needs,
// then one that fills an allocated block.
BOOL BuildPrinterDevmode(DRVMODULE* module, DRIVER_DEVMODE* out, const WCHAR* deviceName, HANDLE printer) {
  if (out == nullptr) return 1;
  std::memset(out, 0, sizeof *out);
  // The device name is written before the defaults can be built, because default_paper looks up
  // this name as the section in qumolang.ini.
  copy_text(out->dmDeviceName, 32, deviceName != nullptr ? deviceName : u"");
  DWORD needed = 0;
  uirules::read_printer_record(printer, 2, nullptr, 0, &needed);
  void* block = needed != 0 ? AllocRecord(needed) : nullptr;
  bool taken = false;
  // A printer whose settings are there but could not be read is not a printer without settings.
  bool unread = needed != 0 && block == nullptr;
  if (block != nullptr && !uirules::read_printer_record(printer, 2, static_cast<LPBYTE>(block), needed, &needed)) {
    // A second read that fails for any reason other than memory is treated like a printer with no
    // settings: defaults, and TRUE.
    unread = GetLastError() == ERROR_NOT_ENOUGH_MEMORY;
  } else if (block != nullptr) {
    const auto* info = static_cast<const PRINTER_INFO_2W*>(block);
    const auto* stored = reinterpret_cast<const DRIVER_DEVMODE*>(info->pDevMode);
    // The spooler hands out a whole record: its header accounts for every byte, so the validity
    // test reads inside it.
    if (stored != nullptr && uirules::IsValidDriverDevmode(stored)) {
      std::memcpy(out, stored, sizeof *out);
      uirules::terminate_text_members(out);
      out->dmpColorChanged = 0;
      // Whoever stored it may have written anything a page would refuse.
      if (uirules::hold_to_page_rules(module, out)) uirules::compute_derived_sizes(module, out);
      taken = true;
    }
  }
  FreeRecord(block);
  // Fields the defaults do not set keep the zeros from the memset above.
  if (!taken) BuildUIDefaultDevmode(module, out);
  if (unread) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

void BuildUIDefaultDevmode(DRVMODULE* module, DRIVER_DEVMODE* out) {
  if (out == nullptr || module == nullptr || module->descriptor == nullptr) return;
  const bool model_a = is_model(module, kModelNameA);
  DRIVER_DEVMODE& d = *out;
  d.dmSpecVersion = kDevmodeSpecVersion;
  d.dmDriverVersion = kDevmodeDriverVersion;
  d.dmSize = kDevmodePublicSize;
  d.dmDriverExtra = kDevmodeDriverExtra;

  // Model A's defaults differ from the other model's here and in duplex, model tag, source option
  // and installed memory (65536 against 32768).
  d.dmFields = model_a ? 0x0780BF03 : 0x0780AF03;
  d.dmOrientation = 1;
  d.dmCopies = 1;
  d.dmDefaultSource = 7;
  d.dmPrintQuality = 600;
  d.dmColor = 2;
  d.dmDuplex = model_a ? 1 : 0;
  d.dmYResolution = 600;
  d.dmLogPixels = 600;
  d.dmICMMethod = 1;
  d.dmDitherType = 1;

  d.dmpSignature[0] = 1;
  d.dmpSignature[1] = 1;
  d.dmpLayoutVersion = kLayoutColor;
  // Only four bytes are copied, so the tag is not terminated inside dmpModelTag.
  std::memcpy(d.dmpModelTag, model_a ? "mt03" : "mt02", 4);

  d.dmpMediaType = 1;
  d.dmpOutputBin = 0x00010001;
  d.dmpStapleEdgeGroup = 1;  // byte 286
  d.dmpOutput288 = 3;
  d.dmpOutput289 = 2;

  d.dmpNupDown = 1;
  d.dmpNupAcross = 1;
  d.dmpNupOrder = 1;
  d.dmpNup299 = 4;
  d.dmpNup304 = 1;
  d.dmpNup305 = 1;
  d.dmpScaleMode = 1;
  d.dmpPosterOverlap800 = 15;
  d.dmpPosterOverlap = 15;
  d.dmpBookletBundle = 4;
  d.dmpBookletEdge = 1;

  d.dmpOverlayMode = 1;
  d.dmpOverlayLayer = 1;
  d.dmpOverlayPages = 1;
  d.dmpOverlayOnce = 1;
  d.dmpBinding = 3;
  d.dmpEtcFlags = 1;

  d.dmpWatermarkPages = 1;
  d.dmpWatermarkFromPage = 1;
  d.dmpWatermarkToPage = 999;
  d.dmpWatermarkFont = 4;
  d.dmpWatermarkSize = 100;
  d.dmpWatermarkDensity = 255;

  d.dmpImageQuality = 1;
  d.dmpSmoothing = 2;
  // TrueType handling follows the same descriptor flag bit that decides whether default_paper
  // consults the ini and locale.
  d.dmpTrueType = (module->descriptor->mdFlags & 1) != 0 ? 2 : 1;
  d.dmpColorMatchingSystem = 1;
  d.dmpColorMatchingMode = 1;
  d.dmpColorMatchingModeText = 1;
  d.dmpColorMatchingModeGraphic = 1;
  d.dmpColorMatchingModeImage = 2;
  d.dmpColorDitherType = 259;
  d.dmpBitPerColor = 2;
  d.dmpTrueGray = 64;
  d.dmpBrightness = d.dmpContrast = d.dmpSaturation = 50;
  d.dmpRedIntensity = d.dmpGreenIntensity = d.dmpBlueIntensity = 50;
  d.dmpMonoDitherType = 259;
  d.dmpMonoBitPerColor = 2;
  d.dmpMonoBrightness = 50;
  d.dmpMonoContrast = 50;
  d.dmpColorPlanes = 15;
  d.dmpPageFlags = 1;
  d.dmp1016 = 2;
  d.dmpColorSnapshot[2] = 1;
  d.dmpIcmMethod = 2;

  d.dmpTrayField[0] = 1;
  d.dmpTrayField[1] = 0;
  d.dmpTrayField[2] = 1;
  d.dmpTrayFeed[0] = 1;
  for (int i = 0; i < 16; ++i) {
    d.dmpBaseTrayMediaType[i] = 1;
    d.dmpOptionTrayMediaType[i] = 1;
    d.dmpSpecialTrayMediaType[i] = 1;
  }
  d.dmpSourceOption = model_a ? 0x81 : 0x80;
  d.dmpTotalMemory = model_a ? 65536 : 32768;
  d.dmpStampPosition = 1;

  // One paper is given to the job and to the N-up, fit, poster and booklet papers, so every layout
  // starts on the same sheet.
  const SHORT paper = default_paper(module, d.dmDeviceName);
  d.dmPaperSize = paper;
  d.dmpNupPaper = paper;
  d.dmpFitPaper = paper;
  d.dmpPosterSourcePaper = paper;
  d.dmpPosterPaper = paper;
  d.dmpBookletPaper = paper;

  // When the version ini lacks either section, the stamp texts read "Not Found".
  set_stamp_defaults(module, out);
}

void keep_user_size(const DRIVER_DEVMODE* devmode, SETTINGS_BLOCK* settings) {
  if (devmode == nullptr || settings == nullptr || devmode->dmPaperSize != kUserSizePaper) return;
  settings->sbCustomLength = devmode->dmPaperLength;
  settings->sbCustomWidth = devmode->dmPaperWidth;
}

void apply_sheet_paper_geometry(DRVMODULE* module, DRIVER_DEVMODE* devmode, SETTINGS_BLOCK* settings) {
  // The job paper is applied first so that dmPaperLength and dmPaperWidth match it before
  // keep_user_size reads them.
  uirules::ApplyPaperSize(module, devmode, devmode->dmPaperSize);
  keep_user_size(devmode, settings);
  // Fit-to-paper wins over N-up, which wins over the job paper: with dmpFitToPaper 1 the fit paper
  // is fed whatever dmpNup holds.
  const int fed = devmode->dmpFitToPaper == 1 ? devmode->dmpFitPaper
                  : devmode->dmpNup == 1      ? devmode->dmpNupPaper
                                              : devmode->dmPaperSize;
  uirules::ApplyOutputPaperSize(module, devmode, fed);
  // The scale is taken against the N-up or job paper when not fitting; when fitting, only scale
  // mode 1 recomputes it, and any other mode leaves the stored percentage untouched.
  if (devmode->dmpFitToPaper != 1) {
    uirules::ComputeScalePercent(module, devmode, devmode->dmpNup == 1 ? devmode->dmpNupPaper : devmode->dmPaperSize);
  } else if (devmode->dmpScaleMode == 1) {
    uirules::ComputeScalePercent(module, devmode, devmode->dmpFitPaper);
  }
}

void copy_to_caller(const SheetContext* context, const DRIVER_DEVMODE* devmode) {
  if ((context->scMode & DM_OUT_BUFFER) == 0 || context->scOutDevMode == nullptr) return;
  // A buffer smaller than the whole record gets nothing rather than a truncated copy.
  if (context->scOutDevModeSize < sizeof(DRIVER_DEVMODE)) return;
  std::memcpy(context->scOutDevMode, devmode, sizeof(DRIVER_DEVMODE));
}

void CommitSheetSettings(SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  DRIVER_DEVMODE& d = *context->scDevMode;
  if (d.dmpDuplex == 1) {
    // The duplex direction comes from how many times the page is turned: landscape and booklet
    // count one each. Portrait, not booklet, binding 1 gives turns 0, so 3 (horizontal); landscape
    // with binding 1 gives 2 (vertical); landscape booklet counts 2 turns and behaves like
    // portrait.
    const int turns = (d.dmOrientation == 2 ? 1 : 0) + (uirules::IsBookletLayout(&d) ? 1 : 0);
    d.dmDuplex = ((turns % 2 == 1) == (d.dmpBinding == 1)) ? 2 : 3;
  } else {
    d.dmDuplex = 1;
  }
  apply_sheet_paper_geometry(context->scModule, &d, context->scSettings);
  if (context->scNewLangCode != context->scLangCode) {
    d.dmpWatermark = 0;
    d.dmpWatermarkIndex = 0;
  }
  // The derived layout is computed after the paper geometry, which it builds on.
  uirules::ComputeDerivedLayout(context->scModule, &d);
  // A sheet without kSheetValid saves nothing and leaves the caller's output DEVMODE unwritten,
  // though the sheet's own DEVMODE has already been updated above.
  if ((context->scFlags & kSheetValid) == 0) return;
  // Device settings and the language section are written only when the sheet was shown as a
  // prompt.
  if ((context->scMode & DM_IN_PROMPT) != 0) {
    if (context->scNewLangCode != context->scLangCode) {
      d.dmpWatermark = 0;
      d.dmpWatermarkIndex = 0;
    }
    if ((context->scFlags & kSheetSaveDevice) != 0) SaveDeviceSettings(context);
    WCHAR ini[MAX_PATH];
    if (language_ini_path(context->scModule, ini) &&
        !write_language_section(ini, context->scPrinterName, context->scNewLangCode, context->scUnitFlags)) {
      ReportUnsavedSettings(context, nullptr);
    }
  }
  copy_to_caller(context, &d);
}

int GetLocalePaperDefault(int kind) {
  DWORD def_type = 0;
  GetLocaleDefaults(nullptr, &def_type, nullptr);
  // Bit 2 of the locale's default type chooses the Letter values; every other locale gets the A4
  // ones.
  const bool letter = (def_type & 2) != 0;
  switch (kind) {
    case 1: return letter ? 1 : 9;
    case 4: return letter ? 2159 : 2100;
    case 5: return letter ? 2794 : 2970;
    // Kinds other than 1, 4 and 5 give 0.
    default: return 0;
  }
}

void* GetPrinterDriverInfo(HANDLE printer, DWORD level) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, level, nullptr, 0, &needed);
  // Null when the size query reports nothing, when the allocation fails or when the second call
  // fails; the block is freed on that failure, so the caller frees only what it gets.
  if (needed == 0) return nullptr;
  void* block = AllocRecord(needed);
  if (block == nullptr) return nullptr;
  if (!GetPrinterDriverW(printer, nullptr, level, static_cast<LPBYTE>(block), needed, &needed)) {
    FreeRecord(block);
    return nullptr;
  }
  return block;
}

void AppendHelpFileName(const DRVMODULE* module, WORD languageCode, WCHAR* path) {
  if (module == nullptr || module->descriptor == nullptr || path == nullptr) return;
  const MODEL_DESCRIPTOR& descriptor = *module->descriptor;
  // 0xF000 appends the main help file, not one of mdHelpFiles.
  if (languageCode == 0xF000) {
    append_text(path, MAX_PATH, descriptor.mdMainHelp);
    return;
  }
  int slot = -1;
  // Codes whose low twelve bits are zero map to their high nibble, so 0x3000 gives slot 3 and
  // 0xD000 slot 13; 0xE000 and 0xE100 take slots 14 and 15. Any other code, such as 0x3100 or
  // 0xE200, leaves path unchanged.
  if ((languageCode & 0x0FFF) == 0 && languageCode <= 0xD000) slot = languageCode >> 12;
  else if (languageCode == 0xE000) slot = 14;
  else if (languageCode == 0xE100) slot = 15;
  if (slot >= 0) append_text(path, MAX_PATH, descriptor.mdHelpFiles[slot]);
}

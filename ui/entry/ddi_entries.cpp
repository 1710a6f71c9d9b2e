// The driver's user-interface entry points: the document and device sheets for the property-sheet
// host, the old-style document properties, DEVMODE conversion, device capabilities, the
// DevQueryPrint pair and the document and printer events.
//
// Applications call the paths without a sheet on every print, with whatever DEVMODE they hold. A
// caller's output DEVMODE is written only when the caller asked for it (DM_OUT_BUFFER) and said it
// holds the whole record (cbOut), and a record from outside is read no further than its own header
// says.
#include "ui/entry/ddi_entries.h"

#include "ui/context/call_reads.h"
#include "ui/context/devmode_defaults.h"
#include "ui/context/sheet_context.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"
#include "ui/entry/device_capabilities.h"
#include "ui/entry/property_sheets.h"
#include "ui/install/printer_install.h"

#include "rules/merge.h"
#include "rules/wide_string.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>

#include <algorithm>
#include <cstring>

namespace {

// Byte offsets of the four header words. They are read and written by offset so that a record of
// any size or version is touched only in its header.
constexpr std::size_t kSpecVersionAt = offsetof(DRIVER_DEVMODE, dmSpecVersion);
constexpr std::size_t kDriverVersionAt = offsetof(DRIVER_DEVMODE, dmDriverVersion);
constexpr std::size_t kSizeAt = offsetof(DRIVER_DEVMODE, dmSize);
constexpr std::size_t kDriverExtraAt = offsetof(DRIVER_DEVMODE, dmDriverExtra);
// The current record: 220 public bytes plus 2596 private bytes, 2816 in all (kDevmodeBytes).
constexpr WORD kCurrentSpecVersion = 0x401;
constexpr WORD kCurrentDriverVersion = 0x400;
constexpr WORD kCurrentSize = 220;
constexpr WORD kCurrentDriverExtra = 2596;
constexpr ULONG_PTR kHostPrinterIcon = 64082;

// Copies the two bytes instead of casting, so the record needs no particular alignment or type.
WORD read_word(const void* record, std::size_t offset) {
  WORD value = 0;
  std::memcpy(&value, static_cast<const BYTE*>(record) + offset, sizeof value);
  return value;
}

void write_word(void* record, std::size_t offset, WORD value) {
  std::memcpy(static_cast<BYTE*>(record) + offset, &value, sizeof value);
}

// Checks spec version, size and private size but not the driver version. DESTROY uses it to tell
// whether the sheet already wrote a current record to the caller's output.
bool is_current_format(const void* devmode) {
  return read_word(devmode, kSpecVersionAt) == kCurrentSpecVersion && read_word(devmode, kSizeAt) == kCurrentSize &&
         read_word(devmode, kDriverExtraAt) == kCurrentDriverExtra;
}

// Whether the caller's header allows the whole DEVMODE to be written to its output.
bool may_write_output(const DOCUMENTPROPERTYHEADER* header, DWORD room) {
  // room is the caller's cbOut. Example: a caller with 2000 bytes never gets the 2816-byte record,
  // even with DM_OUT_BUFFER set.
  return header->pdmOut != nullptr && (header->fMode & DM_OUT_BUFFER) != 0 && room >= kDevmodeBytes;
}

// Takes the title from the document header when one is given, otherwise from the device header;
// gives -1 when the host passes no header to fill.
LONG info_header(const DOCUMENTPROPERTYHEADER* document, const DEVICEPROPERTYHEADER* device, LPARAM lParam) {
  auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
  if (header == nullptr) return -1;
  header->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
  header->pTitle = document != nullptr ? document->pszPrinterName : device->pszPrinterName;
  header->hInst = nullptr;
  header->IconID = kHostPrinterIcon;
  return 1;
}

// Keeps the result the host reports in info->Result; returns 1 even when lParam carries nothing.
LONG store_result(PROPSHEETUI_INFO* info, LPARAM lParam) {
  const auto* result = reinterpret_cast<const SETRESULT_INFO*>(lParam);
  if (result != nullptr) info->Result = static_cast<ULONG_PTR>(result->Result);
  return 1;
}

}  // namespace

// ---- DEVMODE conversion ------------------------------------------------------------------------------

WORD DevmodeSpecVersion(const DEVMODEW* devmode) {
  // Without a record the answer is 0, which callers such as ConvertDevmodeInto treat as unusable.
  if (devmode == nullptr) return 0;
  const WORD size = read_word(devmode, kSizeAt);
  // A record must hold its own header before anything else of it can be trusted.
  if (size < uirules::kDevmodeHeaderSize) return 0;
  // The size decides over the stored field. Example: a record of size 212 is 0x400 whatever its
  // dmSpecVersion says; a record of size 200 answers its own dmSpecVersion.
  switch (size) {
    case 188: return 0x320;
    case 212: return 0x400;
    case 220: return 0x401;
    default: return read_word(devmode, kSpecVersionAt);
  }
}

// Both records must pass DevmodeSpecVersion before either is read further.
int ConvertDevmodeInto(const DEVMODEW* source, DEVMODEW* target) {
  if (DevmodeSpecVersion(source) == 0 || DevmodeSpecVersion(target) == 0) return -1;
  // The target's header words are saved first, since the memmove below overwrites them with the
  // source's.
  const WORD driver_version = read_word(target, kDriverVersionAt);
  const WORD size = read_word(target, kSizeAt);
  const WORD driver_extra = read_word(target, kDriverExtraAt);
  const WORD source_size = read_word(source, kSizeAt);
  const WORD source_extra = read_word(source, kDriverExtraAt);
  // Example: a 188+2596 source into a 220+2596 target copies 188 public bytes to the target's
  // start and 2596 private bytes to target+220, returning 2784. The target's bytes 188..219 keep
  // what they held.
  const WORD public_bytes = std::min(source_size, size);
  const WORD private_bytes = std::min(source_extra, driver_extra);
  std::memmove(target, source, public_bytes);
  write_word(target, kSizeAt, size);
  // The spec version is derived from the target's kept size, not copied from the source.
  write_word(target, kSpecVersionAt, DevmodeSpecVersion(target));
  write_word(target, kDriverVersionAt, driver_version);
  write_word(target, kDriverExtraAt, driver_extra);
  // Each private part is found behind its own record's public size, so the two parts line up even
  // when the public sizes differ.
  std::memmove(reinterpret_cast<BYTE*>(target) + size, reinterpret_cast<const BYTE*>(source) + source_size, private_bytes);
  return public_bytes + private_bytes;
}

// Returns FALSE without a source or output; the output must hold the source's whole record.
BOOL CopyDevmodeOut(const DRIVER_DEVMODE* source, const DEVMODEW* input, DEVMODEW* output) {
  if (source == nullptr || output == nullptr) return FALSE;
  // Without an input record the source is copied byte for byte: dmSize + dmDriverExtra bytes.
  if (input == nullptr) {
    std::memcpy(output, source, source->dmSize + static_cast<std::size_t>(source->dmDriverExtra));
    return TRUE;
  }
  // With an input, the output header is stamped with the source's own sizes and versions first.
  // ConvertDevmodeInto then keeps those sizes and copies the whole source record.
  write_word(output, kSpecVersionAt, source->dmSpecVersion);
  write_word(output, kSizeAt, source->dmSize);
  write_word(output, kDriverVersionAt, source->dmDriverVersion);
  write_word(output, kDriverExtraAt, source->dmDriverExtra);
  return ConvertDevmodeInto(reinterpret_cast<const DEVMODEW*>(source), output) > 0;
}

namespace uidrv {

// ---- Property sheets ----------------------------------------------------------------------------------

LONG DocumentPropertiesNoUI(DRVMODULE* module, DOCUMENTPROPERTYHEADER* header) {
  // The room the caller gave, read before the header learns the size the DEVMODE takes.
  const DWORD room = header->cbOut;
  // cbOut now reports the size needed, whatever happens next.
  header->cbOut = kDevmodeBytes;
  // No mode or no output makes the call a size query: it returns 2816.
  if (header->fMode == 0 || header->pdmOut == nullptr) return static_cast<LONG>(kDevmodeBytes);
  // An output the caller asked for but cannot hold the whole record fails with
  // ERROR_INSUFFICIENT_BUFFER.
  if ((header->fMode & DM_OUT_BUFFER) != 0 && room < kDevmodeBytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return -1;
  }

  // The application's output settings, kept as a snapshot beside its colour settings.
  bool snapshot = false;
  BYTE finishing = 0;
  BYTE sort = 0;
  BYTE duplex = 0;
  const auto* in = reinterpret_cast<const DRIVER_DEVMODE*>(header->pdmIn);
  // The snapshot is taken only from an input whose size and private size are current, so its
  // private fields are at known places.
  if (in != nullptr && read_word(in, kSizeAt) == kCurrentSize && read_word(in, kDriverExtraAt) == kCurrentDriverExtra) {
    snapshot = true;
    if (in->dmpStaple != 0) {
      // Packs kind, edge and edge group into one byte. Example: kind 1, edge 2, group 1 gives
      // ((8|2)<<2)|1 = 41.
      finishing = static_cast<BYTE>((((in->dmpStapleKind << 3) | in->dmpStapleEdge) << 2) | in->dmpStapleEdgeGroup);
    }
    sort = static_cast<BYTE>(in->dmpSortMode | (in->dmpOutputFlagU != 0 ? 0x20 : 0));
    // The BYTE cast drops the upper bits. Example: binding 1 gives 0xF9<<4 = 0xF90, stored as
    // 0x90.
    if (in->dmpDuplex != 0) duplex = static_cast<BYTE>((in->dmpBinding | 0xF8) << 4);
  }

  const CallReads reads;
  // The context starts from the caller's input and mode; without it the call fails with -1.
  SheetContext* context = CreateSheetContext(module, header->hPrinter, header->pszPrinterName, header->pdmIn, header->fMode);
  if (context == nullptr) return -1;
  // The snapshot goes into the context's record before the copy out, so the caller's output
  // carries it.
  if (snapshot) {
    context->scDevMode->dmpColorSnapshot[0] = finishing;
    context->scDevMode->dmpColorSnapshot[1] = sort;
    context->scDevMode->dmpColorSnapshot[2] = duplex;
    context->scDevMode->dmpColorChanged = 1;
  }
  // The output is written only where may_write_output allows it; IDOK is returned either way.
  if (may_write_output(header, room)) CopyDevmodeOut(context->scDevMode, header->pdmIn, header->pdmOut);
  CloseSheetContext(context);
  return IDOK;
}

LONG DrvDocumentPropertySheets(DRVMODULE* module, PROPSHEETUI_INFO* info, LPARAM lParam) {
  // A host without sheet info passes the document header itself in lParam and gets the path
  // without a sheet.
  if (info == nullptr) {
    auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam);
    return header != nullptr ? DocumentPropertiesNoUI(module, header) : -1;
  }
  auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
  if (header == nullptr) return -1;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      SheetContext* context =
          CreateSheetContext(module, header->hPrinter, header->pszPrinterName, header->pdmIn, header->fMode);
      if (context == nullptr) return -1;
      // The printer may be written only when DM_USER_DEFAULT is clear.
      if ((header->fMode & DM_NOPERMISSION) != 0) context->scFlags |= kSheetNoPermission;
      context->scMayWritePrinter = (header->fMode & DM_USER_DEFAULT) == 0 ? 1 : 0;
      // The caller's output and its room are handed to the sheet only when DM_OUT_BUFFER asked for
      // them.
      if ((header->fMode & DM_OUT_BUFFER) != 0) {
        context->scOutDevMode = reinterpret_cast<DRIVER_DEVMODE*>(header->pdmOut);
        context->scOutDevModeSize = header->cbOut;
      }
      SHEET_REQUEST request{module, nullptr, info, header, &DocPageCallback, FALSE};
      const int result = DisplayDocumentPropSheets(context, &request);
      // A 0 from the sheets becomes -1.
      return result != 0 ? result : -1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
      return info_header(header, nullptr, lParam);
    case PROPSHEETUI_REASON_DESTROY:
      // An output the sheet never filled gets the printer's DEVMODE, where the caller allowed it.
      if (may_write_output(header, header->cbOut) && !is_current_format(header->pdmOut)) {
        BuildPrinterDevmode(module, reinterpret_cast<DRIVER_DEVMODE*>(header->pdmOut), header->pszPrinterName,
                            header->hPrinter);
      }
      // Reports result 1 to the host through its common sheet function.
      info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_RESULT, 0, 1);
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT:
      return store_result(info, lParam);
    default:
      return -1;
  }
}

LONG DrvDevicePropertySheets(DRVMODULE* module, PROPSHEETUI_INFO* info, LPARAM lParam) {
  // The device path has no route without sheet info, unlike the document path.
  if (info == nullptr) return -1;
  auto* header = reinterpret_cast<DEVICEPROPERTYHEADER*>(info->lParamInit);
  if (header == nullptr) return -1;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      SheetContext* context = CreateSheetContext(module, header->hPrinter, header->pszPrinterName, nullptr, 0);
      if (context == nullptr) return -1;
      // With DPS_NOPERMISSION the sheet is marked and the printer is not written; otherwise it may
      // be.
      if ((header->Flags & DPS_NOPERMISSION) != 0) {
        context->scFlags |= kSheetNoPermission;
        context->scMayWritePrinter = 0;
      } else {
        context->scMayWritePrinter = 1;
      }
      SHEET_REQUEST request{module, nullptr, info, header, &DevPageCallback, FALSE};
      const int result = DisplayDevicePropSheets(context, &request);
      return result != 0 ? result : -1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
      return info_header(nullptr, header, lParam);
    case PROPSHEETUI_REASON_DESTROY:
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT:
      return store_result(info, lParam);
    default:
      return -1;
  }
}

LONG DrvDocumentProperties(DRVMODULE* module, HWND hwnd, HANDLE printer, LPWSTR deviceName, DEVMODEW* output,
                           DEVMODEW* input, DWORD mode) {
  // A zero mode or no output is a size query answering 2816.
  if (mode == 0 || output == nullptr) return static_cast<LONG>(kDevmodeBytes);
  // The caller of this old-style call holds the size it asked for.
  DOCUMENTPROPERTYHEADER header{DOCUMENTPROPERTYHEADER_SIZE, 0, printer, deviceName, input, output, kDevmodeBytes, mode};
  // Without DM_IN_PROMPT no sheet is shown.
  if ((mode & DM_IN_PROMPT) == 0) return DocumentPropertiesNoUI(module, &header);
  SHEET_REQUEST request{module, hwnd, nullptr, &header, &DocPageCallback, TRUE};
  // The sheet runs without a prepared context and with the owner window. A negative result is
  // passed on, a positive one becomes IDOK and 0 becomes IDCANCEL.
  const int result = DisplayDocumentPropSheets(nullptr, &request);
  if (result < 0) return result;
  return result > 0 ? IDOK : IDCANCEL;
}

LONG DrvAdvancedDocumentProperties(DRVMODULE* module, HWND hwnd, HANDLE printer, LPWSTR deviceName, DEVMODEW* output,
                                   DEVMODEW* input) {
  if (output == nullptr) return static_cast<LONG>(kDevmodeBytes);
  // The mode is fixed: an advanced, prompted sheet that may write the output. The answer is 1 only
  // for a positive sheet result.
  DOCUMENTPROPERTYHEADER header{DOCUMENTPROPERTYHEADER_SIZE, 0,      printer,       deviceName,
                                input,                       output, kDevmodeBytes, DM_ADVANCED | DM_IN_PROMPT | DM_OUT_BUFFER};
  SHEET_REQUEST request{module, hwnd, nullptr, &header, &DocPageCallback, TRUE};
  return DisplayDocumentPropSheets(nullptr, &request) > 0 ? 1 : 0;
}

BOOL DrvConvertDevMode(DRVMODULE* module, LPWSTR printerName, DEVMODEW* input, DEVMODEW* output, LONG* needed,
                       DWORD mode) {
  // Every mode reports its size through needed, so it must be given.
  if (needed == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  switch (mode) {
    case CDM_CONVERT: {
      // The output's own header says how much it holds; it is read only when the caller's room
      // covers it.
      if (output == nullptr || *needed < static_cast<LONG>(uirules::kDevmodeHeaderSize) ||
          DevmodeSpecVersion(output) == 0) {
        break;
      }
      // Example: an output whose header says 220 public and 2596 private bytes needs needed >=
      // 2816; less, or a failed conversion, ends with ERROR_INVALID_PARAMETER.
      const LONG size = read_word(output, kSizeAt) + static_cast<LONG>(read_word(output, kDriverExtraAt));
      if (*needed < size || ConvertDevmodeInto(input, output) <= 0) break;
      *needed = size;
      return TRUE;
    }
    case CDM_CONVERT351:
      // Too little room reports 2784 with ERROR_INSUFFICIENT_BUFFER.
      if (output == nullptr || *needed < static_cast<LONG>(kDevmode351Bytes)) {
        *needed = kDevmode351Bytes;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      // The output header is stamped as a 188-byte record with the full private part before
      // converting, so only the input's first 188 public bytes are kept.
      write_word(output, kSpecVersionAt, 0x320);
      write_word(output, kSizeAt, 188);
      write_word(output, kDriverVersionAt, 0x350);
      write_word(output, kDriverExtraAt, kCurrentDriverExtra);
      if (ConvertDevmodeInto(input, output) <= 0) break;
      *needed = kDevmode351Bytes;
      return TRUE;
    case CDM_DRIVER_DEFAULT: {
      // Too little room reports 2816 with ERROR_INSUFFICIENT_BUFFER.
      if (output == nullptr || *needed < static_cast<LONG>(kDevmodeBytes)) {
        *needed = kDevmodeBytes;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      *needed = kDevmodeBytes;
      HANDLE printer = nullptr;
      // A failed open returns FALSE with the error the open left.
      if (!OpenPrinterW(printerName, &printer, nullptr)) return FALSE;
      auto* driver = static_cast<DRIVER_INFO_2W*>(GetPrinterDriverInfo(printer, 2));
      if (driver == nullptr) {
        ClosePrinter(printer);
        return FALSE;
      }
      // The printer's DEVMODE is built into the output from the driver's name. The driver
      // information and the printer handle are released before the result is known to the caller.
      const BOOL built = BuildPrinterDevmode(module, reinterpret_cast<DRIVER_DEVMODE*>(output), driver->pName, printer);
      FreeRecord(driver);
      ClosePrinter(printer);
      if (!built) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return built;
    }
    default:
      // An unknown mode returns FALSE without setting an error.
      return FALSE;
  }
  // Reached by every break above.
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

DWORD DrvDeviceCapabilities(DRVMODULE* module, HANDLE printer, LPWSTR deviceName, WORD capability, void* output,
                            DEVMODEW* devmode) {
  if (devmode != nullptr) {
    // A given DEVMODE must be the current record and needs a device name to compare with.
    if (deviceName == nullptr || read_word(devmode, kDriverVersionAt) != kCurrentDriverVersion ||
        read_word(devmode, kSizeAt) != kCurrentSize || read_word(devmode, kDriverExtraAt) != kCurrentDriverExtra) {
      return GDI_ERROR;
    }
    const auto* record = reinterpret_cast<const DRIVER_DEVMODE*>(devmode);
    // Compares up to 31 characters and stops at the name's end. A match over all 31 without a
    // terminator also passes.
    for (int index = 0; index < 31; ++index) {
      if (record->dmDeviceName[index] != deviceName[index]) return GDI_ERROR;
      if (deviceName[index] == 0) break;
    }
    return GetDeviceCaps(module, printer, deviceName, capability, output, record);
  }
  // Without a DEVMODE the printer's own is built in a fresh record, which is freed after the
  // answer.
  auto* built = static_cast<DRIVER_DEVMODE*>(AllocRecord(sizeof(DRIVER_DEVMODE)));
  if (built == nullptr) return GDI_ERROR;
  const DWORD answer = BuildPrinterDevmode(module, built, deviceName, printer)
                           ? GetDeviceCaps(module, printer, deviceName, capability, output, built)
                           : GDI_ERROR;
  FreeRecord(built);
  return answer;
}

BOOL DevQueryPrint(DRVMODULE* module, HANDLE /*printer*/, DEVMODEW* devmode, DWORD* resourceId) {
  // The call never refuses: TRUE is returned in every case, and the verdict is carried by
  // resourceId.
  if (devmode == nullptr || resourceId == nullptr) return TRUE;
  const auto* record = reinterpret_cast<const DRIVER_DEVMODE*>(devmode);
  // Without a descriptor the copies range falls back to 1..999; element 0 is the most and element
  // 1 the least.
  const SHORT* copies = module != nullptr && module->descriptor != nullptr ? module->descriptor->mdUiLimits.copies_limits
                                                                         : nullptr;
  const SHORT most = copies != nullptr ? copies[0] : 999;
  const SHORT least = copies != nullptr ? copies[1] : 1;
  // A printable job leaves the id as it was: there is nothing to tell the user.
  if (read_word(devmode, kSizeAt) != kCurrentSize) {
    *resourceId = 1763;
  } else if (record->dmOrientation != 1 && record->dmOrientation != 2) {
    *resourceId = 1761;
  } else if ((record->dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) == (DM_PAPERLENGTH | DM_PAPERWIDTH) &&
             (record->dmPaperLength == 0 || record->dmPaperWidth == 0)) {
    *resourceId = 1765;
  } else if (record->dmCopies < least || record->dmCopies > most) {
    *resourceId = 1759;
  } else if (record->dmColor != 1 && record->dmColor != 2) {
    *resourceId = 1757;
  } else if (record->dmDriverExtra != 0 && record->dmDriverExtra != kCurrentDriverExtra) {
    *resourceId = 1755;
  }
  return TRUE;
}

// Accepts every job.
BOOL DevQueryPrintEx(DRVMODULE* /*module*/, DEVQUERYPRINT_INFO* /*info*/) { return TRUE; }

INT DrvDocumentEvent(DRVMODULE* /*module*/, HANDLE /*printer*/, HDC /*dc*/, INT event, ULONG /*inSize*/, void* /*in*/,
                     ULONG /*outSize*/, void* /*out*/) {
  // Only the event's low word is compared.
  switch (static_cast<WORD>(event)) {
    case 1:  // create DC, before
    case 2:  // create DC, after
    case 5:  // start document
    case 6:  // start page
      return DOCUMENTEVENT_SUCCESS;
    // Any other event gets 0.
    default:
      return 0;
  }
}

BOOL DrvPrinterEvent(DRVMODULE* module, LPWSTR printerName, INT event, DWORD flags, LPARAM lParam) {
  // Only the initialize event, with a model descriptor, stores a language code; every event then
  // goes on to DoPrinterEvent.
  if (event == PRINTER_EVENT_INITIALIZE && module != nullptr && module->descriptor != nullptr) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (OpenPrinterW(printerName, &printer, &defaults)) {
      DWORD code = 0;
      DWORD def_type = 0;
      GetLocaleDefaults(&code, &def_type, printer);
      // With bit 0 of mdFlags set, a read code of 0xF000 becomes 0; without it the code is always
      // 0xF000.
      if ((module->descriptor->mdFlags & 1) != 0) {
        if (code == 0xF000) code = 0;
      } else {
        code = 0xF000;
      }
      // Keeps the code together with the low byte of the default type, and writes both to the
      // printer's language settings.
      module->descriptor->mdLangUnit = static_cast<WORD>(code | (def_type & 0xFF));
      WriteLangIni(printer, module, static_cast<WORD>(code), static_cast<BYTE>(def_type));
      ClosePrinter(printer);
    }
  }
  return DoPrinterEvent(module, printerName, event, flags, lParam);
}

// The upgrade is handled wholly by DoUpgradeSetup.
BOOL DrvUpgradePrinter(DRVMODULE* module, DWORD level, LPBYTE info) { return DoUpgradeSetup(module, level, info); }

}  // namespace uidrv

// ---- The owner-window path's sheet procedure ----------------------------------------------------------

LONG CALLBACK DocumentSheetProcedure(PROPSHEETUI_INFO* info, LPARAM lParam) {
  // Supplies the process's module record so the sheet host can call the document sheets directly.
  return uidrv::DrvDocumentPropertySheets(process_module(), info, lParam);
}

// The installed-option query of the copier models over the outside bidirectional library
// (bidimgr.dll): a channel to the printer, one request for its configuration, and the lists of
// its answer mapped into the sheet's DEVMODE.
//
// The library and the printer behind it are outside input: each list's size is checked before
// its block is allocated, a table slot the library left empty counts as a failed call, and the
// entries taken from a list never pass what its block holds, whatever count the library reports.
#include "ui/copier/bidi_query.h"

#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"
#include "ui/context/version_inis.h"
#include "ui/copier/tray_tables.h"

#include "rules/paper_rules.h"
#include "rules/wide_string.h"

#include "outside/bidimgr/bidimgr.h"

#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/resources.h>
#include <winplat/spooler.h>

#include <iterator>

namespace {

// The process's one block of library calls, filled again by every initialiser call.
BIDI_API g_bidi_api;

// Printer option codes and the DEVMODE option bits they set. An input code ORs its bits into
// dmpSourceOption and an output code ORs its bits into dmpOutputOption (see read_into). Codes 23
// and 136 give the same bits, so a report of either one sets the same option.
constexpr BidiOptionCode kInputOptionCodes[] = {{1, 0x01}, {102, 0x04}, {109, 0x08}, {104, 0x10}};
// Every output value carries the high bit 0x80000000, which build_option_rows uses to tell output
// rows from input rows. Cast to LONG these values are negative, but none of them is -1, so
// MapOptionCode's "not found" result stays distinct from them.
constexpr BidiOptionCode kOutputOptionCodes[] = {
    {25, 0x80000200}, {24, 0x80000020}, {23, 0x80000080}, {136, 0x80000080}};

// Paper code of the printer: the paper id and its feed (1 clears the tray's feed bit, 2 sets it).
struct BidiPaperCode {
  // The printer's paper code as it appears in the tray-papers list.
  DWORD code;
  // The DEVMODE paper id that is written into the tray's paper slot.
  WORD paper;
  WORD feed;
};
// Each paper has one row per feed: code 8 gives paper 9 with feed 2, and code 9 gives paper 9 with
// feed 1. All codes are distinct, so the scan in fill_tray_paper matches at most one row.
constexpr BidiPaperCode kPaperCodes[] = {
    {77, 667, 1}, {69, 257, 1}, {4, 8, 2},    {5, 8, 1},    {6, 12, 2},   {7, 12, 1},  {8, 9, 2},
    {9, 9, 1},    {10, 13, 2},  {11, 13, 1},  {12, 11, 2},  {13, 11, 1},  {14, 88, 2}, {15, 88, 1},
    {16, 70, 2},  {17, 70, 1},  {34, 43, 1},  {18, 3, 2},   {19, 3, 1},   {20, 5, 2},  {21, 5, 1},
    {22, 1, 2},   {23, 1, 1},   {26, 6, 2},   {27, 6, 1},   {28, 680, 1}, {62, 14, 1}, {68, 681, 1},
};

// A media code the printer reports for a tray, paired with the DEVMODE media type it sets. Codes
// missing from kMediaCodes leave the tray's default type of 1.
struct BidiMediaCode {
  DWORD code;
  DWORD media;
};
constexpr BidiMediaCode kMediaCodes[] = {{1, 1}, {6, 257}, {17, 263}};

// String id of the waiting text. It is ORed with the sheet's language code, as text_of does.
constexpr UINT kStringWaitText = 2899;
// Resource id of the waiting box in the module's dialog library.
constexpr int kWaitDialogTemplate = 20;
// Control id of the waiting box's text field.
constexpr int kWaitText = 391;
// Name of the printer-data value. WriteBidiInfoExist copies it into a writable array before using
// it.
constexpr WCHAR kBidiInfoExist[] = u"BidiInfoExist";
// No printer reports more than a few dozen entries in a list; a larger size is refused before
// anything is allocated.
constexpr DWORD kLongestList = 4096 * sizeof(DWORD);

// Looks up one function of the library's table by slot and casts it to the caller's type. It
// returns null when no library is loaded, so every caller checks the result. A slot the library
// left empty therefore reads as a failed call.
template <typename Function>
Function slot(const SheetContext* context, BidiApiSlot index) {
  if (context->scBidiApi == nullptr) return nullptr;
  return winplat::proc_cast<Function>(context->scBidiApi->baSlots[index]);
}

// Unloads the library and forgets its table. This must run after close_channel: once scBidiApi is
// null, slot() can no longer find the close function.
void free_library(SheetContext* context) {
  if (context->scBidiLibrary != nullptr) FreeLibrary(context->scBidiLibrary);
  context->scBidiLibrary = nullptr;
  context->scBidiApi = nullptr;
}

// Closes the channel through the library, then clears the channel, the request handle and the kind
// even when no close function exists. A later OpenBidiChannel therefore starts from an empty
// state.
void close_channel(SheetContext* context) {
  const auto close = slot<PFN_BidiCloseChannel>(context, kBidiSlotClose);
  if (context->scBidiChannel != nullptr && close != nullptr) close(context->scBidiChannel);
  context->scBidiChannel = nullptr;
  context->scBidiRequest = nullptr;
  context->scBidiKind = 0;
}

// One list of the answer, read in two calls into a zero-filled block.
enum class ListRead { Read, Denied, Failed };

// Owns one list block from AllocRecord and releases it with FreeRecord when the scope ends,
// including on read_into's early returns. Copying is deleted, so the block is released exactly
// once.
struct BidiList {
  DWORD* entries = nullptr;
  DWORD count = 0;
  BidiList() = default;
  BidiList(const BidiList&) = delete;
  BidiList& operator=(const BidiList&) = delete;
  ~BidiList() { FreeRecord(entries); }
};

// Returns Denied when the sizing call fails with access denied and reports no size. Returns Failed
// when the function is missing, the size is over kLongestList, the allocation fails, or the second
// call returns -1. In every other case it returns Read with count set.
ListRead read_list(SheetContext* context, DWORD dataId, BidiList& list) {
  const auto get_data = slot<PFN_BidiGetData>(context, kBidiSlotGetData);
  if (get_data == nullptr) return ListRead::Failed;
  DWORD needed = 0;
  // Clears the last error so that an access-denied code left by an earlier call is not taken as
  // this call's result.
  SetLastError(ERROR_SUCCESS);
  const LONG sized = get_data(context->scBidiRequest, dataId, nullptr, 0, &needed);
  if (sized == -1 && GetLastError() == ERROR_ACCESS_DENIED && needed == 0) return ListRead::Denied;
  // Any other failure of the sizing call still goes on to the second call with whatever size was
  // reported.
  if (needed > kLongestList) return ListRead::Failed;
  // A block of at least one entry, so that an empty list still has a buffer to be read into.
  const DWORD bytes = needed < sizeof(DWORD) ? DWORD{sizeof(DWORD)} : needed;
  list.entries = static_cast<DWORD*>(AllocRecord(bytes));
  if (list.entries == nullptr) return ListRead::Failed;
  DWORD again = 0;
  const LONG result = get_data(context->scBidiRequest, dataId, list.entries, needed, &again);
  if (result == -1) return ListRead::Failed;
  const DWORD held = needed / sizeof(DWORD);
  // The count is the second call's result clamped to what the block holds. With needed 12 the
  // block holds 3 entries, so a reported 5 gives 3 and a reported 2 gives 2. Any negative result
  // other than -1 gives 0.
  list.count = result < 0 ? 0 : static_cast<DWORD>(result) < held ? static_cast<DWORD>(result) : held;
  return ListRead::Read;
}

// Switches duplex and its margins off and sets binding 3. It is called when bit 0x01 of
// dmpSourceOption is clear.
void switch_two_sided_off(DRIVER_DEVMODE* devmode) {
  devmode->dmpDuplex = 0;
  devmode->dmpDuplexMarginOn = 0;
  devmode->dmpDuplexMargin1 = 0;
  devmode->dmpDuplexMargin2 = 0;
  devmode->dmpBinding = 3;
}

// Feed 2 sets the bit and any other feed clears it. For example, option tray 2 uses bit 0x02 of
// dmpTrayFeed[1].
void set_feed_bit(WORD& word, WORD bit, WORD feed) {
  if (feed == 2) word = static_cast<WORD>(word | bit);
  else word = static_cast<WORD>(word & ~bit);
}

// The paper of one tray; an unknown paper code changes nothing.
void fill_tray_paper(DRIVER_DEVMODE* devmode, CopierModel model, DWORD tray, DWORD code) {
  // Printer tray numbers map to DEVMODE slots as follows. On M22, tray 1 is the special tray (bit
  // 1 of dmpTrayFeed[2]). Tray 3 is the base tray (bit 1 of dmpTrayFeed[0]). Trays 4 to 7 are
  // option trays 0 to 3 (bits 1, 2, 4 and 8 of dmpTrayFeed[1]). For example, tray 5 with code 8
  // gives dmpOptionTrayPaper[1] = 9 and sets bit 0x02 of dmpTrayFeed[1].
  const BidiPaperCode* paper = nullptr;
  for (const BidiPaperCode& row : kPaperCodes) {
    if (row.code == code) paper = &row;
  }
  if (paper == nullptr) return;
  if (tray == 1 && model == CopierModel::M22) {
    devmode->dmpSpecialTrayPaper[0] = paper->paper;
    set_feed_bit(devmode->dmpTrayFeed[2], 1, paper->feed);
  } else if (tray == 3) {
    devmode->dmpBaseTrayPaper[0] = paper->paper;
    set_feed_bit(devmode->dmpTrayFeed[0], 1, paper->feed);
  } else if (tray >= 4 && tray <= 7) {
    devmode->dmpOptionTrayPaper[tray - 4] = paper->paper;
    set_feed_bit(devmode->dmpTrayFeed[1], static_cast<WORD>(1u << (tray - 4)), paper->feed);
  }
}

void fill_tray_media(DRIVER_DEVMODE* devmode, DWORD tray, DWORD code) {
  // Only trays 4 to 6 carry media, written into dmpOptionTrayMediaType[0..2]. For example, tray 6
  // with code 17 gives slot 2 the type 263.
  if (tray < 4 || tray > 6) return;
  for (const BidiMediaCode& row : kMediaCodes) {
    if (row.code == code) devmode->dmpOptionTrayMediaType[tray - 4] = row.media;
  }
}

// Trays, duplex and output of the finishing copier (M44) after its lists were read.
void complete_finishing_copier(DRIVER_DEVMODE* devmode) {
  // read_into has already set dmpTrayField[1] to 7 for this model, so both the 0x3 and 0x7 cases
  // leave at least 7. dmpOutputFlagU is forced to 1 only when output bit 0x80 is absent; otherwise
  // it keeps the value copied from the sheet.
  devmode->dmpTrayField[0] |= 1;
  if ((devmode->dmpSourceOption & 0x01) != 0) {
    devmode->dmpTrayField[1] |= 0x3;
    if ((devmode->dmpSourceOption & 0x10) != 0) devmode->dmpTrayField[1] |= 0x4;
  } else {
    devmode->dmpTrayField[1] |= 0x7;
    if ((devmode->dmpSourceOption & 0x10) != 0) devmode->dmpTrayField[1] |= 0x8;
    switch_two_sided_off(devmode);
  }
  devmode->dmpTrayField[2] |= 1;
  if ((devmode->dmpOutputOption & 0x80) == 0) devmode->dmpOutputFlagU = 1;
}

// Trays, duplex and output of the copiers M22 and M33.
void complete_copier(const SheetContext* context, DRIVER_DEVMODE* devmode, DWORD rememberedOutput) {
  // Bit 0x08 takes precedence over 0x04 in both branches. For example, input 0x45 (0x40|0x04|0x01)
  // ORs 1 into dmpTrayField[0] and 1 into dmpTrayField[1]. Without bit 0x01, duplex is switched
  // off.
  const DWORD input = devmode->dmpSourceOption;
  if ((input & 0x01) != 0) {
    if ((input & 0x08) != 0) {
      devmode->dmpTrayField[0] |= 1;
      devmode->dmpTrayField[1] |= 0x3;
    } else if ((input & 0x04) != 0) {
      devmode->dmpTrayField[0] |= 1;
      devmode->dmpTrayField[1] |= 0x1;
    }
  } else {
    devmode->dmpTrayField[0] |= 1;
    if ((input & 0x08) != 0) devmode->dmpTrayField[1] |= 0x7;
    else if ((input & 0x04) != 0) devmode->dmpTrayField[1] |= 0x3;
    switch_two_sided_off(devmode);
  }
  devmode->dmpTrayField[2] |= 1;

  // Output bits are tested in the order 0x20, 0x80, 0x200, and only the first one set takes
  // effect.
  const DWORD output = devmode->dmpOutputOption;
  if ((output & 0x20) != 0) {
    // The small finisher cannot take the long sheet (257): A3 takes its place, or Tabloid
    // where the locale chooses Letter.
    devmode->dmpOutputFlagU = 1;
    const MODEL_DESCRIPTOR* descriptor = context->scModule->descriptor;
    const SHORT replacement = (descriptor->mdFlags & 1) != 0 && (context->scUnitFlags & 2) != 0 ? SHORT{3} : SHORT{8};
    if (devmode->dmPaperSize == 257) uirules::ApplyPaperSize(context->scModule, devmode, replacement);
    if (devmode->dmpFitPaper == 257) devmode->dmpFitPaper = replacement;
    if (devmode->dmpNupPaper == 257) devmode->dmpNupPaper = replacement;
    if (devmode->dmpPosterPaper == 257) devmode->dmpPosterPaper = replacement;
    // The output paper size is applied last, from the papers as they stand after the replacements
    // above.
    uirules::ApplyOutputPaperSize(context->scModule, devmode, uirules::effective_output_paper(devmode));
  } else if ((output & 0x80) != 0) {
    devmode->dmpOutputFlagU = 1;
  } else if ((output & 0x200) != 0) {
    // dmpOutputFlagU is recomputed only when bit 0x200 is newly reported, i.e. it was absent
    // before the query. It becomes 1 for duplex 1 or for a media type other than 1 and 272, and 0
    // otherwise. If the bit was already present, the earlier value is kept.
    if ((rememberedOutput & 0x200) == 0) {
      const bool plain_media = devmode->dmpMediaType == 1 || devmode->dmpMediaType == 272;
      devmode->dmpOutputFlagU = devmode->dmpDuplex == 1 || !plain_media ? 1 : 0;
    }
    devmode->dmpOutputFlagR = 0;
  }
}

// Handles only WM_INITDIALOG: it keeps the context in DWLP_USER and sets the waiting text.
// Returning TRUE there lets the dialog set default focus; returning FALSE for every other message
// leaves those messages to default handling.
INT_PTR CALLBACK wait_dialog_proc(HWND dialog, UINT message, WPARAM /*wParam*/, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;
  auto* context = reinterpret_cast<SheetContext*>(lParam);
  SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  if (context != nullptr) {
    SetDlgItemTextW(dialog, kWaitText,
                    LoadUIString(context->scLangLib, static_cast<UINT>(context->scLangCode) | kStringWaitText));
  }
  return TRUE;
}

}  // namespace

// ---- Printer facts ----------------------------------------------------------------------------

void* AllocPrinterInfo(HANDLE printer, DWORD level) {
  // The first call, made with no buffer, only reports the size. A zero size, a failed allocation
  // or a failing second call gives null. Otherwise the caller releases the record with FreeRecord.
  if (printer == nullptr) return nullptr;
  DWORD needed = 0;
  GetPrinterW(printer, level, nullptr, 0, &needed);
  if (needed == 0) return nullptr;
  void* record = AllocRecord(needed);
  if (record == nullptr) return nullptr;
  if (!GetPrinterW(printer, level, static_cast<LPBYTE>(record), needed, &needed)) {
    FreeRecord(record);
    return nullptr;
  }
  return record;
}

BOOL IsBidiEnabled(HANDLE printer) {
  // Reads the printer's PRINTER_INFO_2 again on each call. The result is FALSE when the record
  // can't be read.
  auto* info = static_cast<PRINTER_INFO_2W*>(AllocPrinterInfo(printer, 2));
  if (info == nullptr) return FALSE;
  const BOOL enabled = (info->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) != 0 ? TRUE : FALSE;
  FreeRecord(info);
  return enabled;
}

BOOL GetPrinterFullName(SheetContext* context, WCHAR* out, DWORD capacity) {
  if (out == nullptr || capacity == 0) return FALSE;
  // Empties out first, so on every FALSE from here on the caller holds an empty string.
  out[0] = 0;
  auto* info = static_cast<PRINTER_INFO_2W*>(AllocPrinterInfo(context->scPrinter, 2));
  if (info == nullptr) return FALSE;
  const bool named = info->pPrinterName != nullptr && info->pPrinterName[0] != 0;
  if (named) copy_text(out, capacity, info->pPrinterName);
  FreeRecord(info);
  return named ? TRUE : FALSE;
}

BOOL ReadBidiInfoExist(SheetContext* context) {
  // TRUE only when bidi is enabled and the value exists as a non-zero REG_DWORD. A missing value,
  // another type, or data larger than a DWORD all give FALSE. The name is a local array because
  // the spooler call takes a non-const name.
  if (!IsBidiEnabled(context->scPrinter)) return FALSE;
  DWORD value = 0;
  DWORD type = 0;
  DWORD needed = 0;
  WCHAR name[] = u"BidiInfoExist";
  const DWORD status = GetPrinterDataW(context->scPrinter, name, &type, reinterpret_cast<LPBYTE>(&value),
                                       sizeof value, &needed);
  return status == ERROR_SUCCESS && type == REG_DWORD && value != 0 ? TRUE : FALSE;
}

BOOL WriteBidiInfoExist(SheetContext* context, DWORD value) {
  // The name goes into a writable array because SetPrinterDataW's name parameter is not const.
  WCHAR name[std::size(kBidiInfoExist)];
  copy_text(name, std::size(kBidiInfoExist), kBidiInfoExist);
  return SetPrinterDataW(context->scPrinter, name, REG_DWORD, reinterpret_cast<LPBYTE>(&value), sizeof value) ==
                 ERROR_SUCCESS
             ? TRUE
             : FALSE;
}

BOOL AcceptAlways(LPVOID /*first*/, LPVOID /*second*/) { return TRUE; }

// ---- The channel ------------------------------------------------------------------------------

BOOL OpenBidiChannel(SheetContext* context) {
  // The full name is fetched first because the open call needs it. On each failure after the
  // library loads, the library is released and the context cleared. On success the library and
  // channel stay open until CloseBidiChannel. The initialiser refills the process-wide g_bidi_api,
  // and the context then points at it.
  WCHAR printer_name[MAX_PATH];
  if (!GetPrinterFullName(context, printer_name, MAX_PATH)) return FALSE;
  if (!IsBidiEnabled(context->scPrinter)) return FALSE;
  const HMODULE library = LoadLibraryW(u"bidimgr.dll");
  if (library == nullptr) return FALSE;
  const auto initialise =
      winplat::proc_cast<PFN_OkavaInitializeBidiApiW>(GetProcAddress(library, "OkavaInitializeBidiApiW"));
  if (initialise == nullptr) {
    FreeLibrary(library);
    return FALSE;
  }
  initialise(&g_bidi_api);
  context->scBidiLibrary = library;
  context->scBidiApi = &g_bidi_api;

  const auto open = slot<PFN_BidiOpenChannel>(context, kBidiSlotOpen);
  HANDLE channel = nullptr;
  DWORD kind = 0;
  if (open == nullptr || open(printer_name, &channel, &kind) == 0) {
    free_library(context);
    return FALSE;
  }
  context->scBidiChannel = channel;
  context->scBidiKind = kind;
  // Only channel kinds 1 and 3 are kept; a channel of any other kind is closed at once.
  if (kind != 1 && kind != 3) {
    close_channel(context);
    free_library(context);
    return FALSE;
  }
  return TRUE;
}

// Needs an open channel. A zero result is accepted only when the last error is ERROR_SEM_IS_SET,
// which is why the error is cleared first. The new handle replaces scBidiRequest, which read_list
// reads from.
BOOL SendBidiRequest(SheetContext* context) {
  const auto request = slot<PFN_BidiSendRequest>(context, kBidiSlotRequest);
  if (request == nullptr || context->scBidiChannel == nullptr) return FALSE;
  HANDLE handle = nullptr;
  DWORD value = 0;
  SetLastError(ERROR_SUCCESS);
  const DWORD sent = request(context->scBidiChannel, kBidiRequestConfiguration, &handle, &value);
  if (sent == 0 && GetLastError() != ERROR_SEM_IS_SET) return FALSE;
  context->scBidiRequest = handle;
  return TRUE;
}

BOOL ConnectBidiPrinter(SheetContext* context) {
  WCHAR setup_ini[MAX_PATH];
  driver_file_path(context->scModule, kFileSetupIni, setup_ini);
  WCHAR expected[33];
  // At most 32 characters from the setup file. When the key is missing, "NoEntry" is the name
  // compared against.
  GetPrivateProfileStringW(u"Pemble", u"PrnName32", u"NoEntry", expected, 33, setup_ini);
  if (!OpenBidiChannel(context)) return FALSE;

  const auto get_name = slot<PFN_BidiGetName>(context, kBidiSlotGetName);
  // The buffer has 257 characters but only 256 are offered, and the last is forced to a
  // terminator. The compare therefore ends inside the buffer even if the library fills all 256.
  WCHAR reported[257] = {};
  const bool named = get_name != nullptr && get_name(context->scBidiChannel, 0, reported, 256) != 0;
  reported[256] = 0;
  // The connection is kept only when the reported name equals the expected one and the request is
  // sent. Otherwise the channel is closed and the library unloaded.
  if (named && WStrCmp(reported, expected) == 0 && SendBidiRequest(context)) return TRUE;
  close_channel(context);
  free_library(context);
  return FALSE;
}

BOOL CloseBidiChannel(SheetContext* context) {
  // Accepts a null context and always returns TRUE. The channel is closed before the library is
  // freed, because the close function comes from the library's table.
  if (context == nullptr) return TRUE;
  close_channel(context);
  free_library(context);
  return TRUE;
}

// ---- The answer -------------------------------------------------------------------------------

LONG MapOptionCode(DWORD code, const BidiOptionCode* table, int rows) {
  // A linear scan where the first match wins.
  for (int row = 0; row < rows; ++row) {
    if (table[row].code == code) return static_cast<LONG>(table[row].bits);
  }
  return -1;
}

namespace {

bool read_into(SheetContext* context, CopierModel model, DRIVER_DEVMODE* devmode) {
  // The output bits from before the query are kept so complete_copier can tell whether bit 0x200
  // was already present.
  const DWORD remembered_output = devmode->dmpOutputOption;
  if (model == CopierModel::M44) {
    // Starting bits before the answer is applied: 0x40 for every model, plus 0x08 and tray field 7
    // for M44. The answer's bits are ORed on top. Output is cleared so that only reported output
    // options remain.
    devmode->dmpSourceOption = 0x48;
    devmode->dmpTrayField[1] = 7;
  } else {
    devmode->dmpSourceOption = 0x40;
  }
  devmode->dmpOutputOption = 0;

  {
    BidiList options;
    const ListRead read = read_list(context, kBidiDataOptions, options);
    // Denied is not a failure: reading continues with no options. A list that was read but holds
    // no entries aborts the whole read.
    if (read == ListRead::Failed || (read == ListRead::Read && options.count == 0)) return false;
    // Each code is tried as an input code first, then as an output code. Codes found in neither
    // table are ignored.
    for (DWORD index = 0; index < options.count; ++index) {
      const DWORD code = options.entries[index];
      const LONG input = MapOptionCode(code, kInputOptionCodes, static_cast<int>(std::size(kInputOptionCodes)));
      if (input != -1) {
        devmode->dmpSourceOption |= static_cast<DWORD>(input);
        continue;
      }
      const LONG output = MapOptionCode(code, kOutputOptionCodes, static_cast<int>(std::size(kOutputOptionCodes)));
      if (output != -1) devmode->dmpOutputOption |= static_cast<DWORD>(output);
    }
  }

  {
    BidiList trays;
    BidiList papers;
    // The trays result is not checked: a failed read leaves count 0 and so no pairs. The papers
    // list, however, must be read.
    read_list(context, kBidiDataTrays, trays);
    if (read_list(context, kBidiDataTrayPapers, papers) != ListRead::Read) return false;
    // All 16 base and option paper slots are cleared first, so a tray the printer doesn't report
    // ends with paper 0. The special tray's slot is not cleared here.
    for (int index = 0; index < 16; ++index) {
      devmode->dmpBaseTrayPaper[index] = 0;
      devmode->dmpOptionTrayPaper[index] = 0;
    }
    // The two lists run in parallel; entries past the shorter one have no partner.
    const DWORD pairs = trays.count < papers.count ? trays.count : papers.count;
    // For example, 3 trays and 5 papers give 3 pairs.
    for (DWORD index = 0; index < pairs; ++index) {
      fill_tray_paper(devmode, model, trays.entries[index], papers.entries[index]);
    }
  }

  if (model == CopierModel::M44) {
    // The trays list is read again for the media pass; the earlier block was freed at the end of
    // the previous scope.
    BidiList trays;
    BidiList media;
    read_list(context, kBidiDataTrays, trays);
    if (read_list(context, kBidiDataTrayMedia, media) != ListRead::Read) return false;
    for (int index = 0; index < 16; ++index) {
      // Every media slot defaults to 1, so trays or codes that aren't reported keep type 1.
      devmode->dmpBaseTrayMediaType[index] = 1;
      devmode->dmpOptionTrayMediaType[index] = 1;
    }
    const DWORD pairs = trays.count < media.count ? trays.count : media.count;
    for (DWORD index = 0; index < pairs; ++index) fill_tray_media(devmode, trays.entries[index], media.entries[index]);
    complete_finishing_copier(devmode);
  } else {
    complete_copier(context, devmode, remembered_output);
  }
  return true;
}

}  // namespace

BOOL ReadInstalledOptions(SheetContext* context) {
  // Models other than M22, M33 and M44 return TRUE without touching the DEVMODE. The request must
  // already have been sent, because read_list reads from scBidiRequest.
  const CopierModel model = copier_model_of(context->scModule);
  if (model == CopierModel::None) return TRUE;
  // The answer goes into a copy that replaces the sheet's DEVMODE only when the whole answer
  // was read, so that a printer that stops answering half-way leaves the sheet as it was.
  auto* work = static_cast<DRIVER_DEVMODE*>(AllocRecord(sizeof(DRIVER_DEVMODE)));
  if (work == nullptr) return FALSE;
  MemCopy(work, context->scDevMode, sizeof(DRIVER_DEVMODE));
  const bool read = read_into(context, model, work);
  if (read) MemCopy(context->scDevMode, work, sizeof(DRIVER_DEVMODE));
  FreeRecord(work);
  return read ? TRUE : FALSE;
}

// ---- The query --------------------------------------------------------------------------------

BOOL GetOptionsFromPrinter(HWND parent, SheetContext* context) {
  if (context == nullptr) return FALSE;
  // The parent is disabled for the whole query and re-enabled on every path that reaches the end.
  // The waiting box is modeless and is created only when the module has a dialog library.
  if (parent != nullptr) EnableWindow(parent, FALSE);
  HWND wait = nullptr;
  const DRVMODULE* module = context->scModule;
  if (module != nullptr && module->dialog_library != nullptr) {
    wait = CreateDialogParamW(reinterpret_cast<HINSTANCE>(module->dialog_library), MAKEINTRESOURCEW(kWaitDialogTemplate),
                              parent, &wait_dialog_proc, reinterpret_cast<LPARAM>(context));
    // The query holds the thread until it ends: the box is drawn now, or it would show no text.
    if (wait != nullptr) UpdateWindow(wait);
  }
  BOOL result = FALSE;
  // A library that is already loaded is reused without ConnectBidiPrinter. In either case the
  // request is sent again, the options are read, and the channel and library are closed, so no
  // query leaves a channel open. When connecting fails, the result is FALSE.
  if (context->scBidiLibrary != nullptr || ConnectBidiPrinter(context)) {
    result = SendBidiRequest(context) && ReadInstalledOptions(context) ? TRUE : FALSE;
    CloseBidiChannel(context);
  }
  if (wait != nullptr) DestroyWindow(wait);
  if (parent != nullptr) EnableWindow(parent, TRUE);
  return result;
}

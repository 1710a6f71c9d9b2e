// Job and page control. The parts that N-up sheets, imposition, overlays, stamps,
// watermarks and colour transforms add to a job join at the marked seams.
#include "grfront/job/job_control.h"

#include "grfront/bitmaps/image_emit.h"

#include "grfront/job/attribute_bytes.h"
#include "grfront/job/escapes.h"
#include "grfront/job/print_log.h"
#include "grfront/colour/color_transforms.h"
#include "grfront/colour/colour_adjust.h"
#include "grfront/data/device_data_format.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/hooks.h"
#include "grfront/imposition/impose.h"
#include "grfront/imposition/nup_layout.h"
#include "grfront/job/stamp.h"
#include "grfront/job/watermark.h"
#include "grfront/drawing/render_layer.h"
#include "grfront/drawing/span_output.h"
#include "rules/printable_settings.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kDocumentNameLongest = kDocumentNameBytes - 1;
constexpr WORD kDuplexFlagDevice = 0x8000;
constexpr WORD kDuplexFlagFeedChange = 0x4000;
constexpr WORD kDuplexFlagBinding4 = 0x1000;
constexpr BYTE kKeptPageMark = 'a';
// Overlay layers and page choices.
constexpr BYTE kOverlayUnder = 1;
constexpr BYTE kOverlayOver = 2;
constexpr BYTE kOverlayEveryPage = 1;
constexpr BYTE kOverlayPageRange = 2;
constexpr BYTE kOverlayFirstPage = 3;
// dmpDuplex bits: count sides, track the set-up, drop even pages, drop odd pages.
constexpr BYTE kDuplexCountSides = 0x1;
constexpr BYTE kDuplexTrackSetup = 0x2;
constexpr BYTE kDuplexDropEven = 0x8;
constexpr BYTE kDuplexDropOdd = 0x10;

template <typename Function>
Function back_end(const DRIVER_CONTEXT* context, int entry) {
  return ModuleEntry<Function>(context, kModuleSlotBackEnd, entry);
}

void filter(const DRIVER_CONTEXT* context, PDEV* pdev, INT stage) {
  ModuleEntry<PFN_UI_filter>(context, kModuleSlotEngine, UI_SLOT_FILTER)(&pdev->devmode, stage);
}

PDEV* pdev_of(SURFOBJ* pso) {
  if (pso == nullptr || !IsValidPdev(pso->dhpdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<PDEV*>(pso->dhpdev);
}

bool spooled_job(const DRIVER_DEVMODE& dm) { return ImposeSheetMaking(dm).spooled(); }

bool reverse_order_job(const DRIVER_DEVMODE& dm) { return uirules::reverse_order_on(dm); }

// Whether the form overlay goes on a page, under (layer 1) or over (layer 2) its content: on
// every page, on the first only, or on a range of pages.
bool overlay_on_page(const DRIVER_DEVMODE& dm, BYTE layer, DWORD page_number) {
  if (!uirules::overlay_playing(dm) || dm.dmpOverlayLayer != layer) return false;
  switch (dm.dmpOverlayPages) {
    case kOverlayEveryPage:
      return true;
    case kOverlayFirstPage:
      return page_number == 1;
    case kOverlayPageRange:
      return static_cast<LONG>(page_number) >= dm.dmpOverlayFromPage &&
             static_cast<LONG>(page_number) <= dm.dmpOverlayToPage;
    default:
      return false;
  }
}

// The form where it was recorded, on pages like the one it was recorded on. A form that is there
// but cannot be played whole fails the sheet: a sheet lacking part of its form is not what was
// asked.
DWORD play_overlay(const DRIVER_CONTEXT* context, PDEV* pdev) {
  return JobPlayOverlayFile(context, pdev, nullptr, nullptr, 1);
}

// 0 <-> 180, 90 <-> 270.
SHORT turned(SHORT rotation) { return static_cast<SHORT>((rotation + 180) % 360); }

// The set-up of a page as its record carries it differs from the kept page's.
bool page_setup_changed(const DeviceData* data, const DLPAGEINFO& kept, const DLPAGEINFO& page) {
  if ((data->image_switches & image_switch::kOrientSetupChange) != 0 && kept.wLayoutFlags != page.wLayoutFlags) {
    return true;
  }
  return kept.wPaperId != page.wPaperId || kept.sMediaId != page.sMediaId || kept.sSourceId != page.sSourceId;
}

// Keeps a copy of the page record whose attribute bytes are the page's followed by "a", in
// place of the kept one. FALSE when memory runs out (the old copy stays).
bool keep_page_record(PDEV* pdev, const DLPAGEINFO& page) {
  const SHORT count = page.pAttr != nullptr && page.sAttrCount > 0 ? page.sAttrCount : 0;
  if (count == 0x7FFF) return false;
  auto* copy = static_cast<DLPAGEINFO*>(GfMemAlloc(sizeof(DLPAGEINFO)));
  if (copy == nullptr) return false;
  auto* bytes = static_cast<BYTE*>(GfMemAlloc(static_cast<SIZE_T>(count) + 1));
  if (bytes == nullptr) {
    GfMemFree(copy);
    return false;
  }
  if (count > 0) std::memcpy(bytes, page.pAttr, static_cast<size_t>(count));
  bytes[count] = kKeptPageMark;
  *copy = page;
  copy->sAttrCount = static_cast<SHORT>(count + 1);
  copy->pAttr = bytes;
  JobFreeKeptPage(pdev);
  pdev->kept_page = copy;
  return true;
}

// The sheet of the kept page has a front side only: its blank back side. A reverse-order job
// prints it from the kept record (the spool replays sheets, so each must have both sides);
// every job counts it as a printed page. DL_OK, or the back end's status when the side
// could not be sent (the kept record is then gone).
LONG blank_back_side(const DRIVER_CONTEXT* context, PDEV* pdev) {
  if (reverse_order_job(pdev->devmode)) {
    LONG status = back_end<PFN_DlPageStart>(context, DL_SLOT_PAGESTART)(pdev->back_end, pdev->kept_page);
    if (status == DL_OK) {
      const DLATTRBYTES none{};
      status = back_end<PFN_DlPageEnd>(context, DL_SLOT_PAGEEND)(pdev->back_end, &none);
    }
    if (status != DL_OK) {
      JobFreeKeptPage(pdev);
      SetLastError(JobErrorOfStatus(status));
      return status;
    }
  }
  // The blank side is counted in the print log on the kept page's paper.
  const SHORT paper = pdev->devmode.dmpOutputPaper;
  pdev->devmode.dmpOutputPaper = static_cast<SHORT>(pdev->kept_page->wPaperId);
  PrintLogPageEnd(context, pdev, kPrintLogPageCounted);
  pdev->devmode.dmpOutputPaper = paper;
  ++pdev->page_number;
  return DL_OK;
}

WORD back_end_kind(const PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  WORD kind = DL_KIND_PRINTER;
  if (JobRecordsForm(dm)) {
    kind = DL_KIND_OVERLAY;
  } else if (spooled_job(dm)) {
    kind = DL_KIND_SPOOL;
  }
  if ((pdev->rendering_flags & rendering_flag::kEdgeAdjust) == 0) kind |= DL_INIT_WIDEN_RECTS;
  return kind;
}

void keep_document_name(PDEV* pdev, LPCWSTR name) {
  if (name == nullptr) return;
  auto* text = static_cast<LPSTR>(GfMemAlloc(kDocumentNameBytes));
  if (text == nullptr) return;
  ULONG length = 0;
  while (name[length] != 0) ++length;
  ULONG written = 0;
  EngUnicodeToMultiByteN(text, kDocumentNameLongest, &written, const_cast<LPWSTR>(name),
                         length * static_cast<ULONG>(sizeof(WCHAR)));
  text[std::min<ULONG>(written, kDocumentNameLongest)] = 0;
  if (pdev->document_name != nullptr) GfMemFree(pdev->document_name);
  pdev->document_name = text;
}

void fill_page_record(const DRIVER_CONTEXT* context, PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  const DeviceData* data = context->device_data;
  DLPAGEINFO& page = pdev->page;
  page.sPageWidth = dm.dmpOutputImageWidth;
  page.sPageHeight = dm.dmpOutputImageHeight;
  page.sPaperWidth = pdev->output_paper[4];
  page.sPaperHeight = pdev->output_paper[5];
  page.sBandHeight = data->band_value;
  SHORT rotation = pdev->job.rotation;
  page.wLayoutFlags = static_cast<WORD>(dm.dmOrientation);
  page.wPaperId = static_cast<WORD>(dm.dmpOutputPaper);
  page.sFeedDirection = dm.dmpFeedDirection;
  // Poster and booklet pages are set up as the sheets they are recorded for.
  ImposeFillPage(pdev, &page, &rotation);
  if (dm.dmpNup != 0 && dm.dmpNupDown != dm.dmpNupAcross) page.wLayoutFlags = dm.dmOrientation == 1 ? 2 : 1;
  page.sRotation = BackSideRotation(pdev, rotation, static_cast<SHORT>(page.wLayoutFlags));
  page.sMediaId = static_cast<SHORT>(dm.dmpMediaType);
  page.wResolution = static_cast<WORD>(dm.dmPrintQuality);
  page.sColor = dm.dmColor;
  page.sBitsPerPixel = pdev->job.bits_per_color_raw;
  page.sSourceId = dm.dmDefaultSource;
  page.sSourceOption = (data->rendering_switches & rendering_switch::kSourceOption) != 0 ? dm.dmp761 : 0;
  page.dwPageOptions = static_cast<DWORD>(static_cast<LONG>(static_cast<SHORT>(dm.dmpOutputBin & 0xFFFF)));
  page.sCollate = dm.dmCollate;
  page.sSortMode = dm.dmpSortMode;
}

}  // namespace

bool JobRecordsForm(const DRIVER_DEVMODE& dm) { return uirules::overlay_recording(dm); }

DWORD JobRefusal(const PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  // The questions the hold of a DEVMODE asks too (rules/printable_settings.h): a page selection
  // of no page, copies past what the copy-count escape allows, a watermark's tiles.
  static_assert(uirules::kMostCopies == static_cast<SHORT>(kEscapeMostCopies));
  if (uirules::no_page_selected(dm) || !uirules::copies_printable(dm)) return ERROR_INVALID_PARAMETER;
  if (!ImposeJobPossible(pdev) || !NupLayoutPossible(dm) || !WatermarkTilingPossible(pdev)) {
    return ERROR_INVALID_PARAMETER;
  }
  // Every layout the settings allow was made at enable, unless memory ran out.
  if (NupLayoutAsked(dm) && pdev->sheet_layout == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  return ERROR_SUCCESS;
}

DWORD JobErrorOfStatus(LONG status) {
  switch (status) {
    case DL_ERR_PARAM:
      return ERROR_INVALID_PARAMETER;
    case DL_ERR_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case DL_ERR_OUTPUT:
    case DL_ERR_WRITE:
      return ERROR_WRITE_FAULT;
    default:
      return ERROR_GEN_FAILURE;
  }
}

INT MemoryConfigLookup(const DeviceData* data, const PDEV* /*pdev*/, DWORD key, DWORD* out) {
  if (out == nullptr) return kMemoryValueCount;
  DWORD row = 0;
  for (DWORD i = 0; i < data->memory_row_count && i < kMemoryRowsMax; ++i) {
    if (data->memory_table[i][0] == key) {
      row = i;
      break;
    }
  }
  const DWORD* values = data->memory_table[row];
  out[0] = values[2];
  out[1] = values[1];
  out[2] = values[3];
  out[3] = values[4];
  out[4] = values[5];
  return kMemoryValueCount;
}

SHORT BackSideRotation(const PDEV* pdev, SHORT rotation, SHORT orientation) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  if ((orientation == 1 && (dm.dmp765 & 0x1) != 0) || (orientation == 2 && (dm.dmp765 & 0x2) != 0)) {
    rotation = static_cast<SHORT>((rotation + 180) % 360);
  }
  // Only the back side (an even page) of a two-sided job whose set-up stays the same needs
  // the binding's correction.
  if ((dm.dmpDuplex & kDuplexTrackSetup) == 0 || pdev->setup_varies != 0 || pdev->page_number % 2 != 0) {
    return rotation;
  }
  constexpr SHORT kCorrection[4][2] = {{0, 180}, {180, 0}, {180, 0}, {180, 0}};
  int row = 0;
  if (orientation == 1) {
    row = rotation == 0 ? 0 : 2;
  } else {
    row = rotation == 0 ? 3 : 1;
  }
  const int column = dm.dmpBinding == 2 || dm.dmpBinding == 3 ? 1 : 0;
  return static_cast<SHORT>((rotation + kCorrection[row][column]) % 360);
}

void JobFreeKeptPage(PDEV* pdev) {
  if (pdev->kept_page == nullptr) return;
  if (pdev->kept_page->pAttr != nullptr) GfMemFree(const_cast<BYTE*>(pdev->kept_page->pAttr));
  GfMemFree(pdev->kept_page);
  pdev->kept_page = nullptr;
}

void DuplexSetupTrack(PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  if ((dm.dmpDuplex & kDuplexTrackSetup) == 0) return;
  // The set-up compared against is that of the first page printed: with odd pages dropped,
  // page 1 never comes this far.
  if (pdev->setup_kept == 0) {
    pdev->first_orientation = dm.dmOrientation;
    pdev->first_paper = dm.dmpOutputPaper;
    pdev->setup_varies = 0;
    pdev->setup_kept = 1;
  } else if (dm.dmOrientation != pdev->first_orientation || dm.dmpOutputPaper != pdev->first_paper) {
    pdev->setup_varies = 1;
  }
}

INT DuplexSideControl(DRIVER_CONTEXT* context, PDEV* pdev, const DLPAGEINFO* page, INT mode) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  if (mode == 0) {
    LONG status = DL_OK;
    if (pdev->kept_page != nullptr && pdev->side_counting != 0 && pdev->side_counter % 2 == 1) {
      status = blank_back_side(context, pdev);
    }
    JobFreeKeptPage(pdev);
    return status == DL_OK ? 0 : 1;
  }
  if (page == nullptr) return 1;
  if (pdev->kept_page != nullptr) {
    // A pairing point: the sheet so far is closed, with a blank back side when it has a
    // front side only.
    const bool setup_changed = page_setup_changed(context->device_data, *pdev->kept_page, *page);
    const bool pairing = (pdev->side_counting != 0 && setup_changed) || (dm.dmpDuplex & kDuplexCountSides) == 0 ||
                         pdev->paper_mismatch == 1;
    if (pairing) {
      if (pdev->side_counter % 2 == 1 && blank_back_side(context, pdev) != DL_OK) return 1;
      pdev->side_counter = 0;
    }
  } else {
    pdev->side_counter = 0;
  }
  if (!keep_page_record(pdev, *page)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 1;
  }
  pdev->side_counting = (dm.dmpDuplex & kDuplexCountSides) != 0 && pdev->paper_mismatch == 0 ? 1 : 0;
  pdev->paper_mismatch = dm.dmpPaperMismatch;
  return 0;
}

INT BlankBackSide(DRIVER_CONTEXT* context, PDEV* pdev) {
  if ((pdev->devmode.dmpDuplex & kDuplexTrackSetup) == 0 || pdev->setup_varies == 0) return 0;
  // Pages of different set-ups never share a sheet: an empty page closes every sheet.
  if (JobStartPage(context, pdev) == 0 || JobSendPage(context, pdev) == 0) return 1;
  return 0;
}

INT JobStartDoc(DRIVER_CONTEXT* context, PDEV* pdev, LPCWSTR document_name, DWORD job_number) {
  filter(context, pdev, kFilterJobStart);
  pdev->page_number = 1;
  pdev->spool_counter = 1;
  pdev->setup_kept = 0;

  auto* memory = static_cast<DWORD*>(GfMemAlloc(kMemoryValueCount * sizeof(DWORD)));
  if (memory == nullptr) return 0;
  MemoryConfigLookup(context->device_data, pdev, pdev->devmode.dmpTotalMemory, memory);

  DLINITINFO init{};
  init.wKind = back_end_kind(pdev);
  init.wMemoryCount = kMemoryValueCount;
  init.pdwMemory = memory;
  init.hPrinter = pdev->printer;
  init.dwJobId = job_number;
  init.pwszWorkDir = pdev->work_folder;
  init.pwszOverlayPath = (init.wKind & DL_KIND_MASK) == DL_KIND_OVERLAY ? pdev->devmode.dmpOverlayFile : nullptr;
  ColorTransformsStart(pdev);

  // The files read so far leave their own last error behind; only the back end's, or ours
  // below, may explain a refusal.
  SetLastError(ERROR_SUCCESS);
  pdev->back_end = back_end<PFN_DlInitialize>(context, DL_SLOT_INITIALIZE)(&init);
  if (pdev->back_end == nullptr) {
    GfMemFree(memory);
    ColorTransformsEnd(pdev);
    // The back end returns no status here. It refuses the kinds it cannot make; a printer
    // stream fails for want of memory only, since the work folder is always a short one.
    if (GetLastError() == ERROR_SUCCESS) {
      SetLastError((init.wKind & DL_KIND_MASK) != DL_KIND_PRINTER ? ERROR_NOT_SUPPORTED : ERROR_NOT_ENOUGH_MEMORY);
    }
    return 0;
  }
  pdev->job_kind = static_cast<WORD>(init.wKind & DL_KIND_MASK);
  pdev->pages_taken = 0;
  pdev->sides_sent = 0;
  PrintLogOpen(context, pdev, pdev->printer, pdev->port_name);
  PrintLogJobStart(context, pdev, document_name != nullptr ? document_name : u"");
  keep_document_name(pdev, document_name);

  BYTE* attributes = nullptr;
  SHORT count = 0;
  if (!JobAllocAttrs(context->device_data, pdev, kAttrModeJob, pdev->tracking_id, &attributes, &count)) {
    back_end<PFN_DlTerminate>(context, DL_SLOT_TERMINATE)(pdev->back_end);
    pdev->back_end = nullptr;
    GfMemFree(memory);
    ColorTransformsEnd(pdev);
    return 0;
  }
  DLJOBINFO job{};
  JobFillJobInfo(context, pdev, &job);
  job.sAttrCount = count;
  job.pAttr = attributes;
  SetLastError(ERROR_SUCCESS);
  const LONG status = back_end<PFN_DlJobStart>(context, DL_SLOT_JOBSTART)(pdev->back_end, &job);
  // A recording refused its file (one the user may not write, one that is no overlay) says
  // why in the file call's own error.
  const DWORD file_error =
      status == DL_ERR_PARAM && (init.wKind & DL_KIND_MASK) == DL_KIND_OVERLAY ? GetLastError() : ERROR_SUCCESS;
  if (attributes != nullptr) GfMemFree(attributes);
  GfMemFree(memory);
  if (status != DL_OK) {
    back_end<PFN_DlTerminate>(context, DL_SLOT_TERMINATE)(pdev->back_end);
    pdev->back_end = nullptr;
    ColorTransformsEnd(pdev);
    SetLastError(file_error != ERROR_SUCCESS ? file_error : JobErrorOfStatus(status));
    return 0;
  }
  return 1;
}

INT JobStartPage(DRIVER_CONTEXT* context, PDEV* pdev) {
  // Clip handles belong to the back end's page.
  ClipCacheReset(context, pdev);
  pdev->sheet_error = ERROR_SUCCESS;
  filter(context, pdev, kFilterPageStart);
  const DRIVER_DEVMODE& dm = pdev->devmode;
  const DWORD image_switches = context->device_data->image_switches;
  pdev->duplex_flags = 0;
  if ((image_switches & (image_switch::kDuplexFlag | image_switch::kDuplexBind)) != 0) {
    pdev->duplex_flags = kDuplexFlagDevice;
  }
  SPOOL_PAGE_STATE& kept = pdev->spool_page;
  const auto keep_setup = [&dm, &kept] {
    kept.rotation = dm.dmpRotation;
    kept.feed_direction = dm.dmpFeedDirection;
    kept.orientation = dm.dmOrientation;
    kept.paper = dm.dmPaperSize;
    kept.media = static_cast<SHORT>(dm.dmpMediaType);
    kept.source = dm.dmDefaultSource;
    kept.binding = dm.dmpBinding;
  };
  const bool binds_two_sided = (image_switches & image_switch::kDuplexBind) != 0 && dm.dmpDuplex != 0;
  const auto duplex_binding = [context, pdev, &kept](INT flag) {
    return static_cast<BYTE>(ModuleEntry<PFN_UI_getduplexbind>(context, kModuleSlotEngine, UI_SLOT_GETDUPLEXBIND)(
        &pdev->devmode, kept.orientation, kept.binding, flag));
  };
  if (pdev->page_number == 1) {
    if (ImposeKeepSetup(pdev) == 0) keep_setup();
  } else if (dm.dmpPoster == 0 && !BookletOn(dm)) {
    const bool setup_changed = (dm.dmOrientation != kept.orientation &&
                                (image_switches & image_switch::kOrientSetupChange) != 0) ||
                               dm.dmPaperSize != kept.paper || static_cast<SHORT>(dm.dmpMediaType) != kept.media ||
                               dm.dmDefaultSource != kept.source;
    if (setup_changed) {
      if (binds_two_sided) pdev->devmode.dmpBinding = duplex_binding(1);
      keep_setup();
    } else if (dm.dmpFeedDirection != kept.feed_direction || dm.dmpRotation != kept.rotation) {
      if ((image_switches & image_switch::kDuplexFlag) != 0) pdev->duplex_flags |= kDuplexFlagFeedChange;
      if (binds_two_sided) pdev->devmode.dmpBinding = duplex_binding(0);
      if ((dm.dmpBindTable & 0x1) != 0) pdev->job.rotation = turned(pdev->job.rotation);
    }
  }
  if (binds_two_sided) {
    if (kept.binding == 3) pdev->duplex_flags |= 0x400;
    if (kept.binding == 2) pdev->duplex_flags |= 0x800;
    if (kept.binding == 1 || kept.binding == 4) pdev->duplex_flags |= 0xC00;
  }

  // Odd or even pages only: the dropped page never reaches the back end.
  pdev->page_skip = ((dm.dmpDuplex & kDuplexDropEven) != 0 && pdev->page_number % 2 == 0) ||
                            ((dm.dmpDuplex & kDuplexDropOdd) != 0 && pdev->page_number % 2 == 1)
                        ? 1
                        : 0;
  if (pdev->page_skip != 0) return 1;

  BYTE* attributes = nullptr;
  SHORT count = 0;
  if (!JobAllocAttrs(context->device_data, pdev, kAttrModePage, pdev->tracking_id, &attributes, &count)) return 0;
  DuplexSetupTrack(pdev);
  fill_page_record(context, pdev);
  pdev->page.sAttrCount = count;
  pdev->page.pAttr = attributes;
  if (DuplexSideControl(context, pdev, &pdev->page, 1) != 0) {
    if (attributes != nullptr) GfMemFree(attributes);
    pdev->page.sAttrCount = 0;
    pdev->page.pAttr = nullptr;
    return 0;
  }
  if ((pdev->duplex_flags & kDuplexFlagDevice) != 0) {
    if (dm.dmpBinding == 4) pdev->duplex_flags |= kDuplexFlagBinding4;
    pdev->page.wLayoutFlags |= pdev->duplex_flags;
  }
  const LONG status = back_end<PFN_DlPageStart>(context, DL_SLOT_PAGESTART)(pdev->back_end, &pdev->page);
  if (attributes != nullptr) GfMemFree(attributes);
  pdev->page.sAttrCount = 0;
  pdev->page.pAttr = nullptr;
  pdev->page.wLayoutFlags &= static_cast<WORD>(~pdev->duplex_flags);
  if (status != DL_OK) {
    SetLastError(JobErrorOfStatus(status));
    return 0;
  }
  // The page goes on being drawn, so that the back end's page is ended as every other.
  if (overlay_on_page(dm, kOverlayUnder, pdev->page_number)) pdev->sheet_error = play_overlay(context, pdev);
  return 1;
}

INT JobSendPage(DRIVER_CONTEXT* context, PDEV* pdev) {
  // The image strips and spans still collected belong on this page.
  ImageFlushPending(context, pdev);
  if (SpanCloseOpen(context) != 0) JobNoteFailure(pdev);
  ClipCacheReset(context, pdev);
  if (spooled_job(pdev->devmode) && (pdev->spool_counter & 0x80000000) == 0) ++pdev->spool_counter;
  ++pdev->page_number;
  if ((pdev->devmode.dmpDuplex & kDuplexCountSides) != 0 && pdev->paper_mismatch == 0) ++pdev->side_counter;
  if (pdev->page_skip != 0) {
    filter(context, pdev, kFilterPageEnd);
    return 1;
  }
  DWORD sheet_error = pdev->sheet_error;
  if (sheet_error == ERROR_SUCCESS && overlay_on_page(pdev->devmode, kOverlayOver, pdev->page_number - 1)) {
    pdev->page.sAttrCount = 0;
    sheet_error = play_overlay(context, pdev);
  }
  // A form or watermark that could not be played fails the sheet; the page is still ended, so
  // that the back end and the page count stay in step.
  if (sheet_error == ERROR_SUCCESS && WatermarkPlay(context, pdev) != 0) sheet_error = GetLastError();
  pdev->sheet_error = ERROR_SUCCESS;
  const DLATTRBYTES none{};
  const LONG status = back_end<PFN_DlPageEnd>(context, DL_SLOT_PAGEEND)(pdev->back_end, &none);
  PrintLogPageEnd(context, pdev, kPrintLogPageCounted);
  filter(context, pdev, kFilterPageEnd);
  if (status != DL_OK) {
    SetLastError(JobErrorOfStatus(status));
    return 0;
  }
  // A printed job's page is a sheet side sent; a spooled one's is sent by the replay.
  ++pdev->pages_taken;
  if (pdev->job_kind == DL_KIND_PRINTER) ++pdev->sides_sent;
  if (sheet_error != ERROR_SUCCESS) {
    SetLastError(sheet_error);
    return 0;
  }
  return 1;
}

void JobFillJobInfo(const DRIVER_CONTEXT* context, const PDEV* pdev, DLJOBINFO* job) {
  const DWORD header_word = context->device_data->job_header_word;
  *job = DLJOBINFO{};
  job->sHeaderWord1 = static_cast<SHORT>((header_word >> 8) & 0xFF);
  job->sHeaderWord2 = static_cast<SHORT>(header_word & 0xFF);
  job->wHeaderByte = static_cast<WORD>(context->device_data->job_header_value);
  job->sCollate = pdev->devmode.dmCollate;
  job->sSortMode = pdev->devmode.dmpSortMode;
  job->sCopies = pdev->devmode.dmCopies;
  job->pszDocName = pdev->document_name;
  job->ulDevice = reinterpret_cast<ULONG_PTR>(pdev);
}

DWORD JobPlayOverlayFile(const DRIVER_CONTEXT* context, PDEV* pdev, const LONG* offset, const LONG* clip, WORD match) {
  SetLastError(ERROR_SUCCESS);
  if (back_end<PFN_DlPlayOverlay>(context, DL_SLOT_PLAYOVERLAY)(pdev->back_end, &pdev->page,
                                                                pdev->devmode.dmpOverlayFile, 1, offset, clip,
                                                                match) == 0) {
    return ERROR_SUCCESS;
  }
  if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_GEN_FAILURE);
  return GetLastError();
}

void JobNoteFailure(PDEV* pdev) {
  if (pdev->job_error != ERROR_SUCCESS) return;
  const DWORD error = GetLastError();
  pdev->job_error = error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

INT FinishSheet(DRIVER_CONTEXT* context, PDEV* pdev) {
  pdev->state &= ~pdev_state::kPageStarted;
  if (JobSendPage(context, pdev) == 0) return 0;
  return BlankBackSide(context, pdev) == 0 ? 1 : 0;
}

BOOL JobEndDoc(DRIVER_CONTEXT* context, PDEV* pdev, JobEnd end) {
  const bool cancelled = end == JobEnd::Cancelled;
  LONG kept_status = DL_OK;
  DWORD side_error = ERROR_SUCCESS;
  if (pdev->back_end != nullptr && cancelled) {
    // The back end drops what it keeps of the job: the recording beside the overlay file, the
    // page spool, the collated copies; a stream already begun ends with the printer's abort.
    back_end<PFN_DlAbort>(context, DL_SLOT_ABORT)(pdev->back_end);
    back_end<PFN_DlTerminate>(context, DL_SLOT_TERMINATE)(pdev->back_end);
    pdev->back_end = nullptr;
  } else if (pdev->back_end != nullptr) {
    if (DuplexSideControl(context, pdev, nullptr, 0) != 0) side_error = GetLastError();
    const DLATTRBYTES none{};
    kept_status = back_end<PFN_DlJobEnd>(context, DL_SLOT_JOBEND)(pdev->back_end, &none);
    // The recorded pages go to the printer now, as a job that keeps the document's name; a
    // document that lost a page, or whose pages were not all recorded, is not sent at all. The
    // job's own kind decides, not the settings it ends with.
    const bool ended_whole = kept_status == DL_OK && pdev->job_error == ERROR_SUCCESS && side_error == ERROR_SUCCESS;
    if (pdev->job_kind == DL_KIND_SPOOL && ended_whole && PageSpoolReplay(context, pdev) != 0) {
      side_error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_GEN_FAILURE;
    }
    // Pages the back end took and not one sheet side sent: whatever kept them back, the job is
    // not ended as a complete one that prints nothing. The back end drops it and the job fails.
    // A recording sends its pages to its form, never to the printer.
    if (ended_whole && side_error == ERROR_SUCCESS && pdev->job_kind != DL_KIND_OVERLAY && pdev->pages_taken != 0 &&
        pdev->sides_sent == 0) {
      back_end<PFN_DlAbort>(context, DL_SLOT_ABORT)(pdev->back_end);
      side_error = ERROR_CAN_NOT_COMPLETE;
    }
    const LONG terminate_status = back_end<PFN_DlTerminate>(context, DL_SLOT_TERMINATE)(pdev->back_end);
    if (kept_status == DL_OK) kept_status = terminate_status;
    pdev->back_end = nullptr;
  }
  if (pdev->document_name != nullptr) GfMemFree(pdev->document_name);
  pdev->document_name = nullptr;
  JobFreeKeptPage(pdev);
  // A cancelled job printed nothing: the log has no record of it, and the engine is not told
  // that its overlay or watermark was used (a run-once form stays for the next job). What a
  // restart ended in the same document goes with the document: printed when it finishes, and
  // nothing when it is cancelled.
  switch (end) {
    case JobEnd::Finished:
      PrintLogWriteHeld(context, pdev);
      PrintLogJobEnd(context, pdev);
      break;
    case JobEnd::Restarted:
      PrintLogHold(context, pdev);
      break;
    case JobEnd::Cancelled:
      PrintLogDropHeld(pdev);
      break;
  }
  PrintLogClose(context, pdev);
  const DRIVER_DEVMODE& dm = pdev->devmode;
  const bool overlay_used =
      !cancelled && pdev->page_number > 1 &&
      (dm.dmpOverlayMode == 1 || JobRecordsForm(dm) || dm.dmpWatermark != 0);
  if (end == JobEnd::Restarted) {
    if (overlay_used) pdev->overlay_used_before = 1;
  } else {
    if (end == JobEnd::Finished && (overlay_used || pdev->overlay_used_before != 0)) {
      ModuleEntry<PFN_UI_execoverlay>(context, kModuleSlotEngine, UI_SLOT_EXECOVERLAY)(&pdev->devmode, pdev->printer);
    }
    pdev->overlay_used_before = 0;
  }
  ColorTransformsEnd(pdev);
  filter(context, pdev, kFilterJobEnd);
  if (kept_status != DL_OK) {
    SetLastError(JobErrorOfStatus(kept_status));
    return FALSE;
  }
  if (side_error != ERROR_SUCCESS) {
    SetLastError(side_error);
    return FALSE;
  }
  return TRUE;
}

// ---- Hooks ----------------------------------------------------------------------------------

BOOL DrvStartDoc(DRIVER_CONTEXT* context, SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  PDEV* pdev = pdev_of(pso);
  if (pdev == nullptr) return FALSE;
  const bool took_over = (pdev->state & pdev_state::kTookOverJob) != 0;
  // A job that cannot be laid out, or would select no page, is refused here, before the spooler
  // holds anything of it.
  if (!took_over) {
    const DWORD refusal = JobRefusal(pdev);
    if (refusal != ERROR_SUCCESS) {
      SetLastError(refusal);
      return FALSE;
    }
  }
  context->document_in_progress = 1;
  // A PDEV carrying a running job starts nothing; its colour matching is made afresh, as a
  // reset may have changed the settings it depends on, and no colour adjusted or matched
  // before is served again.
  if (took_over && pdev->back_end != nullptr) {
    ColorTransformsEnd(pdev);
    ColorTransformsStart(pdev);
    ColorStateReset(context, pdev);
    return FALSE;
  }
  // A document may come with other settings: no colour adjusted before it is served again.
  ColorStateReset(context, pdev);
  pdev->state |= pdev_state::kDocumentStarted;
  NupSheetRectReset(context, pdev);
  if (took_over) return TRUE;
  pdev->pages_in_sheet = 0;
  pdev->page_counter = 0;
  pdev->state &= ~pdev_state::kPageStarted;
  pdev->job_error = ERROR_SUCCESS;
  pdev->aborted = 0;
  StampTextBuild(context, pdev);
  pdev->document.job_number = dwJobId;
  int i = 0;
  for (; pwszDocName != nullptr && i < kDocumentRecordNameChars - 1 && pwszDocName[i] != 0; ++i) {
    pdev->document.document_name[i] = pwszDocName[i];
  }
  pdev->document.document_name[i] = 0;
  PdevTakeSnapshot(pdev);
  pdev->document.restart = 0;
  return JobStartDoc(context, pdev, pwszDocName, dwJobId) != 0 ? TRUE : FALSE;
}

BOOL DrvStartPage(DRIVER_CONTEXT* context, SURFOBJ* pso) {
  PDEV* pdev = pdev_of(pso);
  if (pdev == nullptr) return FALSE;
  if (pdev->back_end == nullptr) {
    // A reset that lost the job says why every page after it fails.
    if (pdev->job_error != ERROR_SUCCESS) SetLastError(pdev->job_error);
    return FALSE;
  }
  if (pdev->pages_in_sheet != 0) {
    // Pages wait on an N-up sheet: it is sent first when this page cannot join it.
    const INT close = NupPageDone(context, pdev, pdev->layout_code == 0 ? 1 : 0,
                                  static_cast<DWORD>(pdev->pages_in_sheet) - 1, 0);
    if (close != 0 || NupSettingsChanged(pdev)) {
      pdev->pages_in_sheet = 0;
      const INT sent = FinishSheet(context, pdev);
      NupSheetRectReset(context, pdev);
      if (sent == 0) {
        JobNoteFailure(pdev);
        return FALSE;
      }
    }
  }
  if (pdev->pages_in_sheet == 0) PdevSnapshotGeometry(pdev);
  pdev->state &= ~pdev_state::kTookOverJob;
  PrintLogPageStart(context, pdev, 0);
  if ((pdev->state & pdev_state::kPageStarted) != 0) return TRUE;
  pdev->state |= pdev_state::kPageStarted;
  ++pdev->page_counter;
  if (JobStartPage(context, pdev) == 0) {
    JobNoteFailure(pdev);
    return FALSE;
  }
  StampDraw(context, pdev);
  NupSheetRectReset(context, pdev);
  return TRUE;
}

BOOL DrvSendPage(DRIVER_CONTEXT* context, SURFOBJ* pso) {
  PDEV* pdev = pdev_of(pso);
  if (pdev == nullptr) return FALSE;
  PrintLogPageEnd(context, pdev, 0);
  if (pdev->back_end == nullptr) {
    SetLastError(pdev->job_error != ERROR_SUCCESS ? pdev->job_error : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Without a sheet layout every page fills its sheet.
  const INT full = NupPageDone(context, pdev, 1, pdev->pages_in_sheet, 0);
  StampDraw(context, pdev);
  if (full == 0) {
    ++pdev->pages_in_sheet;
    return TRUE;
  }
  const INT sent = FinishSheet(context, pdev);
  pdev->pages_in_sheet = 0;
  NupSheetRectReset(context, pdev);
  if (sent == 0) {
    JobNoteFailure(pdev);
    return FALSE;
  }
  return TRUE;
}

BOOL DrvEndDoc(DRIVER_CONTEXT* context, SURFOBJ* pso, FLONG fl) {
  PDEV* pdev = pdev_of(pso);
  if (pdev == nullptr) return FALSE;
  context->document_in_progress = 0;
  ClipCacheReset(context, pdev);
  const JobEnd end = (fl & ED_ABORTDOC) != 0 ? JobEnd::Cancelled : JobEnd::Finished;
  if (end == JobEnd::Cancelled) {
    // Nothing more of the job reaches the back end: the pages waiting on the sheet and the page
    // being drawn are given up with it (what is still collected for the page is discarded below).
    pdev->aborted = 1;
    NupSheetDrop(context, pdev);
    pdev->pages_in_sheet = 0;
    pdev->state &= ~pdev_state::kPageStarted;
  } else if (pdev->pages_in_sheet != 0 && pdev->back_end != nullptr) {
    // The last sheet goes out with the pages it has.
    NupPageDone(context, pdev, 0, static_cast<DWORD>(pdev->pages_in_sheet) - 1, 1);
    pdev->pages_in_sheet = 0;
    if (FinishSheet(context, pdev) == 0) JobNoteFailure(pdev);
    NupSheetRectReset(context, pdev);
    StampDraw(context, pdev);
  }
  BOOL result = TRUE;
  bool none_selected = false;
  if ((pdev->state & pdev_state::kDocumentStarted) != 0) {
    // Odd or even pages only, and the document's one page is of the other kind: nothing would
    // print. The job is dropped rather than ended as a complete, empty one, and the document
    // fails.
    none_selected = end == JobEnd::Finished && pdev->back_end != nullptr && pdev->page_number == 2 &&
                    pdev->page_skip != 0;
    result = JobEndDoc(context, pdev, none_selected ? JobEnd::Cancelled : end);
  }
  pdev->state &= ~(pdev_state::kDocumentStarted | pdev_state::kTookOverJob);
  // Spans and image strips this document left unsent have no page to go to.
  SpanDiscard(context, pdev);
  ImageDiscardPending(context, pdev);
  // Pages that failed, or a job lost in a reset, fail the document even where what was left
  // of it ended well; a cancelled document has nothing left to fail.
  if (result && end == JobEnd::Finished && pdev->job_error != ERROR_SUCCESS) {
    SetLastError(pdev->job_error);
    result = FALSE;
  } else if (none_selected) {
    SetLastError(ERROR_INVALID_PARAMETER);
    result = FALSE;
  }
  pdev->job_error = ERROR_SUCCESS;
  return result;
}

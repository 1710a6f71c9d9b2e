// The PDEV's lifecycle: built from the application's DEVMODE through the constraint engine,
// described to the engine, given a surface, carried across DrvResetPDEV and released.
#include "grfront/entry/pdev.h"

#include "grfront/bitmaps/bitmap_reduce.h"
#include "grfront/bitmaps/image_emit.h"
#include "grfront/colour/color_transforms.h"
#include "grfront/colour/colour_adjust.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/hooks.h"
#include "grfront/colour/icm_system.h"
#include "grfront/job/job_control.h"
#include "grfront/job/print_log.h"
#include "grfront/imposition/impose.h"
#include "grfront/imposition/nup_layout.h"
#include "grfront/job/stamp.h"
#include "grfront/drawing/render_layer.h"
#include "grfront/entry/work_folder.h"
#include "grfront/text/device_fonts.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr WORD kDriverDevmodePublicSize = 220;
constexpr WORD kDriverDevmodeExtra = 2596;
// dmpServiceSwitches: turns the data file's restart rule around.
constexpr DWORD kServiceRestart = 0x2000;
constexpr FLONG kDeviceSurfaceHooks =
    HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_STROKEPATH | HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_COPYBITS;
constexpr BYTE kTrueTypeNoTable2 = 2;
constexpr BYTE kTrueTypeNoTable4 = 4;
constexpr BYTE kTrueTypeUserTable = 3;

// The application's record is a whole driver DEVMODE only with exactly these sizes; only then
// are its private bytes there to read.
const DRIVER_DEVMODE* full_driver_devmode(const DEVMODEW* devmode) {
  if (devmode == nullptr) return nullptr;
  const auto* record = reinterpret_cast<const DRIVER_DEVMODE*>(devmode);
  return record->dmSize == kDriverDevmodePublicSize && record->dmDriverExtra == kDriverDevmodeExtra ? record : nullptr;
}

struct FinishingValues {
  BYTE finishing;
  BYTE sort;
  BYTE sort_mode;
  BYTE output_flag_u;
  BYTE duplex;
};

FinishingValues finishing_values(const DRIVER_DEVMODE& dm) {
  FinishingValues v{};
  v.finishing = dm.dmpStaple != 0
                    ? static_cast<BYTE>(dm.dmpStapleKind << 5 | dm.dmpStapleEdge << 2 | dm.dmpStapleEdgeGroup)
                    : 0;
  v.sort = static_cast<BYTE>(dm.dmpSortMode + (dm.dmpOutputFlagU != 0 ? 0x20 : 0));
  v.sort_mode = dm.dmpSortMode;
  v.output_flag_u = dm.dmpOutputFlagU;
  v.duplex = dm.dmpDuplex != 0 ? static_cast<BYTE>(dm.dmpBinding << 4 | 0x80) : 0;
  return v;
}

void maintain_finishing_snapshot(const DRIVER_CONTEXT* context, DRIVER_DEVMODE* merged_devmode,
                                 const DRIVER_DEVMODE& application, const FinishingValues& app_raw) {
  const FinishingValues merged = finishing_values(*merged_devmode);
  // The private two-sided members are never the application's own: the engine derives them
  // from the public dmDuplex where the model follows it, and clears them where two-sided
  // printing is impossible. Its raw private byte is no measure of what it asked for, so its
  // duplex code is the merged one, as the job's snapshot at job start holds it; otherwise the
  // same record handed in again would restart the job.
  FinishingValues app = app_raw;
  app.duplex = merged.duplex;
  BYTE* snapshot = merged_devmode->dmpColorSnapshot;
  if (context->document_in_progress == 0) {
    snapshot[0] = merged.finishing;
    snapshot[1] = merged.sort;
    snapshot[2] = merged.duplex;
    merged_devmode->dmpColorChanged = 1;
  } else if (application.dmpColorChanged == 0) {
    snapshot[0] = app.finishing;
    snapshot[1] = app.sort;
    snapshot[2] = app.duplex;
    merged_devmode->dmpColorChanged = 1;
  } else {
    if (app.finishing != merged.finishing) snapshot[0] = app.finishing;
    if (app.sort_mode != merged.sort_mode) snapshot[1] = static_cast<BYTE>((snapshot[1] & 0x78) | app.sort_mode);
    if (app.output_flag_u != merged.output_flag_u) {
      snapshot[1] = static_cast<BYTE>((snapshot[1] & ~0x20) | app.output_flag_u << 5);
    }
    if (app.duplex != merged.duplex) snapshot[2] = app.duplex;
  }
}

// Releases everything a PDEV holds, whatever stage its build reached, then the PDEV.
void destroy_pdev(DRIVER_CONTEXT* context, PDEV* pdev) {
  // A back end still held here ends with its PDEV (a device context deleted, or a PDEV a reset
  // gave up, with a job no document end reached): what it holds goes, a recording's file and
  // its name beside the form included.
  if (pdev->back_end != nullptr && context != nullptr) {
    ModuleEntry<PFN_DlTerminate>(context, kModuleSlotBackEnd, DL_SLOT_TERMINATE)(pdev->back_end);
    pdev->back_end = nullptr;
  }
  NupLayoutRelease(context, pdev);
  RenderTerm(context, pdev);
  // A strip of this PDEV still waiting to be joined has nowhere to go.
  ImageDiscardPending(context, pdev);
  ReduceStateFree(context, pdev);
  ColorStateFree(context, pdev);
  if (pdev->substitution_rows != nullptr) GfMemFree(pdev->substitution_rows);
  if (pdev->palette != nullptr) EngDeletePalette(pdev->palette);
  FontSetFree(pdev->device_fonts);
  pdev->device_fonts = nullptr;
  if (pdev->revised != nullptr && context != nullptr) {
    ModuleEntry<PFN_UI_revise>(context, kModuleSlotEngine, UI_SLOT_REVISE)(pdev->revised, TRUE);
  }
  for (LPWSTR path : pdev->profile_paths) {
    if (path != nullptr) GfMemFree(path);
  }
  if (pdev->document_name != nullptr) GfMemFree(pdev->document_name);
  JobFreeKeptPage(pdev);
  // A device context may end without ending its document.
  PrintLogClose(context, pdev);
  PrintLogDropHeld(pdev);
  // A PDEV whose job another took over may still hold the system's colour management, and
  // a device context may end without switching its ICM off.
  ColorTransformsEnd(pdev);
  DrvIcmDeleteColorTransform(context, reinterpret_cast<DHPDEV>(pdev), nullptr);
  IcmRecordFree(pdev->color_management);
  if (pdev->work_folder != nullptr) GfMemFree(pdev->work_folder);
  if (pdev->port_name != nullptr) GfMemFree(pdev->port_name);
  GfGlobalFree(pdev);
}

// The error of a refused step whose callee may have run out of memory (the constraint engine, the
// work folder): an allocation that failed below keeps its out-of-memory error, as the system
// reports it; anything else is a parameter the step could not use. The last error is cleared
// before such a step.
DWORD refused_step_error() {
  const DWORD error = GetLastError();
  return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ? error : ERROR_INVALID_PARAMETER;
}

DHPDEV fail_enable(DRIVER_CONTEXT* context, PDEV* pdev, DWORD error) {
  destroy_pdev(context, pdev);
  if (error != 0) SetLastError(error);
  return nullptr;
}

// The resident printer fonts from the module's resources; none when they cannot be loaded, so
// the engine is offered no device fonts rather than the PDEV failing.
DWORD load_device_fonts(PDEV* pdev, HMODULE module) {
  DWORD count = 0;
  pdev->device_fonts = FontSetLoad(module, &count);
  return pdev->device_fonts != nullptr ? count : 0;
}

bool same_text(const WCHAR* a, const WCHAR* b, size_t chars) {
  for (size_t i = 0; i < chars; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

void copy_text(WCHAR* out, const WCHAR* in, size_t chars) {
  size_t i = 0;
  for (; i < chars && in[i] != 0; ++i) out[i] = in[i];
  out[i] = 0;
}

// Whether the new settings make the running job's sheets otherwise: another kind of job for the
// back end, or any setting the sheet layout and the replay lay the pages out by (the record of
// them is the one the imposition reads). The pages drawn so far were made for the job's own
// sheets: the job cannot take such settings on its way and still print them.
bool sheets_made_otherwise(const PDEV* new_pdev, const PDEV* old_pdev) {
  return ImposeSheetMaking(new_pdev->devmode) != ImposeSheetMaking(old_pdev->devmode);
}

}  // namespace

// ---- Snapshots ------------------------------------------------------------------------------

INT PdevSettingsChanged(const PDEV* new_pdev, const PDEV* old_pdev) {
  const DRIVER_DEVMODE& dm = new_pdev->devmode;
  const SETTINGS_SNAPSHOT& old = old_pdev->document.settings;
  if (dm.dmpOutputFlagR != old.output_flag_r) return 1;
  if (std::memcmp(dm.dmpColorSnapshot, old_pdev->document.color_snapshot, 3) != 0) return 1;
  if (dm.dmpPoster != old.poster || dm.dmpPosterPaper != old.poster_paper || dm.dmp764 != old.value_764 ||
      dm.dmpColorPlanes != old.color_planes || dm.dmpBindTable != old.bind_table) {
    return 1;
  }
  if (dm.dmpDuplex != 0) {
    if (dm.dmpDuplexMarginOn != old.duplex_margin_on || dm.dmpEtcFlags != old.etc_flags) return 1;
    if (dm.dmpDuplexMarginOn != 0 &&
        (dm.dmpDuplexMargin1 != old.duplex_margin1 || dm.dmpDuplexMargin2 != old.duplex_margin2)) {
      return 1;
    }
  }
  if (!same_text(dm.dmpUserId, old.user_id, 16)) return 1;
  if (dm.dmpOverlay == old.overlay) {
    if (dm.dmpOverlay == 1 && dm.dmpOverlayMode != old.overlay_mode) return 1;
  } else {
    const BYTE mode_of_side_on = dm.dmpOverlay != 0 ? dm.dmpOverlayMode : old.overlay_mode;
    if (mode_of_side_on == 2) return 1;
  }
  if (dm.dmpStampDate != old.stamp_date) return 1;
  if (dm.dmpStampDate == 1 && (!same_text(dm.dmpStampDateText, old.stamp_date_text, kSnapshotTextChars) ||
                               dm.dmpStampPosition != old.stamp_position)) {
    return 1;
  }
  if (dm.dmpStampUser != old.stamp_user) return 1;
  if (dm.dmpStampUser == 1 && (!same_text(dm.dmpStampUserText, old.stamp_user_text, kSnapshotTextChars) ||
                               dm.dmpStampPosition != old.stamp_position)) {
    return 1;
  }
  return 0;
}

void PdevTakeSnapshot(PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  SETTINGS_SNAPSHOT& s = pdev->document.settings;
  copy_text(s.user_id, dm.dmpUserId, 15);
  s.output_flag_r = dm.dmpOutputFlagR;
  s.poster = dm.dmpPoster;
  s.poster_paper = dm.dmpPosterPaper;
  s.value_764 = dm.dmp764;
  s.color_planes = dm.dmpColorPlanes;
  s.bind_table = dm.dmpBindTable;
  s.overlay = dm.dmpOverlay;
  s.overlay_mode = dm.dmpOverlayMode;
  s.duplex_margin_on = dm.dmpDuplexMarginOn;
  s.duplex_margin1 = dm.dmpDuplexMargin1;
  s.duplex_margin2 = dm.dmpDuplexMargin2;
  s.etc_flags = dm.dmpEtcFlags;
  s.stamp_date = dm.dmpStampDate;
  s.stamp_user = dm.dmpStampUser;
  s.stamp_position = dm.dmpStampPosition;
  copy_text(s.stamp_date_text, dm.dmpStampDateText, kSnapshotTextChars);
  copy_text(s.stamp_user_text, dm.dmpStampUserText, kSnapshotTextChars);
  std::memcpy(pdev->document.color_snapshot, dm.dmpColorSnapshot, 3);
}

// ---- Hooks ----------------------------------------------------------------------------------

DHPDEV DrvEnablePDEV(DRIVER_CONTEXT* context, DEVMODEW* pdm, LPWSTR /*pwszLogAddress*/, ULONG cPat,
                     HSURF* phsurfPatterns, ULONG cjCaps, GDIINFO* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi,
                     HDEV /*hdev*/, LPWSTR pwszDeviceName, HANDLE hDriver, HMODULE module) {
  // Without a context the build's last error stands.
  if (context == nullptr) return nullptr;
  // The engine always names the printer; without it there are no settings to start from.
  if (hDriver == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }

  auto* pdev = static_cast<PDEV*>(GfGlobalAlloc(sizeof(PDEV)));
  if (pdev == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memset(static_cast<void*>(pdev), 0, sizeof(PDEV));
  pdev->context = context;
  std::fill(std::begin(pdev->last_copy), std::end(pdev->last_copy), -1);

  pdev->port_name = static_cast<LPWSTR>(GfMemAlloc(kPortNameBytes));
  if (pdev->port_name != nullptr) {
    pdev->port_name[0] = 0;
    PortNameGet(hDriver, pdev->port_name);
  }
  pdev->work_folder = static_cast<LPWSTR>(GfMemAlloc(kWorkFolderBytes));
  if (pdev->work_folder == nullptr) return fail_enable(context, pdev, ERROR_NOT_ENOUGH_MEMORY);
  pdev->work_folder[0] = 0;
  pdev->printer = hDriver;

  SetLastError(ERROR_SUCCESS);
  if (!ModuleEntry<PFN_UI_setdefault>(context, kModuleSlotEngine, UI_SLOT_SETDEFAULT)(&pdev->devmode, pwszDeviceName,
                                                                                      hDriver)) {
    return fail_enable(context, pdev, refused_step_error());
  }

  pdev->color_management = IcmRecordCreate(pwszDeviceName);
  if (pdev->color_management == nullptr) return fail_enable(context, pdev, ERROR_NOT_ENOUGH_MEMORY);

  const DRIVER_DEVMODE* application = full_driver_devmode(pdm);
  FinishingValues app_values{};
  if (application != nullptr) {
    app_values = finishing_values(*application);
    // Byte 388 exists only in a whole driver DEVMODE; a shorter record leaves colour
    // matching off.
    pdev->color_matching_system = static_cast<BYTE>(application->dmpColorMatchingSystem & 0xFF);
  }

  SetLastError(ERROR_SUCCESS);
  if (ModuleEntry<PFN_UI_modify>(context, kModuleSlotEngine, UI_SLOT_MODIFY)(&pdev->devmode, pdm, hDriver) ==
      nullptr) {
    return fail_enable(context, pdev, refused_step_error());
  }
  if (application != nullptr) maintain_finishing_snapshot(context, &pdev->devmode, *application, app_values);

  SetLastError(ERROR_SUCCESS);
  DRIVER_DEVMODE* revised = ModuleEntry<PFN_UI_revise>(context, kModuleSlotEngine, UI_SLOT_REVISE)(&pdev->devmode, 0);
  if (revised == nullptr || revised == &pdev->devmode) {
    return fail_enable(context, pdev, revised == nullptr ? ERROR_NOT_ENOUGH_MEMORY : refused_step_error());
  }
  pdev->revised = revised;
  std::memcpy(&pdev->devmode, revised, sizeof(DRIVER_DEVMODE));

  SetLastError(ERROR_SUCCESS);
  if (TempDirPath(pdev->devmode.dmpDriverDir, pdev->work_folder, kWorkFolderBytes) == nullptr) {
    return fail_enable(context, pdev, refused_step_error());
  }

  DWORD font_limit = 0;
  PdevDeviceCapabilities(pdev, context->device_data, &font_limit);
  if (pdev->color_matching_system != 0) PdevSelectProfiles(pdev, context->device_data);
  PdevJobSettings(pdev);
  FillGdiInfo(pdev, cjCaps, pdevcaps);
  if (!FillDevInfo(pdev, cjDevInfo, pdi)) return fail_enable(context, pdev, 0);

  if (module == nullptr) return fail_enable(context, pdev, ERROR_INVALID_PARAMETER);
  pdev->font_module = module;
  pdev->device_font_count = std::min(font_limit, load_device_fonts(pdev, module));
  if (pdi != nullptr && cjDevInfo >= offsetof(DEVINFO, cFonts) + sizeof(ULONG)) pdi->cFonts = pdev->device_font_count;

  if (phsurfPatterns != nullptr) std::fill(phsurfPatterns, phsurfPatterns + cPat, nullptr);

  // Colours are processed from here on, with or without caches.
  ColorStateInit(context, pdev);
  pdev->color.processing = 1;
  if (pdev->true_type != kTrueTypeNoTable2 && pdev->true_type != kTrueTypeNoTable4) {
    pdev->substitution_rows =
        SubFontTableLoad(hDriver, &pdev->substitution_count,
                         pdev->true_type == kTrueTypeUserTable ? SubstitutionTable::User : SubstitutionTable::Default);
  }
  pdev->watermark = pdev->devmode.dmpWatermark != 0 ? 1 : 0;
  // Poster and booklet pages are scaled by the sheet layout, which takes its scale from here.
  ImposeGeometryInit(context, pdev);
  // A layout that cannot be made leaves pages one per sheet, unscaled.
  NupLayoutInit(context, pdev);
  if (RenderInit(context, pdev) != 0) return fail_enable(context, pdev, ERROR_NOT_ENOUGH_MEMORY);
  // Without its tile the bitmap fast path stays off for this PDEV; images still print.
  ReduceStateCreate(context, pdev);
  return reinterpret_cast<DHPDEV>(pdev);
}

VOID DrvCompletePDEV(DRIVER_CONTEXT* /*context*/, DHPDEV dhpdev, HDEV hdev) {
  if (!IsValidPdev(dhpdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  reinterpret_cast<PDEV*>(dhpdev)->engine_device = hdev;
}

HSURF DrvEnableSurface(DRIVER_CONTEXT* /*context*/, DHPDEV dhpdev) {
  if (!IsValidPdev(dhpdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* pdev = reinterpret_cast<PDEV*>(dhpdev);
  const LONG height = pdev->printable_size[1];
  if (pdev->devmode.dmpEtc758 != 0) {
    const LONG width = pdev->band_width;
    const SIZEL size{width, height};
    HBITMAP bitmap = EngCreateBitmap(size, ((width * 3 + 3) / 4) * 4, BMF_24BPP, BMF_USERMEM, nullptr);
    if (bitmap == nullptr) return nullptr;
    auto* surface = reinterpret_cast<HSURF>(bitmap);
    if (!EngAssociateSurface(surface, pdev->engine_device, 0) || !EngMarkBandingSurface(surface)) {
      EngDeleteSurface(surface);
      return nullptr;
    }
    pdev->surface = surface;
  } else {
    const SIZEL size{pdev->printable_size[0], height};
    HSURF surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), size, BMF_24BPP);
    if (surface == nullptr) return nullptr;
    FLONG hooks = kDeviceSurfaceHooks;
    if (pdev->text_hooking != 0 && pdev->true_type != kTrueTypeNoTable4) hooks |= HOOK_TEXTOUT;
    if (!EngAssociateSurface(surface, pdev->engine_device, hooks)) {
      EngDeleteSurface(surface);
      return nullptr;
    }
    pdev->surface = surface;
  }
  return pdev->surface;
}

VOID DrvDisableSurface(DRIVER_CONTEXT* /*context*/, DHPDEV dhpdev) {
  if (!IsValidPdev(dhpdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  auto* pdev = reinterpret_cast<PDEV*>(dhpdev);
  if (pdev->surface != nullptr) EngDeleteSurface(pdev->surface);
  pdev->surface = nullptr;
}

BOOL DrvResetPDEV(DRIVER_CONTEXT* context, DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  if (!IsValidPdev(dhpdevOld) || !IsValidPdev(dhpdevNew)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* old_pdev = reinterpret_cast<PDEV*>(dhpdevOld);
  auto* new_pdev = reinterpret_cast<PDEV*>(dhpdevNew);
  if ((old_pdev->state & pdev_state::kDocumentStarted) == 0) return TRUE;

  if (context == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Settings the job cannot be printed with are refused before anything of the running job
  // changes: it goes on with the old PDEV.
  const DWORD refusal = JobRefusal(new_pdev);
  if (refusal != ERROR_SUCCESS) {
    SetLastError(refusal);
    return FALSE;
  }

  // Settings that the printer takes per job (finishing, reverse order, posters, overlays,
  // stamps...) cannot change inside a job: where restarting is allowed, the running job is
  // ended and a new one started with them. Settings that make the sheets otherwise restart it
  // too; where restarting is not allowed they are refused, and the job goes on with the old
  // PDEV, as the pages it holds were made for its own sheets.
  const bool data_allows = (context->device_data->image_switches & image_switch::kRestart) != 0;
  const bool devmode_allows = (old_pdev->devmode.dmpServiceSwitches & kServiceRestart) != 0;
  const bool restart_allowed = data_allows != devmode_allows;
  // A document whose job never started (its start failed) has no pages to keep.
  const bool sheets_change = old_pdev->back_end != nullptr && sheets_made_otherwise(new_pdev, old_pdev);
  // A recording never restarts: its form is put in place only by its document's finished end,
  // and a restart would end the part recorded so far as a finished one. A reset that makes it
  // otherwise (another kind of job, another file, another layout) is refused as where restarting
  // is forbidden, and the recording goes on with the old PDEV; any other reset carries it on
  // into the new one, as job settings mean nothing to a recording.
  const bool recording = old_pdev->back_end != nullptr && old_pdev->job_kind == DL_KIND_OVERLAY;
  if (sheets_change && (!restart_allowed || recording)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  old_pdev->document.restart =
      restart_allowed && !recording && (sheets_change || PdevSettingsChanged(new_pdev, old_pdev) != 0) ? 1 : 0;
  if (old_pdev->document.restart != 0) {
    if (old_pdev->pages_in_sheet != 0) {
      NupPageDone(context, old_pdev, 0, static_cast<DWORD>(old_pdev->pages_in_sheet) - 1, 1);
      if (FinishSheet(context, old_pdev) == 0) {
        JobNoteFailure(old_pdev);
        return FALSE;
      }
      old_pdev->pages_in_sheet = 0;
      NupSheetRectReset(context, old_pdev);
      StampDraw(context, old_pdev);
    }
    const BOOL ended = JobEndDoc(context, old_pdev, JobEnd::Restarted);
    old_pdev->state &= ~(pdev_state::kDocumentStarted | pdev_state::kTookOverJob);
    if (!ended) {
      // The engine goes on with the old PDEV, whose job is gone: its pages and its document
      // end fail from here on.
      JobNoteFailure(old_pdev);
      return FALSE;
    }
  }
  ImposeResetFreeze(old_pdev, new_pdev);

  new_pdev->page_counter = old_pdev->page_counter;
  new_pdev->state = old_pdev->state | pdev_state::kTookOverJob;
  new_pdev->back_end = old_pdev->back_end;
  new_pdev->document_name = old_pdev->document_name;
  std::memcpy(new_pdev->tracking_id, old_pdev->tracking_id, sizeof new_pdev->tracking_id);
  new_pdev->geometry = old_pdev->geometry;
  new_pdev->document = old_pdev->document;
  new_pdev->page = old_pdev->page;
  new_pdev->pages_in_sheet = old_pdev->pages_in_sheet;
  new_pdev->page_number = old_pdev->page_number;
  new_pdev->page_skip = old_pdev->page_skip;
  if (new_pdev->print_log != old_pdev->print_log) PrintLogClose(context, new_pdev);
  new_pdev->print_log = old_pdev->print_log;
  old_pdev->print_log = nullptr;
  PrintLogDropHeld(new_pdev);
  new_pdev->held_logs = old_pdev->held_logs;
  old_pdev->held_logs = nullptr;
  new_pdev->overlay_used_before = old_pdev->overlay_used_before;
  new_pdev->spool_counter = old_pdev->spool_counter;
  new_pdev->job_kind = old_pdev->job_kind;
  new_pdev->pages_taken = old_pdev->pages_taken;
  new_pdev->sides_sent = old_pdev->sides_sent;
  new_pdev->job_error = old_pdev->job_error;
  new_pdev->spool_page = old_pdev->spool_page;
  std::memcpy(new_pdev->stamp_text, old_pdev->stamp_text, sizeof new_pdev->stamp_text);
  new_pdev->first_orientation = old_pdev->first_orientation;
  new_pdev->first_paper = old_pdev->first_paper;
  new_pdev->setup_kept = old_pdev->setup_kept;
  new_pdev->setup_varies = old_pdev->setup_varies;
  new_pdev->paper_mismatch = old_pdev->paper_mismatch;
  new_pdev->side_counting = old_pdev->side_counting;
  new_pdev->side_counter = old_pdev->side_counter;
  if (new_pdev->kept_page != old_pdev->kept_page) JobFreeKeptPage(new_pdev);
  new_pdev->kept_page = old_pdev->kept_page;
  old_pdev->kept_page = nullptr;
  ColorTransformsCarry(old_pdev, new_pdev);
  old_pdev->back_end = nullptr;
  old_pdev->document_name = nullptr;
  // The copy count of a job under way stays what its first page printed with.
  if (new_pdev->page_number > 1) new_pdev->devmode.dmCopies = old_pdev->devmode.dmCopies;

  if (new_pdev->document.restart != 0) {
    if (new_pdev->back_end != nullptr) return FALSE;
    new_pdev->state |= pdev_state::kDocumentStarted;
    NupSheetRectReset(context, new_pdev);
    ClipCacheReset(context, new_pdev);
    new_pdev->pages_in_sheet = 0;
    new_pdev->page_counter = 0;
    new_pdev->state &= ~pdev_state::kPageStarted;
    StampTextBuild(context, new_pdev);
    PdevTakeSnapshot(new_pdev);
    const INT started = JobStartDoc(context, new_pdev, new_pdev->document.document_name, new_pdev->document.job_number);
    new_pdev->document.restart = 0;
    if (started == 0) {
      // The running job has ended and no new one could start: whichever PDEV the engine keeps,
      // the rest of the document fails.
      JobNoteFailure(new_pdev);
      old_pdev->job_error = new_pdev->job_error;
      return FALSE;
    }
  }

  if (new_pdev->back_end != nullptr) {
    const auto control = ModuleEntry<PFN_DlControl>(context, kModuleSlotBackEnd, DL_SLOT_CONTROL);
    const SHORT copies = new_pdev->devmode.dmCopies;
    control(new_pdev->back_end, 2, &copies, 0);
    if (copies > 1) {
      const SHORT collation[2] = {new_pdev->devmode.dmCollate, new_pdev->devmode.dmpSortMode};
      control(new_pdev->back_end, 3, collation, 0);
    }
  }
  return TRUE;
}

VOID DrvDisablePDEV(DRIVER_CONTEXT* context, DHPDEV dhpdev) {
  if (!IsValidPdev(dhpdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  destroy_pdev(context, reinterpret_cast<PDEV*>(dhpdev));
}

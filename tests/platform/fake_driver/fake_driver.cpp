// A small graphics driver for the DDI host's tests: the three exports, six device hooks that
// announce themselves through the platform's debug output, and a back end it loads on its
// first DrvEnablePDEV and frees when its last enable is undone, as a real driver does.
// WINPLAT_FAKE_DRIVER makes it misbehave in one of the ways fake_driver.h lists, or print
// (the printing mode: the hooks a printer DC runs a job on).
#include "fake_driver.h"

#include <winplat/ddi.h>
#include <winplat/gdi.h>
#include <winplat/spooler.h>
#include <winplat/windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace {

// Counts successful DrvEnableDriver calls; DrvDisableDriver counts it down and frees the back end
// only when it reaches zero. For example, after two enables the first disable keeps the back end
// loaded.
int enable_count = 0;
// Loaded by the first enable_pdev in the graphics mode, then reused by every later PDEV. It is
// non-null only when the library loaded and its export was found.
HMODULE back_end = nullptr;
// Only the addresses of these two records are used, as non-null handles; their contents are never
// read.
int pdev_record = 0;     // what the DHPDEV points at
int surface_record = 0;  // what the HSURF points at

// The variable is read on every call, so a test can switch modes between calls. An unset variable
// matches no mode.
bool mode_is(const char* mode) {
  const char* current = std::getenv(fake_driver::mode_variable);
  return current != nullptr && std::strcmp(current, mode) == 0;
}

template <typename Function>
PFN as_pfn(Function function) {
  // Each DRVFN entry needs a PFN, so the hook is first cast to a plain function pointer type and
  // then to PFN.
  return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(function));
}

// The path is the system directory followed by the spool driver folder and
// fake_driver::back_end_name. Loading counts as a success only when the module also has
// fake_driver::back_end_export.
bool load_back_end() {
  WCHAR system_directory[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(system_directory, MAX_PATH);
  // GetSystemDirectoryW returns 0 when it fails and the size it needs when MAX_PATH is too small,
  // so either result rejects the path rather than using a cut-off one.
  if (length == 0 || length >= MAX_PATH) return false;
  const std::u16string path =
      std::u16string(system_directory, length) + u"\\spool\\drivers\\w32x86\\3\\" + fake_driver::back_end_name;
  back_end = LoadLibraryW(path.c_str());
  if (back_end == nullptr) return false;
  if (GetProcAddress(back_end, fake_driver::back_end_export) == nullptr) {
    // A module without the export is freed and the handle cleared, so the next enable_pdev tries
    // the load again.
    FreeLibrary(back_end);
    back_end = nullptr;
    return false;
  }
  return true;
}

DHPDEV APIENTRY enable_pdev(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG cjCaps, GDIINFO* caps, ULONG cjDevInfo,
                            DEVINFO* info, HDEV, LPWSTR, HANDLE) {
  DbgPrint("DrvEnablePDEV %lu %lu\n", cjCaps, cjDevInfo);
  // If the back end cannot be loaded, null is returned and the engine sees a failed enable; no
  // caps are written.
  if (back_end == nullptr && !load_back_end()) return nullptr;
  // At most the engine's sizes are written.
  GDIINFO gdi{};
  gdi.ulVersion = 0x310;
  gdi.ulTechnology = DT_RASPRINTER;
  gdi.ulLogPixelsX = gdi.ulLogPixelsY = 600;
  // For example, a cjCaps of 16 copies only the first 16 bytes of gdi. A cjCaps larger than
  // GDIINFO copies sizeof gdi and leaves the rest of the engine's buffer as it was.
  std::memcpy(caps, &gdi, std::min<std::size_t>(cjCaps, sizeof gdi));
  DEVINFO device{};
  device.flGraphicsCaps = GCAPS_HALFTONE;
  device.iDitherFormat = BMF_24BPP;
  std::memcpy(info, &device, std::min<std::size_t>(cjDevInfo, sizeof device));
  return reinterpret_cast<DHPDEV>(&pdev_record);
}

// These hooks only log. Tests read the order of their lines in the debug output to check the order
// in which the engine called them.
VOID APIENTRY complete_pdev(DHPDEV, HDEV) { DbgPrint("DrvCompletePDEV\n"); }
VOID APIENTRY disable_pdev(DHPDEV) { DbgPrint("DrvDisablePDEV\n"); }
VOID APIENTRY disable_surface(DHPDEV) { DbgPrint("DrvDisableSurface\n"); }

HSURF APIENTRY enable_surface(DHPDEV) {
  DbgPrint("DrvEnableSurface\n");
  // No engine surface is created; the HSURF is just the address of surface_record.
  return reinterpret_cast<HSURF>(&surface_record);
}

BOOL APIENTRY reset_pdev(DHPDEV, DHPDEV) {
  DbgPrint("DrvResetPDEV\n");
  // Graphics-mode resets always succeed and move nothing between the two PDEVs.
  return TRUE;
}

// Listed out of index order, as real drivers list theirs.
const DRVFN hooks[] = {
    {INDEX_DrvEnablePDEV, as_pfn(&enable_pdev)},       {INDEX_DrvResetPDEV, as_pfn(&reset_pdev)},
    {INDEX_DrvCompletePDEV, as_pfn(&complete_pdev)},   {INDEX_DrvDisablePDEV, as_pfn(&disable_pdev)},
    {INDEX_DrvEnableSurface, as_pfn(&enable_surface)}, {INDEX_DrvDisableSurface, as_pfn(&disable_surface)},
};
// Six entries, used by answer() as the count for the default table.
constexpr ULONG hook_count = sizeof hooks / sizeof hooks[0];

// The second entry carries INDEX_LAST as its index; answer() hands this table out with a count of
// 2 in the index_too_high mode.
const DRVFN hooks_index_too_high[] = {{INDEX_DrvEnablePDEV, as_pfn(&enable_pdev)}, {INDEX_LAST, as_pfn(&reset_pdev)}};
// Its DrvResetPDEV entry has a null function pointer.
const DRVFN hooks_missing_hook[] = {{INDEX_DrvEnablePDEV, as_pfn(&enable_pdev)}, {INDEX_DrvResetPDEV, nullptr}};
// The same index appears twice, with two different functions.
const DRVFN hooks_index_twice[] = {{INDEX_DrvEnablePDEV, as_pfn(&enable_pdev)},
                                   {INDEX_DrvEnablePDEV, as_pfn(&reset_pdev)}};

// ---- The printing mode: a driver a printer DC can run a job on -----------------------------
//
// Its PDEV is a real record with the printer handle the engine gives it; its surface is an engine
// device surface; its job and page hooks write one line each to the printer, so the spooler job
// holds what the driver wrote. WINPLAT_FAKE_DRIVER_FAIL names one hook that fails;
// WINPLAT_FAKE_DRIVER_REENTER makes DrvEscape open and delete a DC of its own printer.

struct FakePdev {
  // The printer handle the engine passed to DrvEnablePDEV; write_line sends every job line to it.
  HANDLE printer = nullptr;
  // Set by DrvCompletePDEV. printing_enable_surface passes it to EngAssociateSurface, so
  // DrvCompletePDEV has to run before DrvEnableSurface.
  HDEV hdev = nullptr;
  // Created by DrvEnableSurface and deleted and cleared by DrvDisableSurface.
  HSURF surface = nullptr;
  // Created in DrvEnablePDEV and deleted in DrvDisablePDEV, so it lives exactly as long as the
  // record.
  HPALETTE palette = nullptr;
  // printing_escape uses this name to open a nested DC. A null device_name at enable time leaves
  // it empty.
  std::u16string device_name;
  // Used in dots per inch. It drives the page size, the offsets and the band geometry; it stays
  // 600 unless the DEVMODE supplies a positive quality.
  ULONG resolution = 600;
};

// The number of hooks running right now, raised and lowered by Entry.
std::atomic<int> entries_inside{0};
// The highest value entries_inside has reached; FakeDriverTakeMostEntriesInside reads it and
// resets it to 0.
std::atomic<int> most_entries_inside{0};

// Counts the driver's own entries that are running at once; the engine must keep it at 1.
class Entry {
 public:
  Entry() {
    const int now = ++entries_inside;
    int most = most_entries_inside.load();
    // On failure, compare_exchange_weak reloads most. The loop ends once this thread stores now,
    // or once another thread has stored a value of at least now. For example, with now 2 and most
    // 1, the value 2 is stored.
    while (now > most && !most_entries_inside.compare_exchange_weak(most, now)) {
    }
  }
  // The destructor runs on every return, early ones included, so the count falls back even when a
  // hook fails.
  ~Entry() { --entries_inside; }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
};

bool hook_fails(const char* hook) {
  const char* failing = std::getenv(fake_driver::fail_variable);
  // The test names one hook exactly, such as "StartDoc", so at most one hook fails at a time.
  return failing != nullptr && std::strcmp(failing, hook) == 0;
}

void write_line(const FakePdev& pdev, const std::string& line) {
  DWORD written = 0;
  std::string text = line + "\n";
  // The job receives the line followed by a newline. The hooks return their answer whatever
  // WritePrinter reports.
  WritePrinter(pdev.printer, text.data(), static_cast<DWORD>(text.size()), &written);
}

// Returns null for a null SURFOBJ. Otherwise it reads dhpdev as the FakePdev that
// printing_enable_pdev allocated.
FakePdev* pdev_of(SURFOBJ* pso) { return pso == nullptr ? nullptr : reinterpret_cast<FakePdev*>(pso->dhpdev); }

DHPDEV APIENTRY printing_enable_pdev(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* patterns, ULONG cjCaps, GDIINFO* caps,
                                     ULONG cjDevInfo, DEVINFO* info, HDEV, LPWSTR device_name, HANDLE printer) {
  const Entry entry;
  DbgPrint("DrvEnablePDEV %lu %lu\n", cjCaps, cjDevInfo);
  // These checks run before anything is allocated, so a failed enable leaves nothing to free.
  if (hook_fails("EnablePDEV") || cPat != HS_DDI_MAX || patterns == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The array is the driver's to fill; like the graphics driver, this one supplies no hatches.
  std::fill(patterns, patterns + cPat, nullptr);
  // The record is owned by the engine's PDEV from here on and is deleted only in
  // printing_disable_pdev.
  auto* pdev = new FakePdev();
  pdev->printer = printer;
  if (device_name != nullptr) pdev->device_name = device_name;
  // The resolution comes from dmPrintQuality (offset 90) when the DEVMODE holds it.
  const auto* bytes = reinterpret_cast<const BYTE*>(pdm);
  if (bytes != nullptr) {
    // Bytes 68 and 69 are read as a little-endian 16-bit size. The quality on the next line is
    // read the same way, but as a signed value.
    const WORD size = static_cast<WORD>(bytes[68] | (bytes[69] << 8));
    const auto quality = static_cast<SHORT>(bytes[90] | (bytes[91] << 8));
    // A size of at least 92 means the DEVMODE covers both bytes of the quality field, and a
    // quality of zero or less keeps 600. For example, size 220 with quality 300 gives 300 dpi.
    if (size >= 92 && quality > 0) pdev->resolution = static_cast<ULONG>(quality);
    DbgPrint("devmode %u dpi %lu\n", size, pdev->resolution);
  } else {
    DbgPrint("devmode none\n");
  }
  GDIINFO gdi{};
  gdi.ulVersion = 0x500;
  gdi.ulTechnology = DT_RASPRINTER;
  gdi.ulHorzSize = 200;
  gdi.ulVertSize = 287;
  // At 600 dpi this gives 4800 by 6600 dots, the same 8 by 11 page that the band hooks and the
  // surface use.
  gdi.ulHorzRes = 8 * pdev->resolution;
  gdi.ulVertRes = 11 * pdev->resolution;
  gdi.cBitsPixel = 24;
  gdi.cPlanes = 1;
  gdi.ulNumColors = 8;
  gdi.ulLogPixelsX = gdi.ulLogPixelsY = pdev->resolution;
  gdi.flTextCaps = 0x580F;
  gdi.ulAspectX = gdi.ulAspectY = pdev->resolution;
  // Integer arithmetic: at 600 dpi this is 600 * 1414 / 1000 = 848.
  gdi.ulAspectXY = pdev->resolution * 1414 / 1000;
  // At 600 dpi the offset is (150, 200).
  gdi.ptlPhysOffset = {static_cast<LONG>(pdev->resolution / 4), static_cast<LONG>(pdev->resolution / 3)};
  // At 600 dpi the physical size is 5100 by 7200 dots, half an inch wider and one inch taller than
  // the printable area.
  gdi.szlPhysSize = {static_cast<LONG>(8 * pdev->resolution + pdev->resolution / 2),
                     static_cast<LONG>(11 * pdev->resolution + pdev->resolution)};
  gdi.ulHTOutputFormat = HT_FORMAT_4BPP;
  std::memcpy(caps, &gdi, std::min<std::size_t>(cjCaps, sizeof gdi));
  DEVINFO device{};
  device.flGraphicsCaps = GCAPS_HALFTONE;
  device.iDitherFormat = BMF_24BPP;
  // The palette is kept in the record so that DrvDisablePDEV can delete it, even when a short
  // cjDevInfo keeps hpalDefault from being copied to the engine.
  pdev->palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  device.hpalDefault = pdev->palette;
  std::memcpy(info, &device, std::min<std::size_t>(cjDevInfo, sizeof device));
  return reinterpret_cast<DHPDEV>(pdev);
}

VOID APIENTRY printing_complete_pdev(DHPDEV dhpdev, HDEV hdev) {
  const Entry entry;
  DbgPrint("DrvCompletePDEV\n");
  // This must run before DrvEnableSurface, which associates the surface with this hdev.
  reinterpret_cast<FakePdev*>(dhpdev)->hdev = hdev;
}

VOID APIENTRY printing_disable_pdev(DHPDEV dhpdev) {
  const Entry entry;
  DbgPrint("DrvDisablePDEV\n");
  auto* pdev = reinterpret_cast<FakePdev*>(dhpdev);
  // Only the palette and the record are freed here; the surface is left to DrvDisableSurface.
  EngDeletePalette(pdev->palette);
  delete pdev;
}

HSURF APIENTRY printing_enable_surface(DHPDEV dhpdev) {
  const Entry entry;
  DbgPrint("DrvEnableSurface\n");
  if (hook_fails("EnableSurface")) return nullptr;
  auto* pdev = reinterpret_cast<FakePdev*>(dhpdev);
  // The page size in dots, matching ulHorzRes and ulVertRes from DrvEnablePDEV.
  const SIZEL size{static_cast<LONG>(8 * pdev->resolution), static_cast<LONG>(11 * pdev->resolution)};
  // The banding variable only needs to be set; its value is not read.
  const bool banding = std::getenv(fake_driver::banding_variable) != nullptr;
  if (banding) {
    // A band bitmap of a quarter of the page's width, as a banding driver makes it.
    const SIZEL band{size.cx / 4, size.cy};
    // The stride is three bytes a dot rounded up to a multiple of four. For example, a band 1201
    // dots wide needs 3603 bytes, which rounds to 3604, and a band 1200 wide stays at 3600.
    pdev->surface =
        reinterpret_cast<HSURF>(EngCreateBitmap(band, ((band.cx * 3 + 3) / 4) * 4, BMF_24BPP, BMF_USERMEM, nullptr));
  } else {
    // The record itself serves as the DHSURF, so the surface leads back to this PDEV.
    pdev->surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), size, BMF_24BPP);
  }
  // If creation fails, null is returned before any association is tried.
  if (pdev->surface == nullptr) return nullptr;
  // The default flags are 0 for a band bitmap and 0x4E3 for a device surface. When set, the hooks
  // variable replaces both and is read as hexadecimal, so "4e3" gives 0x4E3.
  FLONG hooks = banding ? 0 : 0x4E3;
  if (const char* flags = std::getenv(fake_driver::hooks_variable); flags != nullptr) {
    hooks = static_cast<FLONG>(std::strtoul(flags, nullptr, 16));
  }
  // If association fails, or if marking a band bitmap as banding fails, the surface is deleted and
  // null is returned, so the engine never receives a half-prepared surface.
  if (!EngAssociateSurface(pdev->surface, pdev->hdev, hooks) ||
      (banding && !EngMarkBandingSurface(pdev->surface))) {
    EngDeleteSurface(pdev->surface);
    pdev->surface = nullptr;
  }
  return pdev->surface;
}

VOID APIENTRY printing_disable_surface(DHPDEV dhpdev) {
  const Entry entry;
  DbgPrint("DrvDisableSurface\n");
  auto* pdev = reinterpret_cast<FakePdev*>(dhpdev);
  // Clearing the field leaves the record with no stale surface handle.
  EngDeleteSurface(pdev->surface);
  pdev->surface = nullptr;
}

BOOL APIENTRY printing_reset_pdev(DHPDEV old_pdev, DHPDEV new_pdev) {
  const Entry entry;
  // Both resolutions are logged so a test can see that the new DEVMODE reached the new PDEV;
  // nothing is copied between the two records.
  DbgPrint("DrvResetPDEV %lu -> %lu\n", reinterpret_cast<FakePdev*>(old_pdev)->resolution,
           reinterpret_cast<FakePdev*>(new_pdev)->resolution);
  return hook_fails("ResetPDEV") ? FALSE : TRUE;
}

BOOL APIENTRY printing_start_doc(SURFOBJ* pso, LPWSTR name, DWORD job) {
  const Entry entry;
  FakePdev* pdev = pdev_of(pso);
  std::string narrow_name;
  // Each character is masked to seven bits; a null name gives an empty string. For example, 0xE9
  // becomes 0x69, 'i'.
  for (const WCHAR* c = name; c != nullptr && *c != 0; ++c) narrow_name += static_cast<char>(*c & 0x7F);
  DbgPrint("DrvStartDoc %s %lu\n", narrow_name.c_str(), job);
  // A failed StartDoc returns before writing, so the job holds no start line.
  if (hook_fails("StartDoc")) return FALSE;
  write_line(*pdev, "start " + narrow_name + " " + std::to_string(job));
  return TRUE;
}

// A page hook: logged, failed when the test names it, else its line in the job.
BOOL page_hook(SURFOBJ* pso, const char* hook, const char* line) {
  // The hook wrappers construct no Entry of their own, so this one counts the whole call.
  const Entry entry;
  DbgPrint("Drv%s\n", hook);
  if (hook_fails(hook)) return FALSE;
  write_line(*pdev_of(pso), line);
  return TRUE;
}

// Adds a "page" line to the job unless StartPage is named to fail.
BOOL APIENTRY printing_start_page(SURFOBJ* pso) { return page_hook(pso, "StartPage", "page"); }

// Adds a "send" line to the job unless SendPage is named to fail.
BOOL APIENTRY printing_send_page(SURFOBJ* pso) { return page_hook(pso, "SendPage", "send"); }

BOOL APIENTRY printing_end_doc(SURFOBJ* pso, FLONG flags) {
  const Entry entry;
  DbgPrint("DrvEndDoc %lu\n", flags);
  if (hook_fails("EndDoc")) return FALSE;
  // The job's last line holds the flags in decimal, so a test can tell a normal end from an
  // aborted one.
  write_line(*pdev_of(pso), "end " + std::to_string(flags));
  return TRUE;
}

// Answers its private escape by echoing the input reversed; refuses every other escape.
ULONG APIENTRY printing_escape(SURFOBJ* pso, ULONG escape, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  const Entry entry;
  DbgPrint("DrvEscape %lu %lu %lu\n", escape, cjIn, cjOut);
  FakePdev* pdev = pdev_of(pso);
  // The nested DC is opened before the escape number is checked, so every escape does it while the
  // variable is set. If CreateDCW fails, DDI_ERROR is returned.
  if (std::getenv(fake_driver::reenter_variable) != nullptr && pdev != nullptr) {
    // A driver that opens a DC on its own printer from inside a hook, as colour management does.
    HDC nested = CreateDCW(nullptr, pdev->device_name.c_str(), nullptr, nullptr);
    if (nested == nullptr) return DDI_ERROR;
    DeleteDC(nested);
  }
  // The busy escape stays counted inside the driver for 200 microseconds, so any call that
  // overlaps it raises most_entries_inside.
  if (escape == fake_driver::busy_escape) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return 1;
  }
  // Any other escape, an output buffer smaller than the input, or a null buffer with a non-zero
  // size is refused with 0.
  if (escape != fake_driver::echo_escape || cjOut < cjIn || (cjIn > 0 && (pvIn == nullptr || pvOut == nullptr))) {
    return 0;
  }
  const auto* in = static_cast<const BYTE*>(pvIn);
  auto* out = static_cast<BYTE*>(pvOut);
  // For example, the input bytes 1 2 3 come out as 3 2 1, and the call returns 3.
  for (ULONG i = 0; i < cjIn; ++i) out[i] = in[cjIn - 1 - i];
  // An empty input still returns 1, so that success never reads as the refusal 0.
  return cjIn == 0 ? 1 : cjIn;
}

// ---- Drawing hooks: scripted answers and a log of what they received ----------------------------

std::string draw_log;
// Holds the log that was last handed out, so the returned pointer stays valid until the next take.
std::string draw_log_out;
// Counts the calls made to each hook since the last take of the draw log, picking that hook's next
// scripted letter.
std::map<std::string, unsigned> answers_given;

// The next scripted answer of a hook.
BOOL scripted_answer(const std::string& hook) {
  // The script has the form "Hook=T,F,E;Other=...". Commas between letters are ignored. A hook
  // that is not listed, or no script at all, answers TRUE.
  const char* script = std::getenv(fake_driver::answers_variable);
  if (script == nullptr) return TRUE;
  const std::string text = script;
  const std::string key = hook + "=";
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(';', at), text.size());
    // The key includes '=', so "FillPath=" matches only FillPath and never the end of another
    // name.
    if (text.compare(at, key.size(), key) == 0) {
      std::vector<char> answers;
      for (std::size_t k = at + key.size(); k < end; ++k) {
        if (text[k] != ',') answers.push_back(text[k]);
      }
      // An empty list answers TRUE without advancing the hook's counter.
      if (answers.empty()) return TRUE;
      const unsigned turn = answers_given[hook]++;
      // Past the end of the list, the last letter repeats. For example, "BitBlt=T,F" answers TRUE,
      // then FALSE, then FALSE from then on.
      const char answer = answers[std::min<std::size_t>(turn, answers.size() - 1)];
      // 'E' answers DDI_ERROR and sets ERROR_INVALID_FUNCTION; any letter other than 'T' and 'E'
      // answers FALSE.
      if (answer == 'E') {
        SetLastError(ERROR_INVALID_FUNCTION);
        return static_cast<BOOL>(DDI_ERROR);
      }
      return answer == 'T' ? TRUE : FALSE;
    }
    // When no ';' remains, end is the text size, so this step ends the loop.
    at = end + 1;
  }
  return TRUE;
}

std::string hex(ULONG v) {
  char buffer[16];
  // The output is lowercase hex without a prefix, so 255 prints as "ff".
  std::snprintf(buffer, sizeof buffer, "%lx", static_cast<unsigned long>(v));
  return buffer;
}

std::string describe_path(PATHOBJ* ppo) {
  ULONG points = 0;
  PATHOBJ_vEnumStart(ppo);
  PATHDATA data{};
  BOOL more = TRUE;
  while (more) {
    // Points are added even from the batch for which PATHOBJ_bEnum returns FALSE, since that call
    // still delivers the last batch of points.
    more = PATHOBJ_bEnum(ppo, &data);
    points += data.count;
  }
  return " path=" + hex(ppo->fl) + "/" + std::to_string(ppo->cCurves) + "/" + std::to_string(points);
}

std::string describe_clip(CLIPOBJ* pco) {
  if (pco == nullptr) return " clip=none";
  // The uniqueness value is logged only as 1 or 0 (non-zero or zero), so the log does not depend
  // on the engine's actual numbers.
  return " clip=" + std::to_string(pco->iDComplexity) + "/" + (pco->iUniq != 0 ? "1" : "0");
}

// How many rectangles the clip enumerates, none without a clip.
ULONG clip_rect_count(CLIPOBJ* pco) {
  ULONG rects = 0;
  if (pco == nullptr) return rects;
  // The enumeration is restarted over all rectangles, so the count does not depend on any earlier
  // enumeration of this clip.
  CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  struct {
    ULONG c;
    RECTL rcl[8];
  } batch{};
  BOOL more = TRUE;
  while (more) {
    // Up to eight rectangles come per call, so ten rectangles arrive as 8 and then 2, counting the
    // final batch as well.
    more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    rects += batch.c;
  }
  return rects;
}

std::string describe_line(LINEATTRS* la) {
  // A geometric width is a float truncated to an int, so 2.7 logs as 2; a cosmetic width is logged
  // as its integer.
  const std::string width = (la->fl & LA_GEOMETRIC) != 0 ? std::to_string(static_cast<int>(la->elWidth.e))
                                                          : std::to_string(la->elWidth.l);
  return " la=" + hex(la->fl) + "/" + width + " style=" + std::to_string(la->cstyle);
}

BOOL APIENTRY printing_stroke_path(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pbo, POINTL*,
                                   LINEATTRS* la, MIX mix) {
  const Entry entry;
  // The log line lists the path, the clip, the brush colour, the line attributes and the mix, and
  // the script then decides the answer.
  draw_log += "StrokePath" + describe_path(ppo) + describe_clip(pco) + " color=" + hex(pbo->iSolidColor) +
              describe_line(la) + " mix=" + hex(mix) + "\n";
  return scripted_answer("StrokePath");
}

BOOL APIENTRY printing_fill_path(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX mix,
                                 FLONG options) {
  const Entry entry;
  // Like StrokePath, without line attributes but with the fill options.
  draw_log += "FillPath" + describe_path(ppo) + describe_clip(pco) + " color=" + hex(pbo->iSolidColor) +
              " mix=" + hex(mix) + " fill=" + hex(options) + "\n";
  return scripted_answer("FillPath");
}

BOOL APIENTRY printing_stroke_and_fill_path(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* stroke,
                                            LINEATTRS* la, BRUSHOBJ* fill, POINTL*, MIX mix, FLONG options) {
  const Entry entry;
  // Both brush colours are logged as stroke/fill.
  draw_log += "StrokeAndFillPath" + describe_path(ppo) + describe_clip(pco) + " color=" + hex(stroke->iSolidColor) +
              "/" + hex(fill->iSolidColor) + describe_line(la) + " mix=" + hex(mix) + " fill=" + hex(options) + "\n";
  return scripted_answer("StrokeAndFillPath");
}

std::string describe_rect(const RECTL* r) {
  // A null rectangle, such as the missing target of some blits, logs as "none".
  if (r == nullptr) return "none";
  return std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
         std::to_string(r->bottom);
}

std::string describe_point(const POINTL* p) {
  return p == nullptr ? "none" : std::to_string(p->x) + "," + std::to_string(p->y);
}

// format/width x height, and 't' for top-down rows.
std::string describe_surface(const SURFOBJ* so) {
  // Sizes are logged as width x height, so a 100 by 50 top-down bitmap logs as its format, then
  // "/100x50t".
  return std::to_string(so->iBitmapFormat) + "/" + std::to_string(so->sizlBitmap.cx) + "x" +
         std::to_string(so->sizlBitmap.cy) + ((so->fjBitmap & BMF_TOPDOWN) != 0 ? "t" : "");
}

// The source and its translation: a table's entries, or what a colour 0x00112233 becomes.
std::string describe_source(SURFOBJ* source, XLATEOBJ* xlate) {
  // A null source still logs "none", so lines with only a mask keep the same fields.
  std::string text = " src=" + (source != nullptr ? describe_surface(source) : std::string("none")) + " xlate=";
  if (xlate == nullptr) return text + "none";
  // With XO_TABLE every entry is listed. With a cEntries of 0 only "table" is logged.
  if ((xlate->flXlate & XO_TABLE) != 0) {
    text += "table";
    for (ULONG i = 0; i < xlate->cEntries; ++i) text += ":" + hex(xlate->pulXlate[i]);
    return text;
  }
  // Without a table, the engine's translation of the one sample colour shows how colours are
  // mapped.
  return text + "colour:" + hex(XLATEOBJ_iXlate(xlate, 0x00112233));
}

BOOL APIENTRY printing_bit_blt(SURFOBJ*, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* xlate,
                               RECTL* target, POINTL* from, POINTL* mask_at, BRUSHOBJ* pbo, POINTL*, ULONG rop4) {
  const Entry entry;
  // The clip rectangles are counted before the line is built, which restarts the clip's
  // enumeration.
  const ULONG rects = clip_rect_count(pco);
  draw_log += std::string("BitBlt source=") + (source != nullptr ? "1" : "0") + describe_clip(pco) +
              " rects=" + std::to_string(rects) + " target=" + describe_rect(target) +
              " color=" + hex(pbo != nullptr ? pbo->iSolidColor : 0) + " rop4=" + hex(rop4);
  // The source part of the line, with translation, origin and mask, appears only when the blit
  // reads a source or a mask.
  if (source != nullptr || mask != nullptr) {
    draw_log += describe_source(source, xlate) + " from=" + describe_point(from) + " mask=" +
                (mask != nullptr ? describe_surface(mask) + "@" + describe_point(mask_at) : std::string("none"));
  }
  draw_log += "\n";
  return scripted_answer("BitBlt");
}

// ---- Band hooks: the band loop of a banding surface ---------------------------------------------
//
// Bands as wide as the band bitmap, left to right across the page. Each band the engine drew is
// logged ("Band x=<origin x> drawn=<dots not white>") and copied into a picture of the whole
// page, which the tests take whole once the loop is over; after the last band the page is sent.

struct BandedPage {
  // The page width in dots; StartBanding sets it to 8 times the resolution.
  LONG width = 0;
  LONG height = 0;
  // There are three bytes a dot with no row padding, so dot (x, y) starts at (y * width + x) * 3.
  std::vector<BYTE> dots;  // red, green, blue; rows top-down
};
BandedPage banded_page;      // the page being banded
BandedPage banded_page_out;  // the last one handed out
// The left edge, in page dots, of the band the engine is drawing; StartBanding sets it back to 0.
LONG band_x = 0;

void erase_band(SURFOBJ* pso) {
  for (LONG y = 0; y < pso->sizlBitmap.cy; ++y) {
    // Only cx * 3 bytes of each row are set to white, so the row padding is left as it is. The
    // ptrdiff_t step also works for a negative lDelta.
    std::memset(static_cast<BYTE*>(pso->pvScan0) + static_cast<std::ptrdiff_t>(y) * pso->lDelta, 0xFF,
                static_cast<std::size_t>(pso->sizlBitmap.cx) * 3);
  }
}

BOOL APIENTRY printing_start_banding(SURFOBJ* pso, POINTL* pptl) {
  const Entry entry;
  DbgPrint("DrvStartBanding\n");
  if (hook_fails("StartBanding")) return FALSE;
  FakePdev* pdev = pdev_of(pso);
  // Only a bitmap surface with bits, such as the banding one, can run the loop.
  if (pdev == nullptr || pptl == nullptr || pso->pvScan0 == nullptr) return FALSE;
  banded_page.width = static_cast<LONG>(8 * pdev->resolution);
  banded_page.height = static_cast<LONG>(11 * pdev->resolution);
  // The whole page starts white, so parts that no band covers stay white in the picture.
  banded_page.dots.assign(static_cast<std::size_t>(banded_page.width) * banded_page.height * 3, 0xFF);
  band_x = 0;
  *pptl = POINTL{0, 0};
  // The first band is cleared before the engine draws into it at origin (0, 0).
  erase_band(pso);
  return TRUE;
}

// Each call finishes the band just drawn and then names the next one. At 600 dpi, with a page 4800
// wide and bands 1200 wide, the origins are 0, 1200, 2400 and 3600, and the fourth call ends the
// loop.
BOOL APIENTRY printing_next_band(SURFOBJ* pso, POINTL* pptl) {
  const Entry entry;
  FakePdev* pdev = pdev_of(pso);
  if (pdev == nullptr || pptl == nullptr || pso->pvScan0 == nullptr) return FALSE;
  std::size_t drawn = 0;
  // Rows and columns are clipped to the page, so a band that runs past the right edge copies only
  // the part on the page.
  for (LONG y = 0; y < pso->sizlBitmap.cy && y < banded_page.height; ++y) {
    const BYTE* row = static_cast<const BYTE*>(pso->pvScan0) + static_cast<std::ptrdiff_t>(y) * pso->lDelta;
    for (LONG x = 0; x < pso->sizlBitmap.cx && band_x + x < banded_page.width; ++x) {
      const BYTE* dot = row + 3 * x;
      // Drawn counts dots that are not pure white.
      if (dot[0] != 0xFF || dot[1] != 0xFF || dot[2] != 0xFF) ++drawn;
      std::memcpy(&banded_page.dots[(static_cast<std::size_t>(y) * banded_page.width + band_x + x) * 3], dot, 3);
    }
  }
  draw_log += "Band x=" + std::to_string(band_x) + " drawn=" + std::to_string(drawn) + "\n";
  // The origin advances by the band bitmap's own width, whatever width the page has.
  band_x += pso->sizlBitmap.cx;
  // (-1, -1) tells the engine that no bands remain.
  if (band_x >= banded_page.width) {
    *pptl = POINTL{-1, -1};
    // The finished page replaces the one handed out before, and a fresh empty page waits for the
    // next StartBanding.
    banded_page_out = std::move(banded_page);
    banded_page = {};
    // The band loop writes the job's "send" line itself when the page ends.
    write_line(*pdev, "send");
    return TRUE;
  }
  *pptl = POINTL{band_x, 0};
  // Each new band starts white, so any dot that is not white in the next call was drawn by the
  // engine.
  erase_band(pso);
  return TRUE;
}


// Accumulates one "x,y" line per set glyph dot, across every TextOut since the last take.
std::string text_dots;
std::string text_dots_out;

// Zero, and any value that compares neither above nor below zero, gives '0'.
char sign(FLOATL v) { return v > 0 ? '+' : v < 0 ? '-' : '0'; }

// The glyphs' bits at their positions, as the driver would download them.
void record_dots(STROBJ* pstro, FONTOBJ* pfo) {
  // Restarted because printing_text_out has already enumerated the glyphs, which would leave
  // nothing for this pass to read.
  STROBJ_vEnumStart(pstro);
  BOOL more = TRUE;
  while (more) {
    ULONG count = 0;
    GLYPHPOS* positions = nullptr;
    more = STROBJ_bEnum(pstro, &count, &positions);
    for (ULONG i = 0; i < count; ++i) {
      HGLYPH hg = positions[i].hg;
      PVOID pv = nullptr;
      // A glyph whose bits cannot be fetched one at a time is skipped, and its dots are not
      // recorded.
      if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, &pv) != 1 || pv == nullptr) continue;
      const GLYPHBITS* bits = static_cast<GLYPHDATA*>(pv)->gdf.pgb;
      // Rows are one bit a dot, padded to whole bytes, so a glyph 10 dots wide takes 2 bytes a
      // row.
      const LONG row_bytes = (bits->sizlBitmap.cx + 7) / 8;
      for (LONG y = 0; y < bits->sizlBitmap.cy; ++y) {
        for (LONG x = 0; x < bits->sizlBitmap.cx; ++x) {
          // The most significant bit comes first. For example, x = 9 reads byte 1 at bit 6.
          if ((bits->aj[y * row_bytes + x / 8] >> (7 - x % 8)) & 1) {
            text_dots += std::to_string(positions[i].ptl.x + bits->ptlOrigin.x + x) + "," +
                         std::to_string(positions[i].ptl.y + bits->ptlOrigin.y + y) + "\n";
          }
        }
      }
    }
  }
}

BOOL APIENTRY printing_text_out(SURFOBJ*, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* extra, RECTL* opaque,
                                BRUSHOBJ* fore, BRUSHOBJ*, POINTL*, MIX mix) {
  const Entry entry;
  std::string face;
  std::string charset = "none";
  // Without IFIMETRICS, the face stays empty and the charset stays "none".
  if (const IFIMETRICS* ifi = FONTOBJ_pifi(pfo); ifi != nullptr) {
    charset = std::to_string(ifi->jWinCharSet);
    // dpwszFamilyName is a byte offset from the start of the IFIMETRICS to the family name.
    const auto* name = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFamilyName);
    // Characters below 0x80 are copied as they are; any other character is written as U+ and its
    // hex value.
    for (; *name != 0; ++name) face += *name < 0x80 ? std::string(1, static_cast<char>(*name)) : "U+" + hex(*name);
  }
  std::string xform = "none";
  if (XFORMOBJ* pxo = FONTOBJ_pxoGetXform(pfo); pxo != nullptr) {
    XFORML m{};
    XFORMOBJ_iGetXform(pxo, &m);
    // For example, an upright font with positive scaling logs as "+00+".
    xform = {sign(m.eM11), sign(m.eM12), sign(m.eM21), sign(m.eM22)};
  }
  std::string text;
  // Only printable ASCII is kept as it is; every other character is written as U+ and its hex
  // value, such as U+a for a newline.
  for (ULONG i = 0; i < pstro->cGlyphs; ++i) {
    const WCHAR c = pstro->pwszOrg[i];
    text += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : "U+" + hex(c);
  }
  std::string at;
  STROBJ_vEnumStart(pstro);
  BOOL more = TRUE;
  while (more) {
    ULONG count = 0;
    GLYPHPOS* positions = nullptr;
    more = STROBJ_bEnum(pstro, &count, &positions);
    for (ULONG i = 0; i < count; ++i) {
      at += (at.empty() ? "" : ";") + std::to_string(positions[i].ptl.x) + "," + std::to_string(positions[i].ptl.y);
    }
  }
  // The clip rectangles are counted here, after the glyph enumeration, and before the line is
  // built.
  const ULONG rects = clip_rect_count(pco);
  draw_log += "TextOut glyphs=" + std::to_string(pstro->cGlyphs) + " face=" + face + " charset=" + charset +
              " type=" + hex(pfo->flFontType) +
              " iface=" + std::to_string(pfo->iFace) + " uniq=" + std::to_string(pfo->iUniq) + " xform=" + xform +
              " accel=" + hex(pstro->flAccel) + " text=" + text + " at=" + at +
              " bk=" + describe_rect(&pstro->rclBkGround) + " opaque=" + (opaque != nullptr ? "1" : "0") + " extra=" + (extra != nullptr ? "1" : "0") +
              describe_clip(pco) + " rects=" + std::to_string(rects) + " color=" + hex(fore->iSolidColor) +
              " mix=" + hex(mix) + "\n";
  // The dots are recorded after the line is logged. A failed scripted answer still records them.
  record_dots(pstro, pfo);
  return scripted_answer("TextOut");
}

ULONG APIENTRY printing_get_glyph_mode(DHPDEV, FONTOBJ*) {
  const Entry entry;
  const char* mode = std::getenv(fake_driver::glyph_mode_variable);
  // When set, the variable is read as a decimal number, and text that is not a number gives 0.
  return mode != nullptr ? static_cast<ULONG>(std::strtoul(mode, nullptr, 10)) : FO_GLYPHBITS;
}

BOOL APIENTRY printing_copy_bits(SURFOBJ* dest, SURFOBJ* source, CLIPOBJ* pco, XLATEOBJ* xlate, RECTL* target,
                                 POINTL* from) {
  const Entry entry;
  // A read-back of the page: a printer has nothing to give, so the bitmap becomes white.
  if (source != nullptr && source->iType != STYPE_BITMAP && dest != nullptr && dest->iType == STYPE_BITMAP) {
    // Everything else in the read-back log line is left out, so a test can pick out read-backs.
    draw_log += "CopyBits read-back target=" + describe_rect(target) + " from=" + describe_point(from) + "\n";
    // Read-backs answer with EngEraseSurface's result and never consult the script.
    return EngEraseSurface(dest, target, 0xFFFFFFFF);
  }
  // The clip's uniqueness value is logged in full here, and 0 is logged without a clip.
  draw_log += "CopyBits" + describe_source(source, xlate) + describe_clip(pco) + " target=" + describe_rect(target) +
              " from=" + describe_point(from) + " uniq=" + hex(pco != nullptr ? pco->iUniq : 0) + "\n";
  return scripted_answer("CopyBits");
}

BOOL APIENTRY printing_stretch_blt(SURFOBJ*, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* xlate,
                                   COLORADJUSTMENT* ca, POINTL* halftone_org, RECTL* dest, RECTL* src, POINTL*,
                                   ULONG mode) {
  const Entry entry;
  // Without a COLORADJUSTMENT, the contrast is logged as -1.
  draw_log += "StretchBlt" + describe_source(source, xlate) + describe_clip(pco) + " dest=" + describe_rect(dest) +
              " source=" + describe_rect(src) + " mask=" + (mask != nullptr ? "1" : "0") + " mode=" +
              std::to_string(mode) + " contrast=" + std::to_string(ca != nullptr ? ca->caContrast : -1) +
              " org=" + describe_point(halftone_org) + "\n";
  return scripted_answer("StretchBlt");
}

// Twenty-one hooks, listed in no index order; answer() takes the count from the array's size.
const DRVFN printing_hooks[] = {
    {INDEX_DrvTextOut, as_pfn(&printing_text_out)},
    {INDEX_DrvGetGlyphMode, as_pfn(&printing_get_glyph_mode)},
    {INDEX_DrvStartBanding, as_pfn(&printing_start_banding)},
    {INDEX_DrvNextBand, as_pfn(&printing_next_band)},
    {INDEX_DrvStrokePath, as_pfn(&printing_stroke_path)},
    {INDEX_DrvFillPath, as_pfn(&printing_fill_path)},
    {INDEX_DrvStrokeAndFillPath, as_pfn(&printing_stroke_and_fill_path)},
    {INDEX_DrvBitBlt, as_pfn(&printing_bit_blt)},
    {INDEX_DrvCopyBits, as_pfn(&printing_copy_bits)},
    {INDEX_DrvStretchBlt, as_pfn(&printing_stretch_blt)},
    {INDEX_DrvEnablePDEV, as_pfn(&printing_enable_pdev)},
    {INDEX_DrvCompletePDEV, as_pfn(&printing_complete_pdev)},
    {INDEX_DrvDisablePDEV, as_pfn(&printing_disable_pdev)},
    {INDEX_DrvEnableSurface, as_pfn(&printing_enable_surface)},
    {INDEX_DrvDisableSurface, as_pfn(&printing_disable_surface)},
    {INDEX_DrvResetPDEV, as_pfn(&printing_reset_pdev)},
    {INDEX_DrvStartDoc, as_pfn(&printing_start_doc)},
    {INDEX_DrvStartPage, as_pfn(&printing_start_page)},
    {INDEX_DrvSendPage, as_pfn(&printing_send_page)},
    {INDEX_DrvEndDoc, as_pfn(&printing_end_doc)},
    {INDEX_DrvEscape, as_pfn(&printing_escape)},
};

// What DrvEnableDriver answers in the current mode.
DRVENABLEDATA answer() {
  // By default the answer is the six graphics hooks at the NT4 level. The variable holds a single
  // value, so at most one of the modes below matches.
  DRVENABLEDATA data{DDI_DRIVER_VERSION_NT4, hook_count, const_cast<DRVFN*>(hooks)};
  // The count stays 6 while the table pointer is null.
  if (mode_is(fake_driver::table_without_entries)) data.pdrvfn = nullptr;
  // The count runs past the table itself: an engine that read the entries would overrun it.
  if (mode_is(fake_driver::table_too_long)) data.c = INDEX_LAST + 1;
  if (mode_is(fake_driver::index_too_high)) data.pdrvfn = const_cast<DRVFN*>(hooks_index_too_high);
  if (mode_is(fake_driver::missing_hook)) data.pdrvfn = const_cast<DRVFN*>(hooks_missing_hook);
  if (mode_is(fake_driver::index_twice)) data.pdrvfn = const_cast<DRVFN*>(hooks_index_twice);
  // Each of the three two-entry tables gets a count of 2; the default table and a null table keep
  // the counts set above.
  if (data.pdrvfn != hooks && data.pdrvfn != nullptr) data.c = 2;
  if (mode_is(fake_driver::old_version)) data.iDriverVersion = 0x00010000;
  if (mode_is(fake_driver::newer_version)) data.iDriverVersion = 0x00040000;
  // The printing mode replaces both the table and its count.
  if (mode_is(fake_driver::printing)) {
    data.pdrvfn = const_cast<DRVFN*>(printing_hooks);
    data.c = sizeof printing_hooks / sizeof printing_hooks[0];
  }
  return data;
}

}  // namespace

// Only the user-mode query is answered. Any other mode, or the no_answer mode, fails with
// ERROR_INVALID_PARAMETER.
DLLEXPORT BOOL APIENTRY DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded) {
  DbgPrint("DrvQueryDriverInfo %lu %lu\n", dwMode, cbBuf);
  if (dwMode != DRVQUERY_USERMODE || mode_is(fake_driver::no_answer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The size needed is reported even when the buffer is too small, so a caller can ask once and
  // then retry.
  if (pcbNeeded != nullptr) *pcbNeeded = sizeof(DWORD);
  if (pBuffer == nullptr || cbBuf < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The answer is a DWORD holding TRUE for user mode, or FALSE in the kernel_mode mode.
  const DWORD user_mode = mode_is(fake_driver::kernel_mode) ? FALSE : TRUE;
  std::memcpy(pBuffer, &user_mode, sizeof user_mode);
  return TRUE;
}

DLLEXPORT BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  DbgPrint("DrvEnableDriver 0x%lx %lu\n", iEngineVersion, cj);
  // The version is checked before the other arguments, so an old engine gets
  // ERROR_BAD_DRIVER_LEVEL even when the other arguments are also bad.
  if (iEngineVersion < DDI_DRIVER_VERSION_NT4) {
    SetLastError(ERROR_BAD_DRIVER_LEVEL);
    return FALSE;
  }
  if (pded == nullptr || cj < sizeof(DRVENABLEDATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pded = answer();
  // Only a successful enable is counted, so only it needs a matching DrvDisableDriver.
  ++enable_count;
  return TRUE;
}

DLLEXPORT VOID APIENTRY DrvDisableDriver() {
  DbgPrint("DrvDisableDriver\n");
  // A disable without a matching enable leaves the count at 0 and does nothing.
  if (enable_count > 0 && --enable_count == 0 && back_end != nullptr) {
    FreeLibrary(back_end);
    back_end = nullptr;
  }
}

// How many of the driver's entries ran at once at most since the last call, which resets it.
DLLEXPORT int APIENTRY FakeDriverTakeMostEntriesInside() { return most_entries_inside.exchange(0); }

// The dots of the glyphs DrvTextOut received since the last call, which clears them.
DLLEXPORT const char* APIENTRY FakeDriverTakeTextDots() {
  // The log is moved out and left empty, and the returned pointer stays valid until the next take.
  text_dots_out = std::exchange(text_dots, {});
  return text_dots_out.c_str();
}

// The drawing hooks' log since the last call, which clears it.
DLLEXPORT const char* APIENTRY FakeDriverTakeDrawLog() {
  draw_log_out = std::exchange(draw_log, {});
  // Every hook's script starts again at its first letter after a take.
  answers_given.clear();
  return draw_log_out.c_str();
}

// The page the last band loop drew, red, green, blue a dot, rows top-down; null before any. The
// dots stay valid until the next loop ends.
DLLEXPORT const BYTE* APIENTRY FakeDriverTakeBandedPage(LONG* width, LONG* height) {
  *width = banded_page_out.width;
  *height = banded_page_out.height;
  // Null is returned until a band loop has finished a page.
  return banded_page_out.dots.empty() ? nullptr : banded_page_out.dots.data();
}

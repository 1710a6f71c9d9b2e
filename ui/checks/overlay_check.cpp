// The overlay file check. The file is one the user chose, so its header and trailer are read with
// every offset checked against the file's size, and a file that does not carry the overlay
// signature is not taken for one.
#include "ui/checks/overlay_check.h"

#include "ui/checks/check_messages.h"
#include "ui/context/text_routines.h"

#include "rules/paper_rules.h"
#include "rules/wide_string.h"

#include <winplat/files.h>
#include <winplat/user.h>

#include <cstring>

using namespace settings_check;

namespace {

constexpr DWORD kStateComplete = 0x101;
constexpr DWORD kStateOffset = 32;
constexpr DWORD kTrailerOffsetField = 56;
constexpr SHORT kUserPaper = 256;
constexpr UINT kNoFileText = 3700;
constexpr WORD kNotAnOverlayText = 3265;
constexpr WORD kReadOnlyOverlayText = 3266;

// What every overlay file begins with: "OKAVA MXBC Overlay File", a zero byte, "cnv" in UTF-16 and
// two zero bytes.
constexpr BYTE kSignature[32] = {'O', 'K', 'A', 'V', 'A', ' ', 'M', 'X', 'B', 'C', ' ', 'O', 'v', 'e', 'r', 'l',
                                 'a', 'y', ' ', 'F', 'i', 'l', 'e', 0,   'c', 0,   'n', 0,   'v', 0,   0,   0};

DWORD read_le32(const BYTE* p) { return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24; }

bool read_at(HANDLE file, DWORD offset, BYTE* out, DWORD count) {
  if (SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != offset) return false;
  DWORD done = 0;
  return ReadFile(file, out, count, &done, nullptr) && done == count;
}

// The path is none when it is empty or the text the Overlay page shows for no file.
bool is_no_file(SheetContext* context, const WCHAR* path) {
  if (path[0] == 0) return true;
  const WCHAR* none = LoadUIString(context->scLangLib, kNoFileText);
  return none != nullptr && none[0] != 0 && WStrCmp(path, none) == 0;
}

bool has_signature(const BYTE* start) { return std::memcmp(start, kSignature, sizeof kSignature) == 0; }

// What a recording job finds where the file is.
enum class RecordTarget { Overlay, Empty, Other };

// The graphics driver records over an empty file or one that begins as an overlay file (whole or
// cut short) and over nothing else; the sheet reads the same bytes to agree with it.
RecordTarget record_target(HANDLE file) {
  BYTE start[sizeof kSignature] = {};
  DWORD got = 0;
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0 || !ReadFile(file, start, sizeof start, &got, nullptr)) {
    return RecordTarget::Other;
  }
  if (got == 0) return RecordTarget::Empty;
  return got == sizeof start && has_signature(start) ? RecordTarget::Overlay : RecordTarget::Other;
}

DWORD trailer_value(const SheetContext* context, int index) {
  return read_le32(context->scOverlayHeader + kOverlayHeaderBytes + 4 * index);
}

}  // namespace

bool read_overlay_header(HANDLE file, BYTE (&copy)[kOverlayHeaderBytes + kOverlayTrailerBytes]) {
  DWORD size_high = 0;
  const DWORD size = GetFileSize(file, &size_high);
  if (size == INVALID_FILE_SIZE || size_high != 0 || size < kOverlayHeaderBytes + kOverlayTrailerBytes) return false;
  if (!read_at(file, 0, copy, kOverlayHeaderBytes)) return false;
  if (!has_signature(copy)) return false;
  // The trailer follows the records, which follow the header; an offset elsewhere is not one the
  // recorder wrote.
  const DWORD trailer = read_le32(copy + kTrailerOffsetField);
  if (trailer < kOverlayHeaderBytes || trailer > size - kOverlayTrailerBytes) return false;
  return read_at(file, trailer, copy + kOverlayHeaderBytes, kOverlayTrailerBytes);
}

BOOL MatchOverlayFileHeader(SheetContext* context, INT /*flag*/) {
  if (context == nullptr || context->scDevMode == nullptr) return FALSE;
  DRIVER_DEVMODE* devmode = context->scDevMode;
  if (is_no_file(context, devmode->dmpOverlayFile)) return FALSE;
  if (context->scOverlayHeaderRead == 0) return FALSE;
  if (read_le32(context->scOverlayHeader + kStateOffset) != kStateComplete) return FALSE;
  const SHORT paper = static_cast<SHORT>(trailer_value(context, 2));
  if (paper == kUserPaper) return FALSE;
  const DWORD rotation = trailer_value(context, 3);
  const SHORT orientation = static_cast<SHORT>(trailer_value(context, 4));
  const SHORT resolution = static_cast<SHORT>(trailer_value(context, 5));
  const SHORT colour = static_cast<SHORT>(trailer_value(context, 7));
  if (paper != devmode->dmPaperSize || orientation != devmode->dmOrientation || resolution != devmode->dmPrintQuality ||
      colour != devmode->dmColor) {
    context->scOverlayRotationFits = 0;
    return TRUE;
  }
  SHORT effective = devmode->dmPaperSize;
  if (devmode->dmpPoster != 0) effective = devmode->dmpPosterPaper;
  else if (devmode->dmpFitToPaper != 0) effective = devmode->dmpFitPaper;
  else if (devmode->dmpNup != 0) effective = devmode->dmpNupPaper;
  const int feed = uirules::GetFeedDirection(context->scModule, devmode, effective) & 0xFFFF;
  const bool upright = rotation == 0 || rotation == 180;
  const bool turned = rotation == 90 || rotation == 270;
  bool fits = false;
  if (feed == 0) fits = (orientation == 1 && upright) || (orientation == 2 && turned);
  else if (feed == 1) fits = (orientation == 2 && upright) || (orientation == 1 && turned);
  const DWORD depth = colour == 2 ? devmode->dmpBitPerColor : devmode->dmpMonoBitPerColor;
  if (trailer_value(context, 8) != depth) fits = false;
  context->scOverlayRotationFits = fits ? 1 : 0;
  return TRUE;
}

BOOL CheckOverlayFile(HWND window, SheetContext* context, BOOL record) {
  if (context == nullptr || context->scDevMode == nullptr) return FALSE;
  WCHAR path[MAX_PATH];
  copy_text(path, MAX_PATH, context->scDevMode->dmpOverlayFile);
  if (is_no_file(context, path)) return warn(window, context, record ? 3043 : 3042);

  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;
  HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(path), GENERIC_READ, 0, &inheritable, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // An absent file is created by the recording job; a job cannot print with one.
    return record ? TRUE : warn(window, context, 3042);
  }
  if (record) {
    // A file the job would refuse to record over, or could not write, is said now rather than
    // offered for replacing: the job would fail at its start.
    const RecordTarget target = record_target(file);
    CloseHandle(file);
    if (target == RecordTarget::Other) return warn(window, context, kNotAnOverlayText);
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(path));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return warn(window, context, kReadOnlyOverlayText);
    }
    return ask(window, context, 3041) ? TRUE : FALSE;
  }
  // The copy is taken again from the file as it is now: the file may have been replaced or cut
  // since the page read it.
  context->scOverlayHeaderRead = read_overlay_header(file, context->scOverlayHeader) ? 1 : 0;
  CloseHandle(file);

  if (!MatchOverlayFileHeader(context, 0)) return warn(window, context, 3044);
  if (context->scOverlayRotationFits == 0) warn(window, context, 3036);
  return TRUE;
}

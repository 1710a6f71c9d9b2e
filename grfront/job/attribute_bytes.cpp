// The job and page attribute bytes. Both passes run the same item list with the same
// conditions: the size pass counts through a writer without a buffer, so the two can never
// disagree on which items appear or how long they are.
#include "grfront/job/attribute_bytes.h"

#include "grfront/entry/heap.h"
#include "outside/tallyid/tallyid.h"

#include <winplat/ddi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>

#include <cstdio>

namespace {

// Flag word B's pair that turns the "SW" item on (the first) and off again (the second).
constexpr DWORD kServiceWorkOn = 0x10000000;
constexpr DWORD kServiceWorkOff = 0x20000000;
// dmpServiceSwitches bit that suppresses "SW".
constexpr DWORD kServiceWorkSuppressed = 0x2;
// dmpEtcFlags bit for "R".
constexpr BYTE kEtcReverse = 0x2;

// dmpPageFlags bits read here.
constexpr BYTE kPageAreaWide = 2;       // the low two bits: the wider printable area
constexpr BYTE kPageAreaRequest = 0x20;
constexpr BYTE kPageUserSize = 0x40;
constexpr BYTE kPagePostcardMargins = 0x80;

constexpr DWORD kUserTextMax = 8;  // bytes of the converted user ID and user code
constexpr DWORD kTimeDigits = 14;  // YYYYMMDDhhmmss
constexpr UINT kPathChars = 260;

// Appends bytes at a cursor, or only counts them when there is no buffer.
class Writer {
 public:
  explicit Writer(BYTE* out) : out_(out) {}
  void put_u8(unsigned value) {
    if (out_ != nullptr) out_[count_] = static_cast<BYTE>(value);
    ++count_;
  }
  void put_be16(unsigned value) {
    put_u8(value >> 8);
    put_u8(value);
  }
  void put_bytes(const void* bytes, DWORD size) {
    for (DWORD i = 0; i < size; ++i) put_u8(static_cast<const BYTE*>(bytes)[i]);
  }
  DWORD count() const { return count_; }

 private:
  BYTE* out_;
  DWORD count_ = 0;
};

bool rotated(const DRIVER_DEVMODE& devmode) { return devmode.dmpRotation != 0 && devmode.dmpRotation != 180; }

// The ID's length in bytes, never past the room the PDEV keeps for it.
DWORD tracking_id_length(const CHAR* tracking_id) {
  DWORD length = 0;
  while (length < kTrackingIdRoom - 1 && tracking_id[length] != 0) ++length;
  return length;
}

void put_tracking_item(Writer& writer, const CHAR* tracking_id) {
  const DWORD length = tracking_id_length(tracking_id);
  writer.put_u8('T');
  writer.put_u8(length);
  writer.put_bytes(tracking_id, length);
}

BYTE finishing_value(const DRIVER_DEVMODE& devmode) {
  if (devmode.dmpStaple == 0) return 0;
  switch (devmode.dmpStapleKind) {
    case 1:
    case 2:
    case 5:
      return devmode.dmpStapleEdge == 1 ? 2 : 1;
    case 6:
      switch (devmode.dmpStapleEdge) {
        case 5: return 9;
        case 3: return 11;
        case 4: return 10;
        default: return 0;
      }
    default:
      return 0;
  }
}

// The planes in the printer's bit order: cyan, magenta, yellow move up one bit and black goes
// to bit 0.
BYTE plane_value(const DRIVER_DEVMODE& devmode) {
  if (devmode.dmColor != 2) return 1;
  const BYTE planes = devmode.dmpColorPlanes;
  return static_cast<BYTE>(((planes & 0x7) << 1) | ((planes >> 3) & 0x1));
}

// Converts a user text field (terminated within its 16 characters, or not at all) to at most
// eight bytes of the ANSI code page.
DWORD convert_user_text(const WCHAR (&field)[16], CHAR (&out)[kUserTextMax]) {
  WCHAR text[16];
  ULONG characters = 0;
  while (characters < 16 && field[characters] != 0) {
    text[characters] = field[characters];
    ++characters;
  }
  if (characters == 0) return 0;
  ULONG written = 0;
  EngUnicodeToMultiByteN(out, kUserTextMax, &written, text, characters * sizeof(WCHAR));
  return written <= kUserTextMax ? written : kUserTextMax;
}

void put_user_item(Writer& writer, const DRIVER_DEVMODE& devmode) {
  writer.put_u8('u');
  CHAR text[kUserTextMax];
  const DWORD id_length = convert_user_text(devmode.dmpUserId, text);
  if (id_length == 0) {
    writer.put_u8(1);
    writer.put_u8('?');
  } else {
    writer.put_u8(id_length);
    writer.put_bytes(text, id_length);
  }
  const DWORD code_length = devmode.dmpUserCode != 0 ? convert_user_text(devmode.dmpUserCodeString, text) : 0;
  writer.put_u8(code_length);
  writer.put_bytes(text, code_length);

  // Each field is cut to its width, so a clock far out of range still gives exactly the 14
  // digits counted.
  ENG_TIME_FIELDS now{};
  EngQueryLocalTime(&now);
  char digits[kTimeDigits + 1];
  std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d", now.usYear % 10000, now.usMonth % 100,
                now.usDay % 100, now.usHour % 100, now.usMinute % 100, now.usSecond % 100);
  writer.put_u8(kTimeDigits);
  writer.put_bytes(digits, kTimeDigits);
}

enum class TrackingIdRequest { Make, Reuse };

void put_job_items(Writer& writer, const DeviceData& data, const DRIVER_DEVMODE& devmode, CHAR* tracking_id,
                   TrackingIdRequest request) {
  const DWORD a = data.rendering_switches;
  const DWORD b = data.rendering_flags;
  if (a & rendering_switch::kAttrM) {
    writer.put_u8('m');
    writer.put_u8((devmode.dmpTotalMemory >> 18) & 0xFF);
    writer.put_u8((devmode.dmpTotalMemory >> 10) & 0xFF);
  }
  if (a & rendering_switch::kAttrS) {
    writer.put_u8('s');
    writer.put_u8(finishing_value(devmode));
  }
  if (a & rendering_switch::kAttrP) {
    writer.put_u8('p');
    writer.put_u8(plane_value(devmode));
  }
  if ((a & rendering_switch::kAttrW) && devmode.dmp764 == 1) writer.put_u8('w');
  if (a & rendering_switch::kAttrU) put_user_item(writer, devmode);
  if ((a & rendering_switch::kAttrUpperU) && devmode.dmpOutputFlagU == 0) writer.put_u8('U');
  if ((b & kServiceWorkOn) && !(b & kServiceWorkOff) && !(devmode.dmpServiceSwitches & kServiceWorkSuppressed)) {
    writer.put_u8('S');
    writer.put_u8('W');
  }
  if ((a & rendering_switch::kAttrT) && tracking_id != nullptr) {
    // The job's size pass makes the ID; its fill pass and every page reuse it.
    if (request == TrackingIdRequest::Make) JobMakeTrackingId(tracking_id, kTrackingIdCapacity);
    put_tracking_item(writer, tracking_id);
  }
  if (devmode.dmpEtcFlags & kEtcReverse) writer.put_u8('R');
  if (uirules::reverse_order_on(devmode)) writer.put_u8('r');
  if (devmode.dmpBindTable == 1) writer.put_u8('d');
}

BYTE dither_code(const DRIVER_DEVMODE& devmode) {
  switch (devmode.dmColor == 2 ? devmode.dmpColorDitherType : devmode.dmpMonoDitherType) {
    case 259: return 0;
    case 261: return 1;
    case 260: return 2;
    default: return 4;
  }
}

// Two values, the first first when the page is upright or upside down, swapped otherwise.
void put_pair(Writer& writer, const DRIVER_DEVMODE& devmode, int first, int second) {
  if (rotated(devmode)) {
    writer.put_be16(static_cast<unsigned>(second) & 0xFFFF);
    writer.put_be16(static_cast<unsigned>(first) & 0xFFFF);
  } else {
    writer.put_be16(static_cast<unsigned>(first) & 0xFFFF);
    writer.put_be16(static_cast<unsigned>(second) & 0xFFFF);
  }
}

enum class PageBlock { Short, Margins, UserSize };

void put_page_items(Writer& writer, const DeviceData& data, const DRIVER_DEVMODE& devmode, const CHAR* tracking_id) {
  const DWORD a = data.rendering_switches;
  PageBlock block = PageBlock::Short;
  BYTE area = devmode.dmpPageFlags == kPageAreaWide ? 1 : 0;
  if (a & rendering_switch::kPageArea) {
    if (devmode.dmpPageFlags & kPageUserSize) {
      block = PageBlock::UserSize;
      area = 4;
    } else if ((devmode.dmpPageFlags & kPageAreaRequest) || devmode.dmpNup != 0 || devmode.dmpFitToPaper != 0) {
      area = 2;
    } else {
      block = PageBlock::Margins;
      area = 3;
    }
  }
  writer.put_u8(devmode.dmpSaveToner);
  writer.put_u8(0);
  writer.put_u8(devmode.dmpSmoothing);
  writer.put_u8(devmode.dmpTrueGray);
  writer.put_u8(dither_code(devmode));
  writer.put_u8(area);
  put_pair(writer, devmode, devmode.dmpOutputImageWidth, devmode.dmpOutputImageHeight);
  if (block != PageBlock::Short) {
    if (devmode.dmpPageFlags & kPagePostcardMargins) {
      put_pair(writer, devmode, devmode.dmpPostcardMarginX, devmode.dmpPostcardMarginY);
    } else {
      put_pair(writer, devmode, devmode.dmpMarginX, devmode.dmpMarginY);
    }
  }
  if (block == PageBlock::UserSize) {
    const int quality = devmode.dmPrintQuality;
    put_pair(writer, devmode, devmode.dmpPaperWidth * quality / 254, devmode.dmpPaperHeight * quality / 254);
  }

  if ((a & rendering_switch::kAttrC) && devmode.dmpDither262 != 0) writer.put_u8('c');
  if ((a & rendering_switch::kAttrO) && (devmode.dmp766 & 0x1)) writer.put_u8('o');
  if ((a & rendering_switch::kAttrD) && (devmode.dmpDuplex & 0x7)) {
    writer.put_u8('d');
    writer.put_u8(devmode.dmpBinding == 3 ? 1 : devmode.dmpBinding == 2 ? 2 : 3);
    const bool margins = devmode.dmpDuplexMarginOn != 0;
    writer.put_u8(0);
    writer.put_u8(margins ? devmode.dmpDuplexMargin1 : 0);
    writer.put_u8(0);
    writer.put_u8(margins ? devmode.dmpDuplexMargin2 : 0);
  }
  if ((a & rendering_switch::kAttrT) && tracking_id != nullptr) put_tracking_item(writer, tracking_id);
}

DWORD build_attributes(const DeviceData& data, const DRIVER_DEVMODE& devmode, BYTE* out, int mode,
                       CHAR* tracking_id, TrackingIdRequest request) {
  Writer writer(out);
  if (mode == kAttrModeJob) {
    put_job_items(writer, data, devmode, tracking_id, request);
  } else if (mode == kAttrModePage) {
    put_page_items(writer, data, devmode, tracking_id);
  }
  return writer.count();
}

}  // namespace

// ---- Exported functions -----------------------------------------------------------------

DWORD JobBuildAttrs(const DeviceData* data, const DRIVER_DEVMODE* devmode, BYTE* out, DWORD out_size, int mode,
                    CHAR* tracking_id) {
  if (data == nullptr || devmode == nullptr) return 0;
  if (out == nullptr) return build_attributes(*data, *devmode, nullptr, mode, tracking_id, TrackingIdRequest::Make);
  // Count again (reusing the ID) so a buffer smaller than the bytes is never written past.
  const DWORD needed = build_attributes(*data, *devmode, nullptr, mode, tracking_id, TrackingIdRequest::Reuse);
  if (needed > out_size) return 0;
  return build_attributes(*data, *devmode, out, mode, tracking_id, TrackingIdRequest::Reuse);
}

DWORD JobUserItem(BYTE* out, const DRIVER_DEVMODE* devmode) {
  if (devmode == nullptr) return 0;
  Writer writer(out);
  put_user_item(writer, *devmode);
  return writer.count();
}

void JobMakeTrackingId(CHAR* tracking_id, DWORD capacity) {
  if (tracking_id == nullptr) return;
  // The library may write up to capacity bytes and the terminator follows them.
  if (capacity > kTrackingIdRoom - 1) capacity = kTrackingIdRoom - 1;
  auto* path = static_cast<WCHAR*>(GfMemAlloc(kPathChars * sizeof(WCHAR)));
  if (path == nullptr) return;
  tracking_id[0] = 0;
  static constexpr WCHAR kLibraryName[] = u"\\TallyID.DLL";
  constexpr UINT kNameChars = sizeof kLibraryName / sizeof(WCHAR);  // terminator included
  const UINT folder = GetSystemDirectoryW(path, kPathChars);
  if (folder != 0 && folder + kNameChars <= kPathChars) {
    for (UINT i = 0; i < kNameChars; ++i) path[folder + i] = kLibraryName[i];
    if (HMODULE library = LoadLibraryW(path)) {
      const auto make = winplat::proc_cast<PFN_TIMakeTallyID>(GetProcAddress(library, "TIMakeTallyID"));
      if (make != nullptr) {
        DWORD length = capacity;
        make(0, tracking_id, &length);
        // The library's answer is not trusted as an index: a length above what was offered
        // is cut to it.
        if (length > capacity) length = capacity;
        tracking_id[length] = 0;
      }
      FreeLibrary(library);
    }
  }
  GfMemFree(path);
}

BOOL JobAllocAttrs(const DeviceData* data, const DRIVER_DEVMODE* devmode, int mode, CHAR* tracking_id,
                   BYTE** attributes, SHORT* count) {
  if (attributes == nullptr || count == nullptr) return FALSE;
  *attributes = nullptr;
  *count = 0;
  const DWORD size = JobBuildAttrs(data, devmode, nullptr, 0, mode, tracking_id);
  if (size == 0) return TRUE;
  auto* block = static_cast<BYTE*>(GfMemAlloc(size));
  if (block == nullptr) return FALSE;
  const DWORD written = JobBuildAttrs(data, devmode, block, size, mode, tracking_id);
  if (written != size) {
    GfMemFree(block);
    return FALSE;
  }
  *attributes = block;
  *count = static_cast<SHORT>(size);
  return TRUE;
}

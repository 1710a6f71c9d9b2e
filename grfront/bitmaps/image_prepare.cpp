// Image preparation: description, row order, grey and two-colour reductions, coding and the
// resolution choice.
#include "grfront/bitmaps/image_prepare.h"

#include "grfront/bitmaps/bitmap_reduce.h"
#include "grfront/bitmaps/image_emit.h"
#include "grfront/colour/colour_adjust.h"
#include "grfront/data/device_data_format.h"
#include "grfront/entry/heap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD kRopSrcCopy = 0xCC;
constexpr BYTE kTrueGreyOn = 64;
constexpr LONG kGreyConversionAbove = 342;  // pixels
constexpr DWORD kMaxTableEntries = 256;
constexpr DWORD kDescriptionBytes = sizeof(BITMAPINFOHEADER) + 4 * kMaxTableEntries;

// dmpServiceSwitches bits read here.
constexpr DWORD kServicePlanar = 0x20;
constexpr DWORD kServiceGreyLevels = 0x40;
constexpr DWORD kServicePhotoQuality = 0x80;
constexpr DWORD kServiceBlockCodec = 0x100;
constexpr DWORD kServiceKeepGrey = 0x800;

// Maps the engine's bitmap format number to bits per pixel. Formats 7 and 8 are the run-length
// ones; they map to 4 and 8 but prepare rejects them because they lie above BMF_32BPP. Any format
// past 8 gives 0, which prepare also rejects.
constexpr WORD format_bits(ULONG format) {
  constexpr WORD bits[9] = {0, 1, 4, 8, 16, 24, 32, 4, 8};
  return format <= 8 ? bits[format] : 0;
}

// A feature is on when exactly one of its two bits is set.
bool feature(DWORD device_word, DWORD device_bit, DWORD service_word, DWORD service_bit) {
  return ((device_word & device_bit) != 0) != ((service_word & service_bit) != 0);
}

// Packs three bytes with the first in the low byte, so two pixels compare as one DWORD and the
// table bytes written from it later come back in the same order.
DWORD pixel_of(const BYTE* p) { return p[0] | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16; }
bool grey_pixel(DWORD v) { return (v & 0xFF) == ((v >> 8) & 0xFF) && (v & 0xFF) == ((v >> 16) & 0xFF); }

// Up to three distinct values, in the order found.
struct Distinct {
  DWORD count = 0;
  DWORD kept[3] = {};
  // False once a third value was found.
  bool add(DWORD v) {
    for (DWORD i = 0; i < count; ++i) {
      if (kept[i] == v) return true;
    }
    if (count < 3) kept[count++] = v;
    return count < 3;
  }
};

// Rows of a bitmap in memory order.
struct Rows {
  const BYTE* bits = nullptr;
  size_t stride = 0;
  LONG width = 0;
  LONG height = 0;
  // There is no bounds check; callers only pass rows 0 to height-1, and stride may be larger than
  // the packed row.
  const BYTE* row(LONG i) const { return bits + stride * static_cast<size_t>(i); }
};

// Distinct colours of a 24-bit image, grey or not, until a third one is found.
Distinct count_colours(const Rows& r) {
  Distinct d;
  for (LONG y = 0; y < r.height; ++y) {
    const BYTE* p = r.row(y);
    for (LONG x = 0; x < r.width; ++x, p += 3) {
      if (!d.add(pixel_of(p))) return d;
    }
  }
  return d;
}

// Grey pixels as grey levels, the others as colours; stops at the third colour. True when
// the scan reached the end.
bool count_colours_and_greys(const Rows& r, Distinct* colours, Distinct* greys) {
  for (LONG y = 0; y < r.height; ++y) {
    const BYTE* p = r.row(y);
    for (LONG x = 0; x < r.width; ++x, p += 3) {
      const DWORD v = pixel_of(p);
      if (grey_pixel(v)) {
        greys->add(v);
      } else if (!colours->add(v)) {
        return false;
      }
    }
  }
  return true;
}

// True when every pixel of a 4- or 8-bit image names a grey entry.
bool all_pixels_grey(const Rows& r, WORD bits_per_pixel, const bool* grey_entry) {
  for (LONG y = 0; y < r.height; ++y) {
    const BYTE* row = r.row(y);
    if (bits_per_pixel == 8) {
      for (LONG x = 0; x < r.width; ++x) {
        if (!grey_entry[row[x]]) return false;
      }
    } else {
      for (LONG x = 0; x < r.width; ++x) {
        const BYTE b = row[x / 2];
        if (!grey_entry[(x % 2) == 0 ? b >> 4 : b & 0x0F]) return false;
      }
    }
  }
  return true;
}

// The two-entry tables the grey check tells apart; 0 for a table that is not all grey.
DWORD grey_palette_kind(const BYTE* table, DWORD entries, bool* grey_entry) {
  bool all = true;
  for (DWORD i = 0; i < entries; ++i) {
    const BYTE* e = table + 4 * i;
    grey_entry[i] = e[0] == e[1] && e[1] == e[2];
    all = all && grey_entry[i];
  }
  if (!all) return 0;
  if (entries != 2) return 1;
  const auto black = [](const BYTE* e) { return e[0] == 0 && e[1] == 0 && e[2] == 0; };
  const auto white = [](const BYTE* e) { return e[0] == 0xFF && e[1] == 0xFF && e[2] == 0xFF; };
  const BYTE* first = table;
  const BYTE* second = table + 4;
  if (black(first) && (white(second) || black(second))) return 1;
  if (white(first) && (black(second) || white(second))) return 2;
  return 3;
}

// Gives the absolute difference, widened to 64 bits so that extreme LONGs cannot overflow, then
// capped at 0xFFFF to fit the WORD fields. Example: left 10, right 4 gives 6.
LONG magnitude(LONG a, LONG b) {
  const long long d = static_cast<long long>(b) - a;
  return static_cast<LONG>(std::min<long long>(d < 0 ? -d : d, 0xFFFF));
}

// Owns everything prepare allocates, so that each early return frees it. The locked grey surface
// is unlocked before it is deleted.
struct Work {
  BITMAPINFO* description = nullptr;
  HSURF grey_surface = nullptr;
  SURFOBJ* grey_locked = nullptr;
  BYTE* working = nullptr;  // a copy of the rows, from the heap
  BYTE* reduced = nullptr;  // the 1-bit rows when there was no working copy

  ~Work() {
    GfMemFree(reduced);
    GfMemFree(working);
    if (grey_locked != nullptr) EngUnlockSurface(grey_locked);
    if (grey_surface != nullptr) EngDeleteSurface(grey_surface);
    GfMemFree(description);
  }
};

// What step 8 decided.
enum class Coding { kNothing, kSendNow, kResolutionChoice };

// The block-codec coding of a colour image of 16 bits or more.
Coding block_codec(const PDEV* pdev, bool photographic, WORD* mode) {
  const BYTE quality = pdev->devmode.dmpImageQuality;
  if (quality < 1 || quality > 3) return Coding::kNothing;
  const bool photo_quality = (pdev->devmode.dmpServiceSwitches & kServicePhotoQuality) != 0;
  WORD coding = 0;
  Coding next = Coding::kNothing;
  if (photo_quality) {
    if (photographic && quality != 3) {
      coding = quality == 1 ? image_mode::kBlockCodec2 : image_mode::kBlockCodec1;
      next = Coding::kSendNow;
    } else {
      coding = image_mode::kBlockCodec3;
      next = Coding::kResolutionChoice;
    }
  } else if (photographic && quality != 2) {
    coding = quality == 1 ? image_mode::kBlockCodec1 : image_mode::kBlockCodec2;
    next = Coding::kSendNow;
  }
  if (next != Coding::kNothing) *mode = static_cast<WORD>((*mode & ~image_mode::kCodingMask) | coding);
  return next;
}

// Hands the image on: at full resolution, or reduced with the scale pair the image quality asks
// for.
LONG hand_on(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& g, BITMAPINFO* description,
             const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib, CLIP_RECORD* clip, bool choose) {
  // A caller that may not reduce, or an image already coded to be sent at once, goes straight to
  // the full-resolution clip loop.
  if (!choose) return ImageClipLoop(ctx, pdev, user_data, g, description, bits, rop, brush, attrib, clip);
  const LONG dpi = pdev->devmode.dmPrintQuality;
  const long long source_area = static_cast<long long>(g.src_width) * g.src_height;
  const long long destination_area = static_cast<long long>(g.dst_width) * g.dst_height;
  // Both halves of the scale pair are clamped into a WORD before ImageClipLoopReduced gets them.
  const auto reduced = [&](long long numerator, long long denominator) {
    return ImageClipLoopReduced(ctx, pdev, user_data, g, description, bits, rop, brush, attrib, clip,
                                static_cast<WORD>(std::clamp<long long>(numerator, 0, 0xFFFF)),
                                static_cast<WORD>(std::clamp<long long>(denominator, 0, 0xFFFF)));
  };
  const BYTE quality = pdev->devmode.dmpImageQuality;
  // At quality 1 or 2, a source with more pixels than the destination area divided by the divisor
  // is reduced to target over the print resolution. Example: quality 1 at 600 dpi, source
  // 1000x1000 and destination 1500x1500: 1,000,000 > 2,250,000/4, so the pair is 300/600.
  if (quality == 1 || quality == 2) {
    const long long divisor = quality == 1 ? (dpi >= 600 ? 4 : 1) : (dpi >= 600 ? 16 : 4);
    const long long target = quality == 1 ? 300 : 150;
    const long long tenths = quality == 1 ? 9 : 7;
    if (source_area > destination_area / divisor) return reduced(target, dpi);
    // Image correction bit 0x4 scales by the side that grows more. Example: source 200x100 onto
    // 800x300 at quality 1: 600 > 200, so n = 200*9/10 = 180 and d = 800. The WORD differences are
    // computed as int, so shrinking sides give negative values, and n is kept at least 1.
    if ((pdev->devmode.dmpImageCorrect & 0x4) != 0) {
      long long n = 0;
      long long d = 0;
      if (g.dst_width - g.src_width > g.dst_height - g.src_height) {
        n = static_cast<long long>(g.src_width) * tenths / 10;
        d = g.dst_width;
      } else {
        n = static_cast<long long>(g.src_height) * tenths / 10;
        d = g.dst_height;
      }
      return reduced(std::max<long long>(n, 1), d);
    }
  } else if (quality == 3) {
    // Quality 3 reduces only when the source has more pixels than the destination, and then with
    // the pair dpi/dpi.
    if (source_area > destination_area) return reduced(dpi, dpi);
  }
  return ImageClipLoop(ctx, pdev, user_data, g, description, bits, rop, brush, attrib, clip);
}

// Returns 1 when the image was handed on or there is nothing to draw, and 0 on bad input,
// allocation failure or an emitter error. Steps 1 to 10 below must run in order: later steps read
// the mode bits, the colour counts and h.biBitCount that earlier ones leave.
INT prepare(DRIVER_CONTEXT* ctx, PDEV* pdev, SURFOBJ* source, XLATEOBJ* pxlo, const RECTL* destination,
            const RECTL* source_rect, CLIP_RECORD* clip, const DLBRUSH* brush, DLATTRIB* attrib, DWORD rop,
            bool reduce) {
  if (ctx == nullptr || pdev == nullptr || source == nullptr || destination == nullptr || source_rect == nullptr ||
      source->pvBits == nullptr) {
    return 0;
  }
  // With no caller attribute block, the mode bits go into this local one, so later steps can
  // always write through attrib.
  DLATTRIB unused{};
  if (attrib == nullptr) attrib = &unused;
  const WORD bpp = format_bits(source->iBitmapFormat);
  // Run-length bits are composed by the engine before they get here.
  if (bpp == 0 || source->iBitmapFormat > BMF_32BPP) return 0;
  const LONG width = source->sizlBitmap.cx;
  const LONG height = source->sizlBitmap.cy;
  // Rows are read in memory order from pvBits, so only the size of the row step matters, not its
  // sign.
  const size_t stride = static_cast<size_t>(source->lDelta < 0 ? -static_cast<long long>(source->lDelta)
                                                                 : source->lDelta);
  const size_t row_bytes = (static_cast<size_t>(width) * bpp + 7) / 8;
  // Rejects a bitmap whose stated rows do not fit. Example: width 10 at 24 bits needs 30 bytes per
  // row, so a stride of 32 passes, and height times 32 must not exceed cjBits.
  if (width <= 0 || height <= 0 || stride < row_bytes ||
      stride * static_cast<size_t>(height) > source->cjBits) {
    return 0;
  }

  // 1. Sizes and the flips an inverted destination asks for.
  IMAGE_GEOMETRY g{};
  DWORD flags = 0;
  bool reverse_by_destination = false;
  // The reducing entry accepts inverted rectangles. It normalises them to a top-left corner and
  // sizes, and turns a flipped destination into mirror or row-reversal flags for ImageFlip.
  if (reduce) {
    g.dst_left = std::min(destination->left, destination->right);
    g.dst_top = std::min(destination->top, destination->bottom);
    g.dst_width = static_cast<WORD>(magnitude(destination->left, destination->right));
    g.dst_height = static_cast<WORD>(magnitude(destination->top, destination->bottom));
    g.src_left = std::min(source_rect->left, source_rect->right);
    g.src_top = std::min(source_rect->top, source_rect->bottom);
    g.src_width = static_cast<WORD>(magnitude(source_rect->left, source_rect->right));
    g.src_height = static_cast<WORD>(magnitude(source_rect->top, source_rect->bottom));
    if (destination->right < destination->left) flags |= kFlipMirror;
    if (destination->bottom < destination->top) {
      flags |= kFlipReverseRows;
      reverse_by_destination = true;
    }
  } else {
    // Taken as they are; an inverted or empty rectangle leaves nothing to draw.
    const long long dw = static_cast<long long>(destination->right) - destination->left;
    const long long dh = static_cast<long long>(destination->bottom) - destination->top;
    const long long sw = static_cast<long long>(source_rect->right) - source_rect->left;
    const long long sh = static_cast<long long>(source_rect->bottom) - source_rect->top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return 1;
    g = IMAGE_GEOMETRY{destination->left,
                       destination->top,
                       static_cast<WORD>(std::min<long long>(dw, 0xFFFF)),
                       static_cast<WORD>(std::min<long long>(dh, 0xFFFF)),
                       source_rect->left,
                       source_rect->top,
                       static_cast<WORD>(std::min<long long>(sw, 0xFFFF)),
                       static_cast<WORD>(std::min<long long>(sh, 0xFFFF))};
  }

  // Sizes are zero here when two edges are equal.
  if (g.dst_width == 0 || g.dst_height == 0 || g.src_width == 0 || g.src_height == 0) return 1;
  // The source rectangle names pixels of the bitmap; the back end reads nothing else.
  if (g.src_left < 0 || g.src_top < 0 || static_cast<long long>(g.src_left) + g.src_width > width ||
      static_cast<long long>(g.src_top) + g.src_height > height) {
    return 0;
  }

  const DeviceData* data = ctx->device_data;
  const DWORD rendering = data != nullptr ? data->rendering_switches : 0;
  const DWORD images = data != nullptr ? data->image_switches : 0;
  const DRIVER_DEVMODE& dm = pdev->devmode;
  const DWORD service = dm.dmpServiceSwitches;
  const bool colour_job = (pdev->job.bits_per_color & 0x80) != 0;
  const bool grey_levels = feature(rendering, rendering_switch::kGreyLevelMark, service, kServiceGreyLevels);
  const bool grey_check = (images & image_switch::kGreyAnalysis) != 0 && dm.dmpTrueGray == kTrueGreyOn;

  // 2. Grey mark.
  WORD& mode = attrib->wImageMode;
  // A job counts as colour when bit 0x80 of bits_per_color is set. Only a monochrome job starts
  // with the grey mark; step 6 may set it again for a colour job.
  if (colour_job) {
    mode = static_cast<WORD>(mode & ~image_mode::kGrey);
  } else {
    mode = static_cast<WORD>(mode | image_mode::kGrey);
  }

  Rows rows{static_cast<const BYTE*>(source->pvBits), stride, width, height};
  // 3. Colours of a 24-bit image on a monochrome job.
  Distinct colours;
  Distinct greys;
  bool counted = false;
  // The count is taken on the engine rows before any copy, because step 4 uses it to decide
  // whether to convert to grey. Only a third colour (count 3) leads to that conversion.
  if (!colour_job && bpp == 24) {
    colours = count_colours(rows);
    counted = true;
  }

  // 4. Description.
  Work work;
  work.description = static_cast<BITMAPINFO*>(GfMemAlloc(kDescriptionBytes));
  if (work.description == nullptr) return 0;
  std::memset(work.description, 0, kDescriptionBytes);
  BITMAPINFOHEADER& h = work.description->bmiHeader;
  BYTE* table = reinterpret_cast<BYTE*>(work.description) + sizeof(BITMAPINFOHEADER);
  DWORD palette_kind = 1;
  bool grey_entry[kMaxTableEntries];
  std::fill(std::begin(grey_entry), std::end(grey_entry), true);  // entries past the table are black
  // A monochrome 24-bit image with at least three colours and more than kGreyConversionAbove
  // pixels is converted to an 8-bit grey surface. GreyBitmapPrepare is handed the description, and
  // from then on rows point into that surface.
  if (counted && colours.count >= 3 && static_cast<long long>(width) * height > kGreyConversionAbove) {
    const HBITMAP bitmap = EngCreateBitmap(SIZEL{width, height}, 0, BMF_8BPP, BMF_USERMEM, nullptr);
    work.grey_surface = reinterpret_cast<HSURF>(bitmap);
    if (work.grey_surface == nullptr || !EngAssociateSurface(work.grey_surface, pdev->engine_device, 0)) return 0;
    work.grey_locked = EngLockSurface(work.grey_surface);
    if (work.grey_locked == nullptr) return 0;
    if (GreyBitmapPrepare(ctx, pdev, work.grey_locked, source, work.description) != 0) return 0;
    if (grey_levels) mode = static_cast<WORD>(mode | image_mode::kGreyLevels);
    const SURFOBJ& grey = *work.grey_locked;
    // Rows in the order of the source's.
    rows = Rows{static_cast<const BYTE*>(grey.pvBits),
                static_cast<size_t>(grey.lDelta < 0 ? -static_cast<long long>(grey.lDelta) : grey.lDelta), width,
                height};
  } else {
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bpp;
    // Each colour from the engine's translation table fills one entry, at most 256. Without a
    // translation table the description has no colour table.
    h.biCompression = pxlo != nullptr && pxlo->iSrcType == PAL_BITFIELDS ? BI_BITFIELDS : BI_RGB;
    h.biSizeImage = static_cast<DWORD>(width) * static_cast<DWORD>(height);
    const DWORD entries =
        pxlo != nullptr && pxlo->pulXlate != nullptr ? std::min<DWORD>(pxlo->cEntries, kMaxTableEntries) : 0;
    h.biClrUsed = entries;
    for (DWORD i = 0; i < entries; ++i) {
      // The engine's colours are red first; the table is blue, green, red.
      const ULONG c = pxlo->pulXlate[i];
      BYTE* e = table + 4 * i;
      e[0] = static_cast<BYTE>(c >> 16);
      e[1] = static_cast<BYTE>(c >> 8);
      e[2] = static_cast<BYTE>(c);
      e[3] = 0;
    }
    // When the grey check is off or there are no entries, palette_kind keeps its start value 1,
    // which steps 6 treats as an all-grey table.
    if (grey_check && entries != 0) palette_kind = grey_palette_kind(table, entries, grey_entry);
  }
  // This is kept because step 6 may rewrite h.biBitCount to 1, while the analysis must follow the
  // depth the rows have now.
  const WORD description_bpp = h.biBitCount;

  // 5. Row order, and rows laid out as the description says.
  if ((source->fjBitmap & BMF_TOPDOWN) != 0) flags ^= kFlipReverseRows;
  const BYTE* bits = rows.bits;
  const size_t dib_stride = BitmapRowBytes(description_bpp, width);
  // The copy is also made when no flip is needed but the row step differs from the padded DIB row,
  // because the back end reads the rows as the description says.
  if (flags != 0 || rows.stride != dib_stride) {
    work.working = ImageFlip(rows.bits, static_cast<LONG>(rows.stride), h, flags);
    if (work.working == nullptr) return 0;
    bits = work.working;
  }
  // The source rectangle follows the pixels it names.
  if ((flags & kFlipMirror) != 0) g.src_left = width - (g.src_left + g.src_width);
  if (reverse_by_destination) g.src_top = height - (g.src_top + g.src_height);
  const Rows dib{bits, dib_stride, width, height};

  // 6. Grey and two-colour analysis.
  if (grey_check || description_bpp == 24) {
    // For 1-bit images the table alone decides: any all-grey table marks grey, and the grey-levels
    // bit also needs kind 1 or 2.
    if (description_bpp == 1) {
      if (palette_kind != 0) mode = static_cast<WORD>(mode | image_mode::kGrey);
      if ((palette_kind == 1 || palette_kind == 2) && grey_levels) {
        mode = static_cast<WORD>(mode | image_mode::kGreyLevels);
      }
    } else if (description_bpp == 4 || description_bpp == 8) {
      // An all-grey table, or no table, marks grey without a scan; otherwise every pixel is
      // checked against grey_entry.
      if (palette_kind == 1 || all_pixels_grey(dib, description_bpp, grey_entry)) {
        mode = static_cast<WORD>(mode | image_mode::kGrey);
        if (description_bpp == 8 && grey_levels) mode = static_cast<WORD>(mode | image_mode::kGreyLevels);
      }
    } else if (description_bpp == 24) {
      if (!counted) {
        // With dmpEtc758 set, greys are not told apart and the grey mark is not set here.
        // Otherwise an image whose pixels are all grey is marked grey when true grey is on.
        if (dm.dmpEtc758 != 0) {
          colours = count_colours(dib);
        } else {
          const bool whole = count_colours_and_greys(dib, &colours, &greys);
          if (dm.dmpTrueGray == kTrueGreyOn && whole && colours.count == 0) {
            mode = static_cast<WORD>(mode | image_mode::kGrey);
          }
        }
      }
      // Example: colours kept A and greys kept G give the entries A and G. A pixel equal to A
      // becomes bit 0 and any other pixel becomes bit 1, so table entry 1 is G.
      if (colours.count + greys.count < 3) {
        // At most two values: a 1-bit image of them.
        const DWORD values = colours.count + greys.count;
        DWORD entry[2] = {};
        for (DWORD i = 0; i < colours.count; ++i) entry[i] = colours.kept[i];
        for (DWORD i = 0; i < greys.count; ++i) entry[colours.count + i] = greys.kept[i];
        const size_t out_stride = BitmapRowBytes(1, width);
        // The 1-bit rows are written over the working copy when there is one; the row buffer keeps
        // row y unread bytes from being overwritten while that row is still being read. If either
        // allocation fails, the image stays 24-bit and bits is unchanged.
        BYTE* out = work.working;
        BYTE* row_buffer = static_cast<BYTE*>(GfMemAlloc(out_stride));
        if (out == nullptr) out = work.reduced = static_cast<BYTE*>(GfMemAlloc(out_stride * static_cast<size_t>(height)));
        if (out != nullptr && row_buffer != nullptr) {
          for (LONG y = 0; y < height; ++y) {
            std::memset(row_buffer, 0, out_stride);
            const BYTE* p = dib.row(y);
            for (LONG x = 0; x < width; ++x, p += 3) {
              if (pixel_of(p) != entry[0]) row_buffer[x / 8] = static_cast<BYTE>(row_buffer[x / 8] | (0x80 >> (x % 8)));
            }
            // Row y of the output never lies beyond row y of the input.
            std::memcpy(out + out_stride * static_cast<size_t>(y), row_buffer, out_stride);
          }
          bits = out;
          h.biBitCount = 1;
          h.biClrUsed = values;
          h.biSizeImage = static_cast<DWORD>(out_stride * static_cast<size_t>(height));
          for (DWORD i = 0; i < values; ++i) {
            BYTE* e = table + 4 * i;
            // The table bytes come back in the order the pixel bytes had, so each entry names
            // exactly the pixel value it replaced.
            e[0] = static_cast<BYTE>(entry[i]);
            e[1] = static_cast<BYTE>(entry[i] >> 8);
            e[2] = static_cast<BYTE>(entry[i] >> 16);
            e[3] = 0;
          }
        }
        GfMemFree(row_buffer);
      }
    }
  }

  // 7. Final grey rules.
  if (dm.dmpEtc758 == 1) mode = static_cast<WORD>(mode & ~image_mode::kGrey);
  if (bpp == 24) {
    if ((images & image_switch::kGreyAnalysis) == 0) {
      // Clearing the counts also makes the photographic test of step 8 fail, because it needs a
      // count of 3.
      colours = Distinct{};
      greys = Distinct{};
      mode = static_cast<WORD>(mode & ~image_mode::kGrey);
    }
    if (colour_job && (service & kServiceKeepGrey) == 0) mode = static_cast<WORD>(mode & ~image_mode::kGrey);
  }

  // 8. Coding of colour images.
  Coding next = Coding::kNothing;
  // A 24-bit image reduced to 1 bit in step 6 has h.biBitCount 1 here, so it never gets the block
  // codec.
  if (colour_job && feature(images, image_switch::kBlockCodec, service, kServiceBlockCodec) && h.biBitCount >= 16) {
    mode = static_cast<WORD>(mode & ~image_mode::kCodingMask);
    // The photographic test needs the rop's third byte to be kRopSrcCopy, a source at least a
    // third of the destination in each direction, at least three colours, and no grey mark.
    // Integer division makes a 2-dot destination side need only a source size of 0.
    const bool photographic = ((rop >> 16) & 0xFF) == kRopSrcCopy && g.src_width >= g.dst_width / 3 &&
                              g.src_height >= g.dst_height / 3 && colours.count == 3 &&
                              (mode & image_mode::kGrey) == 0;
    next = block_codec(pdev, photographic, &mode);
  }
  // 9. Otherwise the planar coder, or coding 15 when the data file asks for it.
  if (next == Coding::kNothing) {
    if (feature(images, image_switch::kPlanar, service, kServicePlanar)) {
      mode = static_cast<WORD>((mode & ~image_mode::kCodingMask) | image_mode::kPlanar);
    } else if ((rendering & rendering_switch::kCoding15) != 0) {
      mode = static_cast<WORD>((mode & ~image_mode::kCodingMask) | image_mode::kCoding15);
    }
  }

  // 10. Full resolution or a scale pair.
  const ULONG_PTR user_data = pdev->color.processing != 0 ? reinterpret_cast<ULONG_PTR>(pdev) : 0;
  const bool choose = reduce && next != Coding::kSendNow;
  const LONG result = hand_on(ctx, pdev, user_data, g, work.description, bits, rop, brush, attrib, clip, choose);
  // hand_on's 0 means success and becomes 1; any other result becomes 0.
  return result == 0 ? 1 : 0;
}

// Swaps whole pixels from both ends inward; with an odd width the middle pixel stays where it is.
void mirror_pixels(BYTE* row, LONG width, size_t bytes_per_pixel) {
  for (LONG a = 0, b = width - 1; a < b; ++a, --b) {
    BYTE* p = row + bytes_per_pixel * static_cast<size_t>(a);
    BYTE* q = row + bytes_per_pixel * static_cast<size_t>(b);
    for (size_t i = 0; i < bytes_per_pixel; ++i) std::swap(p[i], q[i]);
  }
}

BYTE get_pixel(const BYTE* row, LONG x, WORD bpp) {
  // 1-bit pixels are read most significant bit first. Any other depth is read as 4-bit, high
  // nibble first, which is why ImageMirrorRow calls this only for 1 and 4 bits.
  if (bpp == 1) return static_cast<BYTE>((row[x / 8] >> (7 - x % 8)) & 1);
  return static_cast<BYTE>((x % 2) == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
}

// Writes one pixel and leaves the other bits of the same byte as they were.
void set_pixel(BYTE* row, LONG x, WORD bpp, BYTE v) {
  if (bpp == 1) {
    const BYTE m = static_cast<BYTE>(0x80 >> (x % 8));
    row[x / 8] = static_cast<BYTE>(v != 0 ? (row[x / 8] | m) : (row[x / 8] & ~m));
  } else if ((x % 2) == 0) {
    row[x / 2] = static_cast<BYTE>((row[x / 2] & 0x0F) | (v << 4));
  } else {
    row[x / 2] = static_cast<BYTE>((row[x / 2] & 0xF0) | (v & 0x0F));
  }
}

}  // namespace

// From 8 bits up, pixels are whole bytes and are swapped as groups of bits_per_pixel/8 bytes, for
// example 3 for 24 bits. Depths other than 1 and 4 below 8 are left untouched.
void ImageMirrorRow(BYTE* row, LONG width, WORD bits_per_pixel) {
  if (row == nullptr || width <= 1) return;
  if (bits_per_pixel >= 8) {
    mirror_pixels(row, width, bits_per_pixel / 8);
    return;
  }
  if (bits_per_pixel != 1 && bits_per_pixel != 4) return;
  for (LONG a = 0, b = width - 1; a < b; ++a, --b) {
    const BYTE pa = get_pixel(row, a, bits_per_pixel);
    set_pixel(row, a, bits_per_pixel, get_pixel(row, b, bits_per_pixel));
    set_pixel(row, b, bits_per_pixel, pa);
  }
}

// The sign of biHeight is ignored; row order comes only from the flags.
BYTE* ImageFlip(const BYTE* bits, LONG stride, const BITMAPINFOHEADER& header, DWORD flags) {
  const WORD bpp = header.biBitCount;
  const LONG width = header.biWidth;
  const LONG height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  const DWORD row_bytes = BitmapRowBytes(bpp, width);
  if (bits == nullptr || row_bytes == 0 || height <= 0 || stride <= 0) return nullptr;
  // Copies only the packed pixel bytes, at most one stride, so padding past the source's row
  // length is never read.
  const size_t copy = std::min<size_t>((static_cast<size_t>(width) * bpp + 7) / 8, static_cast<size_t>(stride));
  BYTE* out = BitmapAlloc(bpp, width, height);
  if (out == nullptr) return nullptr;
  for (LONG y = 0; y < height; ++y) {
    // With kFlipReverseRows, output row 0 comes from the last source row.
    const LONG from = (flags & kFlipReverseRows) != 0 ? height - 1 - y : y;
    BYTE* row = out + static_cast<size_t>(row_bytes) * static_cast<size_t>(y);
    std::memcpy(row, bits + static_cast<size_t>(stride) * static_cast<size_t>(from), copy);
    if ((flags & kFlipMirror) != 0) ImageMirrorRow(row, width, bpp);
  }
  return out;
}

// This reducing entry normalises inverted rectangles and lets hand_on pick a scale pair; psoDest
// is not used.
INT ImagePrepare(DRIVER_CONTEXT* ctx, PDEV* pdev, SURFOBJ* /*psoDest*/, SURFOBJ* psoSrc, XLATEOBJ* pxlo,
                 const RECTL* destination, const RECTL* source, CLIP_RECORD* clip, const DLBRUSH* brush,
                 DLATTRIB* attrib, DWORD rop) {
  return prepare(ctx, pdev, psoSrc, pxlo, destination, source, clip, brush, attrib, rop, true);
}

// This entry sends at full resolution, and an inverted or empty rectangle draws nothing and
// returns 1.
INT ImagePrepareNoReduce(DRIVER_CONTEXT* ctx, PDEV* pdev, SURFOBJ* /*psoDest*/, SURFOBJ* psoSrc, XLATEOBJ* pxlo,
                         const RECTL* destination, const RECTL* source, CLIP_RECORD* clip, const DLBRUSH* brush,
                         DLATTRIB* attrib, DWORD rop) {
  return prepare(ctx, pdev, psoSrc, pxlo, destination, source, clip, brush, attrib, rop, false);
}

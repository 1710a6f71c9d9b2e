// Colour adjustment, the colour caches and the back end's colour callbacks.
#include "grfront/colour/colour_adjust.h"

#include "grfront/colour/color_transforms.h"
#include "grfront/colour/colour_row_vectors.h"
#include "grfront/colour/icc_interpolate.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"

#include <algorithm>
#include <cstring>

namespace {

// Every adjustment value runs 0..100, and 50 leaves a channel as it is; the neutral shortcuts test
// against this value.
constexpr INT kNeutral = 50;
// These are the low 24 bits of a colour. AdjustRGB gives pure black and pure white back untouched,
// with the high byte kept.
constexpr DWORD kColourMask = 0x00FFFFFF;
// Image cache A serves two rules: the brightness-and-contrast route and the full adjustment
// of images whose mode word has bits 0-1 set. The route goes into the key, so that a colour
// computed by one rule is never served to the other.
constexpr DWORD kBrightnessContrastRoute = 0x01000000;

// These values are compared with the job's true_gray. 64, 65 and 67 (67 for text only) keep a grey
// colour grey in AdjustColor, and 64, 65 and 67 leave an adjusted grey unmatched in images whose
// mode has kind bits. 66 makes MatchSingleColor match greys.
constexpr BYTE kGreyKeep = 64;
constexpr BYTE kGreyKeepToo = 65;
constexpr BYTE kGreyMatch = 66;
constexpr BYTE kGreyKeepText = 67;

// When the matching system is 0, this icm_method value selects the system translator; any other
// value leaves colours unmatched.
constexpr BYTE kIcmMethodDriver = 3;

INT red_of(DWORD c) { return static_cast<INT>(c & 0xFF); }
INT green_of(DWORD c) { return static_cast<INT>((c >> 8) & 0xFF); }
INT blue_of(DWORD c) { return static_cast<INT>((c >> 16) & 0xFF); }
// The three channels must be equal, e.g. 0x00808080; black and white count as grey too.
bool is_grey(DWORD c) { return red_of(c) == green_of(c) && green_of(c) == blue_of(c); }

// The job's settings as the adjustment reads them, taken once per call.
struct Settings {
  // True only when job.color is 2. Otherwise a colour only gets brightness and contrast and is
  // never matched.
  bool colour_job;
  INT brightness;
  INT contrast;
  INT saturation;
  INT red;
  INT green;
  INT blue;
  BYTE true_gray;
  bool grey_rule;
  DWORD service;
  BYTE matching_system;
  BYTE icm_method;
};

Settings settings_of(const PDEV* pdev) {
  const JOB_SETTINGS& job = pdev->job;
  Settings s{};
  s.colour_job = job.color == 2;
  s.brightness = job.brightness;
  s.contrast = job.contrast;
  s.saturation = job.saturation;
  s.red = job.intensity[0];
  s.green = job.intensity[1];
  s.blue = job.intensity[2];
  s.true_gray = static_cast<BYTE>(job.true_gray);
  const DRIVER_CONTEXT* context = pdev->context;
  // Without a context or device data the grey rule is off, so AdjustColor never keeps a grey.
  s.grey_rule = context != nullptr && context->device_data != nullptr &&
                (context->device_data->image_switches & image_switch::kGreyRule) != 0;
  s.service = pdev->devmode.dmpServiceSwitches;
  s.matching_system = pdev->color_matching_system;
  s.icm_method = pdev->icm_method;
  return s;
}

bool system_matching(const Settings& s) { return s.matching_system == 0 && s.icm_method == kIcmMethodDriver; }

// Grey handling that keeps a grey colour of this kind grey (brightness and contrast only).
bool keeps_grey(const Settings& s, INT kind) {
  return s.true_gray == kGreyKeep || s.true_gray == kGreyKeepToo ||
         (s.true_gray == kGreyKeepText && kind == kColorKindText);
}

DWORD adjust_all(const Settings& s, DWORD colour) {
  return AdjustRGB(s.brightness, s.contrast, s.saturation, s.red, s.green, s.blue, colour);
}

// Returns false when no function is bound or the engine reports failure; callers then keep the
// colour unmatched.
bool translate(const COLOR_TRANSLATOR& translator, DWORD colour, DWORD* out) {
  return translator.translate != nullptr && translator.translate(translator.handle, colour, out) != 0;
}

// ---- Caches ---------------------------------------------------------------------------------

bool cache_lookup(const COLOR_CACHE* cache, DWORD key, DWORD* value) {
  if (cache == nullptr) return false;
  // The cache is direct-mapped: key modulo kColorCacheSlots picks one slot, and a store overwrites
  // whatever colour held it. A hit needs both the valid flag and an equal key, so a collision only
  // costs a recomputation.
  const COLOR_CACHE_SLOT& slot = cache->slots[key % kColorCacheSlots];
  if (slot.valid == 0 || slot.key != key) return false;
  *value = slot.value;
  return true;
}

void cache_store(COLOR_CACHE* cache, DWORD key, DWORD value) {
  if (cache == nullptr) return;
  COLOR_CACHE_SLOT& slot = cache->slots[key % kColorCacheSlots];
  slot.valid = 1;
  slot.key = key;
  slot.value = value;
}

// Zeroing marks every slot invalid. On allocation failure the result is null, which the lookup and
// store helpers accept.
COLOR_CACHE* new_cache() {
  auto* cache = static_cast<COLOR_CACHE*>(GfMemAlloc(sizeof(COLOR_CACHE)));
  if (cache != nullptr) std::memset(cache, 0, sizeof(COLOR_CACHE));
  return cache;
}

void clear_cache(COLOR_CACHE* cache) {
  if (cache != nullptr) std::memset(cache, 0, sizeof(COLOR_CACHE));
}

COLOR_CACHE* image_cache_a(const PDEV* pdev) { return pdev->color.images != nullptr ? pdev->color.images->a : nullptr; }
COLOR_CACHE* image_cache_b(const PDEV* pdev) { return pdev->color.images != nullptr ? pdev->color.images->b : nullptr; }

// ---- Image colours ----------------------------------------------------------------------------

// How the callbacks convert one row's or one table's colours by their rule (no neutral
// shortcuts, no regreying). Everything here depends only on the job, the PDEV's matching and
// the mode word, so it is worked out once per call rather than once per pixel.
struct ImageRoute {
  Settings s;
  COLOR_CACHE* cache;
  DWORD route;                // added to the key: kBrightnessContrastRoute, or 0
  bool brightness_contrast;   // AdjustBC and no matching
  bool unchanged;             // every adjustment value is 50: the adjustment gives the colour back
  bool grey_unmatched;        // an adjusted grey is not matched (grey handling 64, 65, 67 and mode bits 0-1)
  const COLOR_TRANSLATOR* translator;  // the matching after the adjustment, or NULL
  const ICC_TRANSFORM* own;            // the own engine's transform behind the translator, reached directly
};

// With a grey job or the found-grey mode bit, only brightness and contrast apply, through cache A
// with the route bit in the key and no matching. Otherwise kind bits in the mode choose cache A
// and no kind bits choose cache B.
ImageRoute image_route(const PDEV* pdev, const Settings& s, WORD mode) {
  ImageRoute r{};
  r.s = s;
  r.brightness_contrast = !s.colour_job || (mode & kImageModeFoundGrey) != 0;
  const bool neutral_bc = s.brightness == kNeutral && s.contrast == kNeutral;
  if (r.brightness_contrast) {
    r.cache = image_cache_a(pdev);
    r.route = kBrightnessContrastRoute;
    r.unchanged = neutral_bc;
    return r;
  }
  const bool kind_set = (mode & kImageModeKindMask) != 0;
  r.cache = kind_set ? image_cache_a(pdev) : image_cache_b(pdev);
  r.unchanged = neutral_bc && s.saturation == kNeutral && s.red == kNeutral && s.green == kNeutral && s.blue == kNeutral;
  r.grey_unmatched =
      (s.true_gray == kGreyKeep || s.true_gray == kGreyKeepToo || s.true_gray == kGreyKeepText) && kind_set;
  // Colour processing off: adjusted, never matched.
  if (pdev->color.processing != 0) {
    if (system_matching(s)) {
      r.translator = &pdev->color.matching.system;
    } else if (s.matching_system != 0) {
      r.translator = &pdev->color.matching.own[kColorTransformImage];
    }
  }
  // A translator with no function is dropped, so convert_colour and the row callback can test the
  // pointer alone.
  if (r.translator != nullptr && r.translator->translate == nullptr) r.translator = nullptr;
  // This is non-null only when the translator was bound to the own engine; convert_colour then
  // interpolates directly instead of calling through the translator.
  if (r.translator != nullptr) r.own = OwnTransformOf(*r.translator);
  return r;
}

// The adjustment and matching of one image colour (key red | green << 8 | blue << 16), for a
// colour the cache does not hold.
inline DWORD convert_colour(const ImageRoute& r, DWORD key) {
  // The order is adjust first, then the grey check on the adjusted value, then matching. If
  // matching fails, the adjusted colour is kept.
  if (r.brightness_contrast) return r.unchanged ? key : AdjustBC(r.s.brightness, r.s.contrast, key);
  DWORD value = r.unchanged ? key : adjust_all(r.s, key);
  if (r.grey_unmatched && is_grey(value)) return value;
  DWORD matched;
  if (r.own != nullptr) return IccTranslateInline(r.own, value);
  if (r.translator != nullptr && translate(*r.translator, value, &matched)) return matched;
  return value;
}

// One image colour through the cache.
inline DWORD image_colour(const ImageRoute& r, DWORD key) {
  DWORD value;
  // The route bit separates the two rules in cache A. For example, 0x00336699 on the
  // brightness-and-contrast route is stored under 0x01336699, apart from the fully adjusted
  // 0x00336699.
  const DWORD cache_key = key | r.route;
  if (cache_lookup(r.cache, cache_key, &value)) return value;
  value = convert_colour(r, key);
  cache_store(r.cache, cache_key, value);
  return value;
}

DWORD clamp_byte(INT x) { return static_cast<DWORD>(std::clamp(x, 0, 255)); }

// How rows at neutral settings matched by the own engine go: one by one (0) or by the vector
// form of this level; decided once, by the processor.
int g_row_vectors = ColorRowVectorLevel();

}  // namespace

int color_row_vectors_for_tests(int level) {
  // A requested level is clamped between 0 and what the processor supports. Asking for 2 on a
  // level-1 processor gives 1, and a negative request gives 0.
  g_row_vectors = std::clamp(level, 0, ColorRowVectorLevel());
  return g_row_vectors;
}

// ---- State ------------------------------------------------------------------------------------

INT ColorStateInit(DRIVER_CONTEXT* /*context*/, PDEV* pdev) {
  COLOR_STATE& state = pdev->color;
  state.images = static_cast<IMAGE_COLOR_CACHES*>(GfMemAlloc(sizeof(IMAGE_COLOR_CACHES)));
  // If the holder cannot be allocated, the call returns 0 before any cache is made. A failed
  // single cache still returns 1, and that cache stays null.
  if (state.images == nullptr) return 0;
  state.text = new_cache();
  state.graphics = new_cache();
  state.images->a = new_cache();
  state.images->b = new_cache();
  return 1;
}

void ColorStateFree(DRIVER_CONTEXT* /*context*/, PDEV* pdev) {
  COLOR_STATE& state = pdev->color;
  GfMemFree(state.text);
  GfMemFree(state.graphics);
  if (state.images != nullptr) {
    GfMemFree(state.images->a);
    GfMemFree(state.images->b);
    GfMemFree(state.images);
  }
  // The pointers are nulled so the state keeps no pointer to freed blocks.
  state.text = nullptr;
  state.graphics = nullptr;
  state.images = nullptr;
}

// The allocations are kept and only emptied; image caches missing with their holder are passed on
// as null.
void ColorStateReset(DRIVER_CONTEXT* /*context*/, PDEV* pdev) {
  clear_cache(pdev->color.text);
  clear_cache(pdev->color.graphics);
  clear_cache(image_cache_a(pdev));
  clear_cache(image_cache_b(pdev));
}

// ---- Single colours ---------------------------------------------------------------------------

DWORD AdjustRGB(INT brightness, INT contrast, INT saturation, INT red, INT green, INT blue, DWORD colour) {
  const DWORD rgb = colour & kColourMask;
  if (rgb == 0 || rgb == kColourMask) return colour;
  INT r = red_of(colour);
  INT g = green_of(colour);
  INT b = blue_of(colour);
  if (brightness != kNeutral || saturation != kNeutral) {
    // Luma uses weights 30, 59 and 11 out of 100; cr and cb are the red and blue differences from
    // it.
    INT y = (30 * r + 59 * g + 11 * b) / 100;
    INT cr = r - y;
    INT cb = b - y;
    if (brightness != kNeutral) {
      // t maps 0..100 onto -75..75, and 50 gives 0. For brightness 60, t is 15, and a luma of 100
      // (not above 128) becomes 100 * 143 / 128 = 111.
      const INT t = (3 * brightness - 150) / 2;
      y = y > 128 ? ((128 - t) * y + 255 * t) / 128 : y * (t + 128) / 128;
    }
    if (saturation != kNeutral) {
      const INT t = (3 * saturation - 150) / 2;
      // Negative differences take the first branch, so both signs are scaled by (t + 128) / 128
      // there.
      const auto stretch = [t](INT x) { return x <= 128 ? x * (t + 128) / 128 : ((128 - t) * x + 255 * t) / 128; };
      cr = stretch(cr);
      cb = stretch(cb);
    }
    r = std::max(y + cr, 0);
    // Green is rebuilt from the luma equation y = (30r + 59g + 11b) / 100 with the two
    // differences. Each channel is floored at 0 here and capped at 255 only at the end.
    g = std::max(y - 30 * cr / 59 - 11 * cb / 59, 0);
    b = std::max(cb + y, 0);
  }
  // Balances shift a channel by their distance from 50; red 60 adds 10.
  g += green - kNeutral;
  r += red - kNeutral;
  b += blue - kNeutral;
  if (contrast != kNeutral) {
    // At contrast 100 this is 356x / 256 - 50, so 128 stays 128 and 200 becomes 228. Values pulled
    // apart from the middle are clamped at the end.
    const auto steepen = [contrast](INT x) { return (2 * contrast + 156) * x / 256 - (contrast + 50) + 100; };
    r = steepen(r);
    g = steepen(g);
    b = steepen(b);
  }
  return clamp_byte(r) | clamp_byte(g) << 8 | clamp_byte(b) << 16;
}

DWORD AdjustBC(INT brightness, INT contrast, DWORD colour) {
  return AdjustRGB(brightness, contrast, kNeutral, kNeutral, kNeutral, kNeutral, colour);
}

DWORD AdjustColor(DRIVER_CONTEXT* /*context*/, PDEV* pdev, DWORD colour, INT kind) {
  if (pdev == nullptr || pdev->color.processing == 0) return colour;
  const Settings s = settings_of(pdev);
  // Graphics and attribute colours share one cache, keyed by the raw colour alone.
  COLOR_CACHE* cache = kind == kColorKindText ? pdev->color.text : pdev->color.graphics;
  const bool neutral_bc = s.brightness == kNeutral && s.contrast == kNeutral;
  const bool grey_kept = s.colour_job && s.grey_rule && is_grey(colour) && keeps_grey(s, kind);
  // The shortcut returns before the cache and is skipped when service bit 0x400 is set. For
  // example, a grey job with brightness and contrast 50 gets every colour back untouched.
  if ((s.service & kServiceNoNeutralShortcut) == 0 && neutral_bc && (!s.colour_job || grey_kept)) return colour;

  DWORD value;
  if (cache_lookup(cache, colour, &value)) return value;
  if (!s.colour_job || grey_kept) {
    value = AdjustBC(s.brightness, s.contrast, colour);
  } else {
    // A colour job's colour is fully adjusted, then matched by MatchSingleColor with its kind.
    value = MatchSingleColor(pdev->context, pdev, adjust_all(s, colour), kind);
  }
  cache_store(cache, colour, value);
  return value;
}

void AdjustAttribColors(DRIVER_CONTEXT* context, PDEV* pdev, DLATTRIB* attrib, DLBRUSH* brush, DLPEN* pen) {
  if (pdev == nullptr || pdev->color.processing == 0) return;
  if (attrib != nullptr) {
    attrib->dwColor2 = AdjustColor(context, pdev, attrib->dwColor2, kColorKindAttribute);
    attrib->dwColor1 = AdjustColor(context, pdev, attrib->dwColor1, kColorKindAttribute);
  }
  if (brush != nullptr) {
    brush->dwForeColor = AdjustColor(context, pdev, brush->dwForeColor, kColorKindAttribute);
    brush->dwBackColor = AdjustColor(context, pdev, brush->dwBackColor, kColorKindAttribute);
  }
  if (pen != nullptr) pen->dwColor = AdjustColor(context, pdev, pen->dwColor, kColorKindAttribute);
}

DWORD MatchSingleColor(DRIVER_CONTEXT* /*context*/, PDEV* pdev, DWORD colour, INT kind) {
  if (pdev == nullptr || pdev->color.processing == 0) return colour;
  const Settings s = settings_of(pdev);
  // 0: not matched; 1: matched; 2: matched and made grey again.
  int colour_class = 1;
  if (is_grey(colour)) {
    // The colour is grey, so the red byte is its level. Black and white are never matched.
    const DWORD level = colour & 0xFF;
    if (level == 0 || level == 0xFF) {
      colour_class = 0;
    } else if (s.true_gray == kGreyMatch) {
      colour_class = 1;
    } else {
      // Without grey handling 66, a grey is matched only if service bit 0x4000 asks for it to be
      // greyed again afterwards.
      colour_class = (s.service & kServiceRegreyMatched) != 0 ? 2 : 0;
    }
  }
  DWORD matched;
  // On the system path the grey classes do not apply: every colour goes to the system translator,
  // or stays as it is for other methods.
  if (s.matching_system == 0) {
    if (s.icm_method != kIcmMethodDriver) return colour;
    return translate(pdev->color.matching.system, colour, &matched) ? matched : colour;
  }
  const int use = kind == kColorKindText                                      ? kColorTransformText
                  : kind == kColorKindGraphics || kind == kColorKindAttribute ? kColorTransformGraphics
                                                                              : kColorTransformImage;
  if (colour_class == 0 || !translate(pdev->color.matching.own[use], colour, &matched)) return colour;
  if (colour_class == 2) {
    // The grey is rebuilt as the mean of the matched channels. For example, 0x00102030 gives (48 +
    // 32 + 16) / 3 = 32, so 0x00202020.
    const DWORD v = static_cast<DWORD>(red_of(matched) + green_of(matched) + blue_of(matched)) / 3;
    return v | v << 8 | v << 16;
  }
  return matched;
}

// ---- Callbacks --------------------------------------------------------------------------------

LONG WINAPI ColorTableCallback(ULONG_PTR user_data, ULONG_PTR count, ULONG_PTR source, ULONG_PTR destination,
                               ULONG_PTR image_mode) {
  const auto* pdev = reinterpret_cast<const PDEV*>(user_data);
  const auto* in = reinterpret_cast<const BYTE*>(source);
  auto* out = reinterpret_cast<BYTE*>(destination);
  if (in == nullptr || out == nullptr) return 0;
  // The low 16 bits count the entries; bit 16 asks for 4-byte output entries.
  const DWORD entries = static_cast<DWORD>(count & 0xFFFF);
  const bool four_bytes = (count & kColorTableFourBytes) != 0;
  const size_t out_step = four_bytes ? 4 : 3;
  const WORD mode = static_cast<WORD>(image_mode);
  ImageRoute route{};
  // Without a PDEV the route stays empty and each entry is only reordered.
  if (pdev != nullptr) route = image_route(pdev, settings_of(pdev), mode);
  for (DWORD n = 0; n < entries; ++n, in += 4, out += out_step) {
    // Source bytes are blue, green, red, unused. Bytes 10 20 30 00 give key 0x00102030, which is
    // written back as 10 20 30.
    const DWORD key = DWORD{in[2]} | DWORD{in[1]} << 8 | DWORD{in[0]} << 16;
    // Without a PDEV the table passes as it is.
    const DWORD value = pdev != nullptr ? image_colour(route, key) : key;
    out[0] = static_cast<BYTE>(value >> 16);
    out[1] = static_cast<BYTE>(value >> 8);
    out[2] = static_cast<BYTE>(value);
    if (four_bytes) out[3] = 0;
  }
  return 0;
}

LONG WINAPI ColorRowCallback(ULONG_PTR user_data, ULONG_PTR row, ULONG_PTR pixels, ULONG_PTR bit_count,
                             ULONG_PTR image_mode) {
  const auto* pdev = reinterpret_cast<const PDEV*>(user_data);
  auto* p = reinterpret_cast<BYTE*>(row);
  // Other bit depths, and rows with colour processing off, pass unchanged.
  if (pdev == nullptr || p == nullptr || bit_count != 24 || pdev->color.processing == 0) return 0;
  const ImageRoute route = image_route(pdev, settings_of(pdev), static_cast<WORD>(image_mode));
  ULONG_PTR n = 0;
  // The photographs' route: nothing to adjust, the colours the cache lacks interpolated.
  if (g_row_vectors > 0 && !route.brightness_contrast && route.unchanged && route.own != nullptr) {
    const ULONG_PTR chunks = pixels / 8;
    ColorRowNeutralOwnChunks(p, chunks, route.cache, route.own, route.grey_unmatched, g_row_vectors);
    n = 8 * chunks;
    p += 3 * n;
  }
  for (; n < pixels; ++n, p += 3) {
    const DWORD value = image_colour(route, DWORD{p[2]} | DWORD{p[1]} << 8 | DWORD{p[0]} << 16);
    p[0] = static_cast<BYTE>(value >> 16);
    p[1] = static_cast<BYTE>(value >> 8);
    p[2] = static_cast<BYTE>(value);
  }
  return 0;
}

// ---- Grey bitmaps -----------------------------------------------------------------------------

INT GreyBitmapPrepare(DRIVER_CONTEXT* /*context*/, PDEV* /*pdev*/, SURFOBJ* destination, SURFOBJ* source,
                      BITMAPINFO* info) {
  if (destination == nullptr || source == nullptr || info == nullptr || source->iBitmapFormat != BMF_24BPP ||
      source->pvBits == nullptr || destination->pvBits == nullptr) {
    return -1;
  }
  const LONG width = source->sizlBitmap.cx;
  const LONG height = source->sizlBitmap.cy;
  if (width < 0 || height < 0) return -1;
  // Source rows are padded to 4 bytes: width 5 gives 15 bytes and a stride of 16.
  const size_t source_stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  // An 8-bit destination row needs one byte per pixel, padded to 4: width 5 gives 8.
  const size_t destination_stride = (static_cast<size_t>(destination->sizlBitmap.cx) + 3) & ~size_t{3};
  // Neither surface is read or written beyond its bit block.
  if (source_stride * static_cast<size_t>(height) > source->cjBits || static_cast<size_t>(width) > destination_stride ||
      destination_stride * static_cast<size_t>(height) > destination->cjBits) {
    return -1;
  }
  const auto* in = static_cast<const BYTE*>(source->pvBits);
  auto* out = static_cast<BYTE*>(destination->pvBits);
  for (LONG y = 0; y < height; ++y) {
    const BYTE* p = in + source_stride * static_cast<size_t>(y);
    BYTE* q = out + destination_stride * static_cast<size_t>(y);
    // The weights 5, 9 and 2 out of 16 apply to red, green and blue and sum to 16, so white stays
    // 255 and black stays 0.
    for (LONG x = 0; x < width; ++x, p += 3) q[x] = static_cast<BYTE>((5 * p[2] + 9 * p[1] + 2 * p[0]) / 16);
  }
  BITMAPINFOHEADER& h = info->bmiHeader;
  // 40 is the size of a BITMAPINFOHEADER.
  h.biSize = 40;
  h.biWidth = destination->sizlBitmap.cx;
  h.biHeight = destination->sizlBitmap.cy;
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(destination->sizlBitmap.cx) * static_cast<DWORD>(destination->sizlBitmap.cy);
  h.biXPelsPerMeter = 0;
  h.biYPelsPerMeter = 0;
  h.biClrUsed = 256;
  h.biClrImportant = 0;
  // The table follows the header; the record declares only its first entry.
  BYTE* table = reinterpret_cast<BYTE*>(info) + sizeof(BITMAPINFOHEADER);
  for (int i = 0; i < 256; ++i) {
    const BYTE v = static_cast<BYTE>(i);
    // Entry i holds blue, green and red all equal to i, so each pixel's index is its grey level.
    const BYTE entry[4] = {v, v, v, 0};
    std::memcpy(table + 4 * i, entry, 4);
  }
  return 0;
}

// Fuzzes the bitmap hooks of the model A graphics driver, loaded and enabled the way the engine
// does it, inside one document and page on the real back end: source bitmaps of every format
// and row order with any bytes (run-length bitmaps with hostile runs for the engine's decoder),
// colour translations of any length or none, masks, destination and source rectangles that are
// inverted, empty, huge or off the bitmap, clips of a few rectangles, brushes and any four-part
// raster operation through DrvCopyBits, DrvStretchBlt and DrvBitBlt. Every hook answers TRUE or
// FALSE, and when the page and document are done the driver's and the back end's memory (but
// for pools the driver heap added) and the engine's surfaces, locks, clips and brushes are back
// where they were.
//
// A longer run than the one CTest makes, from the build tree of the test preset:
//   build/test/bin/ddi_bitmaps_fuzz -max_total_time=600 build/test/fuzz/corpus/ddi_bitmaps_fuzz
#include <winplat/ddi.h>
#include <winplat/testing/ddi_host.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/faults.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"

namespace {

using fuzz_support::check;
using winplat::testing::BrushSpec;
using winplat::testing::DdiHost;
using winplat::testing::EngineBrush;

// The two hooks' signatures as the engine calls them.
typedef BOOL(APIENTRY* CopyBitsHook)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
typedef BOOL(APIENTRY* StretchBltHook)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                       RECTL*, RECTL*, POINTL*, ULONG);

constexpr std::size_t kLongestInput = 4096;

class Input : public fuzz_support::InputBytes {
 public:
  using InputBytes::InputBytes;
  // Mostly small, now and then inverted, huge or at the edges of the 32-bit range.
  LONG coordinate() {
    const BYTE kind = byte();
    const auto value = static_cast<std::int16_t>(word());
    switch (kind & 0x0F) {
      case 0: return value;
      case 1: return (kind & 0x10) ? 0x7FFFFFFF - (kind >> 5) : -0x7FFFFFFF + (kind >> 5);
      case 2: return value * 1000;
      default: return value % 300;
    }
  }
  RECTL rect() {
    RECTL r{coordinate(), coordinate(), 0, 0};
    const BYTE how = byte();
    if ((how & 0x3) == 0) {
      r.right = coordinate();
      r.bottom = coordinate();
    } else {
      // Wrapped at the edges of the range, as an application's arithmetic would.
      r.right = static_cast<LONG>(static_cast<std::uint32_t>(r.left) +
                                  static_cast<std::uint32_t>(static_cast<std::int8_t>(byte()) * ((how & 0x4) ? 8 : 1)));
      r.bottom = static_cast<LONG>(static_cast<std::uint32_t>(r.top) +
                                   static_cast<std::uint32_t>(static_cast<std::int8_t>(byte()) * ((how & 0x8) ? 8 : 1)));
    }
    return r;
  }
};

fuzz_support::DriverSession& driver() {
  static fuzz_support::DriverSession* session = [] {
    fuzz_support::DriverSession* made = &fuzz_support::driver_session();
    made->complete_with_engine_device();
    return made;
  }();
  return *session;
}

// An engine bitmap with the input's bytes; released with its lock.
// Run-length bitmaps are the application's own bytes, described to the driver as the engine
// describes them.
struct Source {
  HSURF handle = nullptr;
  SURFOBJ* surface = nullptr;
  SURFOBJ compressed{};
  std::vector<BYTE> bytes;
  ~Source() {
    if (handle != nullptr) {
      EngUnlockSurface(surface);
      EngDeleteSurface(handle);
    }
  }
};

void make_source(Input& in, ULONG format, Source* s) {
  const LONG width = 1 + in.byte() % 96;
  const LONG height = 1 + in.byte() % 96;
  const FLONG flags = (in.byte() & 1) ? BMF_TOPDOWN : 0;
  if (format == BMF_4RLE || format == BMF_8RLE) {
    s->bytes.resize(1 + in.byte() * 4);
    s->compressed.sizlBitmap = SIZEL{width, height};
    s->compressed.cjBits = static_cast<ULONG>(s->bytes.size());
    s->compressed.pvBits = s->compressed.pvScan0 = s->bytes.data();
    s->compressed.iBitmapFormat = format;
    s->compressed.iType = STYPE_BITMAP;
    s->surface = &s->compressed;
  } else {
    s->handle = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{width, height}, 0, format, flags, nullptr));
    check(s->handle != nullptr);
    s->surface = EngLockSurface(s->handle);
    check(s->surface != nullptr);
  }
  auto* bits = static_cast<BYTE*>(s->surface->pvBits);
  // A pattern from the input repeated over the bit block: runs, escapes and pixels alike.
  BYTE pattern[64];
  const std::size_t length = 1 + in.byte() % sizeof pattern;
  for (std::size_t i = 0; i < length; ++i) pattern[i] = in.byte();
  for (ULONG i = 0; i < s->surface->cjBits; ++i) bits[i] = pattern[i % length];
}

struct Xlate {
  std::vector<ULONG> table;
  XLATEOBJ object{};
};

XLATEOBJ* xlate_of(Input& in, Xlate* x) {
  const BYTE kind = in.byte() % 4;
  if (kind == 0) return nullptr;
  x->table.resize(kind == 1 ? 0 : in.byte() + (kind == 3 ? 256 : 0));
  for (ULONG& e : x->table) e = in.word() | (in.byte() << 16);
  x->object.flXlate = x->table.empty() ? XO_TRIVIAL : XO_TABLE;
  x->object.iSrcType = kind == 1 ? PAL_BITFIELDS : PAL_INDEXED;
  x->object.iDstType = PAL_RGB;
  x->object.cEntries = static_cast<ULONG>(x->table.size());
  x->object.pulXlate = x->table.empty() ? nullptr : x->table.data();
  return &x->object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestInput) return 0;
  fuzz_support::DriverSession& d = driver();
  Input in(data, size);
  const DdiHost& host = *d.host;

  const auto before_memory = winplat::testing::global_memory_counts();
  const auto before_brushes = winplat::testing::brush_object_counts();
  const auto before_objects = winplat::testing::engine_object_counts();
  const auto copy_bits = host.hook_as<CopyBitsHook>(INDEX_DrvCopyBits);
  const auto stretch_blt = host.hook_as<StretchBltHook>(INDEX_DrvStretchBlt);
  const auto bit_blt = host.hook_as<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
  check(copy_bits != nullptr && stretch_blt != nullptr && bit_blt != nullptr);

  const DWORD job = d.begin_document();

  for (int call = 0; call < 4 && !in.empty(); ++call) {
    const BYTE which = in.byte();
    Source source;
    const bool with_source = (which & 0x80) == 0;
    if (with_source) make_source(in, 1 + in.byte() % 8, &source);
    Source mask;
    if ((which & 0x40) != 0) make_source(in, BMF_1BPP, &mask);
    Xlate x;
    XLATEOBJ* xlate = xlate_of(in, &x);
    CLIPOBJ* clip = fuzz_support::clip_of(in, 2);
    RECTL dest = in.rect();
    RECTL from = in.rect();
    // A destination of more than 16M dots that the engine would still allocate makes the
    // driver compose a temporary of that size, seconds a call: skipped, so that the short runs
    // stay short. Larger ones, which are refused at once, still run.
    // Each side can be near 2^32 when the rectangle wraps: the product is taken only for sides
    // that cannot overflow it, and anything wider is refused at once anyway.
    const long long dest_width = std::llabs(static_cast<long long>(dest.right) - dest.left);
    const long long dest_height = std::llabs(static_cast<long long>(dest.bottom) - dest.top);
    const bool sides_fit = dest_width <= (1LL << 30) && dest_height <= (1LL << 30);
    const long long dest_dots = sides_fit ? dest_width * dest_height : 0;
    if (sides_fit && dest_dots > (1LL << 24) && dest_dots <= (1LL << 30)) {
      if (clip != nullptr) EngDeleteClip(clip);
      continue;
    }
    POINTL point{in.coordinate() % 200, in.coordinate() % 200};
    POINTL origin{in.coordinate(), in.coordinate()};
    BrushSpec spec;
    spec.solid_color = (which & 0x20) ? (in.word() | (in.byte() << 16)) : 0xFFFFFFFF;
    spec.hatch = (which & 0x20) ? HS_DDI_MAX : in.byte() % 6;
    EngineBrush brush = host.Brush(spec, &d.surface);
    const ROP4 rop4 = in.word();
    BOOL result = FALSE;
    switch (which % 3) {
      case 0:
        result = copy_bits(&d.surface, with_source ? source.surface : &d.surface, clip, xlate, &dest, &point);
        break;
      case 1:
        result = stretch_blt(&d.surface, with_source ? source.surface : &d.surface, mask.surface, clip, xlate,
                             nullptr, &origin, &dest, &from, &point, 1 + in.byte() % 4);
        break;
      default:
        result = bit_blt(&d.surface, with_source ? source.surface : nullptr, mask.surface, clip, xlate, &dest, &point,
                         &point, (which & 0x10) ? nullptr : brush.get(), &origin, rop4);
        break;
    }
    check(result == TRUE || result == FALSE);
    if (clip != nullptr) EngDeleteClip(clip);
  }

  d.end_document(job);

  // Every temporary, work buffer and page of the document is given back.
  fuzz_support::check_memory_back(before_memory);
  const auto after_objects = winplat::testing::engine_object_counts();
  check(after_objects.surfaces == before_objects.surfaces);
  check(after_objects.locked_surfaces == before_objects.locked_surfaces);
  check(after_objects.clips == before_objects.clips);
  const auto after_brushes = winplat::testing::brush_object_counts();
  check(after_brushes.brushes == before_brushes.brushes);
  check(after_brushes.realisation_blocks == before_brushes.realisation_blocks);
  return 0;
}

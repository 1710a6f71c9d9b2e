// Fuzzes the path and brush hooks of the model A graphics driver, loaded and enabled the way the
// engine does it, inside one document and page on the real back end: paths of any shape (figures
// near and beyond the path point limit, Bezier runs the engine may refuse, coordinates at the
// edges of the 16-bit range and past them, records of a few points each), any line attributes
// and dash styles, transforms, clips, mixes, and solid, hatch and pattern brushes of every
// format, size, stride and row order, realised through the engine. Every hook answers TRUE,
// FALSE or the error value, and when the page and document are done the driver's and the back
// end's memory (but for pools the driver heap added) and the engine's brushes are back where
// they were.
//
// A longer run than the one CTest makes, from the build tree of the test preset:
//   build/test/bin/ddi_paths_fuzz -max_total_time=600 build/test/fuzz/corpus/ddi_paths_fuzz
#include "grfront/entry/pdev.h"

#include <winplat/ddi.h>
#include <winplat/testing/ddi_host.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/faults.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"

namespace {

using fuzz_support::check;
using winplat::testing::BrushSpec;
using winplat::testing::DdiHost;
using winplat::testing::EngineBrush;
using winplat::testing::EngineXform;

constexpr std::size_t kLongestInput = 2048;
constexpr BOOL kDdiError = static_cast<BOOL>(DDI_ERROR);

class Input : public fuzz_support::InputBytes {
 public:
  using InputBytes::InputBytes;
  // Mostly on a page, now and then at or past the edges of the printer's 16-bit range.
  LONG coordinate() {
    const BYTE kind = byte();
    const auto value = static_cast<std::int16_t>(word());
    switch (kind & 0x0F) {
      case 0: return value;
      case 1: return (kind & 0x10) ? 32767 - (kind >> 5) : -32768 + (kind >> 5);
      case 2: return value * 3;  // beyond the range
      default: return value % 900;
    }
  }
};

// The driver's own record behind the session's PDEV.
PDEV* record_of(const fuzz_support::DriverSession& d) { return reinterpret_cast<PDEV*>(d.pdev); }

// The brush of one call: solid, hatch, a pattern surface of any format and shape, or one the
// engine cannot realise.
EngineBrush brush_of(Input& in, const DdiHost& host, SURFOBJ* surface) {
  BrushSpec spec;
  const BYTE kind = in.byte();
  spec.color_type = (kind & 0x80) ? BR_DEVICE_ICMED : 0;
  spec.refuse_realisation = (kind & 0x40) != 0 && (kind & 0x20) != 0;
  switch (kind % 4) {
    case 0:
      spec.solid_color = in.word() | (in.byte() << 16);
      break;
    case 1:
      spec.hatch = in.byte() % 8;  // 6 and 7: neither hatch nor pattern
      spec.hatch_fore = in.word();
      spec.hatch_back = in.word() << 8;
      break;
    default: {
      spec.pattern_format = 1 + in.byte() % 8;
      spec.pattern_size = SIZEL{static_cast<LONG>(in.byte() % 18), static_cast<LONG>(in.byte() % 18)};
      spec.top_down = (kind & 0x10) != 0;
      spec.pattern_stride = in.byte() % 80;
      spec.pattern_bits.resize(in.byte() % 7 == 0 ? in.byte() : in.word() % 1500);
      for (BYTE& b : spec.pattern_bits) b = in.byte();
      spec.palette.resize(in.byte() % 20);
      for (ULONG& e : spec.palette) e = in.word() | (in.byte() << 16);
      spec.no_xlate = (kind & 0x08) != 0;
      break;
    }
  }
  return host.Brush(spec, surface);
}

// A path of up to three figures; lengths near the driver's point limit now and then.
void build_path(Input& in, PATHOBJ* ppo, WORD limit) {
  const int figures = 1 + in.byte() % 3;
  for (int f = 0; f < figures && !in.empty(); ++f) {
    PATHOBJ_bMoveTo(ppo, POINTFIX{in.coordinate() * 16, in.coordinate() * 16});
    const BYTE how = in.byte();
    int points = how % 12;
    if (how & 0x80) points = limit - 8 + in.byte() % 16;
    if ((how & 0xC0) == 0x40) points = 2 * limit + in.byte() % 8;
    std::vector<POINTFIX> run;
    const LONG step = 1 + in.byte() % 40;
    LONG x = in.coordinate(), y = in.coordinate();
    while (points > 0) {
      const BYTE piece = in.byte();
      const bool bezier = (piece & 1) != 0;
      // Bezier runs of any length; the engine takes only whole curves.
      // Long figures come in long runs: the engine rebuilds a path's header on every change.
      int n = bezier ? 1 + piece % 7 : 1 + piece % 9;
      if (points > 64) n = bezier ? 3 * (1 + piece % 40) + (piece >> 7) : 40 + piece % 200;
      if (n > points) n = points;
      run.clear();
      for (int i = 0; i < n; ++i) {
        if (in.empty()) {
          x += step;
          y += (i % 2) ? step : -step;
        } else {
          x = (piece & 0x10) ? in.coordinate() : x + step;
          y = (piece & 0x10) ? in.coordinate() : y + ((i % 2) ? step : -step);
        }
        run.push_back(POINTFIX{x * 16 + (piece >> 5), y * 16});
      }
      if (bezier) {
        PATHOBJ_bPolyBezierTo(ppo, run.data(), static_cast<ULONG>(run.size()));
      } else {
        PATHOBJ_bPolyLineTo(ppo, run.data(), static_cast<ULONG>(run.size()));
      }
      points -= n;
    }
    if (how & 0x20) PATHOBJ_bCloseFigure(ppo);
  }
}

struct LineAttrs {
  LINEATTRS la{};
  FLOAT_LONG style[8]{};
};

void line_attrs_of(Input& in, LineAttrs& out) {
  LINEATTRS& la = out.la;
  const BYTE fl = in.byte();
  la.fl = fl & (LA_GEOMETRIC | LA_ALTERNATE | LA_STARTGAP | LA_STYLED);
  la.iJoin = in.byte() % 4;
  la.iEndCap = in.byte() % 4;
  if (la.fl & LA_GEOMETRIC) {
    la.elWidth.e = static_cast<FLOAT>(in.word()) / static_cast<FLOAT>(1 + in.byte());
    la.eMiterLimit = static_cast<FLOAT>(in.word()) / 7.0f;
  } else {
    la.elWidth.l = in.byte() % 5;
  }
  la.cstyle = (fl & 0x80) ? in.byte() % 9 : 0;
  for (ULONG i = 0; i < la.cstyle; ++i) {
    if (la.fl & LA_GEOMETRIC) {
      out.style[i].e = static_cast<FLOAT>(in.byte()) / 3.0f;
    } else {
      out.style[i].l = in.byte() % 24;
    }
  }
  la.pstyle = la.cstyle > 0 ? out.style : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestInput) return 0;
  fuzz_support::DriverSession& d = fuzz_support::driver_session();
  Input in(data, size);
  const DdiHost& host = *d.host;

  const auto before_memory = winplat::testing::global_memory_counts();
  const auto before_brushes = winplat::testing::brush_object_counts();
  const auto stroke = host.hook_as<PFN_DrvStrokePath>(INDEX_DrvStrokePath);
  const auto fill = host.hook_as<PFN_DrvFillPath>(INDEX_DrvFillPath);
  const auto stroke_fill = host.hook_as<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath);

  const DWORD job = d.begin_document();

  winplat::testing::set_path_points_per_record(in.byte() % 8);
  for (int call = 0; call < 4 && !in.empty(); ++call) {
    PATHOBJ* ppo = EngCreatePath();
    check(ppo != nullptr);
    const BYTE which = in.byte();
    LineAttrs attrs;
    line_attrs_of(in, attrs);
    EngineBrush pen = brush_of(in, host, &d.surface);
    EngineBrush brush = brush_of(in, host, &d.surface);
    EngineXform xform;
    if (which & 0x10) xform = DdiHost::Xform(XFORML{in.byte() / 16.0f, 0, 0, -(in.byte() / 16.0f), 0, 0});
    CLIPOBJ* clip = fuzz_support::clip_of(in, 4);
    POINTL origin{in.coordinate(), in.coordinate()};
    const MIX mix = in.byte() % 18 | (in.byte() % 18) << 8;
    const FLONG options = (which & 0x20) ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    build_path(in, ppo, record_of(d)->path_point_limit);
    LINEATTRS* la = (which & 0x40) ? nullptr : &attrs.la;
    BOOL result = FALSE;
    switch (which % 3) {
      case 0: result = stroke(&d.surface, ppo, clip, xform.get(), pen.get(), &origin, la, mix); break;
      case 1: result = fill(&d.surface, ppo, clip, brush.get(), (which & 0x80) ? &origin : nullptr, mix, options); break;
      default:
        result = stroke_fill(&d.surface, ppo, clip, xform.get(), pen.get(), la, brush.get(), &origin, mix, options);
        break;
    }
    check(result == TRUE || result == FALSE || result == kDdiError);
    if (clip != nullptr) EngDeleteClip(clip);
    EngDeletePath(ppo);
  }
  winplat::testing::set_path_points_per_record(0);

  d.end_document(job);

  // Every work buffer, clip record and page of the document is given back.
  fuzz_support::check_memory_back(before_memory);
  const auto after_brushes = winplat::testing::brush_object_counts();
  check(after_brushes.brushes == before_brushes.brushes);
  check(after_brushes.realisation_blocks == before_brushes.realisation_blocks);
  check(after_brushes.xforms == before_brushes.xforms);
  return 0;
}

// Figure calls, path brackets and DC state changes in any order on a small memory DC, with hostile
// counts, coordinates, pen widths, styles and transforms: nothing may crash, hang or leak, and
// GetPath must always describe a well-formed path (a move first in each figure, Beziers in
// threes, its count the same however it is asked).
#include <winplat/gdi.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Reads the input from the front and gives 0 for every byte past its end, so a short input still
// drives each call. word() puts the first byte highest: bytes 01 02 03 04 read as 0x01020304.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t word() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | byte();
    return v;
  }
  // Mostly near the surface, sometimes anywhere in 32 bits.
  int coordinate() {
    // The first byte picks the range. Below 200 (200 of 256 values) the result is the next byte
    // minus 64, so -64..191, around the 48 x 32 surface. From 200 to 239 it is two bytes as a
    // signed 16-bit value. From 240 up it is four bytes taken as any int. For example, kind 10
    // then byte 70 gives 6.
    const std::uint8_t kind = byte();
    if (kind < 200) return static_cast<int>(byte()) - 64;
    if (kind < 240) return static_cast<int>(static_cast<std::int16_t>((byte() << 8) | byte()));
    return static_cast<int>(word());
  }
  float number() {
    const std::uint8_t kind = byte();
    // Below 220 the result is (byte - 128) / 16, from -8 to 7.9375 in steps of 1/16; byte 144
    // gives 1.0. Otherwise four bytes are taken as raw float bits, so NaN, infinities and
    // denormals come through.
    if (kind < 220) return (static_cast<int>(byte()) - 128) / 16.0f;
    std::uint32_t bits = word();
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  bool empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void check(bool condition) {
  // Traps rather than returning, so libFuzzer counts the run as a crash and keeps the input.
  if (!condition) __builtin_trap();
}

// Each point reads x and then y. count may be as high as 255.
std::vector<POINT> points(Input& in, std::size_t count) {
  std::vector<POINT> out(count);
  for (POINT& p : out) p = {in.coordinate(), in.coordinate()};
  return out;
}

// A negative count is taken as no path to check. The buffers hold one more than count, so the call
// with count + 1 fits.
void check_path(HDC dc) {
  const int count = GetPath(dc, nullptr, nullptr, 0);
  if (count < 0) return;
  std::vector<POINT> pts(static_cast<std::size_t>(count) + 1);
  std::vector<BYTE> types(static_cast<std::size_t>(count) + 1);
  // The path must be refused when the buffer is one point short, and fully given back when the
  // buffer is larger.
  if (count > 0) check(GetPath(dc, pts.data(), types.data(), count - 1) == -1);
  check(GetPath(dc, pts.data(), types.data(), count + 1) == count);
  // Bezier points are counted over the whole path. A result of beziers % 3 == 0 means every Bezier
  // run so far came in whole groups of three.
  int beziers = 0;
  for (int k = 0; k < count; ++k) {
    // Masking off the close flag lets a closed line or Bezier point count as its base type. The
    // first-point check below uses the unmasked byte, so a close flag there fails.
    const BYTE type = types[static_cast<std::size_t>(k)] & ~PT_CLOSEFIGURE;
    if (k == 0) check(types[0] == PT_MOVETO);
    // A new figure may start only after complete Bezier groups, and a move point never carries the
    // close flag.
    if (type == PT_MOVETO) check(beziers % 3 == 0 && (types[static_cast<std::size_t>(k)] & PT_CLOSEFIGURE) == 0);
    if (type == PT_BEZIERTO) {
      ++beziers;
    } else {
      check(beziers % 3 == 0);
      check(type == PT_MOVETO || type == PT_LINETO);
    }
  }
  check(beziers % 3 == 0);
}

// One kind in three goes to CreatePen with a style from 0..7. Its width is one in four a raw
// 32-bit word and otherwise 0..23. The rest go to ExtCreatePen.
HPEN some_pen(Input& in, HBITMAP pattern) {
  const std::uint8_t kind = in.byte();
  if (kind % 3 == 0) return CreatePen(in.byte() % 8, static_cast<int>(in.byte() % 4 == 0 ? in.word() : in.byte() % 24), RGB(in.byte(), in.byte(), in.byte()));
  LOGBRUSH lb{in.byte() % 4u, RGB(in.byte(), in.byte(), in.byte()), in.byte() % 7u};
  // For a pattern brush, lbHatch carries the 8 x 8 monochrome bitmap handle instead of a hatch
  // index.
  if (lb.lbStyle == BS_PATTERN) lb.lbHatch = reinterpret_cast<ULONG_PTR>(pattern);
  DWORD style[17];
  const DWORD entries = in.byte() % 18;
  for (DWORD k = 0; k < entries; ++k) style[k] = in.byte() % 4 == 0 ? in.word() : in.byte() % 12;
  // The style field gets 0..8, the end-cap and join fields each get 0..3 shifted into place, and
  // bit 16 picks cosmetic or geometric.
  const DWORD flags = (in.byte() % 9) | ((in.byte() % 4) << 8) | ((in.byte() % 4) << 12) | ((in.byte() % 2) << 16);
  const DWORD width = in.byte() % 4 == 0 ? in.word() : in.byte() % 24;
  // The user style array and its 0..17 entries are passed only when the style is PS_USERSTYLE; any
  // other style passes no entries and a null array.
  return ExtCreatePen(flags, width, &lb, (flags & PS_STYLE_MASK) == PS_USERSTYLE ? entries : 0,
                      (flags & PS_STYLE_MASK) == PS_USERSTYLE ? style : nullptr);
}

HBRUSH some_brush(Input& in, HBITMAP pattern) {
  switch (in.byte() % 5) {
    case 0:
      return CreateSolidBrush(RGB(in.byte(), in.byte(), in.byte()));
    case 1:
      return CreateHatchBrush(in.byte() % 7, RGB(in.byte(), in.byte(), in.byte()));
    case 2:
      return CreatePatternBrush(pattern);
    case 3: {
      // A small DIB of any depth whose header tells the truth about its size.
      static const WORD depths[] = {1, 4, 8, 16, 24, 32};
      // The colour table holds 2^depth four-byte entries for depths up to 8, the three 12-byte
      // masks for BI_BITFIELDS, and nothing otherwise. Rows round up to 32 bits. Example: depth 8,
      // width 3, height -2 gives a 1024-byte table, a stride of (24 + 31) / 32 * 4 = 4, and 40 +
      // 1024 + 8 = 1072 bytes.
      const WORD depth = depths[in.byte() % 6];
      const LONG width = 1 + in.byte() % 9;
      const LONG height = (1 + in.byte() % 9) * (in.byte() % 2 == 0 ? 1 : -1);
      const DWORD compression = (depth == 16 || depth == 32) && in.byte() % 2 == 0 ? BI_BITFIELDS : BI_RGB;
      const std::size_t table = depth <= 8 ? (std::size_t{1} << depth) * 4 : compression == BI_BITFIELDS ? 12 : 0;
      const std::size_t stride = (static_cast<std::size_t>(width) * depth + 31) / 32 * 4;
      std::vector<BYTE> dib(40 + table + stride * static_cast<std::size_t>(height < 0 ? -height : height));
      const BITMAPINFOHEADER header{40, width, height, 1, depth, compression, 0, 0, 0, 0, 0};
      std::memcpy(dib.data(), &header, 40);
      // Everything after the header, masks and palette included, comes from the input.
      for (std::size_t k = 40; k < dib.size(); ++k) dib[k] = in.byte();
      return CreateDIBPatternBrushPt(dib.data(), DIB_RGB_COLORS);
    }
    default:
      return reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  // The 48 x 32 bitmap is made on a memory DC that still holds its default bitmap, so it is
  // monochrome.
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP surface = CreateCompatibleBitmap(dc, 48, 32);
  SelectObject(dc, reinterpret_cast<HGDIOBJ>(surface));
  // 8 x 8 at one bit per pixel, with rows padded to 16 bits, needs 2 bytes per row times 8 rows,
  // 16 bytes in all.
  BYTE mono_bits[16];
  for (BYTE& b : mono_bits) b = in.byte();
  const HBITMAP pattern = CreateBitmap(8, 8, 1, 1, mono_bits);
  // Every pen and brush made here, deleted only after the DC is gone so that none is still
  // selected.
  std::vector<HGDIOBJ> made;
  // Widening a widened path again and again only multiplies the work; a few rounds find the faults.
  int widenings = 0;
  for (int step = 0; step < 40 && !in.empty(); ++step) {
    const std::uint8_t op = in.byte();
    // Read on every step, even by operations that ignore it. One in four it is a full byte
    // (0..255); otherwise it is 0..8.
    const std::size_t count = in.byte() % 4 == 0 ? in.byte() : in.byte() % 9;
    // Only op % 40 == 39 reaches the default, which checks the path without changing it.
    switch (op % 40) {
      case 0: {
        const HPEN pen = some_pen(in, pattern);
        if (pen != nullptr) {
          made.push_back(reinterpret_cast<HGDIOBJ>(pen));
          SelectObject(dc, made.back());
        }
        break;
      }
      case 1: {
        const HBRUSH brush = some_brush(in, pattern);
        if (brush != nullptr) {
          made.push_back(reinterpret_cast<HGDIOBJ>(brush));
          SelectObject(dc, made.back());
        }
        break;
      }
      case 2:
        // ROP2 values 0 and 17 lie outside the defined 1..16.
        SetROP2(dc, in.byte() % 18);
        break;
      case 3:
        // Mode 0 is neither TRANSPARENT nor OPAQUE, so the call is also tried with a value it must
        // refuse.
        SetBkMode(dc, in.byte() % 3);
        SetBkColor(dc, RGB(in.byte(), in.byte(), in.byte()));
        SetTextColor(dc, RGB(in.byte(), in.byte(), in.byte()));
        break;
      case 4:
        SetPolyFillMode(dc, in.byte() % 3);
        SetArcDirection(dc, in.byte() % 3);
        // The limit can be negative, zero, NaN or infinite.
        SetMiterLimit(dc, in.number(), nullptr);
        break;
      case 5:
        SetBrushOrgEx(dc, in.coordinate(), in.coordinate(), nullptr);
        break;
      case 6: {
        // Mode 1 is GM_COMPATIBLE, where world transforms are refused, and mode 2 is GM_ADVANCED,
        // so both outcomes are reached.
        SetGraphicsMode(dc, 1 + in.byte() % 2);
        const XFORM xf{in.number(), in.number(), in.number(), in.number(), in.number(), in.number()};
        if (in.byte() % 2 == 0) {
          SetWorldTransform(dc, &xf);
        } else {
          // Mode 0 is not one of the defined 1..3.
          ModifyWorldTransform(dc, &xf, in.byte() % 4);
        }
        break;
      }
      case 7:
        SetViewportOrgEx(dc, in.coordinate(), in.coordinate(), nullptr);
        SetWindowOrgEx(dc, in.coordinate(), in.coordinate(), nullptr);
        break;
      case 8:
        SaveDC(dc);
        break;
      case 9:
        // Levels -3..3: negative levels count back from the latest save, and 0 is never valid.
        RestoreDC(dc, static_cast<int>(in.byte() % 7) - 3);
        break;
      case 10:
        BeginPath(dc);
        break;
      case 11:
        EndPath(dc);
        check_path(dc);
        break;
      case 12:
        AbortPath(dc);
        break;
      case 13:
        CloseFigure(dc);
        break;
      case 14:
        MoveToEx(dc, in.coordinate(), in.coordinate(), nullptr);
        LineTo(dc, in.coordinate(), in.coordinate());
        break;
      case 15: {
        const auto p = points(in, count);
        Polyline(dc, p.data(), static_cast<int>(p.size()));
        break;
      }
      case 16: {
        const auto p = points(in, count);
        PolylineTo(dc, p.data(), static_cast<DWORD>(p.size()));
        break;
      }
      case 17: {
        const auto p = points(in, count);
        PolyBezier(dc, p.data(), static_cast<DWORD>(p.size()));
        break;
      }
      case 18: {
        const auto p = points(in, count);
        PolyBezierTo(dc, p.data(), static_cast<DWORD>(p.size()));
        break;
      }
      case 19: {
        const auto p = points(in, count);
        std::vector<BYTE> types(p.size());
        for (BYTE& t : types) t = in.byte() % 8;
        PolyDraw(dc, p.data(), types.data(), static_cast<int>(p.size()));
        break;
      }
      case 20: {
        const auto p = points(in, count);
        Polygon(dc, p.data(), static_cast<int>(p.size()));
        break;
      }
      case 21: {
        const auto p = points(in, count);
        std::vector<INT> sizes;
        // Splits the points into runs of 1..5, with the last run clipped to what is left. For
        // example, 7 points with draws 3 then 5 give sizes {3, 4}. The sizes always sum to
        // p.size(); no points gives no sizes and a count of 0.
        for (std::size_t used = 0; used < p.size();) {
          const std::size_t n = 1 + in.byte() % 5;
          sizes.push_back(static_cast<INT>(std::min(n, p.size() - used)));
          used += static_cast<std::size_t>(sizes.back());
        }
        if (in.byte() % 2 == 0) {
          PolyPolygon(dc, p.data(), sizes.data(), static_cast<int>(sizes.size()));
        } else {
          std::vector<DWORD> lines(sizes.begin(), sizes.end());
          PolyPolyline(dc, p.data(), lines.data(), static_cast<DWORD>(lines.size()));
        }
        break;
      }
      case 22:
        Rectangle(dc, in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate());
        break;
      case 23:
        Ellipse(dc, in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate());
        break;
      case 24:
        RoundRect(dc, in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate());
        break;
      case 25:
      case 26:
      case 27:
      case 28: {
        int v[8];
        // All eight coordinates are read before the call is chosen, so each of the four calls uses
        // the same amount of input.
        for (int& x : v) x = in.coordinate();
        if (op % 40 == 25) Arc(dc, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        if (op % 40 == 26) ArcTo(dc, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        if (op % 40 == 27) Chord(dc, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        if (op % 40 == 28) Pie(dc, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        break;
      }
      case 29:
        // The radius is one in four a 32-bit word and otherwise a byte. Scaled from number(), the
        // start angle spans -128..127 degrees and the sweep -512..508, several turns, unless raw
        // float bits give extreme values.
        AngleArc(dc, in.coordinate(), in.coordinate(), in.byte() % 4 == 0 ? in.word() : in.byte(), in.number() * 16,
                 in.number() * 64);
        break;
      case 30:
        FillPath(dc);
        break;
      case 31:
        StrokePath(dc);
        break;
      case 32:
        StrokeAndFillPath(dc);
        break;
      case 33:
        FlattenPath(dc);
        check_path(dc);
        break;
      case 34:
        // Only the first three widenings per input take place, but the path is checked every time.
        if (++widenings <= 3) WidenPath(dc);
        check_path(dc);
        break;
      case 35: {
        // Turns the closed path into a region and ends the path; the region is painted and then
        // deleted, so it does not leak.
        const HRGN region = PathToRegion(dc);
        if (region != nullptr) {
          PaintRgn(dc, region);
          DeleteObject(reinterpret_cast<HGDIOBJ>(region));
        }
        break;
      }
      case 36:
        // Modes 1..5 run from RGN_AND to RGN_COPY; 0 is not valid.
        SelectClipPath(dc, in.byte() % 6);
        break;
      case 37:
        if (in.byte() % 2 == 0) {
          IntersectClipRect(dc, in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate());
        } else {
          SelectClipRgn(dc, nullptr);
        }
        break;
      case 38: {
        const RECT r{in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate()};
        FillRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        break;
      }
      default:
        check_path(dc);
        break;
    }
  }
  check_path(dc);
  // The DC goes first so that no pen or brush is selected when it is deleted; each one made must
  // then delete successfully.
  DeleteDC(dc);
  for (HGDIOBJ object : made) check(DeleteObject(object));
  DeleteObject(reinterpret_cast<HGDIOBJ>(pattern));
  DeleteObject(reinterpret_cast<HGDIOBJ>(surface));
  return 0;
}

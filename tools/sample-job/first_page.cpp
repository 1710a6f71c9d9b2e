// The first page of the sample job: a sheet a person can check by eye. Four rows of
// samples, five to a row, each in a box of 700 dots with its name under it, then lines of
// text: shapes with every kind of pen and brush, both fill rules, a curved path, single
// dots, a clipped polygon, two span objects, images in every coding (row coder, planar row
// coder, the four block codec variants, JPEG) and of every palette depth, enlarged, reduced
// and clipped, and text in a resident font and in a font whose glyphs the job downloads,
// straight and turned by 90 degrees.
#include "first_page.h"

#include "pictures.h"

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sample_job {
namespace {

// ---- Colours (0x00BBGGRR) and attributes ---------------------------------------------------

constexpr DWORD kBlack = 0x00000000;
constexpr DWORD kWhite = 0x00FFFFFF;
constexpr DWORD kRed = 0x000000D0;
constexpr DWORD kBlue = 0x00C04000;
constexpr DWORD kGreen = 0x00309030;
constexpr DWORD kYellow = 0x0040E0F0;
constexpr DWORD kOrange = 0x000090F0;
constexpr DWORD kPurple = 0x00A03080;
constexpr DWORD kGrey = 0x00808080;

constexpr SHORT kCopyPen = 13;

constexpr DLATTRIB attrib(DWORD colour) { return DLATTRIB{kCopyPen, 0, 0, colour, kWhite, 0, 0}; }

constexpr DLPEN pen(WORD width, DWORD colour, DWORD dash = 0xFFFFFFFF, WORD cap = 0, WORD join = 0) {
  return DLPEN{0, join, cap, width, 0, 0, 10 * 256, dash, colour};
}

constexpr DLBRUSH solid(DWORD colour) { return DLBRUSH{0, 0, 0, 0, colour, kWhite, 1, 0, nullptr}; }

// ---- Layout -----------------------------------------------------------------------------

constexpr LONG kBox = 700;
constexpr LONG kLeft = 330;
constexpr LONG kColumnStep = 850;
constexpr LONG kRowTop[] = {600, 1750, 2900, 4050};
constexpr LONG kTextTop = 5200;

struct Cell {
  LONG left;
  LONG top;
  LONG right() const { return left + kBox; }
  LONG bottom() const { return top + kBox; }
  LONG centre_x() const { return left + kBox / 2; }
  LONG centre_y() const { return top + kBox / 2; }
};

Cell cell(int row, int column) { return Cell{kLeft + column * kColumnStep, kRowTop[row]}; }

DLPOINT at(double x, double y) { return DLPOINT{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))}; }

// ---- Fonts ------------------------------------------------------------------------------

// Letters of the downloaded font, 5 x 7 cells each drawn as a 12 x 12 block of dots.
struct Letter {
  char code;
  std::array<std::string_view, 7> rows;
};

constexpr Letter kLetters[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
};

constexpr int kBlock = 12;
// The glyph's bitmap as upright text has it: 64 x 96 dots, the letter in columns 2 to 61 and
// rows 4 to 87, the baseline under row 95.
constexpr int kGlyphWidth = 64;
constexpr int kGlyphHeight = 96;
constexpr int kLetterLeft = 2;
constexpr int kLetterTop = 4;
constexpr WORD kGlyphAdvance = 72;

constexpr WORD kResidentHeight = 80;
constexpr WORD kResidentAdvance = 48;

bool letter_dot(const Letter& letter, int x, int y) {
  const int column = (x - kLetterLeft) / kBlock;
  const int row = (y - kLetterTop) / kBlock;
  if (x < kLetterLeft || y < kLetterTop || column >= 5 || row >= 7) return false;
  return letter.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] == '#';
}

// The bitmap as it lies on the page: upright, or for text turned by 90 degrees (running
// upwards) turned a quarter to the left, 96 dots wide and 64 high.
std::vector<BYTE> glyph_bits(const Letter& letter, bool turned) {
  const int width = turned ? kGlyphHeight : kGlyphWidth;
  const int height = turned ? kGlyphWidth : kGlyphHeight;
  std::vector<BYTE> bits(static_cast<std::size_t>(width / 8 * height), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Turned left, the letter's top row becomes the left column and its left column the
      // bottom row.
      const bool set = turned ? letter_dot(letter, height - 1 - y, x) : letter_dot(letter, x, y);
      if (set) bits[static_cast<std::size_t>(y * (width / 8) + x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  return bits;
}

// A font of the page's text and the glyphs the job has handed to the back end's font store;
// each glyph goes there once, before the first text that uses it.
class Font {
 public:
  Font(const Document& document, const DLTEXTINFO& info) : document_(document), info_(info) {}

  // The text with its reference point (the top left of its first cell) at (x, y); along
  // the font's angle, 0 or 90 degrees.
  void write(LONG x, LONG y, std::string_view text, DWORD colour) {
    for (const char c : text) cache(c);
    const bool resident = info_.wFontKind == DL_FONT_RESIDENT;
    const LONG length = static_cast<LONG>(text.size()) * (resident ? kResidentAdvance : kGlyphAdvance);
    const LONG depth = resident ? kResidentHeight : kGlyphHeight;
    const DLRECT bounds = info_.sAngle == 90 ? DLRECT{x, y - length, x + depth, y + 1}
                                             : DLRECT{x, y, x + length, y + depth};
    const DLATTRIB colours = attrib(colour);
    const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
    document_.check(document_.op<PFN_DlStringOut>(DL_SLOT_STRINGOUT)(document_.instance(), x, y, &bounds, nullptr,
                                                                      bytes, static_cast<WORD>(text.size()), &info_,
                                                                      &colours),
                    "DlStringOut");
  }

 private:
  void cache(char c) {
    if (!cached_.insert(c).second) return;
    DLFONTGLYPH glyph{};
    glyph.wFontKind = info_.wFontKind;
    glyph.wFontNumber = info_.wFontNumber;
    glyph.wWeight = info_.wWeight;
    glyph.wCharSet = info_.bCharSet;
    glyph.sAngle = info_.sAngle;
    glyph.wHeight = static_cast<WORD>(info_.wHeight - info_.wInternalLeading);
    glyph.wWidth = info_.wWidth != 0 ? info_.wWidth : glyph.wHeight;
    std::memcpy(glyph.szFaceName, info_.szFaceName, sizeof glyph.szFaceName);
    glyph.wCode = static_cast<BYTE>(c);
    std::vector<BYTE> bits;
    if (info_.wFontKind == DL_FONT_RESIDENT) {
      glyph.sAscent = 64;
      glyph.wCellWidth = kResidentAdvance;
      glyph.wCellHeight = kResidentHeight;
    } else {
      const Letter* letter = nullptr;
      for (const Letter& l : kLetters) {
        if (l.code == c) letter = &l;
      }
      if (letter == nullptr) throw JobFailure{std::string("the sample font has no letter ") + c};
      bits = glyph_bits(*letter, info_.sAngle == 90);
      glyph.sAscent = kGlyphHeight;
      glyph.sOffsetY = kGlyphHeight;  // the bitmap's top is the cell's top
      glyph.wCellWidth = kGlyphAdvance;
      glyph.wCellHeight = kGlyphHeight;
      // The sizes along and across the text, whatever the turn.
      glyph.wBitmapWidth = kGlyphWidth;
      glyph.wBitmapHeight = kGlyphHeight;
      glyph.pBitmap = bits.data();
    }
    document_.check(document_.op<PFN_DlFontCache>(DL_SLOT_FONTCACHE)(document_.instance(), &glyph), "DlFontCache");
  }

  const Document& document_;
  DLTEXTINFO info_;
  std::set<char> cached_;
};

DLTEXTINFO resident_font(SHORT angle) {
  DLTEXTINFO info{};
  info.wFontKind = DL_FONT_RESIDENT;
  info.wFontNumber = 5;
  info.wHeight = kResidentHeight;
  info.sAngle = angle;
  info.wWeight = 400;
  return info;
}

DLTEXTINFO downloaded_font(SHORT angle) {
  DLTEXTINFO info{};
  info.wFontKind = DL_FONT_BY_FACE;
  info.wHeight = kGlyphHeight;
  info.wWidth = kGlyphAdvance;
  info.sAngle = angle;
  info.wWeight = 400;
  std::strncpy(info.szFaceName, "Sample Blocks", sizeof info.szFaceName - 1);
  return info;
}

// ---- The samples ------------------------------------------------------------------------

class Page {
 public:
  explicit Page(const Document& document)
      : document_(document), label_font_(document, resident_font(0)), label_font_turned_(document, resident_font(90)),
        block_font_(document, downloaded_font(0)), block_font_turned_(document, downloaded_font(90)) {}

  void draw() {
    label_font_.write(kLeft, 250, "QUMO-C sample page: shapes, clip paths, spans, images and text at 600 dpi", kBlack);
    rectangles();
    figures();
    dots_clips_and_spans();
    images();
    text();
  }

 private:
  DLINSTANCE* instance() const { return document_.instance(); }

  void label(const Cell& c, std::string_view text) { label_font_.write(c.left, c.bottom() + 40, text, kBlack); }

  void rectangle(const DLRECT& r, const DLPEN* p, const DLBRUSH* b, const DLATTRIB& a) {
    document_.check(document_.op<PFN_DlRectangle>(DL_SLOT_RECTANGLE)(instance(), &r, p, b, &a, nullptr),
                    "DlRectangle");
  }

  void polygon(const std::vector<DLPOINT>& points, const DLPEN* p, const DLBRUSH* b, HDLCLIP clip, WORD fill_mode) {
    const DLATTRIB a = attrib(kBlack);
    document_.check(document_.op<PFN_DlPolygon>(DL_SLOT_POLYGON)(instance(), static_cast<WORD>(points.size()),
                                                                 points.data(), p, b, &a, clip, fill_mode),
                    "DlPolygon");
  }

  // Row 1: rectangles with an outline, a fill, both in a wide pen, and two pattern fills.
  void rectangles() {
    const DLATTRIB black = attrib(kBlack);
    const DLPEN thin = pen(8, kBlack);
    const DLPEN wide = pen(40, kRed, 0xFFFFFFFF, 1, 2);
    const DLBRUSH blue = solid(kBlue);
    const DLBRUSH yellow = solid(kYellow);

    Cell c = cell(0, 0);
    rectangle({c.left, c.top, c.right(), c.bottom()}, &thin, nullptr, black);
    label(c, "outline");
    c = cell(0, 1);
    rectangle({c.left, c.top, c.right(), c.bottom()}, nullptr, &blue, black);
    label(c, "fill");
    c = cell(0, 2);
    rectangle({c.left + 20, c.top + 20, c.right() - 20, c.bottom() - 20}, &wide, &yellow, black);
    label(c, "fill, wide pen");

    // A 16-dot monochrome pattern of 4 x 4 checks.
    std::array<BYTE, 16 * 2> checks{};
    for (int y = 0; y < 16; ++y) {
      const BYTE row = (y / 4) % 2 == 0 ? 0xF0 : 0x0F;
      checks[static_cast<std::size_t>(2 * y)] = row;
      checks[static_cast<std::size_t>(2 * y + 1)] = row;
    }
    const DLBRUSH checked{2, 0, 0, 0, kGreen, kWhite, 1, 16, checks.data()};
    c = cell(0, 3);
    rectangle({c.left, c.top, c.right(), c.bottom()}, &thin, &checked, black);
    label(c, "pattern");

    // A 32-dot hatch of diagonal lines two dots wide, as a colour brush of one bit per dot.
    std::array<BYTE, 32 * 4> hatch{};
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        if ((x + y) % 8 < 2) hatch[static_cast<std::size_t>(y * 4 + x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
      }
    }
    const DLBRUSH hatched{3, 0, 0, 0, kPurple, kWhite, 1, 32, hatch.data()};
    const DLATTRIB purple = attrib(kPurple);
    c = cell(0, 4);
    rectangle({c.left, c.top, c.right(), c.bottom()}, &thin, &hatched, purple);
    label(c, "hatch");
  }

  // Row 2: a filled rectangle, a dashed polyline, a star in each fill mode and a curved path.
  void figures() {
    const DLATTRIB black = attrib(kBlack);
    const DLBRUSH green = solid(kGreen);
    Cell c = cell(1, 0);
    const DLRECT area{c.left, c.top, c.right(), c.bottom()};
    document_.check(document_.op<PFN_DlFillRect>(DL_SLOT_FILLRECT)(instance(), &area, &green, &black, nullptr),
                    "DlFillRect");
    label(c, "filled rectangle");

    c = cell(1, 1);
    const DLPEN dashed = pen(24, kBlue, 0xFFFFFF00, 1, 0);
    const DLPOINT zigzag[] = {{c.left + 30, c.bottom() - 30}, {c.left + 200, c.top + 60},
                              {c.left + 350, c.bottom() - 120}, {c.left + 500, c.top + 30},
                              {c.right() - 30, c.bottom() - 30}};
    document_.check(document_.op<PFN_DlPolyline>(DL_SLOT_POLYLINE)(instance(), 5, zigzag, &dashed, &black, nullptr),
                    "DlPolyline");
    label(c, "dashed polyline");

    // A five-pointed star drawn in one stroke: its middle is inside by one rule, outside
    // by the other.
    const DLPEN outline = pen(6, kBlack);
    const DLBRUSH orange = solid(kOrange);
    for (const WORD mode : {WORD{0}, WORD{1}}) {
      c = cell(1, 2 + mode);
      std::vector<DLPOINT> star;
      for (int i = 0; i < 5; ++i) {
        const double angle = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
        star.push_back(at(c.centre_x() + 340 * std::cos(angle), c.centre_y() + 20 + 340 * std::sin(angle)));
      }
      polygon(star, &outline, &orange, nullptr, mode);
      label(c, mode == 0 ? "star, fill mode 0" : "star, fill mode 1");
    }

    // A heart of two cubic segments, closed and filled.
    c = cell(1, 4);
    const LONG x = c.centre_x();
    const LONG y = c.centre_y();
    const DLPOINT heart[] = {{x, y + 320},       {x - 460, y - 20}, {x - 250, y - 380}, {x, y - 160},
                             {x + 250, y - 380}, {x + 460, y - 20}, {x, y + 320}};
    const BYTE types[] = {0, 1, 1, 1, 1, 1, 1};
    const DLBRUSH red = solid(kRed);
    const DLPEN edge = pen(10, kBlack);
    document_.check(document_.op<PFN_DlPolyBezier>(DL_SLOT_POLYBEZIER)(instance(), 7, heart, &edge, &red, &black,
                                                                       nullptr, types, 0x100),
                    "DlPolyBezier");
    label(c, "curved path");
  }

  // Row 3: single dots, a clipped polygon, a disc and a staircase of spans; the downloaded
  // and the resident font turned by 90 degrees.
  void dots_clips_and_spans() {
    Cell c = cell(2, 0);
    const DLATTRIB black = attrib(kBlack);
    const auto pixel = document_.op<PFN_DlPixel>(DL_SLOT_PIXEL);
    for (int row = 0; row < 4; ++row) {
      for (LONG x = c.left; x < c.right(); x += 6 * (row + 1)) {
        document_.check(pixel(instance(), x, c.top + 100 + row * 150, &black), "DlPixel");
      }
    }
    label(c, "pixels");

    clipped_polygon(cell(2, 1));
    disc(cell(2, 2));
    staircase(cell(2, 3));

    c = cell(2, 4);
    block_font_turned_.write(c.left + 40, c.bottom() - 20, "TURNED", kBlue);
    label_font_turned_.write(c.left + 300, c.bottom() - 20, "90 degrees", kBlack);
    label(c, "text at 90");
  }

  // A square with crossed bars, cut by a 24-sided clip path that nearly makes an ellipse;
  // the path's own outline is drawn unclipped in grey.
  void clipped_polygon(const Cell& c) {
    std::vector<DLPOINT> ellipse;
    for (int i = 0; i < 24; ++i) {
      const double angle = i * 2 * std::numbers::pi / 24;
      ellipse.push_back(at(c.centre_x() + 340 * std::cos(angle), c.centre_y() + 220 * std::sin(angle)));
    }
    const HDLCLIP clip = document_.op<PFN_DlClipPath>(DL_SLOT_CLIPPATH)(
        instance(), 2, static_cast<WORD>(ellipse.size()), ellipse.data(), nullptr);
    if (clip == nullptr) throw JobFailure{"DlClipPath failed"};
    const DLBRUSH blue = solid(kBlue);
    const DLBRUSH yellow = solid(kYellow);
    const LONG top = c.top + 100;
    const LONG bottom = c.bottom() - 100;
    polygon({{c.left, top}, {c.right(), top}, {c.right(), bottom}, {c.left, bottom}}, nullptr, &blue, clip, 0);
    const LONG x = c.centre_x();
    const LONG y = c.centre_y();
    polygon({{x - 60, c.top}, {x + 60, c.top}, {x + 60, c.bottom()}, {x - 60, c.bottom()}}, nullptr, &yellow, clip, 0);
    polygon({{c.left, y - 60}, {c.right(), y - 60}, {c.right(), y + 60}, {c.left, y + 60}}, nullptr, &yellow, clip, 0);
    const DLPEN grey = pen(4, kGrey, 0xF0F0F0F0);
    polygon(ellipse, &grey, nullptr, nullptr, 0);
    label(c, "clip path");
  }

  void begin_spans(const DLBRUSH& brush, const DLATTRIB& a, const Cell& c) {
    DLRECT bounds{c.left, c.top, c.right(), c.bottom()};
    document_.check(document_.op<PFN_DlBeginNscan>(DL_SLOT_BEGINNSCAN)(instance(), nullptr, &brush, &a, &bounds),
                    "DlBeginNscan");
  }

  void scanline(const std::vector<LONG>& entries) {
    document_.check(document_.op<PFN_DlScanline>(DL_SLOT_SCANLINE)(
                        instance(), static_cast<WORD>(entries.size() / 2), entries.data(), 0),
                    "DlScanline");
  }

  void end_spans() {
    document_.check(document_.op<PFN_DlEndNscan>(DL_SLOT_ENDNSCAN)(instance()), "DlEndNscan");
  }

  // A disc of radius 330, one span per row.
  void disc(const Cell& c) {
    const DLBRUSH green = solid(kGreen);
    const DLATTRIB a = attrib(kGreen);
    begin_spans(green, a, c);
    constexpr LONG kRadius = 330;
    for (LONG dy = -kRadius; dy <= kRadius; ++dy) {
      const auto half = static_cast<LONG>(std::lround(std::sqrt(static_cast<double>(kRadius * kRadius - dy * dy))));
      scanline({0, c.centre_y() + dy, c.centre_x() - half, c.centre_x() + half + 1});
    }
    end_spans();
    label(c, "spans: disc");
  }

  // Eight steps, each wider than the last and more densely dotted: on step s every row
  // sets s + 1 of every 8 dots.
  void staircase(const Cell& c) {
    const DLBRUSH black = solid(kBlack);
    const DLATTRIB a = attrib(kBlack);
    begin_spans(black, a, c);
    constexpr LONG kStep = kBox / 8;
    for (LONG y = c.top; y < c.top + 8 * kStep; ++y) {
      const LONG step = (y - c.top) / kStep;
      std::vector<LONG> entries{0, y};
      for (LONG x = c.left; x < c.left + (step + 1) * kStep; x += 8) {
        entries.push_back(x);
        entries.push_back(x + step + 1);
      }
      scanline(entries);
    }
    end_spans();
    label(c, "spans: staircase");
  }

  // DlStretchBlt reports a failure only in the handle's status.
  void stretch(const Dib& dib, LONG x, LONG y, LONG width, LONG height, WORD mode, HDLCLIP clip = nullptr) {
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.header.data());
    const DLBITMAPINFO info = bitmap_info(header->biWidth, header->biHeight, x, y, width, height);
    DLATTRIB a = attrib(kBlack);
    a.wImageMode = mode;
    document_.op<PFN_DlStretchBlt>(DL_SLOT_STRETCHBLT)(instance(), &info, dib.info(), dib.bits.data(), nullptr, &a,
                                                       clip);
    document_.check(document_.op<PFN_DlGetInfo>(DL_SLOT_GETINFO)(instance(), 2, 0), "DlStretchBlt");
  }

  // At the bitmap's own size; a one-bit bitmap takes its two colours from colour 1 and 2.
  void bit_blt(const OwnBitmap& bitmap, LONG x, LONG y, WORD mode, DWORD colour1 = kBlack, DWORD colour2 = kWhite) {
    const auto w = static_cast<LONG>(bitmap.record.dwWidth);
    const auto h = static_cast<LONG>(bitmap.record.dwHeight);
    const DLBITMAPINFO info = bitmap_info(w, h, x, y, w, h);
    DLATTRIB a{kCopyPen, 0, 0, colour1, colour2, mode, 0};
    document_.check(document_.op<PFN_DlBitBltEx>(DL_SLOT_BITBLTEX)(instance(), &info, &bitmap.record, nullptr, &a,
                                                                   nullptr),
                    "DlBitBltEx");
  }

  static DLBITMAPINFO bitmap_info(LONG source_width, LONG source_height, LONG x, LONG y, LONG width, LONG height) {
    DLBITMAPINFO info{};
    info.dwRop = 0x00CC0020;  // copy the source
    info.dwSrcWidth = static_cast<DWORD>(source_width);
    info.dwSrcHeight = static_cast<DWORD>(source_height);
    info.lDstX = x;
    info.lDstY = y;
    info.dwDstWidth = static_cast<DWORD>(width);
    info.dwDstHeight = static_cast<DWORD>(height);
    return info;
  }

  // Row 4: a landscape in 24 bits through each coder, the palette depths, and a clip.
  void images() {
    constexpr LONG kHalf = 340;  // of a box, with 20 dots between the halves
    constexpr LONG kOther = kBox - kHalf;
    // Enlarged twice by the printer, row-coded; under it the same picture in three planes
    // of the back end's own layout, planar-coded at its own size.
    Cell c = cell(3, 0);
    stretch(landscape(kBox / 2, kHalf / 2), c.left, c.top, kBox, kHalf, 0x0000);
    bit_blt(planar_landscape(kBox, kHalf), c.left, c.top + kOther, 0x2000);
    label(c, "rows, planar rows");

    // The block codec's variants 1 to 4, one to a quarter, each enlarged twice.
    c = cell(3, 1);
    const Dib small = landscape(kHalf / 2, kHalf / 2);
    const WORD variants[] = {0x3000, 0x3100, 0x3200, 0x3300};
    for (int k = 0; k < 4; ++k) {
      stretch(small, c.left + (k % 2) * kOther, c.top + (k / 2) * kOther, kHalf, kHalf, variants[k]);
    }
    label(c, "block codec 1-4");

    c = cell(3, 2);
    stretch(landscape(kBox, kBox), c.left, c.top, kBox, kBox, 0x1000);
    label(c, "JPEG");

    // A colour wheel of 8 bits and stripes of 4, enlarged; a figure of 1 bit with its own
    // table, reduced to half; the figure again at its own size in the call's colours.
    c = cell(3, 3);
    stretch(colour_wheel(100), c.left, c.top, kHalf, kHalf, 0x0000);
    stretch(sixteen_colours(85, 85), c.left + kOther, c.top, kHalf, kHalf, 0x0000);
    stretch(two_colour_figure(2 * kHalf, 2 * kHalf, kBlue, kYellow), c.left, c.top + kOther, kHalf, kHalf, 0x0000);
    bit_blt(one_bit_figure(kHalf, kHalf), c.left + kOther, c.top + kOther, 0x0000, kPurple, kOrange);
    label(c, "8, 4 and 1 bit");

    // The landscape enlarged four times through an elliptic clip, its outline in grey.
    c = cell(3, 4);
    std::vector<DLPOINT> ellipse;
    for (int i = 0; i < 32; ++i) {
      const double angle = i * 2 * std::numbers::pi / 32;
      ellipse.push_back(at(c.centre_x() + 340 * std::cos(angle), c.centre_y() + 250 * std::sin(angle)));
    }
    const HDLCLIP clip = document_.op<PFN_DlClipPath>(DL_SLOT_CLIPPATH)(
        instance(), 2, static_cast<WORD>(ellipse.size()), ellipse.data(), nullptr);
    if (clip == nullptr) throw JobFailure{"DlClipPath failed"};
    stretch(landscape(kBox / 4, kBox / 4), c.left, c.top, kBox, kBox, 0x0000, clip);
    const DLPEN grey = pen(4, kGrey, 0xF0F0F0F0);
    polygon(ellipse, &grey, nullptr, nullptr, 0);
    label(c, "clipped image");
  }

  // The text lines under the samples.
  void text() {
    label_font_.write(kLeft, kTextTop, "Resident font (kind 1): ABCDEFGHIJKLMNOPQRSTUVWXYZ", kBlack);
    label_font_.write(kLeft, kTextTop + 120, "abcdefghijklmnopqrstuvwxyz 0123456789 .,:;!?()+-*/=", kRed);
    label_font_.write(kLeft, kTextTop + 300, "Downloaded font, glyphs made by the job:", kBlack);
    block_font_.write(kLeft, kTextTop + 420, "DOWNLOADED", kBlack);
    block_font_.write(kLeft + 11 * kGlyphAdvance, kTextTop + 420, "TEXT", kBlue);
  }

  const Document& document_;
  Font label_font_;
  Font label_font_turned_;
  Font block_font_;
  Font block_font_turned_;
};

}  // namespace

void draw_first_page(const Document& document) { Page(document).draw(); }

}  // namespace sample_job

// The record player: a bounded reader over the file, one handler per record code, and the
// moving and cutting rules that place a recorded page on its target.
#include "grback/recording/record_player.h"

#include <winplat/files.h>
#include <winplat/gdi.h>
#include <winplat/kernel.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "grback/drawing/clip_figure.h"
#include "grback/entry/dispatch.h"
#include "grback/drawing/font_store.h"
#include "grback/recording/record_file.h"

namespace pdl {

namespace {

constexpr LONG kLongMax = std::numeric_limits<LONG>::max();
constexpr LONG kLongMin = std::numeric_limits<LONG>::min();
constexpr DWORD kErrorInvalidData = 13;  // ERROR_INVALID_DATA: a record that does not hold together

// Memory for a record's variable part, given back when the record is done.
class GlobalBuffer {
 public:
  GlobalBuffer() = default;
  ~GlobalBuffer() { reset(); }
  GlobalBuffer(const GlobalBuffer&) = delete;
  GlobalBuffer& operator=(const GlobalBuffer&) = delete;
  bool allocate(DWORD n) {
    reset();
    if (n == 0) return true;
    p_ = static_cast<BYTE*>(GlobalAlloc(GPTR, n));
    return p_ != nullptr;
  }
  void reset() {
    if (p_ != nullptr) GlobalFree(p_);
    p_ = nullptr;
  }
  BYTE* get() const { return p_; }
  void swap(GlobalBuffer& other) { std::swap(p_, other.p_); }

 private:
  BYTE* p_ = nullptr;
};

bool seek_to(HANDLE file, DWORD offset) {
  LONG high = 0;
  return SetFilePointer(file, static_cast<LONG>(offset), &high, FILE_BEGIN) == offset && high == 0;
}

// Reads only within [position, end): a request that does not fit fails before any byte
// is read, as the end of what was recorded. A request that fits but cannot be read (the read
// or the seek fails, or the file holds less than it should) is a failure of the file, which
// failed() then reports: what stood there is lost, not absent.
class Reader {
 public:
  Reader(HANDLE file, DWORD start, DWORD end) : file_(file), position_(start), end_(end) {}
  bool start() { return position_ <= end_ && seek(position_); }
  bool read(void* out, DWORD n) {
    if (n > end_ - position_) return false;
    auto* p = static_cast<BYTE*>(out);
    while (n > 0) {
      const DWORD piece = std::min(n, kFilePieceSize);
      DWORD got = 0;
      if (!ReadFile(file_, p, piece, &got, nullptr)) return fail(GetLastError());
      if (got != piece) return fail(ERROR_HANDLE_EOF);
      position_ += piece;
      p += piece;
      n -= piece;
    }
    return true;
  }
  bool skip(DWORD n) {
    if (n > end_ - position_) return false;
    position_ += n;
    return n == 0 || seek(position_);
  }
  bool fits(ULONGLONG n) const { return n <= end_ - position_; }
  DWORD position() const { return position_; }
  // Back to a place read before, to read a record again.
  bool rewind(DWORD position) {
    position_ = position;
    return seek(position_);
  }
  bool failed() const { return failed_; }
  // The error of the read or seek that failed.
  DWORD error() const { return error_; }

 private:
  bool seek(DWORD offset) {
    if (seek_to(file_, offset)) return true;
    return fail(GetLastError());
  }
  bool fail(DWORD error) {
    failed_ = true;
    error_ = error != ERROR_SUCCESS ? error : ERROR_READ_FAULT;
    return false;
  }

  HANDLE file_;
  DWORD position_;
  DWORD end_;
  bool failed_ = false;
  DWORD error_ = ERROR_SUCCESS;
};

// The u32 fields of a fixed part, in order.
class Fields {
 public:
  explicit Fields(const BYTE* p) : p_(p) {}
  DWORD next() {
    const DWORD v = read_le32(p_ + at_);
    at_ += 4;
    return v;
  }
  LONG next_signed() { return static_cast<LONG>(next()); }
  void bytes(void* out, DWORD n) {
    std::memcpy(out, p_ + at_, n);
    at_ += n;
  }
  void skip(DWORD n) { at_ += n; }

 private:
  const BYTE* p_;
  DWORD at_ = 0;
};

DLATTRIB read_attributes(Fields& f) {
  DLATTRIB a{};
  a.sRop2 = static_cast<SHORT>(f.next());
  const DWORD mode = f.next();
  a.bDrawMode = static_cast<BYTE>(mode);
  a.bReserved = static_cast<BYTE>(mode >> 8);
  a.dwColor1 = f.next();
  a.dwColor2 = f.next();
  a.wImageMode = static_cast<WORD>(f.next());
  return a;
}

DLRECT read_rect(Fields& f) {
  DLRECT r{};
  r.left = f.next_signed();
  r.top = f.next_signed();
  r.right = f.next_signed();
  r.bottom = f.next_signed();
  return r;
}

bool all_zero(const DLRECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

LONG clamp_long(LONGLONG v) { return static_cast<LONG>(std::clamp<LONGLONG>(v, kLongMin, kLongMax)); }

DLTEXTINFO read_text_part(Fields& f) {
  DLTEXTINFO t{};
  t.wFontKind = static_cast<WORD>(f.next());
  t.wFontNumber = static_cast<WORD>(f.next());
  t.dwReserved = f.next();
  t.wHeight = static_cast<WORD>(f.next());
  t.wWidth = static_cast<WORD>(f.next());
  t.sAngle = static_cast<SHORT>(f.next());
  t.wBoldWidening = static_cast<WORD>(f.next());
  t.wMaxIncrement = static_cast<WORD>(f.next());
  t.wInternalLeading = static_cast<WORD>(f.next());
  t.wReserved2 = static_cast<WORD>(f.next());
  t.wAscender = static_cast<WORD>(f.next());
  t.bBoldSimulation = static_cast<BYTE>(f.next());
  t.bBoldSimulationHigh = 0;
  t.wWeight = static_cast<WORD>(f.next());
  t.sWeightValue = static_cast<SHORT>(f.next());
  t.sFixedPitchWidth = static_cast<SHORT>(f.next());
  t.sRotation = static_cast<SHORT>(f.next());
  t.bUnderline = static_cast<BYTE>(f.next());
  t.bStrikeOut = static_cast<BYTE>(f.next());
  t.bCharSet = static_cast<BYTE>(f.next());
  t.bPitchFamily = static_cast<BYTE>(f.next());
  f.bytes(t.szFaceName, DL_FACE_NAME_SIZE);
  f.skip(4);
  return t;
}

// The memory a clip figure cut to the clip box works in.
void* allocate_global(SIZE_T bytes) { return GlobalAlloc(GPTR, bytes); }
void free_global(void* block) { GlobalFree(block); }
constexpr ClipFigureMemory kGlobalMemory{allocate_global, free_global};

// The pieces of clips that fell apart in the clip box, beyond each one's first (which the
// clip table holds).
class ClipPieces {
 public:
  bool add(DWORD number, HDLCLIP clip) {
    if (count_ == capacity_) {
      const DWORD capacity = capacity_ == 0 ? 16 : 2 * capacity_;
      GlobalBuffer grown;
      if (!grown.allocate(capacity * static_cast<DWORD>(sizeof(Entry)))) return false;
      if (count_ != 0) std::memcpy(grown.get(), entries_.get(), count_ * sizeof(Entry));
      entries_.swap(grown);
      capacity_ = capacity;
    }
    entries()[count_++] = Entry{number, clip};
    return true;
  }
  // A clip record that makes the number anew drops its old pieces.
  void forget(DWORD number) {
    DWORD kept = 0;
    for (DWORD i = 0; i < count_; ++i) {
      if (entries()[i].number != number) entries()[kept++] = entries()[i];
    }
    count_ = kept;
  }
  // The number's further piece of that index (from 0), or null.
  HDLCLIP find(DWORD number, DWORD index) const {
    for (DWORD i = 0; i < count_; ++i) {
      if (entries()[i].number == number && index-- == 0) return entries()[i].clip;
    }
    return nullptr;
  }

 private:
  struct Entry {
    DWORD number;
    HDLCLIP clip;
  };
  Entry* entries() const { return reinterpret_cast<Entry*>(entries_.get()); }

  GlobalBuffer entries_;
  DWORD count_ = 0;
  DWORD capacity_ = 0;
};

// How a handler leaves the replay.
enum class Step {
  Next,       // go on with the next record
  Stop,       // stop with the result so far (end of the file, a record cut short)
  StopFailed  // stop with 1
};

// A pen and a brush with its pattern bytes, as read after a fixed part.
struct Style {
  DLPEN pen{};
  DLBRUSH brush{};
  bool has_pen = false;
  bool has_brush = false;
  GlobalBuffer pattern;
  const DLPEN* pen_or_null() const { return has_pen ? &pen : nullptr; }
  const DLBRUSH* brush_or_null() const { return has_brush ? &brush : nullptr; }
};

bool valid_style_sizes(DWORD pen_size, DWORD brush_size) {
  return (pen_size == 0 || pen_size == kPenPart) && (brush_size == 0 || brush_size >= kBrushPart);
}

class Replay {
 public:
  Replay(Reader& reader, DLINSTANCE* target, PrinterContext& fonts, const PlayArea& area, HDLCLIP* clips,
         DWORD clip_count, RecordLoss loss)
      : in_(reader),
        target_(target),
        fonts_(fonts),
        area_(area),
        clips_(clips),
        clip_count_(clip_count),
        loss_(loss) {}

  SHORT run() {
    SHORT result = 0;
    for (;;) {
      BYTE code_bytes[4];
      if (!in_.read(code_bytes, sizeof code_bytes)) return in_.failed() || lost_ ? 1 : result;
      const DWORD code = read_le32(code_bytes);
      const DWORD record = in_.position();
      piece_ = 0;
      Step step = play(code, result);
      // A record drawn through a clip in pieces is read again for each further piece.
      while (step == Step::Next && more_pieces_ && !in_.failed()) {
        ++piece_;
        if (!in_.rewind(record)) return 1;
        step = play(code, result);
      }
      if (step == Step::StopFailed || in_.failed()) return 1;
      if (step == Step::Stop) return lost_ ? 1 : result;
    }
  }

  // Why the replay ended with 1: the failed read's error, no memory, or a record that does not
  // hold together.
  DWORD error() const {
    if (in_.failed()) return in_.error();
    return short_of_memory_ ? ERROR_NOT_ENOUGH_MEMORY : kErrorInvalidData;
  }

 private:
  Step play(DWORD code, SHORT& result) {
    result = 0;
    switch (code) {
      case kRecordClipPath:
        return play_clip();
      case kRecordCharOut:
      case kRecordCharOutAlias:
        return play_text(false);
      case kRecordStringOut:
      case kRecordStringOutAlias:
        return play_text(true);
      case kRecordRectangle:
        return play_rectangle();
      case kRecordPolyline:
      case kRecordPolygon:
      case kRecordPolyBezier:
        return play_poly(code);
      case kRecordFillRect:
        return play_fill_rect();
      case kRecordBeginNscan:
        return play_begin_spans();
      case kRecordScanline:
        return play_scanline();
      case kRecordEndNscan:
        return play_end_spans();
      case kRecordStretchBlt:
      case kRecordStretchBltScaled:
        return play_stretch_blt(code == kRecordStretchBltScaled);
      case kRecordBitBltEx:
        return play_bit_blt_ex();
      case kRecordPixel:
        return play_pixel();
      case kRecordFontCache:
        return play_glyph(result);
      default:
        // The end record and any code this player does not know end the page.
        return Step::Stop;
    }
  }

  // ---- Helpers ----

  bool read_fixed(BYTE* out, DWORD n) { return in_.read(out, n); }

  bool allocate(GlobalBuffer& buffer, DWORD n) {
    if (buffer.allocate(n)) return true;
    short_of_memory_ = true;
    return false;
  }

  // Reads the pen and brush parts; Stop for a part cut short, StopFailed for sizes that do
  // not agree or memory that cannot be had.
  Step read_style(DWORD pen_size, DWORD brush_size, Style& style) {
    if (!valid_style_sizes(pen_size, brush_size)) return Step::StopFailed;
    BYTE part[kPenPart];
    if (pen_size != 0) {
      if (!in_.read(part, kPenPart)) return Step::Stop;
      Fields f(part);
      style.pen.wKind = static_cast<WORD>(f.next());
      style.pen.wJoin = static_cast<WORD>(f.next());
      style.pen.wCap = static_cast<WORD>(f.next());
      style.pen.wWidth = static_cast<WORD>(f.next());
      style.pen.wReserved = static_cast<WORD>(f.next());
      style.pen.dwMiterLimit = f.next();
      style.pen.dwDashMask = f.next();
      style.pen.dwColor = f.next();
      // Kinds, joins and caps beyond these have no printer command: no caller makes them.
      if (style.pen.wKind > 2 || style.pen.wJoin > 2 || style.pen.wCap > 2) return Step::StopFailed;
      style.has_pen = true;
    }
    if (brush_size != 0) {
      if (!in_.read(part, kBrushPart)) return Step::Stop;
      Fields f(part);
      style.brush.wKind = static_cast<WORD>(f.next());
      style.brush.wOriginX = static_cast<WORD>(f.next());
      style.brush.wOriginY = static_cast<WORD>(f.next());
      style.brush.dwForeColor = f.next();
      style.brush.dwBackColor = f.next();
      style.brush.wBitsPerDot = static_cast<WORD>(f.next());
      style.brush.wPatternSize = static_cast<WORD>(f.next());
      const DWORD pattern = f.next();
      if (pattern != brush_size - kBrushPart ||
          (pattern != 0 &&
           pattern != brush_pattern_bytes(f_kind(style), style.brush.wBitsPerDot, style.brush.wPatternSize))) {
        return Step::StopFailed;
      }
      if (!in_.fits(pattern)) return Step::Stop;
      if (!allocate(style.pattern, pattern)) return Step::StopFailed;
      if (!in_.read(style.pattern.get(), pattern)) return Step::Stop;
      style.brush.pBits = style.pattern.get();
      style.has_brush = true;
    }
    return Step::Next;
  }
  static DWORD f_kind(const Style& s) { return s.brush.wKind; }

  // Skips what follows a fixed part when the record is not drawn.
  Step skip_style(DWORD pen_size, DWORD brush_size) {
    Style unused;
    return read_style(pen_size, brush_size, unused);
  }

  // False when the record must be skipped: its clip was cut away, could not be made, or
  // has a number beyond the table.
  // A clip in pieces gives the piece of this reading of the record.
  bool recorded_clip(DWORD number, HDLCLIP& clip) {
    clip = nullptr;
    more_pieces_ = false;
    if (number == 0) return true;
    if (number > clip_count_) return false;
    clip = piece_ == 0 ? clips_[number - 1] : pieces_.find(number, piece_ - 1);
    more_pieces_ = clip != nullptr && pieces_.find(number, piece_) != nullptr;
    return clip != nullptr;
  }

  HDLCLIP box_clip(LONG left, LONG top, LONG right, LONG bottom) const {
    const DLRECT rect{left, top, right, bottom};
    return DlClipPath(target_, 1, 2, reinterpret_cast<const DLPOINT*>(&rect), nullptr);
  }
  HDLCLIP whole_box_clip() const {
    return box_clip(area_.left, area_.top, clamp_long(LONGLONG{area_.right} + 1),
                    clamp_long(LONGLONG{area_.bottom} + 1));
  }

  LONG move_x(LONG x) const { return clamp_long(LONGLONG{x} + area_.dx); }
  LONG move_y(LONG y) const { return clamp_long(LONGLONG{y} + area_.dy); }

  DLRECT move(const DLRECT& r) const {
    return DLRECT{move_x(r.left), move_y(r.top), move_x(r.right), move_y(r.bottom)};
  }

  // Cuts a moved rectangle (right and bottom excluded) to the clip box; false when empty.
  bool cut(DLRECT& r) const {
    r.left = std::max(r.left, area_.left);
    r.top = std::max(r.top, area_.top);
    r.right = clamp_long(std::min<LONGLONG>(r.right, LONGLONG{area_.right} + 1));
    r.bottom = clamp_long(std::min<LONGLONG>(r.bottom, LONGLONG{area_.bottom} + 1));
    return r.left < r.right && r.top < r.bottom;
  }

  bool read_points(DWORD count, GlobalBuffer& buffer, DLPOINT*& points) {
    if (!allocate(buffer, count * static_cast<DWORD>(sizeof(DLPOINT)))) return false;
    points = reinterpret_cast<DLPOINT*>(buffer.get());
    BYTE raw[8];
    for (DWORD i = 0; i < count; ++i) {
      if (!in_.read(raw, sizeof raw)) return false;
      points[i].x = move_x(static_cast<LONG>(read_le32(raw)));
      points[i].y = move_y(static_cast<LONG>(read_le32(raw + 4)));
    }
    return true;
  }

  // ---- Handlers ----

  Step play_clip() {
    BYTE fixed[kClipPathFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    const DWORD number = f.next();
    const WORD mode = static_cast<WORD>(f.next());
    const DWORD count = f.next();
    const DWORD point_bytes = f.next();
    const DWORD type_bytes = f.next();
    if (count > 0xFFFF || point_bytes != 8 * count || (type_bytes != 0 && type_bytes != count)) {
      return Step::StopFailed;
    }
    if (!in_.fits(ULONGLONG{point_bytes} + type_bytes)) return Step::Stop;
    // The clip's place in the table is filled only when the clip is made.
    HDLCLIP made = nullptr;
    pieces_.forget(number);
    const WORD shape = mode & 0xFF;
    const bool usable = count != 0 && (shape == 2 || (shape == 1 && count >= 2) || (shape == 3 && type_bytes != 0));
    if (!usable) {
      if (!in_.skip(point_bytes + type_bytes)) return Step::Stop;
    } else {
      GlobalBuffer point_buffer;
      GlobalBuffer type_buffer;
      DLPOINT* points = nullptr;
      if (!in_.fits(point_bytes)) return Step::Stop;
      if (!read_points(count, point_buffer, points))
        return point_buffer.get() == nullptr ? Step::StopFailed : Step::Stop;
      if (!allocate(type_buffer, type_bytes)) return Step::StopFailed;
      if (!in_.read(type_buffer.get(), type_bytes)) return Step::Stop;
      if (shape == 1) {
        // Both corners were moved with the points; the rectangle is cut to the box.
        DLRECT rect{points[0].x, points[0].y, points[1].x, points[1].y};
        if (cut(rect)) made = box_clip(rect.left, rect.top, rect.right, rect.bottom);
      } else {
        const Step step =
            figure_clip(number, mode, count, points, type_bytes != 0 ? type_buffer.get() : nullptr, made);
        if (step != Step::Next) return step;
      }
    }
    if (number >= 1 && number <= clip_count_) clips_[number - 1] = made;
    return Step::Next;
  }

  // A polygon or curved clip, moved: as it is when it lies in the box; else cut to the box
  // (a curve walked as a polygon), so that nothing drawn through it reaches past the box, and
  // made in its separate pieces when it falls apart; none when nothing of it is left.
  Step figure_clip(DWORD number, WORD mode, DWORD count, const DLPOINT* points, const BYTE* types, HDLCLIP& made) {
    made = nullptr;
    // A curve lies within its control points, so their box holds it.
    LONG min_x = kLongMax, min_y = kLongMax, max_x = kLongMin, max_y = kLongMin;
    for (DWORD i = 0; i < count; ++i) {
      min_x = std::min(min_x, points[i].x);
      max_x = std::max(max_x, points[i].x);
      min_y = std::min(min_y, points[i].y);
      max_y = std::max(max_y, points[i].y);
    }
    if (max_x < area_.left || min_x > area_.right || max_y < area_.top || min_y > area_.bottom) return Step::Next;
    if (min_x >= area_.left && max_x <= area_.right && min_y >= area_.top && max_y <= area_.bottom) {
      made = DlClipPath(target_, mode, static_cast<WORD>(count), points, types);
      return Step::Next;
    }
    ClipFigure figure(kGlobalMemory);
    const DLRECT box{area_.left, area_.top, area_.right, area_.bottom};
    if (!figure.take(mode & 0xFF, points, count, types)) return Step::StopFailed;
    if (!figure.cut(box)) return Step::StopFailed;
    if (!figure.has_area() || figure.count() > ClipFigure::kMaxPoints) return Step::Next;
    // The cut clip in the pieces it falls into; where they cannot be told, it stays whole.
    if (number >= 1 && number <= clip_count_) {
      figure.separate(box, (mode & 0x100) != 0 ? FillRule::Winding : FillRule::Alternate);
    }
    const auto polygon = static_cast<WORD>(2 | (mode & 0xFF00));
    for (DWORD i = 0; i < figure.piece_count(); ++i) {
      DWORD piece_points = 0;
      const DLPOINT* first = figure.piece(i, piece_points);
      const HDLCLIP piece = DlClipPath(target_, polygon, static_cast<WORD>(piece_points), first, nullptr);
      if (piece == nullptr) {
        // A clip short of a piece is not made at all, as a whole one that cannot be.
        made = nullptr;
        pieces_.forget(number);
        return Step::Next;
      }
      if (i == 0) {
        made = piece;
      } else if (!pieces_.add(number, piece)) {
        short_of_memory_ = true;
        return Step::StopFailed;
      }
    }
    return Step::Next;
  }

  Step play_text(bool string) {
    BYTE fixed[kTextFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    LONG x = f.next_signed();
    LONG y = f.next_signed();
    if (string) {
      // The string records keep the low 16 bits of the position.
      x = static_cast<SHORT>(x);
      y = static_cast<SHORT>(y);
    }
    const DLRECT bounds = read_rect(f);
    const DWORD clip_number = f.next();
    const DWORD code_or_bytes = f.next();
    const DWORD count = f.next();
    DLTEXTINFO text = read_text_part(f);
    DLATTRIB attrib = read_attributes(f);
    DWORD text_bytes = 0;
    if (string) {
      text_bytes = code_or_bytes;
      const ULONGLONG expected = text.wFontKind == DL_FONT_BY_NUMBER ? 2ull * count : count;
      if (count > 0xFFFF || text_bytes != expected) return Step::StopFailed;
      if (!in_.fits(text_bytes)) return Step::Stop;
    }
    DLRECT cut_bounds = move(bounds);
    HDLCLIP clip = nullptr;
    bool draw = !all_zero(bounds) && cut(cut_bounds) && recorded_clip(clip_number, clip);
    if (draw && clip_number == 0) {
      clip = box_clip(cut_bounds.left, cut_bounds.top, cut_bounds.right, cut_bounds.bottom);
      draw = clip != nullptr;
    }
    if (!draw) return in_.skip(text_bytes) ? Step::Next : Step::Stop;
    if (!string) {
      DlCharOut(target_, move_x(x), move_y(y), &cut_bounds, clip, static_cast<WORD>(code_or_bytes), &text, &attrib);
      return Step::Next;
    }
    GlobalBuffer bytes;
    if (!allocate(bytes, text_bytes)) return Step::StopFailed;
    if (!in_.read(bytes.get(), text_bytes)) return Step::Stop;
    DlStringOut(target_, move_x(x), move_y(y), &cut_bounds, clip, bytes.get(), static_cast<WORD>(count), &text,
                &attrib);
    return Step::Next;
  }

  Step play_rectangle() {
    BYTE fixed[kRectangleFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    const DLRECT rect = read_rect(f);
    const DWORD pen_size = f.next();
    const DWORD brush_size = f.next();
    const DLATTRIB attrib = read_attributes(f);
    const DWORD clip_number = f.next();
    Style style;
    const Step read = read_style(pen_size, brush_size, style);
    if (read != Step::Next) return read;
    HDLCLIP clip = nullptr;
    DLRECT moved = move(rect);
    if (!recorded_clip(clip_number, clip)) return Step::Next;
    if (style.has_pen) {
      // An outline is only moved: cutting it would draw edges that are not there.
      if (all_zero(rect)) return Step::Next;
      if (clip_number == 0 && (clip = whole_box_clip()) == nullptr) return Step::Next;
    } else if (!cut(moved)) {
      return Step::Next;
    }
    DlRectangle(target_, &moved, style.pen_or_null(), style.brush_or_null(), &attrib, clip);
    return Step::Next;
  }

  Step play_poly(DWORD code) {
    BYTE fixed[kPolyBezierFixed];
    const DWORD size = code == kRecordPolyline  ? kPolylineFixed
                       : code == kRecordPolygon ? kPolygonFixed
                                                : kPolyBezierFixed;
    if (!read_fixed(fixed, size)) return Step::Stop;
    Fields f(fixed);
    const DWORD count = f.next();
    const DWORD point_bytes = f.next();
    const DWORD pen_size = f.next();
    const DWORD brush_size = code == kRecordPolyline ? 0 : f.next();
    const DLATTRIB attrib = read_attributes(f);
    const DWORD clip_number = f.next();
    const DWORD fill_mode = code == kRecordPolygon ? f.next() : 0;
    const DWORD type_bytes = code == kRecordPolyBezier ? f.next() : 0;
    const DWORD flags = code == kRecordPolyBezier ? f.next() : 0;
    // A figure without points cannot be drawn; the file is not what it claims to be.
    if (count == 0 || count > 0xFFFF || point_bytes != 8 * count || (type_bytes != 0 && type_bytes != count)) {
      return Step::StopFailed;
    }
    if (!in_.fits(point_bytes)) return Step::Stop;
    GlobalBuffer point_buffer;
    DLPOINT* points = nullptr;
    if (!read_points(count, point_buffer, points)) return point_buffer.get() == nullptr ? Step::StopFailed : Step::Stop;
    Style style;
    const Step read = read_style(pen_size, brush_size, style);
    if (read != Step::Next) return read;
    GlobalBuffer types;
    if (!in_.fits(type_bytes)) return Step::Stop;
    if (!allocate(types, type_bytes)) return Step::StopFailed;
    if (!in_.read(types.get(), type_bytes)) return Step::Stop;

    LONG min_x = kLongMax, min_y = kLongMax, max_x = kLongMin, max_y = kLongMin;
    for (DWORD i = 0; i < count; ++i) {
      min_x = std::min(min_x, points[i].x);
      max_x = std::max(max_x, points[i].x);
      min_y = std::min(min_y, points[i].y);
      max_y = std::max(max_y, points[i].y);
    }
    // An outline reaches past its points (half its width, further at a miter): the figure is
    // inside the box, or outside it, only with that reach, so that no outline is drawn past it.
    LONG reach = 0;
    if (style.has_pen && style.pen.wKind != 1) {
      reach = style.pen.wWidth;
      if (style.pen.wJoin == 2) {
        // Half the width times the miter limit (kept times 256).
        const LONGLONG miter = LONGLONG{style.pen.wWidth} * std::min<DWORD>(style.pen.dwMiterLimit, 32767u * 256) / 512;
        reach = clamp_long(std::max<LONGLONG>(reach, miter));
      }
    }
    const auto widened = [](LONG value, LONG by) { return clamp_long(LONGLONG{value} + by); };
    min_x = widened(min_x, -reach);
    min_y = widened(min_y, -reach);
    max_x = widened(max_x, reach);
    max_y = widened(max_y, reach);
    if (max_x < area_.left || min_x > area_.right || max_y < area_.top || min_y > area_.bottom) return Step::Next;
    const bool inside = min_x >= area_.left && max_x <= area_.right && min_y >= area_.top && max_y <= area_.bottom;
    HDLCLIP clip = nullptr;
    if (!recorded_clip(clip_number, clip)) return Step::Next;
    if (!inside && clip_number == 0 && (clip = whole_box_clip()) == nullptr) return Step::Next;
    const auto n = static_cast<WORD>(count);
    switch (code) {
      case kRecordPolyline:
        DlPolyline(target_, n, points, style.pen_or_null(), &attrib, clip);
        break;
      case kRecordPolygon:
        DlPolygon(target_, n, points, style.pen_or_null(), style.brush_or_null(), &attrib, clip,
                  static_cast<WORD>(fill_mode));
        break;
      default:
        DlPolyBezier(target_, n, points, style.pen_or_null(), style.brush_or_null(), &attrib, clip,
                     type_bytes != 0 ? types.get() : nullptr, static_cast<WORD>(flags));
        break;
    }
    return Step::Next;
  }

  Step play_fill_rect() {
    BYTE fixed[kFillRectFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    const DLRECT rect = read_rect(f);
    const DLATTRIB attrib = read_attributes(f);
    const DWORD clip_number = f.next();
    const DWORD brush_size = f.next();
    Style style;
    const Step read = read_style(0, brush_size, style);
    if (read != Step::Next) return read;
    DLRECT moved = move(rect);
    HDLCLIP clip = nullptr;
    if (!cut(moved) || !recorded_clip(clip_number, clip)) return Step::Next;
    DlFillRect(target_, &moved, style.brush_or_null(), &attrib, clip);
    return Step::Next;
  }

  Step play_begin_spans() {
    BYTE fixed[kBeginNscanFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    const DWORD pen_size = f.next();
    const DWORD brush_size = f.next();
    const DLATTRIB attrib = read_attributes(f);
    const DLRECT bounds = read_rect(f);
    Style style;
    const Step read = read_style(pen_size, brush_size, style);
    if (read != Step::Next) return read;
    DLRECT cut_bounds = move(bounds);
    const bool given = !all_zero(bounds);
    if (given && !cut(cut_bounds)) {
      skipping_spans_ = true;
      return Step::Next;
    }
    skipping_spans_ = false;
    DlBeginNscan(target_, style.pen_or_null(), style.brush_or_null(), &attrib, given ? &cut_bounds : nullptr);
    return Step::Next;
  }

  Step play_scanline() {
    BYTE fixed[kScanlineFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    const DWORD count = read_le32(fixed);
    if (count == 0 || count > 0xFFFF) return Step::StopFailed;
    const DWORD bytes = 8 * count;
    if (!in_.fits(bytes)) return Step::Stop;
    if (skipping_spans_) return in_.skip(bytes) ? Step::Next : Step::Stop;
    GlobalBuffer raw;
    GlobalBuffer out;
    if (!allocate(raw, bytes) || !allocate(out, bytes)) return Step::StopFailed;
    if (!in_.read(raw.get(), bytes)) return Step::Stop;
    auto* entries = reinterpret_cast<LONG*>(out.get());
    const LONG y = move_y(static_cast<LONG>(read_le32(raw.get() + 4)));
    if (y < area_.top || y > area_.bottom) return Step::Next;
    entries[0] = static_cast<LONG>(read_le32(raw.get()));
    entries[1] = y;
    DWORD kept = 1;
    for (DWORD i = 1; i < count; ++i) {
      LONG x0 = move_x(static_cast<LONG>(read_le32(raw.get() + 8 * i)));
      LONG x1 = move_x(static_cast<LONG>(read_le32(raw.get() + 8 * i + 4)));
      if (x0 > area_.right) break;
      if (x1 <= area_.left) continue;
      x0 = std::max(x0, area_.left);
      x1 = clamp_long(std::min<LONGLONG>(x1, LONGLONG{area_.right} + 1));
      entries[2 * kept] = x0;
      entries[2 * kept + 1] = x1;
      ++kept;
    }
    if (kept > 1) DlScanline(target_, static_cast<WORD>(kept), entries, 0);
    return Step::Next;
  }

  Step play_end_spans() {
    if (skipping_spans_) {
      skipping_spans_ = false;
    } else {
      DlEndNscan(target_);
    }
    return Step::Next;
  }

  // The destination of an image, moved, with a negative left or top counted as 0, and cut.
  bool image_box(LONG x, LONG y, DWORD width, DWORD height, DLRECT& box) const {
    box.left = std::max(x, 0);
    box.top = std::max(y, 0);
    box.right = clamp_long(LONGLONG{x} + width);
    box.bottom = clamp_long(LONGLONG{y} + height);
    return cut(box);
  }

  // Skips what is left of an image record whose data could not be loaded: the image is left
  // out and the rest of the page still plays, unless the page must play whole. Either way the
  // replay ends with 1, as what it drew lacks the image.
  Step skip_image(DWORD data_bytes, DWORD brush_size) {
    if (loss_ == RecordLoss::Fails) return Step::StopFailed;
    lost_ = true;
    if (!in_.skip(data_bytes)) return Step::Stop;
    return skip_style(0, brush_size) == Step::StopFailed ? Step::StopFailed : Step::Next;
  }

  // Where an image lands: its moved corner and size in `info`, and its clip, the recorded one
  // or else its own box. False when the image is left out: it falls outside the area or its
  // clip cannot be had.
  bool place_image(LONG dst_x, LONG dst_y, DWORD width, DWORD height, DWORD clip_number, DLBITMAPINFO& info,
                   HDLCLIP& clip) {
    const LONG x = move_x(dst_x);
    const LONG y = move_y(dst_y);
    DLRECT box{};
    if (!image_box(x, y, width, height, box) || !recorded_clip(clip_number, clip)) return false;
    if (clip_number == 0 && (clip = box_clip(box.left, box.top, box.right, box.bottom)) == nullptr) return false;
    info.lDstX = x;
    info.lDstY = y;
    info.dwDstWidth = width;
    info.dwDstHeight = height;
    return true;
  }

  Step play_stretch_blt(bool scaled) {
    BYTE fixed[kStretchBltScaledFixed];
    if (!read_fixed(fixed, scaled ? kStretchBltScaledFixed : kStretchBltFixed)) return Step::Stop;
    Fields f(fixed);
    const LONG dst_x = f.next_signed();
    const LONG dst_y = f.next_signed();
    const DWORD dst_width = f.next();
    const DWORD dst_height = f.next();
    f.skip(8);
    const DWORD width = f.next();
    const DWORD height = f.next();
    DWORD header[11];
    for (DWORD& field : header) field = f.next();
    const DWORD palette_bytes = f.next();
    const DWORD image_bytes = f.next();
    const DWORD rop = f.next();
    const DWORD brush_size = f.next();
    DLATTRIB attrib = read_attributes(f);
    const DWORD clip_number = f.next();
    const DWORD numerator = scaled ? f.next() : 0;
    const DWORD denominator = scaled ? f.next() : 0;

    const DWORD bits = header[4];
    const DWORD compression = header[5];
    const bool depth_known = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const bool masks = compression == BI_BITFIELDS && (bits == 16 || bits == 32);
    if (!depth_known || (compression != BI_RGB && !masks) || width == 0 || height == 0 ||
        width > static_cast<DWORD>(kLongMax) || height > static_cast<DWORD>(kLongMax) || header[1] != width ||
        header[2] != height || palette_bytes != (masks ? 12 : 4 * stored_palette_entries(bits, header[9])) ||
        ULONGLONG{stored_row_bytes(width, bits)} * height != image_bytes || stored_row_bytes(width, bits) == 0) {
      return Step::StopFailed;
    }
    if (!in_.fits(ULONGLONG{palette_bytes} + image_bytes)) return Step::Stop;

    // An image that cannot be loaded is left out; the rest of the page still plays.
    GlobalBuffer info_buffer;
    GlobalBuffer rows;
    if (!allocate(info_buffer, sizeof(BITMAPINFOHEADER) + palette_bytes) || !allocate(rows, image_bytes)) {
      return skip_image(palette_bytes + image_bytes, brush_size);
    }
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = static_cast<LONG>(width);
    h.biHeight = static_cast<LONG>(height);
    h.biPlanes = static_cast<WORD>(header[3]);
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = compression;
    h.biSizeImage = header[6];
    h.biXPelsPerMeter = static_cast<LONG>(header[7]);
    h.biYPelsPerMeter = static_cast<LONG>(header[8]);
    h.biClrUsed = header[9];
    h.biClrImportant = header[10];
    std::memcpy(info_buffer.get(), &h, sizeof h);
    if (!in_.read(info_buffer.get() + sizeof h, palette_bytes) || !in_.read(rows.get(), image_bytes)) {
      return Step::Stop;
    }
    Style style;
    const Step read = read_style(0, brush_size, style);
    if (read != Step::Next) return read;

    DLBITMAPINFO info{};
    HDLCLIP clip = nullptr;
    if (!place_image(dst_x, dst_y, dst_width, dst_height, clip_number, info, clip)) return Step::Next;
    info.dwRop = rop;
    info.dwSrcWidth = width;
    info.dwSrcHeight = height;
    info.wScaleNumerator = static_cast<WORD>(numerator);
    info.wScaleDenominator = static_cast<WORD>(denominator);
    DlStretchBlt(target_, &info, reinterpret_cast<const BITMAPINFO*>(info_buffer.get()), rows.get(),
                 style.brush_or_null(), &attrib, clip);
    return Step::Next;
  }

  Step play_bit_blt_ex() {
    BYTE fixed[kBitBltExFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    const LONG dst_x = f.next_signed();
    const LONG dst_y = f.next_signed();
    const LONG src_x = f.next_signed();
    const LONG src_y = f.next_signed();
    const DWORD width = f.next();
    const DWORD height = f.next();
    DLSRCBITMAP source{};
    source.dwReserved = f.next();
    source.dwWidth = f.next();
    source.dwHeight = f.next();
    source.dwRowSize = f.next();
    source.wPlanes = static_cast<WORD>(f.next());
    source.wBitsPerPixel = static_cast<WORD>(f.next());
    const DWORD data_bytes = f.next();
    const DWORD rop = f.next();
    const DWORD brush_size = f.next();
    DLATTRIB attrib = read_attributes(f);
    const DWORD clip_number = f.next();
    if (data_bytes != 0) {
      const ULONGLONG row = source.wBitsPerPixel == 1    ? (ULONGLONG{source.dwWidth} + 7) / 8
                            : source.wBitsPerPixel == 24 ? 3ull * source.dwWidth
                                                         : source.dwWidth;
      if (source.dwWidth == 0 || source.dwHeight == 0 || source.dwRowSize < row ||
          data_bytes != source_bitmap_bytes(source.dwHeight, source.dwRowSize, source.wBitsPerPixel)) {
        return Step::StopFailed;
      }
    }
    if (!in_.fits(data_bytes)) return Step::Stop;
    GlobalBuffer data;
    if (!allocate(data, data_bytes)) return skip_image(data_bytes, brush_size);
    if (!in_.read(data.get(), data_bytes)) return Step::Stop;
    source.pBits = data.get();
    Style style;
    const Step read = read_style(0, brush_size, style);
    if (read != Step::Next) return read;

    DLBITMAPINFO info{};
    HDLCLIP clip = nullptr;
    if (!place_image(dst_x, dst_y, width, height, clip_number, info, clip)) return Step::Next;
    info.dwRop = rop;
    info.lSrcX = src_x;
    info.lSrcY = src_y;
    info.dwSrcWidth = width;
    info.dwSrcHeight = height;
    DlBitBltEx(target_, &info, data_bytes != 0 ? &source : nullptr, style.brush_or_null(), &attrib, clip);
    return Step::Next;
  }

  Step play_pixel() {
    BYTE fixed[kPixelFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    const LONG x = move_x(f.next_signed());
    const LONG y = move_y(f.next_signed());
    const DLATTRIB attrib = read_attributes(f);
    if (x < area_.left || x > area_.right || y < area_.top || y > area_.bottom) return Step::Next;
    DlPixel(target_, x, y, &attrib);
    return Step::Next;
  }

  Step play_glyph(SHORT& result) {
    BYTE fixed[kFontCacheFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    DLFONTGLYPH glyph{};
    glyph.wFontKind = static_cast<WORD>(f.next());
    glyph.wFontNumber = static_cast<WORD>(f.next());
    glyph.wBoldSimulation = static_cast<WORD>(f.next());
    glyph.wWeight = static_cast<WORD>(f.next());
    glyph.wCharSet = static_cast<WORD>(f.next());
    glyph.sAngle = static_cast<SHORT>(f.next());
    glyph.sWeightValue = static_cast<SHORT>(f.next());
    glyph.wHeight = static_cast<WORD>(f.next());
    glyph.wWidth = static_cast<WORD>(f.next());
    glyph.wBoldWidening = static_cast<WORD>(f.next());
    glyph.wOrientation = orientation_index(static_cast<LONG>(f.next()));
    f.bytes(glyph.szFaceName, DL_FACE_NAME_SIZE);
    f.skip(4);
    glyph.wReserved = 0;
    glyph.wCode = static_cast<WORD>(f.next());
    glyph.sAscent = static_cast<SHORT>(f.next());
    glyph.sOffsetX = static_cast<SHORT>(f.next());
    glyph.sOffsetY = static_cast<SHORT>(f.next());
    glyph.wCellWidth = static_cast<WORD>(f.next());
    glyph.wCellHeight = static_cast<WORD>(f.next());
    glyph.wBitmapWidth = static_cast<WORD>(f.next());
    glyph.wBitmapHeight = static_cast<WORD>(f.next());
    const DWORD bitmap_bytes = f.next();
    if (bitmap_bytes != 0 && bitmap_bytes != (DWORD{glyph.wBitmapWidth} * glyph.wBitmapHeight + 7) / 8) {
      return Step::StopFailed;
    }
    if (!in_.fits(bitmap_bytes)) return Step::Stop;
    DLFONTGLYPH probe = glyph;
    if (font_query(fonts_.fonts, probe, fonts_.orientation)) return in_.skip(bitmap_bytes) ? Step::Next : Step::Stop;
    GlobalBuffer bitmap;
    if (!allocate(bitmap, bitmap_bytes)) return Step::StopFailed;
    if (!in_.read(bitmap.get(), bitmap_bytes)) return Step::Stop;
    glyph.pBitmap = bitmap.get();
    DlFontCache(&fonts_.instance, &glyph);
    result = 0;
    return Step::Next;
  }


  Reader& in_;
  DLINSTANCE* target_;
  PrinterContext& fonts_;
  PlayArea area_;
  HDLCLIP* clips_;
  DWORD clip_count_;
  RecordLoss loss_;
  ClipPieces pieces_;
  DWORD piece_ = 0;           // which piece of a clip in pieces this reading of a record draws through
  bool more_pieces_ = false;  // and that its clip has another
  bool skipping_spans_ = false;
  bool short_of_memory_ = false;
  bool lost_ = false;  // an image was left out
};

// Plays the records read by reader; on 1, the last error says why.
SHORT replay(Reader& reader, DLINSTANCE* target, PrinterContext& fonts, const PlayArea& area, HDLCLIP* clips,
             DWORD clip_count, RecordLoss loss) {
  Replay replay(reader, target, fonts, area, clips, clip_count, loss);
  const SHORT result = replay.run();
  if (result != 0) SetLastError(replay.error());
  return result;
}

}  // namespace

PlayArea page_play_area(const DLPAGEINFO& page, const LONG* offset, const LONG* clip) {
  PlayArea area{};
  if (offset != nullptr) {
    area.dx = offset[0];
    area.dy = offset[1];
  }
  if (clip != nullptr) {
    area.left = clip[0];
    area.top = clip[1];
    area.right = clip[2];
    area.bottom = clip[3];
  } else {
    area.right = LONG{page.sPaperWidth} - 1;
    area.bottom = LONG{page.sPaperHeight} - 1;
  }
  return area;
}

SHORT replay_records(HANDLE file, DWORD start, DWORD end, DLINSTANCE* target, PrinterContext& fonts,
                     const PlayArea& area, HDLCLIP* clips, DWORD clip_count, RecordLoss loss) {
  Reader reader(file, start, end);
  if (!reader.start()) {
    if (!reader.failed()) return 0;
    SetLastError(reader.error());
    return 1;
  }
  return replay(reader, target, fonts, area, clips, clip_count, loss);
}

LONG play_overlay_file(DLINSTANCE* target, PrinterContext& fonts, const DLPAGEINFO* page, LPCWSTR path,
                       const LONG* offset, const LONG* clip, WORD match) {
  // Without the page there is neither a default clip box nor anything to match.
  if (page == nullptr && (clip == nullptr || match != 0)) return 0;
  const DLPAGEINFO no_page{};
  const PlayArea area = page_play_area(page != nullptr ? *page : no_page, offset, clip);

  // Only an existing file is played: a missing one is not created. A file that is there but
  // cannot be opened or read, or memory that cannot be had, is a failure the caller hears of.
  const auto failed = [](DWORD error) -> LONG {
    SetLastError(error);
    return 1;
  };
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    return failed(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
  }
  struct Closer {
    HANDLE file;
    ~Closer() { CloseHandle(file); }
  } closer{file};

  DWORD size_high = 0;
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetFileSize(file, &size_high);
  if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return failed(GetLastError());
  if (size_high != 0 || size < kOverlayHeaderSize + 4 + kOverlayTrailerSize) return 0;
  BYTE header[kOverlayHeaderSize];
  Reader header_reader(file, 0, size);
  if (!header_reader.start() || !header_reader.read(header, sizeof header)) {
    return header_reader.failed() ? failed(header_reader.error()) : 0;
  }
  // A file that is not a complete overlay is not played: its records may stop anywhere.
  if (std::memcmp(header, kOverlayMagic, kOverlayMagicSize) != 0 ||
      read_le32(header + kHeaderStateOffset) != kOverlayStateComplete) {
    return 0;
  }
  const DWORD trailer_offset = read_le32(header + kHeaderTrailerOffset);
  if (trailer_offset < kOverlayHeaderSize + 4 || trailer_offset > size - kOverlayTrailerSize) return 0;
  BYTE trailer[kOverlayTrailerSize];
  Reader trailer_reader(file, trailer_offset, size);
  if (!trailer_reader.start() || !trailer_reader.read(trailer, sizeof trailer)) {
    return trailer_reader.failed() ? failed(trailer_reader.error()) : 0;
  }

  if (match != 0) {
    const DWORD resolution = page->wResolution;
    if (read_le32(trailer + 8) != page->wPaperId || read_le32(trailer + 16) != page->wLayoutFlags ||
        read_le32(trailer + 20) != resolution || read_le32(trailer + 24) != resolution ||
        read_le32(trailer + 28) != static_cast<DWORD>(LONG{page->sColor}) ||
        read_le32(trailer + 32) != static_cast<DWORD>(LONG{page->sBitsPerPixel})) {
      return 0;
    }
  }

  // Each clip record takes at least 32 bytes: a count beyond what the records could hold
  // belongs to a damaged file.
  const DWORD clip_count = read_le32(header + kHeaderClipCountOffset);
  if (clip_count > (trailer_offset - kOverlayHeaderSize) / (4 + kClipPathFixed + 8)) return 0;
  GlobalBuffer table;
  if (!table.allocate(clip_count * static_cast<DWORD>(sizeof(HDLCLIP)))) return failed(ERROR_NOT_ENOUGH_MEMORY);
  return replay_records(file, kOverlayHeaderSize, trailer_offset, target, fonts, area,
                        reinterpret_cast<HDLCLIP*>(table.get()), clip_count, RecordLoss::Skips);
}

}  // namespace pdl

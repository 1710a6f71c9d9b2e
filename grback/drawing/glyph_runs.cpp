// The glyph-run path of text: each glyph's run list read back from the font store, placed
// by the font's escapement, cut to the clip box and coded again into spans objects.
//
// A spans object covers rows of one band only and is linked into that band alone; it ends
// where the glyph's list skips rows, where the glyph leaves the band, and at the end of the
// glyph. Its data must also fit the 16-bit length of the spans command, so an object that
// would grow beyond that ends early and the next one carries on, on the same row if need be.
//
// Running out of memory (or a spill file that fails) part of the way stops the text with the
// status stored: the glyphs already placed stay on the page, but the stored status keeps the
// page from printing, so a text is never printed shortened.
#include "grback/drawing/glyph_runs.h"

#include "grback/memory/channel.h"
#include "grback/coders/commands.h"
#include "grback/entry/context.h"
#include "grback/drawing/font_store.h"
#include "grback/drawing/orientation.h"
#include "grback/memory/pool.h"
#include "grback/coders/run_coder.h"

#include <algorithm>

namespace pdl {

namespace {

// The coder's buffer of the object under construction; full buffers go to the object's list.
constexpr DWORD kSpanBufferSize = 8192;
// Runs a row holds before the reader's run list grows, and the most a row of 16-bit dot
// positions can have.
constexpr int kInitialRunCapacity = 255;
constexpr int kMostRunsInARow = 32768;
// The most one step of the coder writes for one run: the empty first run and a skip that
// lead to a first run beyond the small-value range, a row header with a 16-bit difference
// and a two-byte length, or the skips of the empty rows before it.
constexpr DWORD kRunElementReserve = 32;

constexpr WORD kRotation90 = 900;
constexpr WORD kRotation180 = 1800;
constexpr WORD kRotation270 = 2700;

bool fits_small(int value) { return value >= kRunSmallMin && value <= kRunSmallMax; }

SHORT store_failure(PrinterContext& context, SHORT status) {
  if (context.instance.sStatus == DL_OK) context.instance.sStatus = status;
  return context.instance.sStatus;
}

// Codes rows into spans objects of the current page, each covering one band.
class SpanWriter {
 public:
  SpanWriter(PrinterContext& context, BYTE* buffer, ClipObject* clip, const DLATTRIB& attrib, const ClipBox& box)
      : context_(context), table_(context.pages), buffer_(buffer), clip_(clip), attrib_(attrib), box_(box) {}
  ~SpanWriter() { abandon(); }
  SpanWriter(const SpanWriter&) = delete;
  SpanWriter& operator=(const SpanWriter&) = delete;

  // A row of the page (printer's orientation) whose runs lie at origin_x plus their dots.
  // False, with the status stored, when the row could not be stored.
  bool put_row(int row, const DotRun* runs, int count, int origin_x) {
    bool row_begun = false;
    for (int i = 0; i < count; ++i) {
      const int first = std::max(origin_x + runs[i].first, static_cast<int>(box_.left));
      const int last = std::min(origin_x + runs[i].last, static_cast<int>(box_.right));
      if (first > last) continue;
      if (!row_begun) {
        row_begun = true;
        if (open_ && row > band_last_row_ && !emit()) return false;
        if (!open_) {
          begin(row);
        } else if (pending_empty_ > 0) {
          if (!skip(row - 1, pending_empty_)) return false;
          pending_empty_ = 0;
        }
      } else if (bytes() + kRunElementReserve > kMaxCountedData) {
        // The spans command cannot announce more: the row goes on in a new object.
        if (end_run_row(coder_) < 0) return refuse();
        if (!emit()) return false;
        begin(row);
      }
      if (!add(row, first, last - first + 1)) return false;
    }
    if (row_begun) {
      if (end_run_row(coder_) < 0) return refuse();
      // The next row starts with a header and a length of its own.
      if (bytes() + kRunElementReserve > kMaxCountedData && !emit()) return false;
    } else if (open_) {
      // A row whose dots all fall outside the clip box: empty, unless it leaves the band.
      if (row > band_last_row_) return emit();
      ++pending_empty_;
    }
    return true;
  }

  // Ends the object under construction and stores it (nothing when it has no dots).
  bool emit() {
    if (!open_) return true;
    if (!store_buffer()) return false;
    open_ = false;
    if (list_ == nullptr) return true;
    ObjectNode* node = new_node(table_, ObjectKind::Spans);
    if (node == nullptr) {
      abandon();
      store_failure(context_, DL_ERR_NOMEM);
      return false;
    }
    build_spans_attributes(*shape_attributes(node), nullptr, nullptr, attrib_);
    node->clip = clip_;
    node->data = list_;
    node->data_length = stored_;
    list_ = nullptr;
    if (attach_object(table_, node, first_row_, first_row_) != DL_OK) {
      discard_node(node);
      store_failure(context_, DL_ERR_NOMEM);
      return false;
    }
    return true;
  }

  // Releases the object under construction unstored.
  void abandon() {
    discard_list(list_);
    list_ = nullptr;
    open_ = false;
  }

 private:
  DWORD bytes() const { return stored_ + count_run_bytes(coder_); }

  void begin(int row) {
    start_run_coder(coder_, buffer_, kSpanBufferSize);
    open_ = true;
    first_row_ = row;
    const LONG band_height = table_.band_height;
    band_last_row_ = static_cast<int>(band_height * (row / band_height + 1) - 1);
    pending_empty_ = 0;
    stored_ = 0;
    list_ = nullptr;
  }

  bool add(int row, int x, int length) {
    if (!coder_.started && (!fits_small(x) || !fits_small(row))) {
      // The first run's position is a small value; one beyond it is reached from an empty
      // first run within range by skipping rows, and its x by the next row's header.
      const int last_skipped = row - 1;
      const int first_empty = std::min(last_skipped, kRunSmallMax);
      if (!skip(last_skipped, last_skipped - first_empty + 1)) return false;
    }
    int written = add_run(coder_, row, x, length);
    if (written == kRunBufferFull) {
      if (!store_buffer()) return false;
      written = add_run(coder_, row, x, length);
    }
    return written > 0 || refuse();
  }

  bool skip(int last_skipped_row, int count) {
    int written = skip_run_rows(coder_, last_skipped_row, count);
    if (written == kRunBufferFull) {
      if (!store_buffer()) return false;
      written = skip_run_rows(coder_, last_skipped_row, count);
    }
    return written > 0 || refuse();
  }

  // The coder's bytes go to the object's list and the buffer starts again.
  bool store_buffer() {
    const DWORD count = count_run_bytes(coder_);
    if (count == 0) return true;
    const SHORT status_before = context_.instance.sStatus;
    if (append_block(table_.object_data, buffer_, count, list_) == nullptr) {
      // The list is gone with the failed block; a spill file that failed stored its status.
      list_ = nullptr;
      open_ = false;
      if (context_.instance.sStatus == status_before) store_failure(context_, DL_ERR_NOMEM);
      return false;
    }
    stored_ += count;
    restart_run_buffer(coder_);
    return true;
  }

  // A run the format cannot describe: the rows come from the font store's own coder, so
  // this means lists that cannot be printed as they are.
  bool refuse() {
    abandon();
    store_failure(context_, DL_ERR_PARAM);
    return false;
  }

  PrinterContext& context_;
  BandTable& table_;
  BYTE* buffer_;
  ClipObject* clip_;
  const DLATTRIB& attrib_;
  ClipBox box_;
  RunCoder coder_{};
  bool open_ = false;
  int first_row_ = 0;
  int band_last_row_ = 0;
  int pending_empty_ = 0;
  DWORD stored_ = 0;
  DataBlock* list_ = nullptr;
};

// Draws one glyph whose image has its top-left dot at (origin_x, origin_y). False once the
// status is not 0.
bool draw_glyph(PrinterContext& context, SpanWriter& writer, RunStore& store, const GlyphRecord& glyph,
                int origin_x, int origin_y, const ClipBox& box) {
  GlyphRunReader reader(context.channel, glyph, store);
  for (;;) {
    switch (reader.next()) {
      case GlyphRunReader::Step::Row: {
        const int row = origin_y + reader.row();
        if (row < box.top) break;
        // Rows only go down: the first one below the clip box ends the glyph.
        if (row > box.bottom) return writer.emit();
        if (!writer.put_row(row, reader.runs(), reader.run_count(), origin_x)) return false;
        break;
      }
      case GlyphRunReader::Step::Break:
        if (!writer.emit()) return false;
        break;
      case GlyphRunReader::Step::End:
      case GlyphRunReader::Step::BadData:
        // The store's coder never writes a list that breaks its format; what was read of
        // one is kept.
        return writer.emit();
      case GlyphRunReader::Step::NoMemory:
        writer.abandon();
        store_failure(context, DL_ERR_NOMEM);
        return false;
      case GlyphRunReader::Step::ReadFailed:
        writer.abandon();
        store_failure(context, DL_ERR_WRITE);
        return false;
    }
  }
}

}  // namespace

// ---- The run-list reader ------------------------------------------------------------------

RunStore::~RunStore() {
  if (runs != nullptr) pool_free(runs);
}

bool RunStore::reserve(int count) {
  if (count <= capacity) return true;
  int grown = std::max(capacity * 2, kInitialRunCapacity);
  while (grown < count) grown *= 2;
  auto* bigger = static_cast<DotRun*>(pool_allocate(pool, static_cast<DWORD>(sizeof(DotRun) * grown)));
  if (bigger == nullptr) return false;
  std::copy(runs, runs + capacity, bigger);
  if (runs != nullptr) pool_free(runs);
  runs = bigger;
  capacity = grown;
  return true;
}

GlyphRunReader::GlyphRunReader(Channel& channel, const GlyphRecord& glyph, RunStore& store)
    : channel_(channel), next_block_(glyph.data), store_(store) {}

GlyphRunReader::~GlyphRunReader() { drop_copy(); }

void GlyphRunReader::drop_copy() {
  if (copy_ != nullptr) pool_free(copy_);
  copy_ = nullptr;
}

bool GlyphRunReader::next_byte(BYTE& b) {
  while (at_ == length_) {
    drop_copy();
    if (next_block_ == nullptr || failure_ != Step::End) return false;
    const DataBlock* block = next_block_;
    next_block_ = block->next;
    at_ = 0;
    length_ = block->length;
    if (length_ == 0) continue;
    if (block->in_file == 0) {
      bytes_ = block->data;
      continue;
    }
    // Blocks in the spill file are read back one at a time.
    copy_ = static_cast<BYTE*>(pool_allocate(channel_.general_pool, length_));
    if (copy_ == nullptr) {
      failure_ = Step::NoMemory;
    } else if (read_part(channel_, Store::Font, block->offset, copy_, length_) != static_cast<LONG>(length_)) {
      failure_ = Step::ReadFailed;
    }
    if (failure_ != Step::End) {
      drop_copy();
      length_ = 0;
      return false;
    }
    bytes_ = copy_;
  }
  b = bytes_[at_++];
  return true;
}

GlyphRunReader::Step GlyphRunReader::stop(bool at_element_start) {
  if (failure_ != Step::End) return failure_;
  if (at_element_start) return Step::End;
  failure_ = Step::BadData;
  return failure_;
}

bool GlyphRunReader::read_small(int& value) {
  BYTE b = 0;
  if (!next_byte(b)) return false;
  if ((b & 0x80) == 0) {
    value = (b & 0x40) != 0 ? static_cast<int>(b & 0x7F) - 0x80 : b;
    return true;
  }
  BYTE low = 0;
  if (!next_byte(low)) return false;
  value = ((b & 0x7F) << 8) | low;
  if ((value & 0x4000) != 0) value -= 0x8000;
  return true;
}

bool GlyphRunReader::read_length(int& length, bool& last) {
  BYTE b = 0;
  if (!next_byte(b)) return false;
  last = (b & 0x40) != 0;
  length = b & 0x3F;
  if ((b & 0x80) != 0) {
    BYTE low = 0;
    if (!next_byte(low)) return false;
    length = (length << 8) | low;
  }
  return true;
}

GlyphRunReader::Step GlyphRunReader::read_runs(int x, int length, bool last) {
  run_count_ = 0;
  for (;;) {
    if (length == 0) {
      // A zero length ends the row, and the object with it.
      break_pending_ = run_count_ > 0;
      return run_count_ > 0 ? Step::Row : Step::Break;
    }
    if (run_count_ == kMostRunsInARow) {
      failure_ = Step::BadData;
      return failure_;
    }
    if (!store_.reserve(run_count_ + 1)) {
      failure_ = Step::NoMemory;
      return failure_;
    }
    store_.runs[run_count_++] = DotRun{x, x + length - 1};
    if (last) return Step::Row;
    int gap = 0;
    if (!read_small(gap) || !read_length(length, last)) return stop(false);
    x = store_.runs[run_count_ - 1].last + gap;
  }
}

GlyphRunReader::Step GlyphRunReader::next() {
  if (failure_ != Step::End) return failure_;
  if (break_pending_) {
    break_pending_ = false;
    run_count_ = 0;
    return Step::Break;
  }
  if (!started_) {
    int x = 0;
    if (!read_small(x)) return stop(true);
    int length = 0;
    bool last = false;
    if (!read_small(row_) || !read_length(length, last)) return stop(false);
    started_ = true;
    first_x_ = x;
    return read_runs(x, length, last);
  }

  BYTE header = 0;
  if (!next_byte(header)) return stop(true);
  if ((header & 0x7F) == 0x20) {
    // Rows without dots: the stored count is the number of rows minus 1.
    BYTE count = 0;
    if (!next_byte(count)) return stop(false);
    int skipped = count & 0x3F;
    if ((count & 0x80) != 0) {
      BYTE low = 0;
      if (!next_byte(low)) return stop(false);
      skipped = (skipped << 8) | low;
    }
    row_ += skipped + 1;
    run_count_ = 0;
    return Step::Break;
  }
  int magnitude = header & 0x1F;
  if (magnitude == 0x1F) {
    BYTE high = 0;
    BYTE low = 0;
    if (!next_byte(high) || !next_byte(low)) return stop(false);
    magnitude = (high << 8) | low;
  }
  const int difference = (header & 0x20) != 0 ? -magnitude : magnitude;
  // Glyphs are coded downwards: the direction bit is not looked at.
  ++row_;
  first_x_ += difference;
  if ((header & 0x40) != 0) {
    // The previous row's runs again, moved with the row's first dot.
    if (run_count_ == 0) return stop(false);
    for (int i = 0; i < run_count_; ++i) {
      store_.runs[i].first += difference;
      store_.runs[i].last += difference;
    }
    return Step::Row;
  }
  int length = 0;
  bool last = false;
  if (!read_length(length, last)) return stop(false);
  return read_runs(first_x_, length, last);
}

// ---- The text ---------------------------------------------------------------------------

SHORT draw_glyph_runs(PrinterContext& context, const FontRecord& font, LONG x, LONG y, ClipObject* clip,
                      const TextCodes& text, const DLATTRIB& attrib) {
  BandTable& table = context.pages;
  const Orientation orientation{table.orientation, table.page_width, table.page_height};
  // Dots go on the page only, and within the clip's bounding box when there is a clip.
  const Rect32 page = turn_rect(orientation, Rect32{0, 0, table.page_width - 1, table.page_height - 1});
  ClipBox box{static_cast<SHORT>(page.left), static_cast<SHORT>(page.top), static_cast<SHORT>(page.right),
              static_cast<SHORT>(page.bottom)};
  if (clip != nullptr) {
    box.left = std::max(box.left, clip->box.left);
    box.top = std::max(box.top, clip->box.top);
    box.right = std::min(box.right, clip->box.right);
    box.bottom = std::min(box.bottom, clip->box.bottom);
  }
  if (box.left > box.right || box.top > box.bottom) return context.instance.sStatus;

  auto* buffer = static_cast<BYTE*>(pool_allocate(context.channel.general_pool, kSpanBufferSize));
  if (buffer == nullptr) return store_failure(context, DL_ERR_NOMEM);
  RunStore store(context.channel.general_pool);
  {
    SpanWriter writer(context, buffer, clip, attrib, box);
    const Point16 reference = turn_point(orientation, x, y);
    int a = reference.x;
    int b = reference.y;
    CodeWalker walker(text);
    for (WORD code = 0; walker.next(code);) {
      const GlyphRecord* glyph = find_glyph(&font, code);
      if (glyph == nullptr) continue;  // nothing drawn, and the position stays
      // The glyph's offset and its advance lie along the text; the escapement turns both
      // into the printer's orientation the same way, so the next glyph follows where this
      // one ends.
      const int dx = glyph->reference_x;
      const int dy = glyph->reference_y;
      const int advance = glyph->cell_width;
      int origin_x = a + dx;
      int origin_y = b + dy;
      switch (font.rotation) {
        case kRotation90:
          origin_x = a + dy;
          origin_y = b - dx;
          break;
        case kRotation180:
          origin_x = a - dx;
          origin_y = b - dy;
          break;
        case kRotation270:
          origin_x = a - dy;
          origin_y = b + dx;
          break;
        default:
          break;
      }
      if (!draw_glyph(context, writer, store, *glyph, origin_x, origin_y, box)) break;
      switch (font.rotation) {
        case kRotation90:
          b -= advance;
          break;
        case kRotation180:
          a -= advance;
          break;
        case kRotation270:
          b += advance;
          break;
        default:
          a += advance;
          break;
      }
    }
  }
  pool_free(buffer);
  return context.instance.sStatus;
}

}  // namespace pdl

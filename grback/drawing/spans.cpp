// Scan-line span objects: rows of spans into run-coded spans objects, a chunk per band.
//
// A chunk is the run list of one band in hand: its rows go to the run coder, whose full
// buffer is stored as a data block and started again, and the chunk becomes a spans
// object when a row leaves its band, when the object ends, or when its bytes would no
// longer fit the 16-bit length of the spans command. Each chunk starts its run list
// afresh, so the printer can draw every spans object by itself.
//
// Every failure to store releases the span object and leaves the status set, so later
// rows find no object and the document stops as for any other shortage.
#include "grback/drawing/spans.h"

#include "grback/coders/commands.h"
#include "grback/drawing/patterns.h"
#include "grback/memory/pool.h"
#include "grback/coders/run_coder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace pdl {

// One row of the page, a column of the printer, in the collection table.
struct TableRow {
  WORD first_span;
  WORD span_count;
  SHORT column;     // the printer's column
  SHORT first_row;  // smallest printer row of its spans
  SHORT last_row;   // largest printer row of its spans
};

// Printer rows first .. last, inclusive.
struct TableSpan {
  SHORT first;
  SHORT last;
};

struct SpanTable {
  SHORT first_row;  // smallest printer row of every stored span
  SHORT last_row;
  WORD row_count;
  WORD spans_used;
  LONG last_y;  // page row of the newest entry: entries stay in column order
  TableRow rows[kSpanTableRows];
  TableSpan spans[kSpanTableSpans];
};

struct SpanObject {
  // The chunk in hand (printer rows); no chunk while chunk_rows is 0.
  WORD chunk_rows;
  SHORT chunk_first_row;
  SHORT coder_row;
  SHORT band_first;
  SHORT band_last;
  // Bounds in the page's orientation, inclusive.
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
  ShapeAttributes attributes;
  DataBlock* blocks;  // the chunk's stored bytes
  DWORD block_bytes;
  PatternRecord* pattern;
  ClipObject* clip;
  SpanTable* table;  // pages turned by 90 or 270 degrees
  int direction;     // 1: page rows go down the printer's rows; -1: up (180 degrees)
  RunCoder coder;
  BYTE buffer[kSpanCoderBufferSize];
};

namespace {

// Room kept free in a chunk for the bytes of one more step (a skip, a row header and a
// run take at most 20).
constexpr DWORD kChunkReserve = 32;

SHORT fail(PrinterContext& context, SHORT status) {
  if (context.instance.sStatus == DL_OK) context.instance.sStatus = status;
  return context.instance.sStatus;
}

bool turned_sideways(WORD orientation) { return orientation == 1 || orientation == 3; }

SpanObject* allocate_span_object(BandTable& table) {
  const bool with_table = turned_sideways(table.orientation);
  constexpr std::size_t kTableAt =
      (sizeof(SpanObject) + alignof(SpanTable) - 1) / alignof(SpanTable) * alignof(SpanTable);
  const std::size_t size = with_table ? kTableAt + sizeof(SpanTable) : sizeof(SpanObject);
  auto* bytes = static_cast<BYTE*>(pool_allocate(table.node_pool, static_cast<DWORD>(size)));
  if (bytes == nullptr) return nullptr;
  auto* object = new (bytes) SpanObject{};
  object->direction = table.orientation == 2 ? -1 : 1;
  if (with_table) {
    object->table = new (bytes + kTableAt) SpanTable{};
  }
  return object;
}

void release_span_object(BandTable& table, SpanObject* object) {
  if (object == nullptr) return;
  discard_list(object->blocks);
  if (table.span_object == object) table.span_object = nullptr;
  pool_free(object);
}

// A span object with its attribute record and pattern, bounded by the whole page.
SpanObject* open_span_object(PrinterContext& context, const DLPEN* pen, const DLBRUSH* brush,
                             const DLATTRIB& attrib) {
  BandTable& table = context.pages;
  SpanObject* object = allocate_span_object(table);
  if (object == nullptr) {
    fail(context, DL_ERR_NOMEM);
    return nullptr;
  }
  build_spans_attributes(object->attributes, pen, brush, attrib);
  object->pattern = intern_pattern(table, brush);
  // A pattern that could not be kept would leave a plain fill where a pattern was asked for.
  if (context.instance.sStatus != DL_OK) {
    release_span_object(table, object);
    return nullptr;
  }
  object->left = 0;
  object->top = 0;
  object->right = table.page_width - 1;
  object->bottom = table.page_height - 1;
  return object;
}

// The bounds, inclusive, cut to the page: nothing outside the page can be coded.
void set_bounds(SpanObject& object, const BandTable& table, LONG left, LONG top, LONG right, LONG bottom) {
  object.left = std::max<LONG>(left, 0);
  object.top = std::max<LONG>(top, 0);
  object.right = std::min<LONG>(right, table.page_width - 1);
  object.bottom = std::min<LONG>(bottom, table.page_height - 1);
}

// ---- Chunks ------------------------------------------------------------------------------

SHORT store_buffer(PrinterContext& context, SpanObject& object) {
  const DWORD n = count_run_bytes(object.coder);
  if (n == 0) return DL_OK;
  if (append_block(context.pages.object_data, object.buffer, n, object.blocks) == nullptr) {
    object.block_bytes = 0;
    return fail(context, DL_ERR_NOMEM);
  }
  object.block_bytes += n;
  restart_run_buffer(object.coder);
  return DL_OK;
}

bool chunk_has_room(const SpanObject& object) {
  return object.block_bytes + count_run_bytes(object.coder) + kChunkReserve <= kMaxCountedData;
}

// Stores the chunk in hand as a spans object of the band of its first row.
SHORT close_chunk(PrinterContext& context, SpanObject& object) {
  if (object.chunk_rows == 0) return DL_OK;
  object.chunk_rows = 0;
  end_run_row(object.coder);
  if (store_buffer(context, object) != DL_OK) return context.instance.sStatus;
  DataBlock* blocks = object.blocks;
  const DWORD length = object.block_bytes;
  object.blocks = nullptr;
  object.block_bytes = 0;
  if (length == 0) return DL_OK;

  BandTable& table = context.pages;
  ObjectNode* node = new_node(table, ObjectKind::Spans);
  if (node == nullptr) {
    discard_list(blocks);
    return fail(context, DL_ERR_NOMEM);
  }
  *shape_attributes(node) = object.attributes;
  node->pattern = object.pattern;
  node->clip = object.clip;
  node->data = blocks;
  node->data_length = length;
  if (attach_object(table, node, object.chunk_first_row, object.chunk_first_row) != DL_OK) {
    discard_node(node);
    return fail(context, DL_ERR_NOMEM);
  }
  return DL_OK;
}

// A new chunk whose first row is row.
SHORT start_chunk(PrinterContext& context, SpanObject& object, LONG row) {
  start_run_coder(object.coder, object.buffer, sizeof object.buffer);
  const LONG band = context.pages.band_height;
  object.band_first = static_cast<SHORT>(row / band * band);
  object.band_last = static_cast<SHORT>(object.band_first + band - 1);
  object.chunk_first_row = static_cast<SHORT>(row);
  object.coder_row = static_cast<SHORT>(row);
  object.chunk_rows = 1;
  object.blocks = nullptr;
  object.block_bytes = 0;
  if (row > kRunSmallMax) {
    // The first run gives its row as a small value; a row further down is reached by
    // skipping the empty rows above it.
    if (skip_run_rows(object.coder, row - 1, row) <= 0) return DL_ERR_PARAM;
  }
  return DL_OK;
}

// Empty rows between the previous row and the next one.
bool skip_rows(PrinterContext& context, SpanObject& object, LONG last_skipped, LONG count) {
  int written = skip_run_rows(object.coder, last_skipped, count);
  if (written == kRunBufferFull) {
    if (store_buffer(context, object) != DL_OK) return false;
    written = skip_run_rows(object.coder, last_skipped, count);
  }
  return written > 0;
}

// Makes row the coder's row: the same row goes on, a row further along in the chunk's
// band follows (with the rows in between skipped), any other row starts a new chunk.
SHORT enter_row(PrinterContext& context, SpanObject& object, LONG row) {
  if (object.chunk_rows != 0) {
    const LONG step = (row - object.coder_row) * object.direction;
    const bool in_band = row >= object.band_first && row <= object.band_last;
    if (in_band && step == 0) return DL_OK;
    if (in_band && step > 0 && chunk_has_room(object)) {
      end_run_row(object.coder);
      if (step == 1 || skip_rows(context, object, row - object.direction, step - 1)) {
        object.coder_row = static_cast<SHORT>(row);
        if (object.chunk_rows != 0xFFFF) ++object.chunk_rows;
        return DL_OK;
      }
      if (context.instance.sStatus != DL_OK) return context.instance.sStatus;
    }
    if (close_chunk(context, object) != DL_OK) return context.instance.sStatus;
  }
  return start_chunk(context, object, row);
}

// One run on the coder's row; a run the chunk cannot take goes first into a new chunk.
SHORT write_run(PrinterContext& context, SpanObject& object, LONG row, LONG x, LONG length) {
  if (!chunk_has_room(object)) {
    if (close_chunk(context, object) != DL_OK) return context.instance.sStatus;
    if (start_chunk(context, object, row) != DL_OK) return DL_ERR_PARAM;
  }
  int written = add_run(object.coder, row, x, length);
  if (written == kRunBufferFull) {
    if (store_buffer(context, object) != DL_OK) return context.instance.sStatus;
    written = add_run(object.coder, row, x, length);
  }
  if (written == kRunRefused) {
    // A gap beyond the reach of the run list's values: the run starts a list of its own.
    if (close_chunk(context, object) != DL_OK) return context.instance.sStatus;
    if (start_chunk(context, object, row) != DL_OK) return DL_ERR_PARAM;
    written = add_run(object.coder, row, x, length);
  }
  return written > 0 ? DL_OK : DL_ERR_PARAM;
}

// The dots first .. last of row, in runs the run list can hold.
SHORT add_span(PrinterContext& context, SpanObject& object, LONG row, LONG first, LONG last) {
  SHORT result = DL_OK;
  for (LONG x = first; x <= last && context.instance.sStatus == DL_OK;) {
    const LONG length = std::min<LONG>(last - x + 1, kRunLengthMax);
    if (write_run(context, object, row, x, length) != DL_OK) result = DL_ERR_PARAM;
    x += length;
  }
  return context.instance.sStatus != DL_OK ? context.instance.sStatus : result;
}

// Cuts span i of a row to the bounds; false when nothing of it is left.
bool cut_span(const SpanObject& object, const LONG* entries, int i, LONG& first, LONG& last) {
  const LONG x0 = entries[2 * i];
  const LONG x1 = entries[2 * i + 1];
  if (x0 > x1) return false;
  first = std::max(x0, object.left);
  last = std::min(x0 == x1 ? x0 : x1 - 1, object.right);
  return first <= last;
}

// ---- Pages turned by 0 or 180 degrees ------------------------------------------------------

SHORT code_row(PrinterContext& context, SpanObject& object, LONG y, int count, const LONG* entries) {
  const BandTable& table = context.pages;
  const bool mirrored = object.direction < 0;
  const LONG row = mirrored ? table.page_height - 1 - y : y;
  bool entered = false;
  SHORT result = DL_OK;
  for (int k = 1; k < count; ++k) {
    // Turned by 180 degrees, the row runs the other way: its last span comes first.
    const int i = mirrored ? count - k : k;
    LONG first = 0;
    LONG last = 0;
    if (!cut_span(object, entries, i, first, last)) continue;
    if (!entered) {
      if (enter_row(context, object, row) != DL_OK) {
        if (context.instance.sStatus != DL_OK) return context.instance.sStatus;
        result = DL_ERR_PARAM;
        continue;
      }
      entered = true;
    }
    const LONG x = mirrored ? table.page_width - 1 - last : first;
    if (add_span(context, object, row, x, x + (last - first)) != DL_OK) {
      if (context.instance.sStatus != DL_OK) return context.instance.sStatus;
      result = DL_ERR_PARAM;
    }
  }
  return result;
}

// ---- Pages turned by 90 or 270 degrees -------------------------------------------------------

bool covers(const SpanTable& t, const TableRow& entry, LONG row) {
  if (row < entry.first_row || row > entry.last_row) return false;
  for (WORD s = 0; s < entry.span_count; ++s) {
    const TableSpan& span = t.spans[entry.first_span + s];
    if (row >= span.first && row <= span.last) return true;
  }
  return false;
}

void clear_table(SpanTable& t) {
  t.first_row = 0;
  t.last_row = 0;
  t.row_count = 0;
  t.spans_used = 0;
  t.last_y = 0;
}

// Turns the collected page rows into printer rows: on every printer row, the columns
// whose spans cover it, in increasing column order, merged into runs.
SHORT convert_table(PrinterContext& context, SpanObject& object) {
  SpanTable& t = *object.table;
  if (t.row_count == 0) return DL_OK;
  // Entries were stored in page-row order: increasing columns at 90 degrees, decreasing
  // at 270.
  const bool reversed = context.pages.orientation == 3;
  SHORT result = DL_OK;
  for (LONG c = t.first_row; c <= t.last_row && context.instance.sStatus == DL_OK; ++c) {
    bool entered = false;
    bool in_run = false;
    LONG run_first = 0;
    LONG run_last = 0;
    const auto put_run = [&]() {
      if (!entered) {
        if (enter_row(context, object, c) != DL_OK) {
          result = DL_ERR_PARAM;
          return;
        }
        entered = true;
      }
      if (add_span(context, object, c, run_first, run_last) != DL_OK) result = DL_ERR_PARAM;
    };
    for (WORD k = 0; k < t.row_count; ++k) {
      const TableRow& entry = t.rows[reversed ? t.row_count - 1 - k : k];
      if (!covers(t, entry, c)) continue;
      if (in_run && (entry.column == run_last || entry.column == run_last + 1)) {
        run_last = entry.column;
        continue;
      }
      if (in_run) put_run();
      in_run = true;
      run_first = entry.column;
      run_last = entry.column;
    }
    if (in_run && context.instance.sStatus == DL_OK) put_run();
  }
  clear_table(t);
  if (context.instance.sStatus != DL_OK) return context.instance.sStatus;
  if (close_chunk(context, object) != DL_OK) return context.instance.sStatus;
  return result;
}

SHORT collect_row(PrinterContext& context, SpanObject& object, LONG y, int count, const LONG* entries) {
  SpanTable& t = *object.table;
  const BandTable& table = context.pages;
  const bool quarter = table.orientation == 1;
  SHORT result = DL_OK;
  // Columns must come in order for the runs to merge; a row above the last one starts
  // a new pass.
  if (t.row_count != 0 && y < t.last_y) {
    result = convert_table(context, object);
    if (context.instance.sStatus != DL_OK) return context.instance.sStatus;
  }
  const SHORT column = static_cast<SHORT>(quarter ? y : table.page_height - 1 - y);
  TableRow* entry = nullptr;
  for (int k = 1; k < count; ++k) {
    // At 90 degrees the page row runs up the printer's rows: its last span comes first,
    // so the stored spans stay in increasing order.
    const int i = quarter ? count - k : k;
    LONG first = 0;
    LONG last = 0;
    if (!cut_span(object, entries, i, first, last)) continue;
    const SHORT device_first = static_cast<SHORT>(quarter ? table.page_width - 1 - last : first);
    const SHORT device_last = static_cast<SHORT>(quarter ? table.page_width - 1 - first : last);

    // A full table is turned and emptied; a row with more spans than the table holds
    // goes on in the next pass, as further entries of the same column.
    if (t.spans_used == kSpanTableSpans || (entry == nullptr && t.row_count == kSpanTableRows)) {
      if (convert_table(context, object) != DL_OK) {
        if (context.instance.sStatus != DL_OK) return context.instance.sStatus;
        result = DL_ERR_PARAM;
      }
      entry = nullptr;
    }
    if (entry == nullptr) {
      entry = &t.rows[t.row_count++];
      *entry = TableRow{t.spans_used, 0, column, device_first, device_last};
      if (t.row_count == 1) {
        t.first_row = device_first;
        t.last_row = device_last;
      }
    }
    t.spans[t.spans_used++] = TableSpan{device_first, device_last};
    ++entry->span_count;
    entry->first_row = std::min(entry->first_row, device_first);
    entry->last_row = std::max(entry->last_row, device_last);
    t.first_row = std::min(t.first_row, device_first);
    t.last_row = std::max(t.last_row, device_last);
    t.last_y = y;
  }
  return result;
}

// What the object holds so far becomes spans objects; the object stays open.
SHORT flush_span_object(PrinterContext& context, SpanObject& object) {
  return object.table != nullptr ? convert_table(context, object) : close_chunk(context, object);
}

SHORT add_row(PrinterContext& context, SpanObject& object, LONG y, int count, const LONG* entries) {
  if (y < object.top || y > object.bottom) return DL_OK;
  const SHORT result = object.table != nullptr ? collect_row(context, object, y, count, entries)
                                               : code_row(context, object, y, count, entries);
  if (context.instance.sStatus != DL_OK) {
    release_span_object(context.pages, &object);
    return context.instance.sStatus;
  }
  return result;
}

SHORT finish_span_object(PrinterContext& context, SpanObject& object) {
  const SHORT result = flush_span_object(context, object);
  release_span_object(context.pages, &object);
  return context.instance.sStatus != DL_OK ? context.instance.sStatus : result;
}

}  // namespace

// ---- Exported to the rest of the back end ---------------------------------------------

SHORT begin_span_object(PrinterContext& context, const DLPEN* pen, const DLBRUSH* brush, const DLATTRIB* attrib,
                        DLRECT* bounds) {
  const SHORT status = context_drawing_status(context);
  if (status != DL_OK) return status;
  BandTable& table = context.pages;
  if (table.span_object != nullptr) return DL_OK;
  if (attrib == nullptr) return DL_ERR_PARAM;

  SpanObject* object = open_span_object(context, pen, brush, *attrib);
  if (object == nullptr) return context.instance.sStatus;
  if (bounds != nullptr) {
    const bool empty = bounds->left == 0 && bounds->top == 0 && bounds->right == 0 && bounds->bottom == 0;
    if (!empty) clamp_to_page(table, bounds);  // in the caller's record
    // Bounds that leave nothing of the page draw nothing (the rows and spans fall outside them)
    // and get no clip: a clip rectangle has its corners in order.
    if (!empty && bounds->left < bounds->right && bounds->top < bounds->bottom) {
      object->clip = new_rectangle_clip(table, bounds);
      if (object->clip == nullptr) {
        release_span_object(table, object);
        return fail(context, DL_ERR_NOMEM);
      }
    }
    const std::int64_t right = std::int64_t{bounds->right} - 1;
    const std::int64_t bottom = std::int64_t{bounds->bottom} - 1;
    set_bounds(*object, table, bounds->left, bounds->top, static_cast<LONG>(std::max<std::int64_t>(right, -1)),
               static_cast<LONG>(std::max<std::int64_t>(bottom, -1)));
  }
  table.span_object = object;
  return DL_OK;
}

SHORT add_scan_line(PrinterContext& context, WORD count, const LONG* entries) {
  const SHORT status = context_drawing_status(context);
  if (status != DL_OK) return status;
  SpanObject* object = context.pages.span_object;
  if (object == nullptr || count == 0) return DL_OK;
  if (entries == nullptr) return DL_ERR_PARAM;
  return add_row(context, *object, entries[1], count, entries);
}

SHORT end_span_object(PrinterContext& context) {
  const SHORT status = context_drawing_status(context);
  if (status != DL_OK) return status;
  SpanObject* object = context.pages.span_object;
  if (object == nullptr) return DL_OK;
  return finish_span_object(context, *object);
}

SHORT fill_rectangle_as_spans(PrinterContext& context, const Rect32& rect, const DLBRUSH* brush,
                              const DLATTRIB& attrib, ClipObject* clip) {
  BandTable& table = context.pages;
  // Drawing order: what the caller's open object holds comes before the rectangle.
  SpanObject* held = table.span_object;
  if (held != nullptr && flush_span_object(context, *held) != DL_OK && context.instance.sStatus != DL_OK) {
    release_span_object(table, held);
    return context.instance.sStatus;
  }
  table.span_object = nullptr;

  SpanObject* object = open_span_object(context, nullptr, brush, attrib);
  if (object == nullptr) {
    release_span_object(table, held);
    return context.instance.sStatus;
  }
  // The spans keep the caller's clip, whatever its shape; its box bounds their rows.
  object->clip = clip;
  if (clip != nullptr) {
    const Orientation back = invert_orientation(Orientation{table.orientation, table.page_width, table.page_height});
    const Rect32 box = turn_rect(back, Rect32{clip->box.left, clip->box.top, clip->box.right, clip->box.bottom});
    set_bounds(*object, table, box.left, box.top, box.right, box.bottom);
  }
  table.span_object = object;

  SHORT result = DL_OK;
  if (rect.left < rect.right) {
    const LONG first = std::max(rect.top, object->top);
    const LONG last = std::min(static_cast<LONG>(std::int64_t{rect.bottom} - 1), object->bottom);
    for (LONG y = first; y <= last; ++y) {
      const LONG entries[4] = {0, y, rect.left, rect.right};
      if (add_row(context, *object, y, 2, entries) != DL_OK) {
        if (context.instance.sStatus != DL_OK) break;
        result = DL_ERR_PARAM;
      }
    }
  }
  if (context.instance.sStatus == DL_OK) {
    const SHORT finished = finish_span_object(context, *object);
    if (finished != DL_OK) result = finished;
  }
  table.span_object = nullptr;
  if (context.instance.sStatus != DL_OK) {
    release_span_object(table, held);
    return context.instance.sStatus;
  }
  table.span_object = held;
  return result;
}

}  // namespace pdl

/*
 * Turns StretchBlt and BitBltEx calls into image objects attached to the page's band table.
 * stretch_blt and bit_blt_ex check the clip handle, the arguments and the source depth, choose a
 * coder from mode bits 12-15 and a path from the scale, and run an ImageCall. Its draw first runs
 * prepare, which sets up the device rectangle, the converter, the colour table, the pattern, the
 * base attribute record and one block writer, then cuts the image into strips. A strip never
 * crosses a band or the strip row limit, and each column piece of a strip becomes one object.
 * Errors go into the instance's sStatus, where the first one recorded is kept.
 */
#include "grback/images/images.h"

#include "grback/coders/block_codec.h"
#include "grback/memory/block_writer.h"
#include "grback/coders/jpeg_encoder.h"
#include "grback/page/object_costs.h"
#include "grback/drawing/orientation.h"
#include "grback/page/page_store.h"
#include "grback/drawing/patterns.h"
#include "grback/images/pixel_fetch.h"
#include "grback/memory/pool.h"
#include "grback/coders/row_coder.h"
#include "grback/drawing/vectors.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <cstring>

namespace pdl {

namespace {

// Only kRopCopySource, kDrawModeFill and kBrushHollow are used below; each is compared with or
// stored into a caller field as it stands.
constexpr BYTE kRopCopySource = 0xCC;
constexpr WORD kImageModeBit0 = 0x0001;
constexpr WORD kImageModeBit6 = 0x0040;
constexpr BYTE kDrawModeFill = 2;
constexpr WORD kBrushHollow = 1;

// Mode bits 12-15 as a value from 0 to 15; a mode of 0x3040 gives 3.
WORD compression_of(WORD mode) { return static_cast<WORD>(mode >> 12); }

// The first error recorded wins: a later DL_ERR_NOMEM after a DL_ERR_PARAM leaves DL_ERR_PARAM in
// place and returns it.
SHORT fail(PrinterContext& context, SHORT status) {
  if (context.instance.sStatus == DL_OK) context.instance.sStatus = status;
  return context.instance.sStatus;
}

// A handle is a clip object of the current page, or NULL; anything else is refused.
bool resolve_clip(const BandTable& table, HDLCLIP handle, ClipObject*& clip) {
  // Cleared first, so a refused handle leaves no stale clip; the search compares the handle with
  // each clip object of the table by pointer.
  clip = nullptr;
  if (handle == nullptr) return true;
  for (ClipObject* c = table.clips; c != nullptr; c = c->next) {
    if (c == handle) {
      clip = c;
      return true;
    }
  }
  return false;
}

// Rounds up; ceil_div(7, 3) is 3. The divisor must not be zero.
ULONGLONG ceil_div(ULONGLONG n, ULONGLONG d) { return (n + d - 1) / d; }

// Bytes a row of `pixels` pixels takes in the data: packed, then padded as the operation
// pads its row buffer.
constexpr DWORD padded_row_bytes(DWORD pixels, WORD depth, ImageOperation operation) {
  // Ten 4-bit pixels pack into (40+7)/8 = 5 bytes, padded to 8 for StretchBlt or to 6 for
  // BitBltEx.
  const DWORD padding = operation == ImageOperation::StretchBlt ? 4 : 2;
  const DWORD packed = (pixels * depth + 7) / 8;
  return (packed + padding - 1) / padding * padding;
}

// The widest 24-bit row whose worst code still fits a row record's 16-bit count (and whose
// length the row coder's 16-bit length can carry).
constexpr DWORD widest_coded_colour_row() {
  // Starts at three bytes a pixel and steps down one pixel at a time until the worst code of the
  // padded row fits.
  DWORD pixels = kRowRecordCodeLimit / 3;
  while (row_code_bound(padded_row_bytes(pixels, 24, ImageOperation::StretchBlt)) > kRowRecordCodeLimit) --pixels;
  return pixels;
}
constexpr DWORD kColourRowPieceWidth = widest_coded_colour_row();
static_assert(kColourRowPieceWidth == 19660);

// Depths 1, 4 and 8 get codes 0, 1 and 2; every other output depth shares code 3.
BYTE depth_code(WORD output_depth) {
  switch (output_depth) {
    case 1: return 0;
    case 4: return 1;
    case 8: return 2;
    default: return 3;
  }
}

// ---- One call ----------------------------------------------------------------------------------

struct Source {
  // StretchBlt fills info and bits, and BitBltEx fills planes; the destination size is the
  // caller's destination size for StretchBlt and its source size for BitBltEx.
  ImageOperation operation;
  const BITMAPINFO* info;
  const BYTE* bits;
  const DLSRCBITMAP* planes;
  WORD depth;
  DWORD destination_width;
  DWORD destination_height;
};

// A strip: source rows in device orientation (of the resampled image on the reduce paths),
// the destination rows it covers, and the row whose band receives it.
struct Strip {
  LONG source_row;
  DWORD source_rows;
  LONG destination_y;
  DWORD destination_height;
  // The last device row of the strip in the strip loops, so the object goes to the band that holds
  // the strip's end.
  LONG band_row;
};

// Per-call state. It cannot be copied because the destructor frees the writer, the coder buffers,
// the converter and an unused colour table.
class ImageCall {
 public:
  ImageCall(PrinterContext& context, const DLBITMAPINFO& info, const DLATTRIB& attrib, ClipObject* clip)
      : context_(context), table_(context.pages), info_(info), attrib_(attrib), clip_(clip) {}
  ImageCall(const ImageCall&) = delete;
  ImageCall& operator=(const ImageCall&) = delete;

  ~ImageCall() {
    if (writer_ != nullptr) block_writer_close(writer_);
    if (block_code_ != nullptr) pool_free(block_code_);
    if (planar_scratch_ != nullptr) pool_free(planar_scratch_);
    if (converter_ready_) converter_release(cv_);
    // A table that no object refers to is not kept.
    if (attached_ == 0 && colour_table_ != nullptr) discard_list(colour_table_);
  }

  SHORT draw(const Source& source, const PathChoice& choice, ImageCoder coder, const DLBRUSH* brush);

 private:
  SHORT prepare(const Source& source, const PathChoice& choice, const DLBRUSH* brush);
  SHORT unscaled_strips();
  SHORT following_strips();
  SHORT make_strip(const Strip& strip);
  SHORT make_object(const Strip& strip, DWORD first_column, DWORD count);
  bool code_rows(const Strip& strip, DWORD first_column, DWORD count);
  bool code_jpeg(const Strip& strip);
  // Last row of the band holding row; with a band height of 64, row 70 gives 127. Any negative row
  // gives -1.
  LONG band_end(LONG row) const {
    if (row < 0) return -1;
    const LONG band = table_.band_height;
    return (row / band + 1) * band - 1;
  }
  // The least of the band's end, the limit's last row and the destination's last row; with a band
  // of 64, a limit of 20 rows, first row 70 and a last destination row of 200, it gives 89.
  LONG strip_end(LONG first) const {
    LONG last = band_end(first);
    if (limit_.limited) last = static_cast<LONG>(std::min<LONGLONG>(last, LONGLONG{first} + limit_.rows - 1));
    return std::min(last, destination_.y + static_cast<LONG>(destination_.height) - 1);
  }

  PrinterContext& context_;
  BandTable& table_;
  const DLBITMAPINFO& info_;
  const DLATTRIB& attrib_;
  ClipObject* clip_;
  ImagePath path_ = ImagePath::Unscaled;
  ImageCoder coder_ = ImageCoder::Rows;
  Converter cv_{};
  bool converter_ready_ = false;
  ImageRect destination_{};  // device orientation
  LONG clip_top_ = 0;
  LONG clip_bottom_ = 0;
  StripLimit limit_{false, 0};
  DataBlock* colour_table_ = nullptr;
  PatternRecord* pattern_ = nullptr;
  ImageAttributes base_{};
  BYTE variant_ = 0;
  DWORD piece_width_ = 0;
  BYTE* block_code_ = nullptr;
  BYTE* planar_scratch_ = nullptr;
  BlockWriter* writer_ = nullptr;
  DWORD attached_ = 0;
};

SHORT ImageCall::draw(const Source& source, const PathChoice& choice, ImageCoder coder, const DLBRUSH* brush) {
  // Stored before prepare, which reads both the path and the coder.
  path_ = choice.path;
  coder_ = coder;
  const SHORT status = prepare(source, choice, brush);
  if (status != DL_OK) return status;
  return path_ == ImagePath::Unscaled ? unscaled_strips() : following_strips();
}

SHORT ImageCall::prepare(const Source& source, const PathChoice& choice, const DLBRUSH* brush) {
  const Orientation o{table_.orientation, table_.page_width, table_.page_height};
  // Objects describe their rectangles in signed 16 bits; no page is larger.
  if (source.destination_width > kMaxImageExtent || source.destination_height > kMaxImageExtent) {
    return fail(context_, DL_ERR_PARAM);
  }
  // The inclusive page rectangle is summed in 64 bits before it is narrowed to LONG.
  const Rect32 page{info_.lDstX, info_.lDstY, static_cast<LONG>(info_.lDstX + LONGLONG{source.destination_width} - 1),
                    static_cast<LONG>(info_.lDstY + LONGLONG{source.destination_height} - 1)};
  const Rect32 device = turn_rect(o, page);
  destination_ = {device.left, device.top, static_cast<DWORD>(device.right - device.left + 1),
                  static_cast<DWORD>(device.bottom - device.top + 1)};
  // Only the clip's vertical extent is kept; the strip loops use it to skip strips above the clip
  // and stop below it.
  if (clip_ != nullptr) {
    clip_top_ = clip_->box.top;
    clip_bottom_ = clip_->box.bottom;
  } else {
    clip_top_ = destination_.y;
    clip_bottom_ = destination_.y + static_cast<LONG>(destination_.height) - 1;
  }

  ConverterRequest request;
  request.operation = source.operation;
  request.info = source.info;
  request.bits = source.bits;
  request.planes = source.planes;
  request.call = &info_;
  request.image_mode = attrib_.wImageMode;
  request.colour1 = attrib_.dwColor1;
  request.colour2 = attrib_.dwColor2;
  request.orientation = table_.orientation;
  request.pool = table_.node_pool;
  switch (coder_) {
    case ImageCoder::Block: request.sink = RowSink::BlockCodec; break;
    case ImageCoder::Jpeg: request.sink = RowSink::Jpeg; break;
    default: request.sink = RowSink::RowCoder; break;
  }
  // Only the reduce paths resample; a size that resampled_size refuses becomes DL_ERR_PARAM.
  if (path_ == ImagePath::Reduce || path_ == ImagePath::JpegReduce) {
    ImageSize size{};
    if (!resampled_size(table_.orientation, destination_.width, destination_.height, choice.across_numerator,
                        choice.across_denominator, choice.down_numerator, choice.down_denominator, size)) {
      return fail(context_, DL_ERR_PARAM);
    }
    request.reduce = true;
    request.resampled = size;
  }
  // The strip limit comes before the colour table, so a refused call never reaches the
  // callback.
  const bool turned = table_.orientation == 1 || table_.orientation == 3;
  const DWORD data_width = request.reduce ? request.resampled.width : turned ? info_.dwSrcHeight : info_.dwSrcWidth;
  limit_ = strip_row_limit(data_width, table_.band_height, context_.budgets[kImageStripBudget]);
  // Not even one row fits the printer's image memory: refused on every path, never dropped.
  if (limit_.limited && limit_.rows == 0) return fail(context_, DL_ERR_NOMEM);

  switch (converter_setup(cv_, request)) {
    case ConvertResult::Ok: break;
    case ConvertResult::NoMemory: return fail(context_, DL_ERR_NOMEM);
    case ConvertResult::BadSource: return fail(context_, DL_ERR_PARAM);
  }
  // Set only after a successful setup, so the destructor releases only a converter that was set
  // up.
  converter_ready_ = true;

  if (!store_colour_table(cv_, table_.image_data, colour_table_)) return fail(context_, DL_ERR_NOMEM);
  pattern_ = intern_pattern(table_, brush);
  // intern_pattern reports its failure only through sStatus, so the status is checked here.
  if (context_.instance.sStatus != DL_OK) return context_.instance.sStatus;

  // The attribute record every object of the call starts from.
  const WORD mode = attrib_.wImageMode;
  base_.drawing_mode = attrib_.bDrawMode;
  // Bits 16-23 of dwRop.
  base_.raster_operation = static_cast<BYTE>(info_.dwRop >> 16);
  base_.colour1 = attrib_.dwColor1;
  base_.colour2 = attrib_.dwColor2;
  // With any raster operation other than copying the source, brush kinds 0 and 2 take the fore
  // colour and kind 2 also the back colour; the origins are truncated to a byte.
  if (base_.raster_operation != kRopCopySource && brush != nullptr) {
    if (brush->wKind == 0 || brush->wKind == 2) base_.colour1 = brush->dwForeColor;
    if (brush->wKind == 2) base_.colour2 = brush->dwBackColor;
    base_.pattern_origin_x = static_cast<BYTE>(brush->wOriginX);
    base_.pattern_origin_y = static_cast<BYTE>(brush->wOriginY);
    base_.flags = kAttributesBrush;
  }
  // The depth code sits in the low bits and the coder's flag is added to it; JPEG replaces the
  // whole code and ignores the mode bits.
  BYTE format = depth_code(cv_.output_depth);
  switch (coder_) {
    case ImageCoder::Jpeg: format = kJpegFormat; break;
    case ImageCoder::Block: format |= kFormatBlockOrJpeg; break;
    case ImageCoder::PlanarRows: format |= kFormatPlanar; break;
    case ImageCoder::Rows: break;
  }
  if (coder_ != ImageCoder::Jpeg) {
    if ((mode & kImageModeDeviceValues) != 0) format |= kFormatDeviceValues;
    if ((mode & kImageModeBit6) != 0) format |= kFormatModeBit6;
    if ((mode & kImageModeBit0) != 0) format |= kFormatModeBit0;
  }
  base_.format = format;

  // Buffers of the coders beyond the converter's.
  piece_width_ = std::min(image_piece_width(coder_, cv_.output_depth), cv_.device_source.width);
  if (coder_ == ImageCoder::Block) {
    variant_ = blk_variant_byte(mode);
    // The code of a pair can exceed four times the row (one pixel in the full variant).
    block_code_ = static_cast<BYTE*>(pool_allocate(table_.node_pool, blk_code_bound(variant_, static_cast<WORD>(piece_width_))));
    if (block_code_ == nullptr) return fail(context_, DL_ERR_NOMEM);
  }
  if (coder_ == ImageCoder::PlanarRows && cv_.row_bytes < planar_row_length(piece_width_)) {
    // Rows padded to 2 bytes leave the planes' padding to 4 no room.
    planar_scratch_ = static_cast<BYTE*>(pool_allocate(table_.node_pool, planar_row_length(piece_width_)));
    if (planar_scratch_ == nullptr) return fail(context_, DL_ERR_NOMEM);
  }
  // One writer serves every object of the call; make_object takes each object's data out of it
  // with block_writer_finish.
  writer_ = block_writer_open(table_.image_data, 0);
  if (writer_ == nullptr) return fail(context_, DL_ERR_NOMEM);
  return DL_OK;
}

// Source rows follow destination rows one for one. A strip that ends above the clip still advances
// source_row, so later strips stay aligned, and the loop stops at the first strip that starts
// below the clip.
SHORT ImageCall::unscaled_strips() {
  const LONG last = destination_.y + static_cast<LONG>(destination_.height) - 1;
  LONG source_row = cv_.device_source.y;
  for (LONG first = destination_.y; first <= last;) {
    if (first > clip_bottom_) break;
    const LONG end = strip_end(first);
    const auto rows = static_cast<DWORD>(end - first + 1);
    if (end >= clip_top_) {
      const SHORT status = make_strip(Strip{source_row, rows, first, rows, end});
      if (status != DL_OK) return status;
    }
    source_row += static_cast<LONG>(rows);
    first = end + 1;
  }
  return DL_OK;
}

// The printer-scaled, reduce and JPEG paths: strips of whole source rows, each covering the
// destination rows its source rows fall on.
SHORT ImageCall::following_strips() {
  // a destination rows, c source rows. b is the offset of the next destination row, and e is the
  // first source row of the strip. With a=6, c=3 and a band of 4, the strips are source rows 0-1
  // on destination rows 0-3, then source row 2 on rows 4-5.
  const ULONGLONG a = destination_.height;
  const ULONGLONG c = cv_.device_source.height;
  const LONG top = destination_.y;
  for (ULONGLONG b = 0; b < a;) {
    const ULONGLONG e = ceil_div((b + 1) * c, a) - 1;
    const ULONGLONG begin = e * a / c;
    // Stops at the first strip whose first destination row lies below the clip.
    if (top + static_cast<LONGLONG>(begin) > clip_bottom_) break;
    const LONG end = strip_end(static_cast<LONG>(top + static_cast<LONGLONG>(b)));
    const ULONGLONG h = ceil_div(static_cast<ULONGLONG>(end - top + 1) * c, a);
    if (end >= clip_top_) {
      const Strip strip{static_cast<LONG>(cv_.device_source.y + static_cast<LONGLONG>(e)), static_cast<DWORD>(h - e),
                        static_cast<LONG>(top + static_cast<LONGLONG>(begin)), static_cast<DWORD>(h * a / c - begin),
                        end};
      const SHORT status = make_strip(strip);
      if (status != DL_OK) return status;
    }
    // The next strip starts on the row after this one's end.
    b = static_cast<ULONGLONG>(end - top + 1);
  }
  return DL_OK;
}

SHORT ImageCall::make_strip(const Strip& strip) {
  const DWORD width = cv_.device_source.width;
  // A JPEG strip is one object across its full width; otherwise a width of 50000 with pieces of
  // 19660 gives objects of 19660, 19660 and 10680 columns.
  if (coder_ == ImageCoder::Jpeg) return make_object(strip, 0, width);
  for (DWORD column = 0; column < width; column += piece_width_) {
    const SHORT status = make_object(strip, column, std::min(piece_width_, width - column));
    if (status != DL_OK) return status;
  }
  return DL_OK;
}

SHORT ImageCall::make_object(const Strip& strip, DWORD first_column, DWORD count) {
  ObjectNode* node = new_node(table_, ObjectKind::Image);
  if (node == nullptr) return fail(context_, DL_ERR_NOMEM);
  // The call's table belongs to the page store, not to any one object.
  const auto give_back = [&](SHORT status) {
    node->image->colour_table = nullptr;
    discard_node(node);
    return fail(context_, status);
  };

  ImageAttributes& attributes = *image_attributes(node);
  attributes = base_;
  const DWORD source_width = cv_.device_source.width;
  LONGLONG x = destination_.x;
  DWORD width = destination_.width;
  // With a destination width of 200 over a source width of 100, columns 40-79 land at offsets 80
  // to 160, so the piece is 80 wide.
  if (count != source_width) {
    // A piece of a wide row: the destination columns its source columns fall on.
    const ULONGLONG from = ULONGLONG{first_column} * destination_.width / source_width;
    const ULONGLONG to = ULONGLONG{first_column + count} * destination_.width / source_width;
    x += static_cast<LONGLONG>(from);
    width = static_cast<DWORD>(to - from);
  }
  attributes.destination_x = static_cast<SHORT>(x);
  attributes.destination_y = static_cast<SHORT>(strip.destination_y);
  attributes.destination_width = static_cast<SHORT>(width);
  attributes.destination_height = static_cast<SHORT>(strip.destination_height);
  const bool jpeg = coder_ == ImageCoder::Jpeg;
  // The first source column stands in both places.
  const auto column = static_cast<SHORT>(cv_.device_source.x + static_cast<LONGLONG>(first_column));
  // Each JPEG stream is an image of its own, so its source origin is zero.
  attributes.source_x0 = jpeg ? SHORT{0} : column;
  attributes.source_y0 = jpeg ? SHORT{0} : column;
  attributes.source_width = static_cast<SHORT>(count);
  attributes.source_height = static_cast<SHORT>(strip.source_rows);
  node->image->colour_table = colour_table_;
  node->clip = clip_;
  node->pattern = pattern_;

  const bool coded = jpeg ? code_jpeg(strip) : code_rows(strip, first_column, count);
  // The writer is finished even when coding failed, so the partial data leaves it and is dropped
  // with discard_list.
  DWORD total = 0;
  DataBlock* data = block_writer_finish(writer_, &total);
  if (!coded || data == nullptr) {
    discard_list(data);
    return give_back(DL_ERR_NOMEM);
  }
  node->image->image_data = data;
  node->data_length = total;
  // The first and last band rows are the same, so the object goes into one band.
  if (attach_object(table_, node, strip.band_row, strip.band_row) != DL_OK) return give_back(DL_ERR_NOMEM);
  // Counts attached objects; the destructor keeps the colour table only when this is above zero.
  ++attached_;
  return DL_OK;
}

bool ImageCall::code_rows(const Strip& strip, DWORD first_column, DWORD count) {
  const auto column = static_cast<LONG>(cv_.device_source.x + static_cast<LONGLONG>(first_column));
  // Variant byte first, then rows in pairs, and a lone last row through the single encoder: five
  // rows code as pairs (0,1) and (2,3), then row 4 alone.
  if (coder_ == ImageCoder::Block) {
    const BlkEncoder pair = blk_pair_encoder(variant_);
    const BlkEncoder single = blk_row_encoder(variant_);
    const auto width = static_cast<WORD>(count);
    if (block_writer_write(writer_, &variant_, 1) != 0) return false;
    DWORD k = 0;
    for (; k + 1 < strip.source_rows; k += 2) {
      const LONG row = strip.source_row + static_cast<LONG>(k);
      if (!converter_fetch_pair(cv_, row, column, count)) return false;
      const DWORD n = pair(cv_.pair, cv_.row_bytes, block_code_, width);
      if (block_writer_write(writer_, block_code_, n) != 0) return false;
    }
    if (k < strip.source_rows) {
      if (converter_fetch_row(cv_, strip.source_row + static_cast<LONG>(k), column, count, 0) == nullptr) return false;
      const DWORD n = single(cv_.pair, cv_.row_bytes, block_code_, width);
      if (block_writer_write(writer_, block_code_, n) != 0) return false;
    }
    return true;
  }
  const DWORD length = padded_row_bytes(count, cv_.output_depth, cv_.operation);
  // The planar scratch, when prepare made one, replaces the converter's scratch.
  BYTE* scratch = planar_scratch_ != nullptr ? planar_scratch_ : cv_.scratch;
  for (DWORD k = 0; k < strip.source_rows; ++k) {
    const BYTE* row = converter_fetch_row(cv_, strip.source_row + static_cast<LONG>(k), column, count, 0);
    if (row == nullptr) return false;
    const DWORD size = coder_ == ImageCoder::PlanarRows
                           ? encode_planar_row_record(row, static_cast<WORD>(count), cv_.code_buffer, scratch)
                           : encode_row_record(row, static_cast<WORD>(length), cv_.code_buffer);
    // A record size of zero counts as a coding failure.
    if (size == 0 || block_writer_write(writer_, cv_.code_buffer, size) != 0) return false;
  }
  return true;
}

// One strip as one JPEG stream: the strip as a 24-bit image, encoded turned into device
// orientation, and read out into the data through the image's own buffer.
bool ImageCall::code_jpeg(const Strip& strip) {
  const ImageRect device{cv_.device_source.x, strip.source_row, cv_.device_source.width, strip.source_rows};
  ImageRect rect{};
  if (!jpeg_strip_rect(cv_, device, rect)) return false;
  const ULONGLONG size = ULONGLONG{jpeg_strip_row_size(rect.width)} * rect.height;
  // The buffer size must fit in the DWORD that pool_allocate and JpegRead take.
  if (size > 0xFFFFFFFF) return false;
  // A full-width strip of a large page is more than a pool block holds; it then comes from
  // the system for the time it takes to encode it.
  BYTE* image = static_cast<BYTE*>(pool_allocate(table_.node_pool, static_cast<DWORD>(size)));
  const bool pooled = image != nullptr;
  // The system is tried only for sizes of at least half a pool block; a smaller request that the
  // pool refuses fails. pooled picks the matching free.
  if (image == nullptr && size >= kPoolBlockSize / 2) image = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, size));
  if (image == nullptr) return false;
  bool ok = fill_jpeg_strip(cv_, device, image);
  JpegEncoder* encoder = ok ? JpegCreate() : nullptr;
  ok = encoder != nullptr &&
       JpegEncode(encoder, image, jpeg_image_desc(rect.width, rect.height, DWORD{table_.orientation} * 90)) != 0;
  // The image buffer is reused as the output buffer, and reading stops at a count of zero. When a
  // read fails, the bytes it returned are still written and the loop ends.
  while (ok) {
    DWORD count = 0;
    if (!JpegRead(encoder, image, static_cast<DWORD>(size), &count)) ok = false;
    if (count == 0) break;
    if (block_writer_write(writer_, image, count) != 0) ok = false;
  }
  JpegDestroy(encoder);
  if (pooled) {
    pool_free(image);
  } else {
    GlobalFree(image);
  }
  return ok;
}

// BitBltEx fetches depths 1, 8 and 24; StretchBlt fetches 1, 4, 8, 16, 24 and 32.
bool depth_is_fetchable(ImageOperation operation, WORD depth) {
  if (operation == ImageOperation::BitBltEx) return depth == 1 || depth == 8 || depth == 24;
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Only these depths may use planar, block or JPEG coding.
bool rows_are_24_bits(ImageOperation operation, WORD depth) {
  if (operation == ImageOperation::BitBltEx) return depth == 8 || depth == 24;
  return depth == 16 || depth == 24 || depth == 32;
}

// The coder by mode bits 12-15 and the rows the source gives; the caller's mode word loses
// its block-codec nibble when the rows are not 24 bits.
ImageCoder choose_coder(ImageOperation operation, WORD depth, DLATTRIB& attrib) {
  // The order matters: block mode on a source that is not 24 bits falls back to plain rows and
  // clears the nibble in the caller's record. JPEG mode counts only for StretchBlt, and in
  // BitBltEx it falls through to plain rows.
  const WORD compression = compression_of(attrib.wImageMode);
  const bool colour = rows_are_24_bits(operation, depth);
  if (compression == kImageCompressionBlock && !colour) {
    attrib.wImageMode &= static_cast<WORD>(~kImageModeCompressionMask);
    return ImageCoder::Rows;
  }
  if (compression == kImageCompressionJpeg && operation == ImageOperation::StretchBlt) return ImageCoder::Jpeg;
  if (compression == kImageCompressionPlanar && colour) return ImageCoder::PlanarRows;
  if (compression == kImageCompressionBlock) return ImageCoder::Block;
  return ImageCoder::Rows;
}

}  // namespace

// ---- Exported to the rest of the back end ---------------------------------------------

PathChoice choose_image_path(const DLBITMAPINFO& info, WORD image_mode) {
  const WORD n = info.wScaleNumerator;
  const WORD d = info.wScaleDenominator;
  const bool ratio = n != 0 && d != 0 && n != d;
  if (compression_of(image_mode) == kImageCompressionJpeg) {
    return ratio ? PathChoice{ImagePath::JpegReduce, n, d, n, d} : PathChoice{ImagePath::Jpeg, 0, 0, 0, 0};
  }
  if (ratio) return {ImagePath::Reduce, n, d, n, d};
  const DWORD sw = info.dwSrcWidth;
  const DWORD sh = info.dwSrcHeight;
  const DWORD dw = info.dwDstWidth;
  const DWORD dh = info.dwDstHeight;
  if (sw == dw && sh == dh) return {ImagePath::Unscaled, 0, 0, 0, 0};
  if (sw > dw || sh > dh) {
    // The larger axis is left to the resampling at 1/1; the other keeps its own ratio in
    // hundredths, rounded down.
    const auto hundredths = [](DWORD s, DWORD t) { return static_cast<WORD>(ULONGLONG{s} * 100 / t); };
    const WORD across = sw > dw ? WORD{1} : hundredths(sw, dw);
    const WORD across_d = sw > dw ? WORD{1} : WORD{100};
    const WORD down = sh > dh ? WORD{1} : hundredths(sh, dh);
    const WORD down_d = sh > dh ? WORD{1} : WORD{100};
    return {ImagePath::Reduce, across, across_d, down, down_d};
  }
  return {ImagePath::PrinterScaled, 0, 0, 0, 0};
}

// With an estimate of 2500, a budget of 1000 and a band of 64, a strip holds 64/(2+1) = 21 rows. A
// budget of zero means no limit, and a band height of zero or less is costed as 0.
StripLimit strip_row_limit(DWORD width, LONG band_height, DWORD budget) {
  const DWORD estimate = image_strip_cost(width, band_height > 0 ? static_cast<DWORD>(band_height) : 0);
  if (budget == 0 || estimate <= budget) return {false, 0};
  return {true, static_cast<DWORD>(band_height) / (estimate / budget + 1)};
}

// JPEG strips are never cut into pieces, so its width here is only an upper bound.
DWORD image_piece_width(ImageCoder coder, WORD output_depth) {
  switch (coder) {
    case ImageCoder::Block:
      return kBlkMaxWidth;
    case ImageCoder::Rows:
    case ImageCoder::PlanarRows:
      return output_depth == 24 ? kColourRowPieceWidth : kMaxImageExtent;
    case ImageCoder::Jpeg:
      break;
  }
  return kMaxImageExtent;
}

// Always returns 0. Failures are seen only through sStatus, and an unsupported depth, or JPEG
// without 24-bit rows, is recorded as DL_ERR_NOMEM.
LONG stretch_blt(PrinterContext& context, const DLBITMAPINFO* info, const BITMAPINFO* source, const BYTE* bits,
                 const DLBRUSH* brush, DLATTRIB* attrib, HDLCLIP handle) {
  if (context_drawing_status(context) != DL_OK) return 0;
  ClipObject* clip = nullptr;
  if (!resolve_clip(context.pages, handle, clip) || info == nullptr || source == nullptr || bits == nullptr ||
      attrib == nullptr) {
    fail(context, DL_ERR_PARAM);
    return 0;
  }
  // An empty destination draws nothing and records no error.
  if (info->dwDstWidth == 0 || info->dwDstHeight == 0) return 0;  // nothing to draw
  const WORD depth = source->bmiHeader.biBitCount;
  const PathChoice choice = choose_image_path(*info, attrib->wImageMode);
  const bool jpeg = choice.path == ImagePath::Jpeg || choice.path == ImagePath::JpegReduce;
  if (!depth_is_fetchable(ImageOperation::StretchBlt, depth) ||
      (jpeg && !rows_are_24_bits(ImageOperation::StretchBlt, depth))) {
    fail(context, DL_ERR_NOMEM);
    return 0;
  }
  // This can clear the compression nibble in the caller's attribute record.
  const ImageCoder coder = choose_coder(ImageOperation::StretchBlt, depth, *attrib);
  const Source s{ImageOperation::StretchBlt, source, bits, nullptr, depth, info->dwDstWidth, info->dwDstHeight};
  ImageCall call(context, *info, *attrib, clip);
  // The result is dropped because every failure of draw is already in sStatus.
  call.draw(s, choice, coder, brush);
  return 0;
}

LONG bit_blt_ex(PrinterContext& context, const DLBITMAPINFO* info, const DLSRCBITMAP* source, const DLBRUSH* brush,
                DLATTRIB* attrib, HDLCLIP handle) {
  const SHORT status = context_drawing_status(context);
  if (status != DL_OK) return status;
  ClipObject* clip = nullptr;
  // Argument errors are returned without being recorded in sStatus.
  if (!resolve_clip(context.pages, handle, clip) || info == nullptr || attrib == nullptr) return DL_ERR_PARAM;
  if (source == nullptr) {
    if (brush == nullptr || brush->wKind == kBrushHollow) return context.instance.sStatus;
    // A fill of the rectangle with the raster operation's binary form.
    const DLRECT rect{info->lDstX, info->lDstY, static_cast<LONG>(info->lDstX + LONGLONG{info->dwSrcWidth}),
                      static_cast<LONG>(info->lDstY + LONGLONG{info->dwSrcHeight})};
    const SHORT rop2 = attrib->sRop2;
    const BYTE draw_mode = attrib->bDrawMode;
    // The raster byte of dwRop is mapped to a binary code: 0x00 gives 1 and 0xFF gives 16.
    attrib->sRop2 = static_cast<SHORT>((info->dwRop >> 16) / 17 + 1);
    attrib->bDrawMode = kDrawModeFill;
    const SHORT result = fill_rectangle(context, &rect, brush, attrib, handle);
    // The caller's sRop2 and draw mode come back after the fill, whatever its result.
    attrib->sRop2 = rop2;
    attrib->bDrawMode = draw_mode;
    return result;
  }
  const WORD depth = source->wBitsPerPixel;
  if (!depth_is_fetchable(ImageOperation::BitBltEx, depth)) return fail(context, DL_ERR_NOMEM);
  const ImageCoder coder = choose_coder(ImageOperation::BitBltEx, depth, *attrib);
  const Source s{ImageOperation::BitBltEx, nullptr, nullptr, source, depth, info->dwSrcWidth, info->dwSrcHeight};
  // Checked after choose_coder, so an empty call may already have had its mode nibble cleared.
  if (s.destination_width == 0 || s.destination_height == 0) return context.instance.sStatus;
  ImageCall call(context, *info, *attrib, clip);
  // BitBltEx always takes the unscaled path: its destination size is its source size.
  call.draw(s, PathChoice{ImagePath::Unscaled, 0, 0, 0, 0}, coder, brush);
  return context.instance.sStatus;
}

}  // namespace pdl

// JPEG image data through libjpeg.
//
// libjpeg reports errors by calling the error manager's error_exit, which must not return.
// Here it jumps back (longjmp) into the one of two small functions below that started the
// libjpeg call: read_header and read_rows. Neither holds any C++ object with a destructor,
// and everything they change lives in the Session that the caller owns, so the jump skips
// nothing but libjpeg's own C frames. The caller does all the work that needs C++ objects
// (checks, buffers, messages) between and after those two calls, and always destroys the
// libjpeg object, which frees everything libjpeg allocated.
#include "qumoc/jpeg_decoder.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <exception>
#include <string>

namespace qumoc {

namespace {

// libjpeg's working memory beyond the rows (a stream of several scans keeps its whole
// image's coefficients); a larger need ends the decode with libjpeg's own error.
constexpr long kWorkMemory = 1L << 30;

struct ErrorManager {
  jpeg_error_mgr pub;  // first: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];  // the error, or the first warning
  bool warned;
};

struct Session {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  // Where decoded rows go: scanline holds one row as libjpeg writes it (red, green, blue),
  // deliver hands it on and returns false to stop.
  JSAMPLE* scanline;
  std::size_t scanline_bytes;
  bool (*deliver)(void* context, const JSAMPLE* row);
  void* context;
  std::size_t rows;
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings (level -1) are faults of the data: the first is kept, and the reader stops at it.
// Trace messages are dropped; nothing is printed.
void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (!err->warned) {
    (*cinfo->err->format_message)(cinfo, err->message);
    err->warned = true;
  }
  ++cinfo->err->num_warnings;
}

void no_output(j_common_ptr /*cinfo*/) {}

// Creates the libjpeg object and reads the stream's markers up to its first scan. Returns
// false on an error (its message in s->err).
bool read_header(Session* s, const std::uint8_t* data, std::size_t size) {
  if (setjmp(s->err.jump) != 0) return false;
  jpeg_create_decompress(&s->cinfo);
  s->cinfo.mem->max_memory_to_use = kWorkMemory;
  jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&s->cinfo, TRUE);
  return !s->err.warned;
}

// Decodes the rows one at a time and hands each to s->deliver. Returns false on an error or
// a warning (their message in s->err) or when the receiver stops.
bool read_rows(Session* s) {
  if (setjmp(s->err.jump) != 0) return false;
  jpeg_start_decompress(&s->cinfo);
  if (s->err.warned) return false;
  if (std::size_t{s->cinfo.output_width} * static_cast<std::size_t>(s->cinfo.output_components) != s->scanline_bytes) {
    std::snprintf(s->err.message, sizeof s->err.message, "rows of %u pixels of %d components", s->cinfo.output_width,
                  s->cinfo.output_components);
    return false;
  }
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    JSAMPROW row = s->scanline;
    if (jpeg_read_scanlines(&s->cinfo, &row, 1) != 1 || s->err.warned) return false;
    if (!s->deliver(s->context, s->scanline)) return false;
    ++s->rows;
  }
  jpeg_finish_decompress(&s->cinfo);
  return !s->err.warned;
}

// Hands libjpeg's rows to the visitor as blue, green, red.
struct RowHandOver {
  const JpegRowVisitor* visit;
  std::vector<std::uint8_t> row;
  bool failed = false;  // the visitor threw

  static bool deliver(void* context, const JSAMPLE* rgb) {
    auto* self = static_cast<RowHandOver*>(context);
    std::uint8_t* out = self->row.data();
    for (std::size_t i = 0; i < self->row.size(); i += 3) {
      out[i] = rgb[i + 2];
      out[i + 1] = rgb[i + 1];
      out[i + 2] = rgb[i];
    }
    try {
      (*self->visit)(std::span<const std::uint8_t>(self->row));
    } catch (...) {
      self->failed = true;
      return false;
    }
    return true;
  }
};

std::string size_text(std::size_t width, std::size_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

JpegDecoding decode_jpeg_image(std::span<const std::uint8_t> data, std::size_t width, std::size_t height,
                               const JpegRowVisitor& visit) {
  JpegDecoding result;
  if (data.empty()) {
    result.problem = "no JPEG data";
    return result;
  }
  Session s{};
  s.cinfo.err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = on_error;
  s.err.pub.emit_message = on_message;
  s.err.pub.output_message = no_output;

  const auto libjpeg_problem = [&s](const char* stage) { return std::string(stage) + ": " + s.err.message; };
  if (!read_header(&s, data.data(), data.size())) {
    result.problem = libjpeg_problem("the JPEG header does not read");
    jpeg_destroy_decompress(&s.cinfo);
    return result;
  }
  const jpeg_decompress_struct& c = s.cinfo;
  result.width = static_cast<int>(c.image_width);
  result.height = static_cast<int>(c.image_height);
  result.components = c.num_components;
  result.progressive = c.progressive_mode != 0;
  result.arithmetic = c.arith_code != 0;
  for (int i = 0; i < c.num_components; ++i) {
    if (c.comp_info[i].h_samp_factor != 1 || c.comp_info[i].v_samp_factor != 1) result.sampled_one_to_one = false;
  }

  if (c.image_width != width || c.image_height != height) {
    result.problem = "the JPEG frame is " + size_text(c.image_width, c.image_height) + " pixels, the command says " +
                     size_text(width, height);
  } else if (c.num_components != 3) {
    result.problem = "the JPEG frame has " + std::to_string(c.num_components) + " components (3 expected)";
  } else if (height != 0 && 3 * width > kMaxJpegImageBytes / height) {
    result.problem = "a JPEG image of " + size_text(width, height) + " pixels is more than the decoder reads";
  }
  if (!result.problem.empty()) {
    jpeg_destroy_decompress(&s.cinfo);
    return result;
  }

  // The back end codes YCbCr; the rows come out as red, green, blue at the frame's size.
  s.cinfo.jpeg_color_space = JCS_YCbCr;
  s.cinfo.out_color_space = JCS_RGB;
  s.cinfo.scale_num = 1;
  s.cinfo.scale_denom = 1;
  RowHandOver hand_over{&visit, std::vector<std::uint8_t>(3 * width)};
  std::vector<JSAMPLE> scanline(3 * width);
  s.scanline = scanline.data();
  s.scanline_bytes = scanline.size();
  s.deliver = &RowHandOver::deliver;
  s.context = &hand_over;
  const bool read = read_rows(&s);
  result.rows_decoded = s.rows;
  if (!read) {
    if (hand_over.failed) {
      result.problem = "the decoded rows could not be kept (out of memory)";
    } else {
      result.problem = libjpeg_problem("the JPEG data does not decode");
    }
  }
  jpeg_destroy_decompress(&s.cinfo);
  return result;
}

JpegDecoding decode_jpeg_image(std::span<const std::uint8_t> data, std::size_t width, std::size_t height) {
  std::vector<std::uint8_t> pixels;
  JpegDecoding result = decode_jpeg_image(data, width, height, [&pixels](std::span<const std::uint8_t> row) {
    pixels.insert(pixels.end(), row.begin(), row.end());
  });
  result.pixels = std::move(pixels);
  return result;
}

}  // namespace qumoc

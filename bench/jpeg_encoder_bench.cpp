// Speed of the JPEG image encoder on a 600-dpi A4 colour page (4,960 x 7,016 pixels) of
// photographic and of office content, beside libjpeg-turbo coding the same rows with the
// same quantization tables (quality 84 scales the annex tables by 0.32, as the encoder's
// quality factor 16 does), the same Huffman tables, 1 x 1 sampling and its accurate integer
// DCT. Each iteration codes the page with both, one after the other, so that both see the
// same machine; the counters give both speeds and their ratio.
//
// libjpeg-turbo decides once per process whether to use its SIMD code. To measure it
// without, run the program with JSIMD_FORCENONE=1 in its environment; the label says which
// form was measured.
#include "grback/coders/jpeg_encoder.h"
#include "support/page_generator.h"

#include <benchmark/benchmark.h>

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace pdl {
namespace {

// The same page in the two row orders: top row first for libjpeg-turbo, bottom row first
// as the image path hands images to the encoder.
struct PageImages {
  bench::Page page;
  std::vector<BYTE> bottom_up;
};

const PageImages& page_images(bench::PageKind kind) {
  static std::map<bench::PageKind, std::unique_ptr<PageImages>> pages;
  auto& slot = pages[kind];
  if (!slot) {
    slot = std::make_unique<PageImages>();
    slot->page = bench::make_page(kind, 1);
    const bench::Page& page = slot->page;
    slot->bottom_up.resize(page.bytes.size());
    for (int y = 0; y < page.height; ++y) {
      std::memcpy(slot->bottom_up.data() + static_cast<std::size_t>(page.height - 1 - y) * page.stride, page.row(y),
                  page.stride);
    }
  }
  return *slot;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Codes the page with the encoder and reads the stream out, as the image path does.
double encode_page(const PageImages& images, std::vector<BYTE>& out, DWORD& length) {
  const bench::Page& page = images.page;
  const auto start = std::chrono::steady_clock::now();
  JpegEncoder* encoder = JpegCreate();
  length = JpegEncode(encoder, images.bottom_up.data(),
                      jpeg_image_desc(static_cast<DWORD>(page.width), static_cast<DWORD>(page.height), 0));
  DWORD count = 0;
  DWORD at = 0;
  while (JpegRead(encoder, out.data() + at, static_cast<DWORD>(out.size()) - at, &count) && count != 0) at += count;
  JpegDestroy(encoder);
  return seconds_since(start);
}

// libjpeg-turbo into a buffer large enough for any page, so that it never reallocates.
struct BufferDestination {
  jpeg_destination_mgr manager;
  std::vector<BYTE>* buffer;
};

void start_destination(j_compress_ptr info) {
  auto* d = reinterpret_cast<BufferDestination*>(info->dest);
  d->manager.next_output_byte = d->buffer->data();
  d->manager.free_in_buffer = d->buffer->size();
}

boolean buffer_full(j_compress_ptr) {
  std::fprintf(stderr, "libjpeg-turbo output buffer too small\n");
  std::abort();
}

void end_destination(j_compress_ptr) {}

double encode_page_libjpeg(const PageImages& images, std::vector<BYTE>& out, std::size_t& length) {
  const bench::Page& page = images.page;
  const auto start = std::chrono::steady_clock::now();
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  BufferDestination destination{{nullptr, 0, start_destination, buffer_full, end_destination}, &out};
  info.dest = &destination.manager;
  info.image_width = static_cast<JDIMENSION>(page.width);
  info.image_height = static_cast<JDIMENSION>(page.height);
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 84, TRUE);
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(page.row(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  length = out.size() - destination.manager.free_in_buffer;
  jpeg_destroy_compress(&info);
  return seconds_since(start);
}

bool simd_forced_off() {
  const char* value = std::getenv("JSIMD_FORCENONE");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void BM_JpegPage(benchmark::State& state) {
  const auto kind = state.range(0) == 0 ? bench::PageKind::Photo : bench::PageKind::Office;
  const PageImages& images = page_images(kind);
  const double megapixels = static_cast<double>(images.page.width) * images.page.height / 1e6;
  std::vector<BYTE> out(images.page.bytes.size() + (1 << 20));
  std::vector<BYTE> turbo_out(images.page.bytes.size() + (1 << 20));
  double ours = 0, turbo = 0;
  DWORD length = 0;
  std::size_t turbo_length = 0;
  for (auto _ : state) {
    const double t = encode_page(images, out, length);
    turbo += encode_page_libjpeg(images, turbo_out, turbo_length);
    ours += t;
    state.SetIterationTime(t);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["MPix/s"] = megapixels * n / ours;
  state.counters["turbo_MPix/s"] = megapixels * n / turbo;
  // Above 1: the encoder is faster than libjpeg-turbo.
  state.counters["speed_ratio"] = turbo / ours;
  state.counters["bytes"] = length;
  state.counters["turbo_bytes"] = static_cast<double>(turbo_length);
  state.SetLabel(std::string(kind == bench::PageKind::Photo ? "photo" : "office") +
                 (simd_forced_off() ? ", libjpeg-turbo SIMD off" : ", libjpeg-turbo SIMD on"));
}

// The page as the image path codes it: one stream per band strip of `rows` rows (the last
// one shorter), each with its own encoder, read out in pieces of the strip's image size.
void BM_JpegStrips(benchmark::State& state) {
  const auto kind = state.range(0) == 0 ? bench::PageKind::Photo : bench::PageKind::Office;
  const auto rows = static_cast<int>(state.range(1));
  const PageImages& images = page_images(kind);
  const bench::Page& page = images.page;
  std::vector<BYTE> piece(page.stride * static_cast<std::size_t>(rows));
  std::size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (int top = 0; top < page.height; top += rows) {
      const int height = std::min(rows, page.height - top);
      // The strip's rows lie bottom-up in the flipped page, ending at the page's row top.
      const BYTE* strip = images.bottom_up.data() + static_cast<std::size_t>(page.height - top - height) * page.stride;
      JpegEncoder* encoder = JpegCreate();
      JpegEncode(encoder, strip, jpeg_image_desc(static_cast<DWORD>(page.width), static_cast<DWORD>(height), 0));
      DWORD count = 0;
      while (JpegRead(encoder, piece.data(), static_cast<DWORD>(piece.size()), &count) && count != 0) total += count;
      JpegDestroy(encoder);
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["MPix/s"] = benchmark::Counter(static_cast<double>(page.width) * page.height / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = static_cast<double>(total);
  state.SetLabel(kind == bench::PageKind::Photo ? "photo" : "office");
}

BENCHMARK(BM_JpegPage)->ArgName("office")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_JpegStrips)->ArgNames({"office", "rows"})->Args({0, 128})->Args({1, 128})->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace pdl

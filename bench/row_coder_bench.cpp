// Speed of the image row coders on whole 600-dpi A4 pages (4,960 x 7,016 pixels of 24
// bits) of photographic and of office content: every row coded into a row record, as the
// image path does for a row-coded image. Beside them, where zlib is installed, zlib at
// level 1 deflates the same bytes as one stream (a reference point only).
//
// Every run checks the coded size of the page against the one found before the timed loop,
// and reports as "checksum" a hash of all the page's row records: two builds code alike when
// their checksums agree.
#include "grback/coders/row_coder.h"
#include "support/page_generator.h"

#include <benchmark/benchmark.h>

#if defined(QUMOC_BENCH_ZLIB)
#include <zlib.h>
#endif

#include <cstdint>
#include <vector>

namespace {

const bench::Page& page(bench::PageKind kind) {
  static const bench::Page photo = bench::make_page(bench::PageKind::Photo, 1);
  static const bench::Page office = bench::make_page(bench::PageKind::Office, 1);
  return kind == bench::PageKind::Photo ? photo : office;
}

std::uint32_t hash_bytes(std::uint64_t& state, const BYTE* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    state = (state ^ bytes[i]) * 0x100000001B3ull;
  }
  return static_cast<std::uint32_t>(state ^ (state >> 32));
}

enum class Coder { Plain, Planar };

// Codes every row of the page into `record` and returns the sum of the records' sizes;
// `each` sees every record.
template <typename Each>
std::uint64_t code_page(const bench::Page& p, Coder coder, std::vector<BYTE>& record, std::vector<BYTE>& scratch,
                        Each&& each) {
  std::uint64_t total = 0;
  for (int y = 0; y < p.height; ++y) {
    const DWORD n = coder == Coder::Plain
                        ? pdl::encode_row_record(p.row(y), static_cast<WORD>(p.stride), record.data())
                        : pdl::encode_planar_row_record(p.row(y), static_cast<WORD>(p.width), record.data(),
                                                        scratch.data());
    each(record.data(), n);
    total += n;
  }
  return total;
}

void BM_CodePage(benchmark::State& state, bench::PageKind kind, Coder coder) {
  const bench::Page& p = page(kind);
  std::vector<BYTE> record(pdl::kRowRecordHeaderSize +
                           (coder == Coder::Plain ? pdl::row_code_bound(static_cast<DWORD>(p.stride))
                                                  : pdl::planar_row_code_bound(static_cast<DWORD>(p.width))));
  std::vector<BYTE> scratch(pdl::planar_row_length(static_cast<DWORD>(p.width)));

  std::uint64_t hash = 0xCBF29CE484222325ull;
  std::uint32_t checksum = 0;
  const std::uint64_t expected = code_page(p, coder, record, scratch, [&](const BYTE* bytes, DWORD n) {
    checksum = hash_bytes(hash, bytes, n);
  });

  for (auto _ : state) {
    const std::uint64_t total = code_page(p, coder, record, scratch, [](const BYTE* bytes, DWORD) {
      benchmark::DoNotOptimize(bytes);
    });
    if (total != expected) {
      state.SkipWithError("the coded size of the page changed between runs");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * p.height * 3 * p.width);
  state.counters["coded_bytes"] = static_cast<double>(expected);
  state.counters["checksum"] = checksum;
}

BENCHMARK_CAPTURE(BM_CodePage, photo_plain, bench::PageKind::Photo, Coder::Plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CodePage, photo_planar, bench::PageKind::Photo, Coder::Planar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CodePage, office_plain, bench::PageKind::Office, Coder::Plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CodePage, office_planar, bench::PageKind::Office, Coder::Planar)->Unit(benchmark::kMillisecond);

#if defined(QUMOC_BENCH_ZLIB)
// zlib level 1 over the page's rows as one stream.
void BM_ZlibLevel1(benchmark::State& state, bench::PageKind kind) {
  const bench::Page& p = page(kind);
  z_stream stream{};
  if (deflateInit(&stream, 1) != Z_OK) {
    state.SkipWithError("deflateInit failed");
    return;
  }
  std::vector<Bytef> out(deflateBound(&stream, static_cast<uLong>(p.bytes.size())));
  uLong size = 0;
  for (auto _ : state) {
    deflateReset(&stream);
    stream.next_in = const_cast<Bytef*>(p.bytes.data());
    stream.avail_in = static_cast<uInt>(p.bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
      state.SkipWithError("deflate did not finish");
      break;
    }
    size = stream.total_out;
    benchmark::DoNotOptimize(out.data());
  }
  deflateEnd(&stream);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(p.bytes.size()));
  state.counters["coded_bytes"] = static_cast<double>(size);
}

BENCHMARK_CAPTURE(BM_ZlibLevel1, photo, bench::PageKind::Photo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibLevel1, office, bench::PageKind::Office)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

// Speed of the 2 x 2 block codec on whole 600-dpi A4 pages (4,960 x 7,016 pixels of 24
// bits) of photographic and of office content, in each of its four variants: every row pair
// coded into the code buffer, as the image path does for a block-coded image. Throughput is
// reported as megapixels per second ("Mpx/s"). The "portable" runs turn the vector encoders
// off, as on a processor without them. Beside them, the stream decoder's block decoder reads
// the page's code back, for the picture that qumoc-dump renders.
//
// Every run checks the coded size of the page against the one found before the timed loop,
// and reports as "checksum" a hash of all the page's codes: two builds code alike when their
// checksums agree.
#include "grback/coders/block_codec.h"
#include "qumoc/block_decoder.h"
#include "support/page_generator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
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

// Codes the page's row pairs (and a last row) into `code` and returns the sum of the codes'
// sizes; `each` sees every code.
template <typename Each>
std::uint64_t code_page(const bench::Page& p, BYTE variant, std::vector<BYTE>& code, Each&& each) {
  const pdl::BlkEncoder pair = pdl::blk_pair_encoder(variant);
  const auto width = static_cast<WORD>(p.width);
  const auto stride = static_cast<DWORD>(p.stride);
  std::uint64_t total = 0;
  int y = 0;
  for (; y + 1 < p.height; y += 2) {
    const DWORD n = pair(p.row(y), stride, code.data(), width);
    each(code.data(), n);
    total += n;
  }
  if (y < p.height) {
    const DWORD n = pdl::blk_row_encoder(variant)(p.row(y), stride, code.data(), width);
    each(code.data(), n);
    total += n;
  }
  return total;
}

void set_rate(benchmark::State& state, const bench::Page& p) {
  const double pixels = static_cast<double>(p.width) * p.height;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * p.height * 3 * p.width);
  state.counters["Mpx/s"] =
      benchmark::Counter(pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_BlockCodePage(benchmark::State& state, bench::PageKind kind, BYTE variant, bool vectors = true) {
  const bench::Page& p = page(kind);
  struct Vectors {
    explicit Vectors(bool on) { pdl::blk_enable_vectors(on); }
    ~Vectors() { pdl::blk_enable_vectors(true); }
  } use_vectors(vectors);
  std::vector<BYTE> code(pdl::blk_code_bound(variant, static_cast<WORD>(p.width)));

  std::uint64_t hash = 0xCBF29CE484222325ull;
  std::uint32_t checksum = 0;
  const std::uint64_t expected = code_page(p, variant, code, [&](const BYTE* bytes, DWORD n) {
    checksum = hash_bytes(hash, bytes, n);
  });

  for (auto _ : state) {
    const std::uint64_t total = code_page(p, variant, code, [](const BYTE* bytes, DWORD) {
      benchmark::DoNotOptimize(bytes);
    });
    if (total != expected) {
      state.SkipWithError("the coded size of the page changed between runs");
      break;
    }
  }
  set_rate(state, p);
  state.counters["coded_bytes"] = static_cast<double>(expected);
  state.counters["bits/px"] = static_cast<double>(expected) * 8 / (static_cast<double>(p.width) * p.height);
  state.counters["checksum"] = checksum;
}

void BM_BlockDecodePage(benchmark::State& state, bench::PageKind kind, BYTE variant) {
  const bench::Page& p = page(kind);
  std::vector<BYTE> code(pdl::blk_code_bound(variant, static_cast<WORD>(p.width)));
  std::vector<BYTE> data{variant};
  code_page(p, variant, code, [&](const BYTE* bytes, DWORD n) { data.insert(data.end(), bytes, bytes + n); });

  for (auto _ : state) {
    std::uint64_t sum = 0;
    const auto decoding = qumoc::decode_block_image(data, static_cast<std::size_t>(p.width),
                                                    static_cast<std::size_t>(p.height),
                                                    [&sum](std::span<const std::uint8_t> row) { sum += row[0]; });
    if (!decoding.ok()) {
      state.SkipWithError(decoding.problem.c_str());
      break;
    }
    benchmark::DoNotOptimize(sum);
  }
  set_rate(state, p);
}

using bench::PageKind;

BENCHMARK_CAPTURE(BM_BlockCodePage, photo_coarse, PageKind::Photo, pdl::kBlkVariantCoarse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockCodePage, photo_mean, PageKind::Photo, pdl::kBlkVariantMean)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockCodePage, photo_detail, PageKind::Photo, pdl::kBlkVariantDetail)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockCodePage, photo_full, PageKind::Photo, pdl::kBlkVariantFull)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockCodePage, office_coarse, PageKind::Office, pdl::kBlkVariantCoarse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockCodePage, office_mean, PageKind::Office, pdl::kBlkVariantMean)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockCodePage, office_detail, PageKind::Office, pdl::kBlkVariantDetail)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockCodePage, office_full, PageKind::Office, pdl::kBlkVariantFull)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_BlockCodePage, photo_coarse_portable, PageKind::Photo, pdl::kBlkVariantCoarse, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockCodePage, photo_mean_portable, PageKind::Photo, pdl::kBlkVariantMean, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockCodePage, photo_detail_portable, PageKind::Photo, pdl::kBlkVariantDetail, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockCodePage, photo_full_portable, PageKind::Photo, pdl::kBlkVariantFull, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockCodePage, office_coarse_portable, PageKind::Office, pdl::kBlkVariantCoarse, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockCodePage, office_mean_portable, PageKind::Office, pdl::kBlkVariantMean, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockCodePage, office_detail_portable, PageKind::Office, pdl::kBlkVariantDetail, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockCodePage, office_full_portable, PageKind::Office, pdl::kBlkVariantFull, false)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_BlockDecodePage, photo_detail, PageKind::Photo, pdl::kBlkVariantDetail)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockDecodePage, photo_full, PageKind::Photo, pdl::kBlkVariantFull)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockDecodePage, office_mean, PageKind::Office, pdl::kBlkVariantMean)->Unit(benchmark::kMillisecond);

}  // namespace

// Speed and memory of the stream decoder on a large valid capture: a job of many pages of
// many bands, each band with state commands, objects defined and executed, and spans,
// decoded in 64 KB pieces into the summary (what qumoc-dump --summary-only does) and into
// the one-line listing. The peak resident size of the process is reported as a counter:
// the decoder's memory follows its largest command, so it stays flat as the capture grows.
#include "qumoc/listing.h"
#include "qumoc/stream_decoder.h"

#include "support/capture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPiece = std::size_t{1} << 16;
constexpr unsigned kBandsPerPage = 4000;

void put16(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The escaped bytes of one copy of about `commands` commands.
Bytes make_capture(std::size_t commands) {
  Bytes plain = {0xD0, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
  plain.insert(plain.end(), 32, 0);
  put16(plain, 0);
  std::size_t count = 1;
  while (count < commands) {
    plain.insert(plain.end(), {0xD2, 0x05, 0x00, 0x3C, 0x02, 0x83, 0x00, 0x00, 0x00, 0x00});
    unsigned next_id = 1;
    for (unsigned band = 0; band < kBandsPerPage && count < commands; ++band) {
      if (band % 16 == 0) {
        // An object: state, define, rectangle, execute; then spans.
        plain.insert(plain.end(), {0x40, 0xCC, 0x68});
        put16(plain, next_id);
        plain.insert(plain.end(), {0x24, 0x01, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28, 0x6A});
        put16(plain, next_id++);
        plain.insert(plain.end(), {0x27, 0x00, 0x03, 0x01, 0x0A, 0x00, 0x44});
        count += 5;
      }
      plain.push_back(0xD5);
      put16(plain, band);
      ++count;
    }
    plain.insert(plain.end(), {0x67, 0x00, 0x01, 0xD4});
    count += 3;
  }
  return bench::frame_copy(plain);
}

void decode(benchmark::State& state, const qumoc::ListingOptions& options) {
  const Bytes capture = make_capture(static_cast<std::size_t>(state.range(0)));
  const std::span<const std::uint8_t> bytes(capture);
  std::size_t written = 0;
  std::size_t problems = 0;
  for (auto _ : state) {
    qumoc::ListingWriter listing(options, [&written](std::string_view text) { written += text.size(); });
    qumoc::StreamDecoder decoder(listing);
    for (std::size_t pos = 0; pos < bytes.size(); pos += kPiece) {
      decoder.feed(bytes.subspan(pos, std::min(kPiece, bytes.size() - pos)));
    }
    decoder.finish();
    problems += listing.finish();
  }
  if (problems != 0) state.SkipWithError("the generated capture is not clean");
  benchmark::DoNotOptimize(written);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * capture.size()));
  state.counters["capture_mb"] = static_cast<double>(capture.size()) / 1e6;
  state.counters["peak_rss_kb"] = bench::peak_resident_kb();
}

void BM_SummaryOnly(benchmark::State& state) {
  decode(state, {.commands = false, .summary = true, .check_objects = true});
}
void BM_Listing(benchmark::State& state) { decode(state, {.check_objects = true}); }

// The same capture sizes for both, small to large: the peak resident size follows the
// generated capture (held by the benchmark), not the decoder.
BENCHMARK(BM_SummaryOnly)->Arg(300'000)->Arg(3'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Listing)->Arg(300'000)->Arg(3'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

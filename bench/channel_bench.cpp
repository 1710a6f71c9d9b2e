// Speed of the output channel on a full 600-dpi A4 page (4,960 x 7,016 pixels of 3 bytes),
// beside the least any driver must do with the same bytes: write(2) them to a file of the
// same kind, in the same folder, and memcpy them. The page is coded with the back end's
// row coder from the deterministic pages of support/page_generator.h:
// - photo: gradients, textures and sensor noise, which code mostly to literals (image-like);
// - office: text-like strokes, rules and flat blocks on white paper, which code mostly to
//   skips and runs (text-like).
// The coded page goes through the channel as the renderer sends an image's data list: in
// blocks of the block writer's size, appended to the command area, escaped, cut into
// chunks and written with WritePrinter to a spooler job (direct mode), or to the
// collated-copies file and replayed for three copies (collation mode).
//
// Each benchmark times the channel and its baselines in the same iterations and reports
// them as counters (medians, milliseconds) with their ratios; the label carries a hash of
// the bytes the printer received, so that runs of two builds can be compared byte for byte.
#include "grback/memory/channel.h"
#include "grback/memory/data_list.h"
#include "grback/memory/pool.h"
#include "grback/coders/row_coder.h"
#include "support/page_generator.h"

#include <pdlgen/dlapi.h>
#include <winplat/spooler.h>
#include <winplat/testing/control.h>
#include <winplat/testing/machine.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kPageWidth = 4960;
constexpr int kPageHeight = 7016;
constexpr DWORD kRowBytes = 3 * kPageWidth;
// The block writer's inline buffer: the size of every block of a coded image but the last.
constexpr DWORD kImageBlockSize = 1048512;
// Baseline writes go in pieces of the command area's size, as a driver with a buffer of that
// size writes; more baselines write in pieces of 1 MiB and of the channel's chunk.
constexpr size_t kPieceSize = 16384;
constexpr size_t kWholeWrite = 1 << 20;
// The channel's own chunk on data without escapes: what its writes cost the file system.
constexpr size_t kChannelChunk = 16382;
constexpr char16_t kPrinterName[] = u"Channel Bench";

enum PageKind { kPhoto = 0, kOffice = 1 };

// The coded page as the renderer holds it: row records one after the other, in a list of
// blocks of the block writer's size.
struct CodedPage {
  std::vector<BYTE> bytes;
  std::vector<pdl::DataBlock> blocks;
};

CodedPage code_page(bench::PageKind kind) {
  const bench::PageGenerator page(kind, 1, kPageWidth, kPageHeight);
  CodedPage coded;
  std::vector<BYTE> row(page.row_bytes());
  std::vector<BYTE> record(pdl::kRowRecordHeaderSize + pdl::row_code_bound(kRowBytes));
  for (int y = 0; y < kPageHeight; ++y) {
    page.fill_row(y, row.data());
    const DWORD n = pdl::encode_row_record(row.data(), static_cast<WORD>(kRowBytes), record.data());
    coded.bytes.insert(coded.bytes.end(), record.begin(), record.begin() + n);
  }
  const size_t total = coded.bytes.size();
  for (size_t at = 0; at < total; at += kImageBlockSize) {
    pdl::DataBlock block{};
    block.in_file = 0;
    block.length = static_cast<DWORD>(std::min<size_t>(kImageBlockSize, total - at));
    block.data = coded.bytes.data() + at;
    coded.blocks.push_back(block);
  }
  for (size_t i = 0; i + 1 < coded.blocks.size(); ++i) coded.blocks[i].next = &coded.blocks[i + 1];
  return coded;
}

const CodedPage& coded_page(PageKind kind) {
  static const CodedPage photo = code_page(bench::PageKind::Photo);
  static const CodedPage office = code_page(bench::PageKind::Office);
  return kind == kPhoto ? photo : office;
}

const char* kind_name(PageKind kind) { return kind == kPhoto ? "photo" : "office"; }

std::uint64_t fnv1a(const std::vector<BYTE>& bytes) {
  std::uint64_t h = 0xCBF29CE484222325u;
  for (BYTE b : bytes) {
    h ^= b;
    h *= 0x100000001B3u;
  }
  return h;
}

std::vector<BYTE> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A machine root of its own with one spooler printer, and the channel of a context whose
// work directory is in that root.
class ChannelBench {
 public:
  ChannelBench() {
    root_ = std::filesystem::temp_directory_path() / ("channel_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(root_);
    setenv("WINPLAT_ROOT", root_.c_str(), 1);
    winplat::testing::write_machine_config(root_, winplat::testing::MachineOptions{});
    std::filesystem::create_directories(root_ / "c" / "bench");
    winplat::testing::create_printer_in_root(root_, kPrinterName, u"QUMO-C Test Driver", u"LPT1:");
    OpenPrinterW(const_cast<LPWSTR>(kPrinterName), &printer_, nullptr);
    pdl::pool_reset_for_tests();
    pdl::channel_setup(channel_, &status_, reinterpret_cast<pdl::PoolKey>(&channel_), 0xC4A7, u"C:\\bench\\",
                       nullptr);
  }
  ~ChannelBench() {
    pdl::channel_teardown(channel_);
    pdl::pool_reset_for_tests();
    ClosePrinter(printer_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ChannelBench(const ChannelBench&) = delete;
  ChannelBench& operator=(const ChannelBench&) = delete;

  bool ready() const { return printer_ != nullptr && status_ == DL_OK; }

  // One job: the page in direct mode, or collated and replayed for copies. Returns the
  // job's id; its file holds what the printer received. The channel's own work, from its
  // open to its close, is timed into channel_ms; the spooler's document start and end are
  // the caller's.
  DWORD run_job(const CodedPage& page, int copies, double* channel_ms = nullptr) {
    DOC_INFO_1W info{const_cast<LPWSTR>(u"bench"), nullptr, nullptr};
    const DWORD job = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
    status_ = DL_OK;
    const auto start = std::chrono::steady_clock::now();
    if (copies <= 1) {
      pdl::channel_open(channel_, pdl::ChannelMode::Direct, printer_);
      pdl::channel_append_list(channel_, page.blocks.data(), pdl::Store::Page);
    } else {
      pdl::channel_open(channel_, pdl::ChannelMode::Collation, printer_);
      pdl::channel_append_list(channel_, page.blocks.data(), pdl::Store::Page);
      pdl::channel_replay(channel_, copies);
    }
    pdl::channel_close(channel_);
    if (channel_ms != nullptr) *channel_ms = milliseconds_since(start);
    EndDocPrinter(printer_);
    return job;
  }

  std::filesystem::path job_file(DWORD job) const {
    return winplat::testing::job_file_in_root(root_, kPrinterName, job);
  }
  // A plain file beside the jobs, on the same file system.
  std::filesystem::path plain_file(const char* name) const { return job_file(1).parent_path() / name; }
  SHORT status() const { return status_; }

 private:
  std::filesystem::path root_;
  HANDLE printer_ = nullptr;
  SHORT status_ = DL_OK;
  pdl::Channel channel_{};
};

// write(2) of n bytes in pieces of the given size.
bool write_pieces(int fd, const BYTE* p, size_t n, size_t piece_size = kPieceSize) {
  while (n > 0) {
    const size_t piece = std::min<size_t>(n, piece_size);
    const ssize_t put = ::write(fd, p, piece);
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool plain_write(const std::filesystem::path& path, const std::vector<BYTE>& bytes, size_t piece_size = kPieceSize) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = write_pieces(fd, bytes.data(), bytes.size(), piece_size);
  ::close(fd);
  return ok;
}

// write(2) of the bytes the printer received, cut as the channel cuts clean data, each piece
// first copied into a buffer of the escaped area's size: the floor of any channel that
// writes chunks of that size.
bool buffered_chunk_write(const std::filesystem::path& path, const std::vector<BYTE>& bytes) {
  static std::vector<BYTE> buffer(pdl::kCommandAreaSize);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size(); at += kChannelChunk) {
    const size_t n = std::min(kChannelChunk, bytes.size() - at);
    std::memcpy(buffer.data(), bytes.data() + at, n);
    ok = write_pieces(fd, buffer.data(), n, n);
  }
  ::close(fd);
  return ok;
}

// The least work of collated copies through a file: write the page to a file, then read it
// back and write it to the job once per copy.
bool plain_collate(const std::filesystem::path& copies_path, const std::filesystem::path& job_path,
                   const std::vector<BYTE>& bytes, int copies) {
  if (!plain_write(copies_path, bytes)) return false;
  const int in = ::open(copies_path.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(job_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = in >= 0 && out >= 0;
  std::vector<BYTE> buffer(kPieceSize);
  for (int copy = 0; ok && copy < copies; ++copy) {
    ok = ::lseek(in, 0, SEEK_SET) == 0;
    for (ssize_t got = 1; ok && got > 0;) {
      got = ::read(in, buffer.data(), buffer.size());
      ok = got >= 0 && write_pieces(out, buffer.data(), static_cast<size_t>(got));
    }
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  std::filesystem::remove(copies_path);
  return ok;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The page through the channel to a printer, beside write(2) and memcpy of the same bytes.
void BM_ChannelPage(benchmark::State& state) {
  const auto kind = static_cast<PageKind>(state.range(0));
  const CodedPage& page = coded_page(kind);
  ChannelBench bench;
  if (!bench.ready()) {
    state.SkipWithError("no printer");
    return;
  }
  std::vector<BYTE> copy(page.bytes.size());
  std::memset(copy.data(), 1, copy.size());  // touched, so that memcpy pays no page faults
  const auto plain = bench.plain_file("plain.bin");

  // The bytes the printer receives, for comparing builds.
  const DWORD first = bench.run_job(page, 1);
  const std::vector<BYTE> received = file_bytes(bench.job_file(first));
  remove_quietly(bench.job_file(first));
  char label[64];
  std::snprintf(label, sizeof label, "%s fnv1a=%016llx", kind_name(kind),
                static_cast<unsigned long long>(fnv1a(received)));

  std::vector<double> channel_ms, write_ms, whole_ms, chunk_ms, memcpy_ms;
  // The four writers take turns at going first: the dirty pages that one leaves behind
  // slow down the next, and no writer should always come last.
  int round = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(copy.data(), page.bytes.data(), page.bytes.size());
    benchmark::ClobberMemory();
    memcpy_ms.push_back(milliseconds_since(start));

    for (int turn = 0; turn < 4; ++turn) {
      remove_quietly(plain);  // a file truncated on open would charge its old pages here
      const auto begin = std::chrono::steady_clock::now();
      switch ((round + turn) % 4) {
        case 0:
          if (!plain_write(plain, page.bytes)) state.SkipWithError("write(2) failed");
          write_ms.push_back(milliseconds_since(begin));
          break;
        case 1:
          if (!plain_write(plain, page.bytes, kWholeWrite)) state.SkipWithError("write(2) failed");
          whole_ms.push_back(milliseconds_since(begin));
          break;
        case 2:
          if (!buffered_chunk_write(plain, received)) state.SkipWithError("write(2) failed");
          chunk_ms.push_back(milliseconds_since(begin));
          break;
        default: {
          double ms = 0;
          const DWORD job = bench.run_job(page, 1, &ms);
          channel_ms.push_back(ms);
          state.SetIterationTime(ms / 1000.0);
          remove_quietly(bench.job_file(job));
          break;
        }
      }
    }
    ++round;
  }
  remove_quietly(plain);
  if (bench.status() != DL_OK) state.SkipWithError("the channel failed");
  const double channel = median(channel_ms), write = median(write_ms), memcpy_time = median(memcpy_ms);
  state.counters["page_MB"] = static_cast<double>(page.bytes.size()) / 1e6;
  state.counters["sent_MB"] = static_cast<double>(received.size()) / 1e6;
  state.counters["channel_ms"] = channel;
  state.counters["write_ms"] = write;
  state.counters["memcpy_ms"] = memcpy_time;
  state.counters["write_1MiB_ms"] = median(whole_ms);
  state.counters["write_chunks_ms"] = median(chunk_ms);
  state.counters["channel_per_write_chunks"] = channel / median(chunk_ms);
  state.counters["channel_per_write"] = channel / write;
  state.counters["channel_per_memcpy"] = channel / memcpy_time;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.bytes.size()));
  state.SetLabel(label);
}
BENCHMARK(BM_ChannelPage)->Arg(kPhoto)->Arg(kOffice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(16);

// A job of three collated copies: the page goes to the collated-copies file and is sent
// three times, beside write(2) of the page to a file, read back and written three times.
void BM_ChannelCollatedCopies(benchmark::State& state) {
  constexpr int kCopies = 3;
  const auto kind = static_cast<PageKind>(state.range(0));
  const CodedPage& page = coded_page(kind);
  ChannelBench bench;
  if (!bench.ready()) {
    state.SkipWithError("no printer");
    return;
  }
  const auto plain_copies = bench.plain_file("plain-copies.bin");
  const auto plain_job = bench.plain_file("plain-job.bin");

  const DWORD first = bench.run_job(page, kCopies);
  const std::vector<BYTE> received = file_bytes(bench.job_file(first));
  remove_quietly(bench.job_file(first));
  char label[64];
  std::snprintf(label, sizeof label, "%s x%d fnv1a=%016llx", kind_name(kind), kCopies,
                static_cast<unsigned long long>(fnv1a(received)));

  std::vector<double> channel_ms, write_ms;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!plain_collate(plain_copies, plain_job, page.bytes, kCopies)) state.SkipWithError("write(2) failed");
    write_ms.push_back(milliseconds_since(start));

    double ms = 0;
    const DWORD job = bench.run_job(page, kCopies, &ms);
    channel_ms.push_back(ms);
    state.SetIterationTime(ms / 1000.0);

    state.PauseTiming();
    remove_quietly(bench.job_file(job));
    remove_quietly(plain_job);
    state.ResumeTiming();
  }
  if (bench.status() != DL_OK) state.SkipWithError("the channel failed");
  const double channel = median(channel_ms), write = median(write_ms);
  state.counters["sent_MB"] = static_cast<double>(received.size()) / 1e6;
  state.counters["channel_ms"] = channel;
  state.counters["write_ms"] = write;
  state.counters["channel_per_write"] = channel / write;
  state.SetBytesProcessed(state.iterations() * kCopies * static_cast<int64_t>(page.bytes.size()));
  state.SetLabel(label);
}
BENCHMARK(BM_ChannelCollatedCopies)
    ->Arg(kPhoto)
    ->Arg(kOffice)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

// The escaping alone, with the printer's writes discarded (a channel of mode none is what
// a flush sees before the output is open): what the channel adds to the bytes' copying.
void BM_ChannelEscapeOnly(benchmark::State& state) {
  const auto kind = static_cast<PageKind>(state.range(0));
  const CodedPage& page = coded_page(kind);
  SHORT status = DL_OK;
  pdl::Channel channel{};
  pdl::pool_reset_for_tests();
  std::vector<BYTE> buffer(pdl::kStreamBufferSize);
  pdl::channel_setup(channel, &status, reinterpret_cast<pdl::PoolKey>(&channel), 0xC4A8, u"C:\\bench\\", nullptr);
  channel.buffer = buffer.data();  // a buffer without an open output: flushes discard
  for (auto _ : state) {
    pdl::channel_append_list(channel, page.blocks.data(), pdl::Store::Page);
    pdl::channel_flush(channel);
  }
  channel.buffer = nullptr;
  pdl::channel_teardown(channel);
  pdl::pool_reset_for_tests();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.bytes.size()));
  state.SetLabel(kind_name(kind));
}
BENCHMARK(BM_ChannelEscapeOnly)->Arg(kPhoto)->Arg(kOffice)->Unit(benchmark::kMillisecond);

}  // namespace

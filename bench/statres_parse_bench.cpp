// The status monitor's parsers: readback replies and device IDs of several sizes parsed into the
// extended record, each beside memchr over the same bytes (the speed of merely reading them), in
// bytes per second. The record is parsed into again and again, as a monitor polls one printer.
#include "statres.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A literal with its zero bytes.
template <std::size_t N>
std::string bytes_of(const char (&text)[N]) {
  return std::string(text, N - 1);
}

struct Input {
  const char* name;
  std::string bytes;
};

// The status block comes first and ends with LF, so that the parse goes on to the other blocks;
// the reply ends with ESC " ". The option flags "A" and "C" agree with the option items of "D",
// as one printer's reply does.
std::string full_reply() {
  return std::string("\x1BS032,69,70\r0 2\r1\n") +
         "\x1BT0T\r-1\rM\r6\r1\r8\r2\r22\r3\r128\r\n"
         "\x1BZ0T\r0\rM\r25\r1\r100\r2\r75\r3\r10\r\n\x1BL01\r2\r2\r1\r\n\x1BM0262144\n"
         "\x1B" "E0ZPS\n\x1B" "F0GOTHIC\rKAISHO\rMARUGOTHIC-MEDIUM\rCHUMINCYO 24X24\r\n"
         "\x1BV0a\r1.02\rb\r2.10\rc\r3.1\n\x1B" "A01\n\x1B" "C01\n" +
         bytes_of("\x1B" "D0D:\x01\x00\rA:\rO:\x13\rT:\x81\rB:\x07\r\n") + "\x1B ";
}

// Every block as long as a printer with all its options makes it: seven input trays, fifteen
// output trays, as many fonts as one block holds, every option item.
std::string blocks_at_their_longest() {
  const char* trays[] = {"T", "M", "1", "2", "3", "4", "5"};
  const char* papers[] = {"-1", "6", "10", "22", "26", "120", "128"};
  std::string t = "\x1BT0", z = "\x1BZ0", l = "\x1BL0";
  for (int i = 0; i < 7; ++i) {
    t += std::string(trays[i]) + "\r" + papers[i] + "\r";
    z += std::string(trays[i]) + "\r" + std::to_string(10 * i + 5) + "\r";
  }
  for (int i = 1; i <= 15; ++i) l += std::to_string(i) + "\r" + std::to_string(i % 3) + "\r";
  std::string f = "\x1B" "F0";
  const char* fonts[] = {"CHUMINCYO 24X24", "CHUMINCYO 32X32", "CHUMINCYO 40X40", "CHUMINCYO 56X56", "GOTHIC 24X24",
                         "GOTHIC 32X32",    "GOTHIC 40X40",    "GOTHIC 56X56",    "CHUMINCYO",       "MINCYO-BOLD",
                         "MINCYO-EXTRA BOLD", "GOTHIC-MEDIUM", "GOTHIC",          "GOTHIC-EXTRA BOLD", "MARUGOTHIC-LIGHT"};
  for (const char* font : fonts) f += std::string(font) + "\r";
  return t + "\n" + z + "\n" + l + "\n" + f + "\n" + "\x1BM0524288\n\x1B" "E0ZPS\n" +
         "\x1BV0a\r1.02\rb\r2.10\rc\r3.1\n\x1B" "A01\n\x1B" "C01\n" +
         bytes_of("\x1B" "D0D:\x01\x00\rH:\rM:\rA:\rO:\x1F\rB:\x07\rF:\x03\rT:\xFF\r\n");
}

std::string large_reply() {
  return "\x1BS032,36,69,70,71,72,65,66\r1 2\r1\n" + blocks_at_their_longest() + "\x1B ";
}

// A readback buffer holding the longest blocks again and again, to show the speed per byte once
// the per-call costs are spread.
std::string repeated_blocks(std::size_t size) {
  const std::string blocks = blocks_at_their_longest();
  std::string reply;
  while (reply.size() + blocks.size() < size) reply += blocks;
  return reply + "\x1B ";
}

const std::vector<Input>& replies() {
  static const std::vector<Input> inputs = {
      {"status", "\x1BS000\r0 T\r1\x1B "},
      {"full reply", full_reply()},
      {"longest blocks", large_reply()},
      {"16 KB of blocks", repeated_blocks(16384)},
  };
  return inputs;
}

std::string long_device_id() {
  return "MFG:OKAVA;CMD:Z00,ZPS,Z98,Z16,Z52,Z01,Z55,Z35,Z36,Z73,ZGL,GL2,ZTF,MXB,ZWC;MDL:Quelm_C710;CLS:PRINTER;"
         "DES:Quelm_C710;CID:QUMO_C710_A;SN:AB1234567890;FWVER:1.02.10;MEM:524288;DUPLEX:ON;TRAYS:T,M,1,2,3,4,5;"
         "OUTTRAYS:1,2,3,4,5,6,7,8,9,10,11,12,13,14,15;STATUS:READY;";
}

std::string large_device_id() {
  std::string id = long_device_id();
  // Longer vendor fields, each below the field bound, that the parser passes over.
  for (int i = 0; id.size() < 4096; ++i) id += "X" + std::to_string(i) + "INFO:" + std::string(200, 'a' + i % 26) + ";";
  return id;
}

const std::vector<Input>& device_ids() {
  static const std::vector<Input> inputs = {
      {"model", "MFG:OKAVA;CMD:Z00,ZPS,Z98,Z16,GL2,ZTF;MDL:Quelm_C710;CLS:PRINTER;DES:Quelm_C710;CID:QUMO_C710_A;"},
      {"long", long_device_id()},
      {"4 KB", large_device_id()},
  };
  return inputs;
}

void label(benchmark::State& state, const Input& input, std::size_t iterations) {
  state.SetBytesProcessed(static_cast<std::int64_t>(iterations * input.bytes.size()));
  state.SetLabel(std::string(input.name) + ", " + std::to_string(input.bytes.size()) + " bytes");
}

void BM_ReadbackReply(benchmark::State& state) {
  const Input& input = replies()[static_cast<std::size_t>(state.range(0))];
  const auto* bytes = reinterpret_cast<const BYTE*>(input.bytes.data());
  const auto length = static_cast<int>(input.bytes.size());
  PRNINFO_EX record{};
  for (auto _ : state) {
    SetPrnInfoExFromReadbackCmd(&record, bytes, length);
    benchmark::DoNotOptimize(record);
  }
  statres::free_extended_record_parts(record);
  label(state, input, static_cast<std::size_t>(state.iterations()));
}
BENCHMARK(BM_ReadbackReply)->DenseRange(0, 3);

void BM_DeviceId(benchmark::State& state) {
  const Input& input = device_ids()[static_cast<std::size_t>(state.range(0))];
  const auto* bytes = reinterpret_cast<const BYTE*>(input.bytes.data());
  const auto length = static_cast<int>(input.bytes.size());
  PRNINFO_EX record{};
  for (auto _ : state) {
    SetModelInfoExFromDeviceID(&record, bytes, length);
    benchmark::DoNotOptimize(record);
  }
  statres::free_extended_record_parts(record);
  label(state, input, static_cast<std::size_t>(state.iterations()));
}
BENCHMARK(BM_DeviceId)->DenseRange(0, 2);

// The flat forms parse into a temporary extended record that is made, filled and freed on every
// call, so their lists are allocated every time.
void BM_ReadbackReplyFlat(benchmark::State& state) {
  const Input& input = replies()[static_cast<std::size_t>(state.range(0))];
  PRNINFO record{};
  for (auto _ : state) {
    SetPrnInfoFromReadbackCmd(&record, reinterpret_cast<const BYTE*>(input.bytes.data()),
                              static_cast<int>(input.bytes.size()));
    benchmark::DoNotOptimize(record);
  }
  label(state, input, static_cast<std::size_t>(state.iterations()));
}
BENCHMARK(BM_ReadbackReplyFlat)->DenseRange(0, 3);

void BM_DeviceIdFlat(benchmark::State& state) {
  const Input& input = device_ids()[static_cast<std::size_t>(state.range(0))];
  PRNINFO record{};
  for (auto _ : state) {
    SetModelInfoFromDeviceID(&record, reinterpret_cast<const BYTE*>(input.bytes.data()),
                             static_cast<int>(input.bytes.size()));
    benchmark::DoNotOptimize(record);
  }
  label(state, input, static_cast<std::size_t>(state.iterations()));
}
BENCHMARK(BM_DeviceIdFlat)->DenseRange(0, 2);

// Reading the same bytes once: memchr for a byte that is not there.
void memchr_over(benchmark::State& state, const Input& input) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memchr(input.bytes.data(), 0x7F, input.bytes.size()));
    benchmark::ClobberMemory();
  }
  label(state, input, static_cast<std::size_t>(state.iterations()));
}

void BM_MemchrOverReply(benchmark::State& state) { memchr_over(state, replies()[static_cast<std::size_t>(state.range(0))]); }
BENCHMARK(BM_MemchrOverReply)->DenseRange(0, 3);

void BM_MemchrOverDeviceId(benchmark::State& state) {
  memchr_over(state, device_ids()[static_cast<std::size_t>(state.range(0))]);
}
BENCHMARK(BM_MemchrOverDeviceId)->DenseRange(0, 2);

}  // namespace

// The status monitor's parsers: a full readback reply and a device ID parsed into the extended
// record, each beside memchr over the same bytes (the speed of merely reading them), in bytes
// per second.
#include "statres.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

// A reply to the full query: status, trays with papers and levels, output trays, memory,
// emulation, fonts, versions and options.
std::string full_reply() {
  return "\x1BS032,69,70\r0 2\r1\x1B \x1BT0T\r-1\rM\r6\r1\r8\r2\r22\r3\r128\r\n"
         "\x1BZ0T\r0\rM\r25\r1\r100\r2\r75\r3\r10\r\n\x1BL01\r2\r2\r1\r\n\x1BM0262144\n"
         "\x1B" "E0ZPS\n\x1B" "F0GOTHIC\rKAISHO\rMARUGOTHIC-MEDIUM\rCHUMINCYO 24X24\r\n"
         "\x1BV0a\r1.02\rb\r2.10\rc\r3.1\n\x1B" "A01\n\x1B" "C01\n\x1B" "D0D:\x01\x00\rO:\x13\rT:\x81\rB:\x07\r\n\x1B ";
}

// The status block ends the parse at its terminator, so the other blocks go first here.
std::string reply_for_bench() {
  const std::string reply = full_reply();
  const std::size_t status_end = reply.find("\x1B \x1BT");
  return reply.substr(status_end + 2) + reply.substr(0, status_end + 2);
}

const std::string device_id =
    "MFG:OKAVA;CMD:Z00,ZPS,Z98,Z16,GL2,ZTF;MDL:Quelm_C710;CLS:PRINTER;DES:Quelm_C710;CID:QUMO_C710_A;";

void BM_ReadbackReply(benchmark::State& state) {
  const std::string reply = reply_for_bench();
  PRNINFO_EX record{};
  for (auto _ : state) {
    SetPrnInfoExFromReadbackCmd(&record, reinterpret_cast<const BYTE*>(reply.data()), static_cast<int>(reply.size()));
    benchmark::DoNotOptimize(record);
  }
  statres::free_extended_record_parts(record);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_ReadbackReply);

void BM_DeviceId(benchmark::State& state) {
  PRNINFO_EX record{};
  for (auto _ : state) {
    SetModelInfoExFromDeviceID(&record, reinterpret_cast<const BYTE*>(device_id.data()),
                               static_cast<int>(device_id.size()));
    benchmark::DoNotOptimize(record);
  }
  statres::free_extended_record_parts(record);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(device_id.size()));
}
BENCHMARK(BM_DeviceId);

// Reading the same bytes once: memchr for a byte that is not there.
void BM_MemchrOverReply(benchmark::State& state) {
  const std::string bytes = state.range(0) == 0 ? reply_for_bench() : device_id;
  for (auto _ : state) benchmark::DoNotOptimize(std::memchr(bytes.data(), 0x7F, bytes.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
  state.SetLabel(state.range(0) == 0 ? "reply" : "device ID");
}
BENCHMARK(BM_MemchrOverReply)->Arg(0)->Arg(1);

}  // namespace

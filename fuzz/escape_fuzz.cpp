// Fuzzes the driver's escapes with the buffers an application hands them: any escape number,
// an input of any length and content, an output of any size, with or without a device and
// a job. Each buffer is a heap block of exactly its stated size, so a read or write past
// either is caught; a copy count that reaches the device stays within 1 to 999.
#include "grfront/job/escapes.h"

#include <winplat/gdi.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr ULONG kEscapes[] = {QUERYESCSUPPORT, SETCOPYCOUNT, GETTECHNOLOGY, GETDEVICEUNITS, PASSTHROUGH, NEXTBAND};
constexpr std::size_t kHeaderBytes = 4;

LONG WINAPI counting_control(DLINSTANCE*, WORD code, const void* data, DWORD) {
  if (code == 2 && data != nullptr) {
    SHORT copies = 0;
    std::memcpy(&copies, data, sizeof copies);
    if (copies < 1 || copies > 999) std::abort();
  }
  return DL_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  // Header: escape choice (a known one, or the raw byte), output size, device flags.
  const ULONG escape = data[0] < 0x80 ? kEscapes[data[0] % std::size(kEscapes)] : data[0];
  const ULONG output_size = data[1] % 40;
  const bool with_device = (data[2] & 0x1) != 0;
  const bool in_job = (data[2] & 0x2) != 0;
  const bool page_started = (data[2] & 0x4) != 0;
  const bool no_input = (data[3] & 0x1) != 0;
  const bool no_output = (data[3] & 0x2) != 0;

  const std::size_t input_size = size - kHeaderBytes;
  std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[input_size == 0 ? 1 : input_size]);
  if (input_size > 0) std::memcpy(input.get(), data + kHeaderBytes, input_size);
  std::unique_ptr<std::uint8_t[]> output(new std::uint8_t[output_size == 0 ? 1 : output_size]);

  SHORT copies = 1;
  EscapeDevice device{in_job ? reinterpret_cast<DLINSTANCE*>(0x1000) : nullptr,
                      in_job ? counting_control : nullptr,
                      &copies,
                      4800,
                      6900,
                      100,
                      100,
                      page_started ? TRUE : FALSE,
                      static_cast<SHORT>((data[3] >> 2) & 0x1),
                      static_cast<SHORT>((data[3] >> 3) & 0x3)};
  EscapeRun(with_device ? &device : nullptr, with_device ? reinterpret_cast<HANDLE>(0x2000) : nullptr, escape,
            static_cast<ULONG>(input_size), no_input ? nullptr : input.get(), output_size,
            no_output ? nullptr : output.get());
  if (copies < 1 || copies > 999) std::abort();
  return 0;
}

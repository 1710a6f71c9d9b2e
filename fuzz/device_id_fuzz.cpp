// Fuzzes both device-ID parsers on arbitrary bytes and length, in a block of exactly that size.
// The first byte chooses whether the record already holds a maker, model and command sets (the
// parser frees and replaces them). The record's texts and lists are walked afterwards.
#include "node_lists.h"
#include "statres.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kLongestInput = 4096;

volatile unsigned sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kLongestInput) return 0;
  const std::uint8_t options = data[0];
  const std::size_t length = size - 1;
  auto id = std::make_unique<BYTE[]>(length == 0 ? 1 : length);
  if (length > 0) std::memcpy(id.get(), data + 1, length);

  PRNINFO_EX record{};
  if (options & 1) {
    static const char earlier[] = "MFG:OKAVA;CMD:Z00,ZPS;MDL:Quelm_C710;DES:Quelm_C710;";
    SetModelInfoExFromDeviceID(&record, reinterpret_cast<const BYTE*>(earlier), sizeof earlier - 1);
  }
  if (!SetModelInfoExFromDeviceID(&record, id.get(), static_cast<int>(length))) std::abort();
  if (record.kind != 402 || record.size != 112) std::abort();
  if (record.model_code != 0 && record.model_code != 111 && record.model_code != 255) std::abort();
  for (const DWORD text : {record.model_name, record.maker_name, record.description}) {
    if (text == 0) continue;
    const char* value = statres::text_of(text);
    if (value == nullptr) std::abort();
    sink = sink + static_cast<unsigned>(std::strlen(value));
  }
  if (record.command_set_count != statres::list_length(record.command_set_first)) std::abort();

  auto flat = std::make_unique<PRNINFO>();
  std::memset(flat.get(), 0, sizeof(PRNINFO));
  if (!SetModelInfoFromDeviceID(flat.get(), id.get(), static_cast<int>(length))) std::abort();
  if (flat->model_name[255] != 0 || flat->maker_name[15] != 0 || flat->description[255] != 0) std::abort();
  if (flat->command_set_count > 32) std::abort();
  const auto* bytes = reinterpret_cast<const BYTE*>(flat.get());
  unsigned sum = 0;
  for (std::size_t i = 0; i < sizeof(PRNINFO); ++i) sum += bytes[i];
  sink = sink + sum;

  statres::free_extended_record_parts(record);
  return 0;
}

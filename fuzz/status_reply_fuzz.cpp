// Fuzzes both readback parsers on a printer reply of arbitrary bytes and length: the bytes sit in
// a block of exactly that size, so any read past the reply is caught. The first byte chooses
// whether the extended record already holds lists from an earlier reply (the parsers keep or
// rebuild them) and which length is handed over. Every byte and node of the results is touched.
#include "node_lists.h"
#include "statres.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kLongestInput = 8192;

volatile unsigned sink;

void touch_list(DWORD first) {
  unsigned sum = 0;
  for (DWORD key = first, walked = 0; key != 0 && walked < statres::max_list_length; ++walked) {
    const BYTE* node = statres::node_bytes(key, 8);
    if (node == nullptr) std::abort();  // the parsers only link nodes they made
    DWORD size;
    std::memcpy(&size, node + 4, 4);
    for (DWORD i = 0; i < size; ++i) sum += node[i];
    key = statres::next_of(key);
  }
  sink = sink + sum;
}

void touch(const PRNINFO_EX& record) {
  for (const DWORD first : {record.status_first, record.command_set_first, record.font_first, record.input_tray_first,
                            record.output_tray_first, record.option_first}) {
    touch_list(first);
  }
  for (const DWORD text : {record.model_name, record.maker_name, record.description, record.version_text1,
                           record.version_text2, record.version_text3}) {
    if (const char* value = statres::text_of(text)) sink = sink + static_cast<unsigned>(std::strlen(value));
  }
  // Counts never run ahead of their lists.
  if (record.status_count > statres::list_length(record.status_first)) std::abort();
  if (record.input_tray_count > statres::list_length(record.input_tray_first)) std::abort();
  if (record.output_tray_count > statres::list_length(record.output_tray_first)) std::abort();
  if (record.option_count > statres::list_length(record.option_first)) std::abort();
  if (record.font_count > statres::list_length(record.font_first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kLongestInput) return 0;
  const std::uint8_t options = data[0];
  const std::size_t length = size - 1;
  auto reply = std::make_unique<BYTE[]>(length == 0 ? 1 : length);
  if (length > 0) std::memcpy(reply.get(), data + 1, length);

  PRNINFO_EX record{};
  if (options & 1) {
    // An earlier reply's lists, which this one may keep or rebuild.
    static const char earlier[] = "\x1BS032,36\r1 2\r3\n\x1BT0M\r6\r1\r2\r\n\x1BL01\r2\r\n\x1B" "F0GOTHIC\r\n";
    SetPrnInfoExFromReadbackCmd(&record, reinterpret_cast<const BYTE*>(earlier), sizeof earlier - 1);
  }
  const int handed = (options & 2) != 0 && length > 0 ? static_cast<int>(length - 1) : static_cast<int>(length);
  if (!SetPrnInfoExFromReadbackCmd(&record, reply.get(), handed)) std::abort();
  touch(record);

  auto flat = std::make_unique<PRNINFO>();
  std::memset(flat.get(), options, sizeof(PRNINFO));
  if (!SetPrnInfoFromReadbackCmd(flat.get(), reply.get(), handed)) std::abort();
  const auto* bytes = reinterpret_cast<const BYTE*>(flat.get());
  unsigned sum = 0;
  for (std::size_t i = 0; i < sizeof(PRNINFO); ++i) sum += bytes[i];
  sink = sink + sum;
  // The flat record's counts stay within its arrays once a part was written.
  if (flat->tray_level_count != static_cast<DWORD>(options * 0x01010101u) && flat->tray_level_count > 16) std::abort();

  statres::free_extended_record_parts(record);
  return 0;
}

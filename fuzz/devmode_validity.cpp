// Fuzz target of the DEVMODE validity test: records of any size with any header values, each
// held in a buffer of exactly its size so that a read past the record is caught.
#include "rules/driver_devmode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t largest_record = 8192;

// Steers part of the runs past the header test: the first input byte chooses whether the
// header values and the signature bytes are put in place before the test.
enum class Patch { None, Header, HeaderAndSignature };

void put_u16(BYTE* record, std::size_t offset, WORD value) {
  record[offset] = static_cast<BYTE>(value & 0xFF);
  record[offset + 1] = static_cast<BYTE>(value >> 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > largest_record + 1) return 0;
  const auto patch = static_cast<Patch>(data[0] % 3);
  const std::size_t record_size = size - 1;
  auto record = std::make_unique<BYTE[]>(record_size == 0 ? 1 : record_size);
  if (record_size != 0) std::memcpy(record.get(), data + 1, record_size);
  BYTE* bytes = record.get();

  if (patch != Patch::None && record_size >= 72) {
    put_u16(bytes, offsetof(DRIVER_DEVMODE, dmSpecVersion), kDevmodeSpecVersion);
    put_u16(bytes, offsetof(DRIVER_DEVMODE, dmDriverVersion), kDevmodeDriverVersion);
    put_u16(bytes, offsetof(DRIVER_DEVMODE, dmSize), kDevmodePublicSize);
    if (record_size >= kDriverDevmodeSize) put_u16(bytes, offsetof(DRIVER_DEVMODE, dmDriverExtra), kDevmodeDriverExtra);
  }
  if (patch == Patch::HeaderAndSignature && record_size > offsetof(DRIVER_DEVMODE, dmpSignature) + 1) {
    bytes[offsetof(DRIVER_DEVMODE, dmpSignature)] = 1;
    bytes[offsetof(DRIVER_DEVMODE, dmpSignature) + 1] = 1;
  }

  const BOOL bounded = uirules::is_valid_driver_devmode_record(bytes, record_size);

  // The pointer form trusts a record to hold the bytes its header claims; it must agree with
  // the bounded form on every record that does.
  if (record_size >= 72) {
    const std::size_t claimed = (bytes[68] | (bytes[69] << 8)) + (bytes[70] | (bytes[71] << 8));
    if (claimed <= record_size) {
      const BOOL trusting = uirules::IsValidDriverDevmode(reinterpret_cast<const DRIVER_DEVMODE*>(bytes));
      if (trusting != bounded) std::abort();
    }
  }
  if (bounded && record_size < kDriverDevmodeSize) std::abort();
  return 0;
}

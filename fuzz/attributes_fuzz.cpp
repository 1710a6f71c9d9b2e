// Fuzz target of the job and page attribute decoders and their rendering.
#include "qumoc/attributes.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::size_t sum = 0;
  for (const qumoc::AttributeDecoding& decoding :
       {qumoc::decode_job_attributes(bytes), qumoc::decode_page_attributes(bytes)}) {
    sum += qumoc::render_attributes(decoding, " ").size();
  }
  return sum == 0 ? 0 : 0;
}

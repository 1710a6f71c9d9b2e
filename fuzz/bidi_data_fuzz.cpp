// Fuzzes the reader of the installed-option answer: a bidirectional library that answers the
// four lists (options, trays, tray papers, tray media) with any bytes, any sizes and any counts,
// for each copier model and none. The library never writes past the buffer it is given; what is
// fuzzed is how the reader trusts the sizes and counts it reports. Whatever the answer, the
// DEVMODE is either replaced whole or, on FALSE, left exactly as it was.
#include "ui/context/sheet_context.h"
#include "ui/copier/bidi_query.h"

#include "rules/driver_devmode.h"
#include "rules/factory_defaults.h"
#include "rules/model_descriptor.h"
#include "rules/wide_string.h"

#include "outside/bidimgr/bidimgr.h"

#include <winplat/kernel.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace uirules::model_a {
void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);
}

namespace {

constexpr std::size_t kLongestInput = 4096;
constexpr DWORD kListIds[4] = {kBidiDataOptions, kBidiDataTrays, kBidiDataTrayPapers, kBidiDataTrayMedia};
constexpr const char16_t* kModels[4] = {u"OKAVA Quelm Color C710D", u"OKAVA vantra Color M22",
                                        u"OKAVA vantra Color M33", u"OKAVA vantra Color M44"};

// How the library answers one list.
struct ListAnswer {
  BYTE mode = 0;
  std::vector<BYTE> bytes;
};
ListAnswer g_answers[4];

volatile unsigned sink;

const ListAnswer* answer_of(DWORD dataId) {
  for (int index = 0; index < 4; ++index) {
    if (kListIds[index] == dataId) return &g_answers[index];
  }
  return nullptr;
}

LONG WINAPI fuzzed_get_data(HANDLE /*request*/, DWORD dataId, void* buffer, DWORD bytes, DWORD* needed) {
  const ListAnswer* answer = answer_of(dataId);
  if (answer == nullptr || needed == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
  }
  const auto size = static_cast<DWORD>(answer->bytes.size());
  const BYTE kind = answer->mode % 6;
  if (kind == 1) {  // the printer does not report this list
    *needed = 0;
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  if (buffer == nullptr) {
    // A size that may not be the list's: a lying library reports any size at all.
    *needed = kind == 3 ? static_cast<DWORD>(answer->mode) * 0x01010101u : size;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return kind == 5 ? static_cast<LONG>(size / 4) : -1;
  }
  if (kind == 4) {
    SetLastError(ERROR_GEN_FAILURE);
    return -1;
  }
  const DWORD written = bytes < size ? bytes : size;
  if (written != 0) std::memcpy(buffer, answer->bytes.data(), written);
  *needed = size;
  if (kind == 5) return 0;
  // A count that need not match what was written.
  if (kind == 2) {
    if ((answer->mode & 0x40) != 0) return -static_cast<LONG>(answer->mode);
    return static_cast<LONG>(static_cast<std::int64_t>(answer->mode) * 0x00FFFFFF / 255 + written);
  }
  return static_cast<LONG>(written / 4);
}

template <typename Function>
FARPROC entry(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > kLongestInput) return 0;
  const BYTE choice = data[0];
  const BYTE tweaks = data[1];
  std::size_t at = 2;
  for (ListAnswer& answer : g_answers) {
    answer = ListAnswer{};
    if (at + 2 > size) continue;
    answer.mode = data[at];
    const std::size_t length = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
    answer.bytes.assign(data + at + 2, data + at + 2 + length);
    at += 2 + length;
  }

  static MODEL_DESCRIPTOR descriptor;
  static DRVMODULE module;
  std::memset(&descriptor, 0, sizeof descriptor);
  uirules::model_a::InitModelDescriptor(&descriptor);
  WStrCpy(descriptor.mdModelName, kModels[choice & 3]);
  descriptor.mdFlags = static_cast<WORD>((descriptor.mdFlags & ~1u) | ((choice >> 2) & 1u));
  module.descriptor = &descriptor;

  static DRIVER_DEVMODE devmode;
  std::memset(&devmode, 0, sizeof devmode);
  uirules::BuildDefaultDevmode(&module, &devmode, u"A4");
  if (tweaks & 0x01) devmode.dmPaperSize = 257;
  if (tweaks & 0x02) {
    devmode.dmpFitToPaper = 1;
    devmode.dmpFitPaper = 257;
  }
  if (tweaks & 0x04) {
    devmode.dmpNup = 1;
    devmode.dmpNupPaper = 257;
  }
  devmode.dmpDuplex = (tweaks & 0x08) ? 1 : 0;
  devmode.dmpMediaType = (tweaks & 0x10) ? 2 : 1;
  constexpr DWORD kOutputs[4] = {0, 0x80000020, 0x80000080, 0x80000200};
  devmode.dmpOutputOption = kOutputs[(tweaks >> 5) & 3];

  BIDI_API api{};
  api.baSlots[kBidiSlotGetData] = entry(&fuzzed_get_data);
  static SheetContext context;
  std::memset(&context, 0, sizeof context);
  context.scDevMode = &devmode;
  context.scModule = &module;
  context.scUnitFlags = (choice & 0x08) ? 0x2 : 0;
  context.scBidiApi = &api;
  context.scBidiRequest = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(1));

  static DRIVER_DEVMODE before;
  std::memcpy(&before, &devmode, sizeof devmode);
  const BOOL read = ReadInstalledOptions(&context);
  if (!read && std::memcmp(&before, &devmode, sizeof devmode) != 0) std::abort();
  if ((choice & 3) == 0 && (!read || std::memcmp(&before, &devmode, sizeof devmode) != 0)) std::abort();
  unsigned sum = 0;
  const auto* bytes = reinterpret_cast<const BYTE*>(&devmode);
  for (std::size_t i = 0; i < sizeof devmode; ++i) sum += bytes[i];
  sink = sink + sum;
  context.scBidiApi = nullptr;
  return 0;
}

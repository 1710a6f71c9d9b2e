// Fuzzes the user interface's paths that applications take on every print with a DEVMODE of their
// own: DocumentProperties without a sheet (merge in, copy out), DEVMODE conversion, DevQueryPrint
// and the device capabilities. The first bytes choose the output room, the mode and the query; the
// rest is the application's DEVMODE, handed over with as many bytes as its own header claims.
// Whatever it holds, nothing is written past the room the caller gave, and a DEVMODE handed back
// is a valid one of this driver.
#include "ui_fuzz_support.h"

#include "ui/context/ui_module.h"
#include "ui/entry/ddi_entries.h"

#include "rules/driver_devmode.h"

#include <winplat/driver_ui.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr std::size_t kLongestInput = 8192;
constexpr std::size_t kGuard = 64;
constexpr BYTE kGuardByte = 0xA5;
using fuzz_support::kPrinterName;
constexpr DWORD kRooms[] = {0, 72, 2815, 2816, 3000};
constexpr DWORD kModes[] = {0, DM_OUT_BUFFER, DM_IN_BUFFER | DM_OUT_BUFFER, DM_UPDATE, DM_IN_BUFFER | DM_UPDATE};

using fuzz_support::check;

bool guard_intact(const std::vector<BYTE>& buffer, std::size_t from) {
  for (std::size_t at = from; at < buffer.size(); ++at) {
    if (buffer[at] != kGuardByte) return false;
  }
  return true;
}

// Reads every byte, so that the sanitizers see any that was never written.
unsigned touch(const std::vector<BYTE>& buffer) {
  unsigned sum = 0;
  for (const BYTE b : buffer) sum += b;
  return sum;
}

WORD word_at(const std::vector<BYTE>& record, std::size_t offset) {
  WORD value = 0;
  if (record.size() >= offset + 2) std::memcpy(&value, record.data() + offset, 2);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > kLongestInput) return 0;
  fuzz_support::UiMachine& s = fuzz_support::ui_machine();
  const DWORD room = kRooms[data[0] % std::size(kRooms)];
  const DWORD mode = kModes[data[1] % std::size(kModes)];
  const WORD capability = data[2] % 40;
  const DWORD conversion = 1u << (data[0] / std::size(kRooms) % 3);
  data += 3;
  size -= 3;

  // The application's record: its bytes, then zeros up to what its header claims, as a caller
  // that holds the record its header describes.
  // A record shorter than its header is first made whole to the header, whose sizes then count
  // like any other's.
  std::vector<BYTE> in(data, data + size);
  if (in.size() < 72) in.resize(72, 0);
  const std::size_t claimed = std::size_t{word_at(in, 68)} + word_at(in, 70);
  if (claimed > in.size()) in.resize(claimed, 0);
  auto* in_devmode = reinterpret_cast<DEVMODEW*>(in.data());
  std::u16string name(kPrinterName);

  // DocumentProperties without a sheet.
  std::vector<BYTE> out(room + kGuard, kGuardByte);
  DOCUMENTPROPERTYHEADER header{DOCUMENTPROPERTYHEADER_SIZE, 0, s.printer, name.data(), in_devmode,
                                reinterpret_cast<DEVMODEW*>(out.data()), room, mode};
  const LONG answer = uidrv::DocumentPropertiesNoUI(&s.module, &header);
  check(guard_intact(out, room));
  if (answer == IDOK && (mode & DM_OUT_BUFFER) != 0) {
    check(uirules::IsValidDriverDevmode(reinterpret_cast<const DRIVER_DEVMODE*>(out.data())) != FALSE);
  }
  touch(out);

  // Conversion into a record of the room's size (its header says how much of it is the record).
  std::vector<BYTE> target(room + kGuard, kGuardByte);
  if (room >= 72) {
    const WORD target_size = room >= 2816 ? 220 : 188;
    const WORD target_extra = static_cast<WORD>(room - target_size > 2596 ? 2596 : room - target_size);
    std::memcpy(target.data() + 68, &target_size, 2);
    std::memcpy(target.data() + 70, &target_extra, 2);
  }
  LONG needed = static_cast<LONG>(room);
  uidrv::DrvConvertDevMode(&s.module, name.data(), in_devmode, reinterpret_cast<DEVMODEW*>(target.data()), &needed,
                           conversion);
  check(guard_intact(target, room));

  DWORD id = 0;
  uidrv::DevQueryPrint(&s.module, s.printer, in_devmode, &id);

  std::vector<BYTE> answer_bytes(64 * 128 + kGuard, kGuardByte);
  uidrv::DrvDeviceCapabilities(&s.module, s.printer, name.data(), capability, answer_bytes.data(), in_devmode);
  touch(answer_bytes);
  return 0;
}

// Fuzzes the quality-preset reader: qumoqtys.ini made of the input's bytes, read for model A
// with and without per-user sections. Whatever it holds, every text member ends inside its
// field, and a file that was read is written back and read again.
#include "whole_file_input.h"

#include "fuzz_support.h"
#include "ui_fuzz_support.h"

#include "ui/context/quality_presets.h"
#include "ui/context/text_routines.h"

#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

constexpr std::size_t kLongestInput = fuzz_input::kLongestWholeFile;
constexpr const WCHAR* kModelName = u"OKAVA Quelm Color C710D";
constexpr const WCHAR* kPresetFile = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\qumoqtys.ini";
constexpr const WCHAR* kCopyFile = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\copy.ini";

using fuzz_support::check;
using fuzz_support::terminated;

void check_slots(const std::vector<QualityPreset>& presets) {
  for (const QualityPreset& preset : presets) {
    check(terminated(preset.DeviceName));
    check(terminated(preset.UserName));
    check(terminated(preset.SettingName));
    check(terminated(preset.SettingMessage));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestInput) return 0;
  const std::vector<std::uint8_t> input = fuzz_input::whole_file(data, size);
  data = input.data();
  size = input.size();
  winplat::testing::MachineRoot& root = fuzz_support::printer_machine();
  const BOOL per_user = size > 0 && (data[0] & 1) != 0 ? TRUE : FALSE;
  {
    std::ofstream out(root.host_path_of(kPresetFile), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  fuzz_input::settle(root.host_path_of(kPresetFile));
  std::vector<QualityPreset> presets(kPresetSlotCount);
  const int read = ReadPresetFile(presets.data(), kPresetFile, kModelName, per_user);
  check_slots(presets);
  if (read == 1) {
    WritePresetFile(presets.data(), kCopyFile, per_user);
    std::vector<QualityPreset> again(kPresetSlotCount);
    check(ReadPresetFile(again.data(), kCopyFile, kModelName, per_user) == 1);
    check_slots(again);
    // The numbers are written as they were read, so they come back the same.
    for (int n = 0; n < kPresetSlotCount; ++n) {
      check(again[n].Brightness == presets[n].Brightness);
      check(again[n].ColorDitherType == presets[n].ColorDitherType);
      check(again[n].PrintQuality == presets[n].PrintQuality);
    }
  }
  std::filesystem::remove(root.host_path_of(kCopyFile));
  return 0;
}

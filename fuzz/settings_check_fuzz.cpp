// Fuzzes the central check of setting combinations: any DEVMODE an application could hand over
// (merged into the sheet's as the sheet does), any page, control, value and extra, and any
// answers. Rules that take a pointer get one to a record filled from the input. Whatever comes,
// the check answers 0 or 1, shows a bounded number of boxes, and leaves a DEVMODE that the
// engine's own validity test still accepts, with its header and device name untouched.
#include "check_fuzz_sheet.h"

#include "ui/checks/settings_check.h"

#include "rules/driver_devmode.h"
#include "rules/merge.h"

#include <dlgctl/watermark_entry.h>

#include <cstddef>
#include <cstring>

namespace {

using check_fuzz::check;

// Every control and page that has a rule, so that most inputs reach one.
constexpr int kControls[] = {1,   111, 113, 114, 115, 123, 125, 135, 138, 203, 205, 206, 207, 208, 253, 254,
                             272, 317, 608, 609, 614, 615, 616, 617, 659, 660, 677, 678, 729, 730, 731, 738,
                             746, 769, 777, 782, 810, 811, 860, 861, 905, 906, 1052, 1053, 1254, 1255, 1701, 1706,
                             1714, 1715, 1751, 1768, 1769, 1959, 1967, 1971, -201};
constexpr int kPages[] = {16, 17, 18, 19, 27, 28, 29, 30, 31, 32, 33, 38, 39, 50, 61, 64, 65, 66, 112};
constexpr int kExtras[] = {0, 117, 119, 123, 130, 1133, 1723, 1701, 1706};

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint32_t take(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      v = v << 8;
      if (size > 0) {
        v |= *data++;
        --size;
      }
    }
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12 || size > sizeof(DRIVER_DEVMODE) + 1024) return 0;
  check_fuzz::Sheet& s = check_fuzz::sheet();
  Input in{data, size};
  const std::uint32_t control_choice = in.take(1);
  const std::uint32_t page_choice = in.take(1);
  const std::uint32_t extra_choice = in.take(1);
  const auto value = static_cast<std::int32_t>(in.take(4));
  s.begin_input(in.take(4));
  const int control = kControls[control_choice % std::size(kControls)];
  const int page = kPages[page_choice % std::size(kPages)];
  INT_PTR extra = extra_choice < 0xF0 ? kExtras[extra_choice % std::size(kExtras)] : value;

  // The records a pointer rule reads, filled from the input (texts terminated where they end).
  WatermarkEntry entry{};
  std::memcpy(&entry, in.data, std::min(in.size, sizeof entry));
  entry.weName[63] = entry.weText[259] = entry.weFaceName[63] = 0;
  WCHAR text[17] = {0};
  std::memcpy(text, in.data, std::min(in.size, sizeof text - sizeof(WCHAR)));
  SHORT record[3] = {0, 0, static_cast<SHORT>(value)};

  SheetContext* context = s.context;
  *context->scDevMode = s.opened;
  // The rest is an application's DEVMODE, merged into the sheet's as a sheet merges one.
  DRIVER_DEVMODE source;
  std::memcpy(&source, &s.opened, sizeof source);
  std::memcpy(&source, in.data, std::min(in.size, sizeof source));
  source.dmSize = 220;
  source.dmDriverExtra = 2596;
  uirules::MergeDevmode(&s.module, context->scDevMode, reinterpret_cast<const DEVMODEW*>(&source), nullptr);
  check(uirules::IsValidDriverDevmode(context->scDevMode) != FALSE);
  context->scBaseDevMode = *context->scDevMode;
  context->scWatermarkEditMode = static_cast<BYTE>(value & 3);
  context->scNupLayout = value & 7;
  WatermarkEntry current = entry;
  context->scCurWatermark = &current;
  const DRIVER_DEVMODE before = *context->scDevMode;

  INT_PTR argument = value;
  if ((control == 1 && (page == 38 || page == 39))) argument = reinterpret_cast<INT_PTR>(&entry);
  if (control == 1714 || control == 1715 || (control == -201 && page == 64 && extra == 1723)) {
    argument = reinterpret_cast<INT_PTR>(record);
  }
  if (control == -201 && page == 16 && extra == 130) argument = reinterpret_cast<INT_PTR>(text);

  const BOOL result = CheckSettingCombination(nullptr, context, page, control, argument, extra);
  check(result == 0 || result == 1);
  const DRIVER_DEVMODE& after = *context->scDevMode;
  check(uirules::IsValidDriverDevmode(&after) != FALSE);
  check(std::memcmp(&after, &before, offsetof(DRIVER_DEVMODE, dmFields)) == 0);
  context->scCurWatermark = nullptr;
  s.end_input();
  return 0;
}

// Fuzzes the settings-file import: the input's first byte chooses whether the rest is the file
// as it stands (ANSI, or UTF-16 when it begins with the mark), text widened to UTF-16 behind
// the mark, or widened text put into a whole exported file under its main section's header (its
// lines come first, so they stand in for the export's keys while the file stays complete, and
// the reader's checks of every value, the repairs and the conflict rules are reached). Whatever
// the file holds, the import either refuses it and changes nothing or leaves a sheet whose
// DEVMODE is valid with the repaired members in their ranges and no two settings on that the
// pages keep apart, whose watermark index lies below the list's count (or the watermark is off),
// and whose texts end inside their fields.
#include "whole_file_input.h"

#include "ui_fuzz_support.h"

#include "ui/context/quality_presets.h"
#include "ui/context/sheet_context.h"
#include "ui/context/ui_module.h"
#include "ui/files/settings_files.h"

#include "rules/driver_devmode.h"

#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user_platform.h>
#include <winplat/user.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr std::size_t kLongestInput = fuzz_input::kLongestWholeFile;
constexpr const WCHAR* kSettingsFile = u"C:\\Data\\fuzz.rst";

using fuzz_support::check;
using fuzz_support::kPrinterName;
using fuzz_support::terminated;

// The run's machine with a sheet context on its printer, and the context's records as it made
// them (each run starts from them).
struct Setup {
  fuzz_support::UiMachine& machine = fuzz_support::ui_machine();
  winplat::testing::MachineRoot& root = machine.root;
  DRVMODULE& module = machine.module;
  SheetContext* context = nullptr;
  DRIVER_DEVMODE devmode{};
  SETTINGS_BLOCK settings{};
  std::string exported;  // the sheet's export, after its byte-order mark

  Setup() {
    std::filesystem::create_directories(root.host_path_of(u"C:\\Data"));
    context = CreateSheetContext(&module, machine.printer, kPrinterName, nullptr, 0);
    devmode = *context->scDevMode;
    settings = *context->scSettings;
    constexpr const WCHAR* kExport = u"C:\\Data\\export.rst";
    if (ExportSettingsFile(nullptr, context, kExport) != 0) {
      std::ifstream in(root.host_path_of(kExport), std::ios::binary);
      exported.assign(std::istreambuf_iterator<char>(in), {});
      if (exported.size() >= 2) exported.erase(0, 2);
    }
    // A conflict warning is answered at once.
    winplat::testing::set_idle_handler([] {
      const auto stack = winplat::testing::modal_stack();
      if (stack.empty() || !stack.back().message_box) return false;
      EndDialog(stack.back().hwnd, IDOK);
      return true;
    });
  }
};

Setup& setup() {
  static auto* instance = new Setup();
  return *instance;
}

bool listed(const OPTION* list, WORD count, LONG value) {
  for (WORD i = 0; i < count; ++i) {
    if (list[i].value == value) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kLongestInput) return 0;
  const std::vector<std::uint8_t> input = fuzz_input::whole_file(data, size);
  data = input.data();
  size = input.size();
  Setup& s = setup();
  {
    std::ofstream out(s.root.host_path_of(kSettingsFile), std::ios::binary | std::ios::trunc);
    if ((data[0] & 3) == 0) {
      out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    } else {
      std::string wide = "\xFF\xFE";
      for (std::size_t i = 1; i < size; ++i) {
        wide += static_cast<char>(data[i]);
        wide += '\0';
      }
      if ((data[0] & 2) != 0) {
        // The widened text goes right under the main section's header, its lines before the
        // export's own.
        const std::size_t header = s.exported.find(std::string("\n\0", 2));
        const std::size_t split = header == std::string::npos ? 0 : header + 2;
        wide.insert(2, s.exported.substr(0, split));
        wide += std::string("\r\0\n\0", 4) + s.exported.substr(split);
      }
      out.write(wide.data(), static_cast<std::streamsize>(wide.size()));
    }
  }
  fuzz_input::settle(s.root.host_path_of(kSettingsFile));
  SheetContext& c = *s.context;
  *c.scDevMode = s.devmode;
  *c.scSettings = s.settings;

  const DRIVER_DEVMODE before = *c.scDevMode;
  const int imported = ImportSettingsFile(nullptr, &c, kSettingsFile);
  const DRIVER_DEVMODE& d = *c.scDevMode;
  if (imported == 0) {
    check(std::memcmp(&before, &d, sizeof d) == 0);
    return 0;
  }
  const MODEL_DESCRIPTOR& md = *s.module.descriptor;
  check(uirules::IsValidDriverDevmode(&d) != FALSE);
  check(listed(md.mdPaperList, md.mdPaperCount, d.dmPaperSize));
  check(d.dmOrientation == 1 || d.dmOrientation == 2);
  check(d.dmCopies >= 1 && d.dmCopies <= 999);
  check(d.dmColor == 1 || d.dmColor == 2);
  check(listed(md.mdMediaList, md.mdMediaCount, static_cast<LONG>(d.dmpMediaType)));
  check(d.dmpBinding >= 1 && d.dmpBinding <= 3);
  check(d.dmpScalePercent >= 0);
  check(d.dmpMonoDitherType >= 259 && d.dmpMonoDitherType <= 263);
  // No two of the features that exclude one another are on together.
  check(!(d.dmpOverlay != 0 && (d.dmpNup != 0 || d.dmpWatermark != 0 || d.dmpFitToPaper != 0 || d.dmpPoster != 0)));
  check(!(d.dmpFitToPaper != 0 && d.dmpNup != 0));
  check(!(d.dmpPoster != 0 && (d.dmpNup != 0 || d.dmpFitToPaper != 0 || d.dmpWatermark != 0 || d.dmpDuplex != 0 ||
                               d.dmpStaple != 0 || d.dmpOutputFlagR != 0)));
  // Two-sided printing only where the pages allow it: plain paper, not from the bypass tray.
  check(d.dmpDuplex == 0 || (d.dmpMediaType == 1 && d.dmDefaultSource != 289));
  check((d.dmpDuplex == 1) == (d.dmDuplex != 1));
  check(c.scWatermarkList != nullptr && c.scWatermarkCount >= 0 && c.scWatermarkCount <= 32);
  check(d.dmpWatermark == 0 || d.dmpWatermarkIndex < c.scWatermarkCount);
  check(c.scCurWatermark == c.scWatermarkList + d.dmpWatermarkIndex);
  check(terminated(d.dmpOverlayFile));
  check(terminated(c.scSettings->sbOverlayHistory[0]));
  for (SHORT i = 0; i < c.scWatermarkCount; ++i) {
    const WatermarkEntry& e = c.scWatermarkList[i];
    check(terminated(e.weName) && terminated(e.weText) && terminated(e.weFaceName));
  }
  const auto* presets = static_cast<const QualityPreset*>(s.module.work_buffer);
  for (int n = 0; n < kPresetSlotCount; ++n) {
    check(terminated(presets[n].DeviceName) && terminated(presets[n].SettingName) &&
          terminated(presets[n].SettingMessage));
  }
  return 0;
}

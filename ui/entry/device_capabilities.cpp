// Device capabilities: one DC_* answer from the DEVMODE, the model descriptor and the printer's
// device settings.
#include "ui/entry/device_capabilities.h"

#include "ui/context/device_settings.h"
#include "ui/context/devmode_defaults.h"
#include "ui/context/sheet_context.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"

#include "rules/paper_rules.h"

#include <winplat/driver_ui.h>
#include <winplat/gdi.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// DC_BINNAMES fills 24-character slots and DC_PAPERNAMES 64-character slots. Paper id 256 in the
// list is answered with the custom size.
constexpr int kBinNameLength = 24;
constexpr int kPaperNameLength = 64;
constexpr int kCustomPaper = 256;

bool is_model_a(const MODEL_DESCRIPTOR* descriptor) {
  return std::u16string_view(descriptor->mdModelName) == std::u16string_view(kModelNameA);
}

// Copies a text into a fixed slot, cut to the slot and zero-filled behind it.
void write_slot(WCHAR* slot, int length, const WCHAR* text) {
  // A text as long as the slot fills it without a terminator. Example: a 30-character name in a
  // 24-character slot keeps its first 24.
  int index = 0;
  for (; index < length && text[index] != 0; ++index) slot[index] = text[index];
  for (; index < length; ++index) slot[index] = 0;
}

const WCHAR* sheet_string(const SheetContext* context, int id) {
  // The sheet's language code is ORed into the string id.
  return LoadUIString(context->scLangLib, static_cast<UINT>(id) | context->scLangCode);
}

POINT custom_paper_size(const SheetContext* context) {
  const UI_LIMITS& limits = context->scModule->descriptor->mdUiLimits;
  const INT width = context->scSettings->sbCustomWidth;
  const INT length = context->scSettings->sbCustomLength;
  // The limits hold the largest size at [0] and the smallest at [1]; the custom size is used only
  // when both sides lie within them.
  if (width >= limits.user_width_limits[1] && width <= limits.user_width_limits[0] &&
      length >= limits.user_length_limits[1] && length <= limits.user_length_limits[0]) {
    return {width, length};
  }
  // Otherwise paper 1 or paper 9 is measured, chosen by bit 1 of scUnitFlagsOrig.
  const int fallback = (context->scUnitFlagsOrig & 0x02) != 0 ? 1 : 9;
  const PaperExtent size = uirules::GetPaperSize(context->scModule, nullptr, fallback, 1);
  return {size.cx, size.cy};
}

DWORD answer(SheetContext* context, WORD capability, void* output) {
  const MODEL_DESCRIPTOR* descriptor = context->scModule->descriptor;
  const UI_LIMITS& limits = descriptor->mdUiLimits;
  const DRIVER_DEVMODE& devmode = *context->scDevMode;
  // At most 40 papers are listed, each list below using the same count.
  const int papers = std::min<int>(descriptor->mdPaperCount, 40);
  switch (capability) {
    case DC_FIELDS:
      return devmode.dmFields;
    case DC_PAPERS:
      if (output != nullptr) {
        auto* ids = static_cast<WORD*>(output);
        for (int index = 0; index < papers; ++index) ids[index] = static_cast<WORD>(descriptor->mdPaperList[index].value);
      }
      return static_cast<DWORD>(papers);
    case DC_PAPERSIZE:
      if (output != nullptr) {
        auto* sizes = static_cast<POINT*>(output);
        for (int index = 0; index < papers; ++index) {
          const int id = descriptor->mdPaperList[index].value;
          if (id == kCustomPaper) {
            sizes[index] = custom_paper_size(context);
          } else {
            const PaperExtent size = uirules::GetPaperSize(context->scModule, &devmode, id, 1);
            sizes[index] = {size.cx, size.cy};
          }
        }
      }
      return static_cast<DWORD>(papers);
    case DC_MINEXTENT:
    case DC_MAXEXTENT: {
      // DC_MINEXTENT reads the smallest limits and DC_MAXEXTENT the largest.
      const int slot = capability == DC_MINEXTENT ? 1 : 0;
      const WORD length = static_cast<WORD>(limits.user_length_limits[slot]);
      const WORD width = static_cast<WORD>(limits.user_width_limits[slot]);
      if (output != nullptr) {
        auto* extent = static_cast<WORD*>(output);
        extent[0] = width;
        extent[1] = length;
      }
      // Length goes in the high word and width in the low word. Example: width 2100 and length
      // 2970 give 0x0B9A0834.
      return (static_cast<DWORD>(length) << 16) | width;
    }
    case DC_BINS: {
      BinRow rows[kMaxBinRows];
      // DC_BINS and DC_BINNAMES list the same bins in the same order.
      const int count = GetBinList(context->scModule, &devmode, kBinListRequest, rows);
      if (output != nullptr) {
        for (int index = 0; index < count; ++index) static_cast<WORD*>(output)[index] = static_cast<WORD>(rows[index].source);
      }
      return static_cast<DWORD>(count);
    }
    case DC_DUPLEX:
      return is_model_a(descriptor) ? 1 : 0;
    case DC_SIZE:
      return devmode.dmSize;
    case DC_EXTRA:
      return devmode.dmDriverExtra;
    case DC_VERSION:
      return devmode.dmSpecVersion;
    case DC_DRIVER:
      return devmode.dmDriverVersion;
    case DC_BINNAMES: {
      BinRow rows[kMaxBinRows];
      const int count = GetBinList(context->scModule, &devmode, kBinListRequest, rows);
      if (output != nullptr) {
        for (int index = 0; index < count; ++index) {
          write_slot(static_cast<WCHAR*>(output) + index * kBinNameLength, kBinNameLength,
                     sheet_string(context, rows[index].stringId));
        }
      }
      return static_cast<DWORD>(count);
    }
    case DC_ENUMRESOLUTIONS: {
      // The last entry (the finest) only with the service switch; 1200 dpi is never offered.
      int entries = std::min<int>(descriptor->mdResolutionCount, 8);
      if ((devmode.dmpServiceSwitches & (1u << 24)) == 0) entries = std::max(entries - 1, 0);
      DWORD pairs = 0;
      // Example: 300, 600, 1200 and 2400 dpi without the switch keep 3 entries, skip 1200, and
      // answer 2 pairs: 300,300 and 600,600.
      for (int index = 0; index < entries; ++index) {
        const LONG dpi = descriptor->mdResolutionList[index].value;
        if (dpi == 1200) continue;
        if (output != nullptr) {
          static_cast<LONG*>(output)[2 * pairs] = dpi;
          static_cast<LONG*>(output)[2 * pairs + 1] = dpi;
        }
        ++pairs;
      }
      return pairs;
    }
    case DC_FILEDEPENDENCIES:
    case DC_PERSONALITY:
      if (output != nullptr) static_cast<WCHAR*>(output)[0] = 0;
      return 0;
    case DC_TRUETYPE:
      return DCTT_DOWNLOAD;
    case DC_PAPERNAMES:
      if (output != nullptr) {
        for (int index = 0; index < papers; ++index) {
          write_slot(static_cast<WCHAR*>(output) + index * kPaperNameLength, kPaperNameLength,
                     sheet_string(context, descriptor->mdPaperList[index].string_id));
        }
      }
      return static_cast<DWORD>(papers);
    case DC_ORIENTATION:
      // Landscape is the page turned 90 degrees.
      return 90;
    case DC_COPIES:
      return static_cast<DWORD>(limits.copies_limits[0]);
    case DC_COLLATE:
      return limits.collate;
    case DC_PRINTRATE:
      return limits.print_rate;
    case DC_PRINTRATEUNIT:
      return limits.print_rate_unit;
    case DC_PRINTERMEM: {
      DWORD largest = 0;
      // The largest of at most the first 7 memory values.
      for (int index = 0; index < std::min<int>(descriptor->mdMemoryCount, 7); ++index) {
        largest = std::max(largest, static_cast<DWORD>(descriptor->mdMemoryList[index].value));
      }
      return largest;
    }
    case DC_MEDIAREADY:
      // One ready paper: Letter for language code 0, otherwise A4.
      if (output != nullptr) write_slot(static_cast<WCHAR*>(output), kPaperNameLength, context->scLangCode == 0 ? u"Letter" : u"A4");
      return 1;
    case DC_STAPLE:
      return 0;
    case DC_PRINTRATEPPM:
      return limits.pages_per_minute;
    case DC_COLORDEVICE:
      return limits.color_device;
    case DC_NUP:
      if (output != nullptr) {
        // Two pages-per-sheet counts, 2 and 4.
        static_cast<DWORD*>(output)[0] = 2;
        static_cast<DWORD*>(output)[1] = 4;
      }
      return 2;
    default:
      // An unknown capability answers GDI_ERROR.
      return GDI_ERROR;
  }
}

}  // namespace

DWORD GetDeviceCaps(DRVMODULE* module, HANDLE printer, const WCHAR* deviceName, WORD capability, void* output,
                    const DRIVER_DEVMODE* devmode) {
  // The answer is read from a private copy of the DEVMODE, so the caller's record is left
  // untouched.
  if (module == nullptr || module->descriptor == nullptr || devmode == nullptr) return GDI_ERROR;
  auto* context = static_cast<SheetContext*>(AllocRecord(sizeof(SheetContext)));
  if (context == nullptr) return GDI_ERROR;
  context->scModule = module;
  context->scPrinter = printer;
  const WCHAR* name = deviceName;
  // Without a device name, the name comes from string 3700 of the module's language library; at
  // most 32 characters are kept.
  if (name == nullptr) name = LoadUIString(module->language_library, 3700);
  copy_text(context->scPrinterName, 32, name);
  std::memcpy(&context->scBaseDevMode, devmode, sizeof(DRIVER_DEVMODE));
  context->scDevMode = &context->scBaseDevMode;
  context->scSettings = &context->scBaseSettings;
  // The language and the device settings must be loaded before answer, which reads string names
  // and the custom paper size from them; both are released after it.
  LoadSheetLanguage(module, module->descriptor, context);
  LoadDeviceSettings(context);
  const DWORD result = answer(context, capability, output);
  FreeSheetLanguage(module, context);
  FreeRecord(context);
  return result;
}

// Fuzzes the user interface's readers of the ini files it is given: qumolang.ini (the model's
// and the printer's language and units), the setup and version inis of the driver directory
// (display version, function level, printer display name, stamps, the start-up version
// comparison) and qumoc.ini (the user code). The input is four slices, one a file. Whatever the
// files hold, the descriptor's language is one that has a library or none, and the sheet context
// is whole: its DEVMODE valid, its texts ending inside their fields, its language a known one.
#include "whole_file_input.h"

#include "ui_fuzz_support.h"

#include "ui/context/device_settings.h"
#include "ui/context/sheet_context.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"
#include "ui/context/version_inis.h"

#include "rules/driver_devmode.h"

#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t kLongestInput = fuzz_input::kLongestWholeFile;
using fuzz_support::kPrinterName;
constexpr const WCHAR* kFiles[] = {
    u"C:\\_qumoc\\qumolang.ini",
    u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\qvsg717f.ini",
    u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\qvsu717e.ini",
    u"C:\\WINDOWS\\system32\\qumoc.ini",
};

using fuzz_support::check;
using fuzz_support::terminated;

std::string next_slice(const std::uint8_t*& data, std::size_t& size) {
  if (size < 2) {
    size = 0;
    return {};
  }
  std::size_t length = static_cast<std::size_t>(data[0] | (data[1] << 8));
  data += 2;
  size -= 2;
  if (length > size) length = size;
  std::string slice(reinterpret_cast<const char*>(data), length);
  data += length;
  size -= length;
  return slice;
}

bool known_language(DWORD code) {
  return code == 0xF000 || ((code & 0x0FFF) == 0 && code <= 0x8000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestInput) return 0;
  const std::vector<std::uint8_t> input = fuzz_input::whole_file(data, size);
  data = input.data();
  size = input.size();
  fuzz_support::UiMachine& s = fuzz_support::ui_machine(false);
  for (const WCHAR* file : kFiles) {
    const std::string bytes = next_slice(data, size);
    std::ofstream out(s.root.host_path_of(file), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    fuzz_input::settle(s.root.host_path_of(file));
  }

  MODEL_DESCRIPTOR* descriptor = CreateModelDescriptor();
  check(descriptor != nullptr);
  check(known_language(descriptor->mdLangUnit & 0xFF00u));
  s.module.descriptor = descriptor;
  // No program is ever installed in the driver directory, so whatever the lists name, the
  // comparison may start nothing.
  ExpandDriverFiles(&s.module);

  SheetContext* context = CreateSheetContext(&s.module, s.printer, kPrinterName, nullptr, 0);
  check(context != nullptr);
  check(uirules::IsValidDriverDevmode(context->scDevMode) != FALSE);
  check(known_language(context->scLangCode));
  check(terminated(context->scPrinterName));
  check(terminated(context->scUserCodeSaved));
  check(terminated(context->scDevMode->dmpUserCodeString));
  check(terminated(context->scHelpFile));
  WCHAR out[MAX_PATH];
  check(terminated(*reinterpret_cast<WCHAR(*)[MAX_PATH]>(ReadDisplayVersion(context, out))));
  check(terminated(*reinterpret_cast<WCHAR(*)[MAX_PATH]>(ReadFunctionLevel(context, out))));
  WCHAR name[64];
  ReadDisplayPrinterName(context, name);
  check(terminated(name));
  ReadStampDefaults(context);
  check(terminated(context->scDevMode->dmpStampDateText));
  check(terminated(context->scDevMode->dmpStampUserText));
  context->scFlags &= ~kSheetValid;  // released without writing anything back
  FreeSheetContext(context);
  FreeRecord(descriptor);
  s.module.descriptor = nullptr;
  return 0;
}

// Fuzzes the merge with arbitrary bytes as the application's DEVMODE, of either model, through
// UI_modify and UI_revise as the graphics driver calls them, and through the merge of a record
// of a given size. Each record is held in a heap block of exactly its size, so a read past it
// is caught; every merged and revised record must pass the validity test and keep its texts
// terminated inside their fields, and every merged one must already be held to the pages'
// rules. Some runs merge and revise for another model of the family instead (a descriptor
// renamed to it), with the copier models' options and trays in printer data taken from the
// input as well.
//
// A longer run than the one CTest makes, from the build tree of the test preset:
//   build/test/bin/devmode_merge_fuzz -max_total_time=600 build/test/fuzz/corpus/devmode_merge_fuzz \
//     fuzz/corpus/devmode_merge_fuzz
#include "rules/driver_devmode.h"
#include "rules/factory_defaults.h"
#include "rules/merge.h"
#include "rules/model_descriptor.h"
#include "rules/model_table.h"
#include "rules/module_record.h"
#include "rules/print_revision.h"
#include "rules/setting_rules.h"
#include "rules/wide_string.h"

#include <winplat/registry.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#define DECLARE_ENGINE_OPERATIONS                                                            \
  void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);                                    \
  BOOL UI_setdefault(DRIVER_DEVMODE* out, LPCWSTR deviceName, HANDLE printer);               \
  DRIVER_DEVMODE* UI_modify(DRIVER_DEVMODE* target, const DEVMODEW* source, HANDLE printer); \
  DRIVER_DEVMODE* UI_revise(DRIVER_DEVMODE* devmode, BOOL release);
namespace uirules::model_a {
DECLARE_ENGINE_OPERATIONS
}
namespace uirules::model_b {
DECLARE_ENGINE_OPERATIONS
}
#undef DECLARE_ENGINE_OPERATIONS

namespace {

using uirules::kDevmodeHeaderSize;

constexpr std::size_t kLongestInput = 3 * 4096;
constexpr const char16_t* kPrinterName = u"Fuzz Printer";

struct Model {
  decltype(&uirules::model_a::InitModelDescriptor) init_descriptor;
  decltype(&uirules::model_a::UI_setdefault) setdefault;
  decltype(&uirules::model_a::UI_modify) modify;
  decltype(&uirules::model_a::UI_revise) revise;
  const char* tag;
  const char* other_tag;
};

const Model kModels[] = {
    {&uirules::model_a::InitModelDescriptor, &uirules::model_a::UI_setdefault, &uirules::model_a::UI_modify,
     &uirules::model_a::UI_revise, "mt03", "mt02"},
    {&uirules::model_b::InitModelDescriptor, &uirules::model_b::UI_setdefault, &uirules::model_b::UI_modify,
     &uirules::model_b::UI_revise, "mt02", "mt05"},
};

// How the first input byte steers the record's header, so that most runs reach the classes
// beyond the foreign one.
enum class Header { AsGiven, Own, PublicOnly, OtherModel };

struct Setup {
  winplat::testing::MachineRoot root;
  HANDLE printer = nullptr;

  Setup() {
    // The setup lives as long as the run and is never destroyed: its folder goes at exit.
    winplat::testing::remove_root_at_exit(root);
    root.add_printer(kPrinterName);
    std::u16string name(kPrinterName);
    OpenPrinterW(name.data(), &printer, nullptr);
    std::ofstream(root.host_path_of(u"C:\\_qumoc\\qvsc717f.syn"), std::ios::binary) << "000";
    std::ofstream(root.host_path_of(u"C:\\_qumoc\\qvsc717e.syn"), std::ios::binary) << "000";
  }
};

Setup& setup() {
  static auto* instance = new Setup();
  return *instance;
}

void check(bool condition) {
  if (!condition) std::abort();
}

void put_u16(BYTE* record, std::size_t offset, WORD value) {
  record[offset] = static_cast<BYTE>(value & 0xFF);
  record[offset + 1] = static_cast<BYTE>(value >> 8);
}

WORD get_u16(const BYTE* record, std::size_t offset) {
  return static_cast<WORD>(record[offset] | (record[offset + 1] << 8));
}

// A heap block of exactly size bytes: the record as given, with the header steered.
std::unique_ptr<BYTE[]> make_record(const std::uint8_t* data, std::size_t size, std::size_t record_size,
                                    Header header, const Model& model) {
  auto record = std::make_unique<BYTE[]>(std::max<std::size_t>(record_size, 1));
  std::memset(record.get(), 0, record_size);
  std::memcpy(record.get(), data, std::min(size, record_size));
  if (header == Header::AsGiven || record_size < kDevmodeHeaderSize) return record;
  BYTE* bytes = record.get();
  put_u16(bytes, offsetof(DRIVER_DEVMODE, dmDriverVersion), kDevmodeDriverVersion);
  put_u16(bytes, offsetof(DRIVER_DEVMODE, dmSize), kDevmodePublicSize);
  put_u16(bytes, offsetof(DRIVER_DEVMODE, dmDriverExtra), header == Header::PublicOnly ? 0 : kDevmodeDriverExtra);
  if (record_size >= kDriverDevmodeSize) {
    std::memcpy(bytes + offsetof(DRIVER_DEVMODE, dmpModelTag), header == Header::Own ? model.tag : model.other_tag, 4);
  }
  return record;
}

// The size the header of a record claims, as UI_modify trusts it: at least the header.
std::size_t claimed_size(const std::uint8_t* data, std::size_t size, Header header) {
  switch (header) {
    case Header::Own:
    case Header::OtherModel:
      return kDriverDevmodeSize;
    case Header::PublicOnly:
      return kDevmodePublicSize;
    case Header::AsGiven:
      break;
  }
  BYTE header_bytes[kDevmodeHeaderSize] = {};
  std::memcpy(header_bytes, data, std::min(size, sizeof header_bytes));
  const std::size_t claimed = static_cast<std::size_t>(get_u16(header_bytes, offsetof(DRIVER_DEVMODE, dmSize))) +
                              get_u16(header_bytes, offsetof(DRIVER_DEVMODE, dmDriverExtra));
  return std::max(claimed, kDevmodeHeaderSize);
}

// A merged record: valid, texts ended inside their fields, every byte readable.
void check_result(const DRIVER_DEVMODE& devmode) {
  check(uirules::IsValidDriverDevmode(&devmode) == TRUE);
  check(devmode.dmpStampUserText[31] == 0 && devmode.dmpStampDateText[39] == 0 && devmode.dmpUserName[31] == 0);
  check(devmode.dmpUserCodeString[15] == 0 && devmode.dmpOverlayFile[259] == 0 && devmode.dmpUserId[15] == 0);
  check(devmode.dmpDriverDir[259] == 0);
  unsigned sum = 0;
  const auto* bytes = reinterpret_cast<const BYTE*>(&devmode);
  for (std::size_t i = 0; i < sizeof devmode; ++i) sum += bytes[i];
  check(sum != 0xFFFFFFFFu);
}

// A merged record leaves nothing for the pages' rules to change.
void check_held(const DRVMODULE& module, const DRIVER_DEVMODE& devmode) {
  DRIVER_DEVMODE copy = devmode;
  check(!uirules::hold_to_page_rules(&module, &copy));
}

// Writes a printer-data value of the copier models from the input (whatever bytes are left).
void set_printer_value(HANDLE printer, const char16_t* name, const std::uint8_t*& data, std::size_t& size,
                       std::size_t bytes) {
  const std::size_t taken = std::min(size, bytes);
  if (taken == 0) return;
  std::u16string value_name(name);
  BYTE value[64] = {};
  std::memcpy(value, data, taken);
  SetPrinterDataW(printer, value_name.data(), REG_BINARY, value, static_cast<DWORD>(taken));
  data += taken;
  size -= taken;
}

// The merge and the print revision of a record for engine model 1..12, chosen by the input.
void fuzz_family_model(const std::uint8_t* data, std::size_t size, Header header, HANDLE printer) {
  if (size == 0) return;
  const uirules::EngineModel& row = uirules::engine_model_row(1 + data[0] % 12);
  ++data;
  --size;
  if (printer != nullptr) {
    set_printer_value(printer, u"SourceOption", data, size, 4);
    set_printer_value(printer, u"OutputOption", data, size, 4);
    set_printer_value(printer, u"TrayField", data, size, 6);
    set_printer_value(printer, u"TrayFeed", data, size, 6);
    set_printer_value(printer, u"BaseTrayPaper", data, size, 4);
    set_printer_value(printer, u"OptionTrayPaper", data, size, 8);
  }

  MODEL_DESCRIPTOR descriptor{};
  uirules::model_a::InitModelDescriptor(&descriptor);
  WStrCpy(descriptor.mdModelName, row.name);
  DRVMODULE module{};
  module.descriptor = &descriptor;
  DRIVER_DEVMODE target{};
  uirules::BuildDefaultDevmode(&module, &target, u"A4");
  check(uirules::MergeDevmode(&module, &target, nullptr, nullptr) == TRUE);
  check_result(target);

  char tag[5] = {};
  std::memcpy(tag, row.tag, 4);
  const Model family{nullptr, nullptr, nullptr, nullptr, tag, "mt03"};
  const auto record = make_record(data, size, size, header, family);
  check(uirules::merge_devmode_record(&module, &target, record.get(), size, printer) == TRUE);
  check_result(target);
  check_held(module, target);

  DRIVER_DEVMODE* copy = uirules::ReviseDevmodeForPrint(&module, &target, FALSE);
  check(copy != nullptr && copy != &target);
  check_result(*copy);
  check(uirules::ReviseDevmodeForPrint(&module, copy, TRUE) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kLongestInput) return 0;
  Setup& s = setup();
  const Model& model = kModels[data[0] & 1];
  const auto header = static_cast<Header>((data[0] >> 1) & 3);
  const HANDLE printer = (data[0] & 0x08) != 0 ? s.printer : nullptr;
  const bool family_model = (data[0] & 0x10) != 0;
  ++data;
  --size;
  if (family_model) {
    fuzz_family_model(data, size, header, printer);
    return 0;
  }

  DRIVER_DEVMODE start;
  check(model.setdefault(&start, nullptr, s.printer) == TRUE);
  check_result(start);

  // The merge of a record of exactly the given bytes, whatever its header says.
  {
    MODEL_DESCRIPTOR descriptor{};
    model.init_descriptor(&descriptor);
    DRVMODULE module{};
    module.descriptor = &descriptor;
    const auto record = make_record(data, size, size, header, model);
    DRIVER_DEVMODE target = start;
    check(uirules::merge_devmode_record(&module, &target, record.get(), size, printer) == TRUE);
    check_result(target);
    check_held(module, target);
  }

  // UI_modify and UI_revise as the graphics driver calls them, on a record as long as its
  // header claims.
  const std::size_t record_size = claimed_size(data, size, header);
  const auto record = make_record(data, size, record_size, header, model);
  const auto before = std::make_unique<BYTE[]>(record_size);
  std::memcpy(before.get(), record.get(), record_size);

  DRIVER_DEVMODE target = start;
  check(model.modify(&target, reinterpret_cast<const DEVMODEW*>(record.get()), printer) == &target);
  check_result(target);
  check(std::memcmp(before.get(), record.get(), record_size) == 0);

  DRIVER_DEVMODE* copy = model.revise(&target, FALSE);
  check(copy != nullptr && copy != &target);
  check_result(*copy);
  check(model.revise(copy, TRUE) == nullptr);
  return 0;
}

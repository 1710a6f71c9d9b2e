// Fuzzes the engine's readers of outside settings: the state file, the switch file, qumoc.ini
// and the printer-data values of the installed options and the user code, all made of the
// input's bytes. Whatever they hold, the state bytes read as digits, the handshake writes
// digits, and the user code stays terminated inside its field.
#include "rules/device_settings.h"
#include "rules/model_descriptor.h"
#include "rules/module_record.h"
#include "rules/state_files.h"

#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace uirules::model_a {
void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);
}

namespace {

constexpr std::size_t kLongestInput = 2048;
constexpr const WCHAR* kStateName = u"\\qvsc717f.syn";
constexpr const char16_t* kPrinterName = u"Fuzz Printer";

// The value names the readers know, each fed a slice of the input.
constexpr const char16_t* kValueNames[] = {u"UserCodeFlag", u"UserCodeString", u"TrayInfo", u"TotalMemory"};

struct Setup {
  winplat::testing::MachineRoot root;
  HANDLE printer = nullptr;
  MODEL_DESCRIPTOR descriptor{};
  DRVMODULE module{};

  Setup() {
    // The setup lives as long as the run and is never destroyed: its folder goes at exit.
    winplat::testing::remove_root_at_exit(root);
    root.add_printer(kPrinterName);
    std::u16string name(kPrinterName);
    OpenPrinterW(name.data(), &printer, nullptr);
    uirules::model_a::InitModelDescriptor(&descriptor);
    module.descriptor = &descriptor;
  }
};

Setup& setup() {
  static auto* instance = new Setup();
  return *instance;
}

void check(bool condition) {
  if (!condition) std::abort();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void write_file(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Takes the next slice: a length byte, then up to that many bytes.
std::string next_slice(const std::uint8_t*& data, std::size_t& size) {
  if (size == 0) return {};
  std::size_t length = data[0];
  ++data;
  --size;
  if (length > size) length = size;
  std::string slice(reinterpret_cast<const char*>(data), length);
  data += length;
  size -= length;
  return slice;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestInput) return 0;
  auto& s = setup();
  const auto state = next_slice(data, size);
  const auto switches = next_slice(data, size);
  write_file(s.root.host_path_of(u"C:\\_qumoc\\qvsc717f.syn"), reinterpret_cast<const std::uint8_t*>(state.data()),
             state.size());
  write_file(s.root.host_path_of(u"C:\\WINDOWS\\system32\\qvsc717f.env"),
             reinterpret_cast<const std::uint8_t*>(switches.data()), switches.size());
  for (const auto* name : kValueNames) {
    auto bytes = next_slice(data, size);
    std::u16string value_name(name);
    SetPrinterDataW(s.printer, value_name.data(), bytes.size() % 2 == 0 ? REG_BINARY : REG_DWORD,
                    reinterpret_cast<LPBYTE>(bytes.data()), static_cast<DWORD>(bytes.size()));
  }
  // The rest is qumoc.ini.
  write_file(s.root.host_path_of(u"C:\\WINDOWS\\system32\\qumoc.ini"), data, size);

  const auto bytes = uirules::read_state_bytes(kStateName, uirules::kStateFileSize);
  for (const char byte : bytes) check(is_digit(byte));

  DRIVER_DEVMODE devmode;
  std::memset(&devmode, 0xA5, sizeof devmode);
  devmode.dmpWatermark = 1;
  devmode.dmpOverlayOnce = 1;
  uirules::run_handshake_at_enable(kStateName, &devmode);
  uirules::run_handshake_at_document_start(kStateName, &devmode);
  uirules::run_handshake_at_job_end(kStateName, &devmode);
  const auto after = uirules::read_state_bytes(kStateName, 2);
  check(after[uirules::kOverlayRan] == '1');
  uirules::reset_terminal_services_fields(kStateName, &devmode);

  uirules::read_installed_options(&s.module, s.printer, &devmode);
  uirules::read_copier_options(&s.module, s.printer, &devmode);
  uirules::read_user_code(s.printer, &devmode);
  check(devmode.dmpUserCodeString[15] == 0);
  uirules::read_user_code(nullptr, &devmode);
  check(devmode.dmpUserCodeString[15] == 0);
  return 0;
}

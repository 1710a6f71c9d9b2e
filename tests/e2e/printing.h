// What the end-to-end tests do as an application does: take a printer's default DEVMODE from
// the installed constraint engine or from the printer (DocumentPropertiesW), print empty pages through a printer DC, and count commands
// of a decoded copy.
#pragma once

#include "qumoc/decoder.h"
#include "rules/driver_devmode.h"
#include "rules/engine_interface.h"

#include <winplat/gdi.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// The printer's default record as the engine library installed under engine_name makes it;
// empty when it cannot be had.
inline std::vector<BYTE> default_record(const winplat::testing::MachineRoot& root, std::u16string_view printer,
                                        std::u16string_view engine_name) {
  std::u16string name(printer);
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, nullptr)) return {};
  HMODULE engine = LoadLibraryW((root.driver_directory() + std::u16string(engine_name)).c_str());
  std::vector<BYTE> record(sizeof(DRIVER_DEVMODE));
  const auto setdefault =
      engine != nullptr ? winplat::proc_cast<PFN_UI_setdefault>(GetProcAddress(engine, "UI_setdefault")) : nullptr;
  const bool made =
      setdefault != nullptr && setdefault(reinterpret_cast<DRIVER_DEVMODE*>(record.data()), name.c_str(), handle) != 0;
  if (engine != nullptr) FreeLibrary(engine);
  ClosePrinter(handle);
  if (!made) record.clear();
  return record;
}

// The printer's document default as an application's print dialog hands it over: what
// DocumentPropertiesW writes for the printer's own settings; empty when it cannot be had.
inline std::vector<BYTE> printer_devmode(std::u16string_view printer) {
  std::u16string name(printer);
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, nullptr)) return {};
  const LONG size = DocumentPropertiesW(nullptr, handle, name.data(), nullptr, nullptr, 0);
  std::vector<BYTE> record(size > 0 ? static_cast<std::size_t>(size) : 0);
  if (record.empty() || DocumentPropertiesW(nullptr, handle, name.data(), reinterpret_cast<DEVMODEW*>(record.data()),
                                            nullptr, DM_OUT_BUFFER) != IDOK) {
    record.clear();
  }
  ClosePrinter(handle);
  return record;
}

// The record the driver prints with, as it makes it from the engine installed under engine_name:
// the printer's own, the application's record (empty: none) merged into it. Empty when it cannot
// be had.
inline std::vector<BYTE> held_record(const winplat::testing::MachineRoot& root, std::u16string_view printer_name,
                                     std::u16string_view engine_name, const std::vector<BYTE>& application) {
  std::u16string name(printer_name);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return {};
  HMODULE engine = LoadLibraryW((root.driver_directory() + std::u16string(engine_name)).c_str());
  std::vector<BYTE> record(sizeof(DRIVER_DEVMODE));
  auto* out = reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  const auto setdefault =
      engine != nullptr ? winplat::proc_cast<PFN_UI_setdefault>(GetProcAddress(engine, "UI_setdefault")) : nullptr;
  const auto modify =
      engine != nullptr ? winplat::proc_cast<PFN_UI_modify>(GetProcAddress(engine, "UI_modify")) : nullptr;
  const auto* source = application.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(application.data());
  const bool made = setdefault != nullptr && modify != nullptr && setdefault(out, name.c_str(), printer) != 0 &&
                    modify(out, source, printer) == out;
  if (engine != nullptr) FreeLibrary(engine);
  ClosePrinter(printer);
  if (!made) record.clear();
  return record;
}

// What DocumentPropertiesW hands back for the application's record (empty: the printer's own);
// empty when the call fails.
inline std::vector<BYTE> document_properties_record(std::u16string_view printer_name,
                                                    const std::vector<BYTE>& application) {
  std::u16string name(printer_name);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return {};
  std::vector<BYTE> out(sizeof(DRIVER_DEVMODE));
  std::vector<BYTE> in = application;
  const DWORD mode = DM_OUT_BUFFER | (in.empty() ? 0 : DM_IN_BUFFER);
  const LONG answer = DocumentPropertiesW(nullptr, printer, name.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                                          in.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(in.data()), mode);
  ClosePrinter(printer);
  if (answer != IDOK) out.clear();
  return out;
}

// Stores a record as the printer's, as an application does (SetPrinterW, level 2); false when a
// call fails.
inline bool store_printer_record(std::u16string_view printer_name, const std::vector<BYTE>& record) {
  std::u16string name(printer_name);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return false;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  bool stored = needed != 0 && GetPrinterW(printer, 2, info.data(), needed, &needed);
  if (stored) {
    auto* level2 = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    level2->pDevMode = reinterpret_cast<DEVMODEW*>(const_cast<BYTE*>(record.data()));
    stored = SetPrinterW(printer, 2, info.data(), 0) != FALSE;
  }
  ClosePrinter(printer);
  return stored;
}

// Prints `pages` empty pages from CreateDCW to DeleteDC with the application's record (NULL:
// the printer's own). The spooler job's id, or 0 when a call failed.
inline DWORD print_pages(std::u16string_view printer, const std::vector<BYTE>& devmode, int pages,
                         LPCWSTR document_name) {
  const std::u16string name(printer);
  HDC dc = CreateDCW(nullptr, name.c_str(), nullptr,
                     devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(devmode.data()));
  if (dc == nullptr) return 0;
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = document_name;
  const int job = StartDocW(dc, &doc);
  bool ok = job > 0;
  for (int page = 0; ok && page < pages; ++page) ok = StartPage(dc) > 0 && EndPage(dc) > 0;
  ok = EndDoc(dc) > 0 && ok;
  ok = DeleteDC(dc) && ok;
  return ok ? static_cast<DWORD>(job) : 0;
}

inline std::ptrdiff_t count_of(const qumoc::Copy& copy, std::string_view name) {
  return std::count_if(copy.commands.begin(), copy.commands.end(),
                       [name](const qumoc::Command& command) { return command.name == name; });
}

}  // namespace e2e

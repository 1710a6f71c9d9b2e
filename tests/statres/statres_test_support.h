// Shared pieces of the status-monitor resource tests: the library loaded from a fresh machine
// root and bound by ordinal as the monitor binds it, and builders of the records a monitor hands
// in (lists of nodes and the monitor's own record, their addresses as pointer keys).
#pragma once

#include "statres.h"

#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/pointer_keys.h>
#include <winplat/testing/locale.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace statres_test {

// libstatres.so installed as statres.dll in a fresh root and loaded, so that each test sees the
// library's process-wide state (language, last error) as a freshly loaded one.
class StatresLibrary {
 public:
  StatresLibrary() {
    root_.install_driver_file(u"statres.dll", winplat::testing::built_library_directory() / "libstatres.so");
    module_ = LoadLibraryW((root_.driver_directory() + u"statres.dll").c_str());
  }
  ~StatresLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE module() const { return module_; }

  // An export by its ordinal, as the monitor binds it.
  template <typename Function>
  Function by_ordinal(WORD ordinal) const {
    return winplat::proc_cast<Function>(GetProcAddress(module_, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal))));
  }

 private:
  winplat::testing::MachineRoot root_;
  HMODULE module_ = nullptr;
};

// The exports the tests call, bound by ordinal.
struct Exports {
  explicit Exports(const StatresLibrary& library)
      : get_error(library.by_ordinal<decltype(&VigGetError)>(2)),
        set_locale(library.by_ordinal<decltype(&VigSetLocale)>(55)),
        printer_status(library.by_ordinal<decltype(&VigGetPrinterStatus)>(13)),
        printer_status_ex(library.by_ordinal<decltype(&VigGetPrinterStatus_Ex)>(28)),
        simple_string(library.by_ordinal<decltype(&VigGetSimpleString)>(20)),
        simple_string_ex(library.by_ordinal<decltype(&VigGetSimpleString_Ex)>(35)),
        detail_string(library.by_ordinal<decltype(&VigGetDetailString)>(21)),
        detail_string_ex(library.by_ordinal<decltype(&VigGetDetailString_Ex)>(36)),
        recovery_string(library.by_ordinal<decltype(&VigGetRecoveryString)>(11)),
        help_context(library.by_ordinal<decltype(&VigGetHelpContext)>(8)),
        device_name(library.by_ordinal<decltype(&VigGetDeviceName)>(43)),
        dll_version(library.by_ordinal<decltype(&VigGetDllVersion)>(42)),
        des_name(library.by_ordinal<decltype(&bGetDesName)>(54)),
        load_bitmap(library.by_ordinal<decltype(&VigLoadBitmap)>(5)),
        load_icon(library.by_ordinal<decltype(&VigLoadIcon)>(6)),
        find_resource(library.by_ordinal<decltype(&VigFindResource)>(3)),
        prn_bitmap_ex_ex(library.by_ordinal<decltype(&VigGetPrnBitmapEx_Ex)>(25)),
        prn_bitmap_ex(library.by_ordinal<decltype(&VigGetPrnBitmapEx)>(10)),
        prn_bitmap_record_ex(library.by_ordinal<decltype(&VigGetPrnBitmap_Ex)>(29)),
        prn_parts(library.by_ordinal<decltype(&VigGetPrnParts)>(15)),
        draw_printer_ex(library.by_ordinal<decltype(&VigDrawPrinterBitmap_Ex)>(31)),
        err_parts(library.by_ordinal<decltype(&VigGetErrParts)>(17)),
        err_parts_ex(library.by_ordinal<decltype(&VigGetErrParts_Ex)>(32)),
        tray_rect(library.by_ordinal<decltype(&VigGetTrayRect)>(18)),
        tray_rect_ex(library.by_ordinal<decltype(&VigGetTrayRect_Ex)>(33)),
        icon_name(library.by_ordinal<decltype(&VigGetIconName)>(7)),
        paper_name(library.by_ordinal<decltype(&VigGetPaperName)>(19)),
        paper_bitmap_ex(library.by_ordinal<decltype(&VigGetPaperBitmap_Ex)>(45)),
        tray_name(library.by_ordinal<decltype(&VigGetTrayName)>(12)),
        query(library.by_ordinal<decltype(&CreateQueryCommand)>(100)),
        readback_ex(library.by_ordinal<decltype(&SetPrnInfoExFromReadbackCmd)>(101)),
        readback(library.by_ordinal<decltype(&SetPrnInfoFromReadbackCmd)>(102)),
        device_id_ex(library.by_ordinal<decltype(&SetModelInfoExFromDeviceID)>(103)),
        device_id(library.by_ordinal<decltype(&SetModelInfoFromDeviceID)>(104)),
        monitor_to_ex(library.by_ordinal<decltype(&VigSetPMPrnInfoToPrnInfo)>(37)),
        monitor_to_flat(library.by_ordinal<decltype(&VigSetPMPrnInfoToPrnInfo_0)>(38)),
        compare(library.by_ordinal<decltype(&VigCmpPrnInfoEX)>(44)) {}

  decltype(&VigGetError) get_error;
  decltype(&VigSetLocale) set_locale;
  decltype(&VigGetPrinterStatus) printer_status;
  decltype(&VigGetPrinterStatus_Ex) printer_status_ex;
  decltype(&VigGetSimpleString) simple_string;
  decltype(&VigGetSimpleString_Ex) simple_string_ex;
  decltype(&VigGetDetailString) detail_string;
  decltype(&VigGetDetailString_Ex) detail_string_ex;
  decltype(&VigGetRecoveryString) recovery_string;
  decltype(&VigGetHelpContext) help_context;
  decltype(&VigGetDeviceName) device_name;
  decltype(&VigGetDllVersion) dll_version;
  decltype(&bGetDesName) des_name;
  decltype(&VigLoadBitmap) load_bitmap;
  decltype(&VigLoadIcon) load_icon;
  decltype(&VigFindResource) find_resource;
  decltype(&VigGetPrnBitmapEx_Ex) prn_bitmap_ex_ex;
  decltype(&VigGetPrnBitmapEx) prn_bitmap_ex;
  decltype(&VigGetPrnBitmap_Ex) prn_bitmap_record_ex;
  decltype(&VigGetPrnParts) prn_parts;
  decltype(&VigDrawPrinterBitmap_Ex) draw_printer_ex;
  decltype(&VigGetErrParts) err_parts;
  decltype(&VigGetErrParts_Ex) err_parts_ex;
  decltype(&VigGetTrayRect) tray_rect;
  decltype(&VigGetTrayRect_Ex) tray_rect_ex;
  decltype(&VigGetIconName) icon_name;
  decltype(&VigGetPaperName) paper_name;
  decltype(&VigGetPaperBitmap_Ex) paper_bitmap_ex;
  decltype(&VigGetTrayName) tray_name;
  decltype(&CreateQueryCommand) query;
  decltype(&SetPrnInfoExFromReadbackCmd) readback_ex;
  decltype(&SetPrnInfoFromReadbackCmd) readback;
  decltype(&SetModelInfoExFromDeviceID) device_id_ex;
  decltype(&SetModelInfoFromDeviceID) device_id;
  decltype(&VigSetPMPrnInfoToPrnInfo) monitor_to_ex;
  decltype(&VigSetPMPrnInfoToPrnInfo_0) monitor_to_flat;
  decltype(&VigCmpPrnInfoEX) compare;
};

class StatresTest : public ::testing::Test {
 protected:
  StatresLibrary library_;
  Exports vig_{library_};
};

// ---- Reading the lists of an extended record ---------------------------------------------------

inline WORD node_u16(DWORD key, std::size_t offset) {
  const auto* node = static_cast<const BYTE*>(winplat::pointer_of_key(key, offset + 2));
  return node == nullptr ? 0xDEAD : static_cast<WORD>(node[offset] | (node[offset + 1] << 8));
}

inline DWORD node_next(DWORD key) {
  DWORD next = 0;
  if (const auto* node = static_cast<const BYTE*>(winplat::pointer_of_key(key, 8))) std::memcpy(&next, node, 4);
  return next;
}

// The first `fields` u16 payload fields (at 8, 10, 12) of each node of a list, in order.
inline std::vector<std::vector<WORD>> list_fields(DWORD first, std::size_t fields) {
  std::vector<std::vector<WORD>> nodes;
  for (DWORD key = first; key != 0 && nodes.size() < 1000; key = node_next(key)) {
    std::vector<WORD> values;
    for (std::size_t i = 0; i < fields; ++i) values.push_back(node_u16(key, 8 + 2 * i));
    nodes.push_back(values);
  }
  return nodes;
}

inline std::string key_text(DWORD key) {
  const auto* text = static_cast<const char*>(winplat::pointer_of_key(key, 1));
  return text == nullptr ? std::string("<none>") : std::string(text);
}

// ---- Building records as a monitor does -------------------------------------------------------------

// Blocks that the test owns and registers under keys, freed with the builder.
class KeyedBlocks {
 public:
  ~KeyedBlocks() {
    for (const DWORD key : keys_) winplat::release_pointer_key(key);
  }
  DWORD bytes(std::vector<BYTE> data) {
    blocks_.push_back(std::make_unique<std::vector<BYTE>>(std::move(data)));
    const DWORD key = winplat::register_pointer_key(blocks_.back()->data(), blocks_.back()->size());
    keys_.push_back(key);
    return key;
  }
  DWORD words(std::initializer_list<DWORD> values) {
    std::vector<BYTE> data(values.size() * 4);
    std::size_t at = 0;
    for (const DWORD value : values) {
      std::memcpy(data.data() + at, &value, 4);
      at += 4;
    }
    return bytes(std::move(data));
  }
  DWORD words(const std::vector<DWORD>& values) {
    std::vector<BYTE> data(values.size() * 4);
    if (!values.empty()) std::memcpy(data.data(), values.data(), data.size());
    return bytes(std::move(data));
  }
  DWORD text(const std::string& value) { return bytes(terminated(value)); }

  // A list node as this library lays them out: next, size, then u16 fields at 8, 10, 12.
  DWORD node(DWORD size, std::initializer_list<WORD> fields, DWORD next = 0) {
    std::vector<BYTE> data(size, 0);
    std::memcpy(data.data(), &next, 4);
    std::memcpy(data.data() + 4, &size, 4);
    std::size_t at = 8;
    for (const WORD field : fields) {
      data[at] = static_cast<BYTE>(field);
      data[at + 1] = static_cast<BYTE>(field >> 8);
      at += 2;
    }
    return bytes(std::move(data));
  }
  // A chain of nodes; returns the first key.
  DWORD list(DWORD size, const std::vector<std::vector<WORD>>& nodes) {
    DWORD next = 0;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      std::vector<BYTE> data(size, 0);
      std::memcpy(data.data(), &next, 4);
      std::memcpy(data.data() + 4, &size, 4);
      for (std::size_t i = 0; i < it->size(); ++i) {
        data[8 + 2 * i] = static_cast<BYTE>((*it)[i]);
        data[9 + 2 * i] = static_cast<BYTE>((*it)[i] >> 8);
      }
      next = bytes(std::move(data));
    }
    return next;
  }

 private:
  static std::vector<BYTE> terminated(const std::string& value) {
    std::vector<BYTE> data(value.begin(), value.end());
    data.push_back(0);
    return data;
  }
  std::vector<std::unique_ptr<std::vector<BYTE>>> blocks_;
  std::vector<DWORD> keys_;
};

// An extended record whose lists the test builds (the test's blocks, never freed by the library).
struct ExtendedRecord {
  PRNINFO_EX record{};
  KeyedBlocks blocks;

  ExtendedRecord() {
    record.kind = 402;
    record.size = 112;
    record.online = 1;
  }
  ExtendedRecord& statuses(std::initializer_list<WORD> codes) {
    std::vector<std::vector<WORD>> nodes;
    for (const WORD code : codes) nodes.push_back({code});
    record.status_first = blocks.list(272, nodes);
    record.status_count = static_cast<DWORD>(codes.size());
    return *this;
  }
  // {tray id, paper code, level}
  ExtendedRecord& trays(const std::vector<std::vector<WORD>>& trays) {
    record.input_tray_first = blocks.list(20, trays);
    record.input_tray_count = static_cast<DWORD>(trays.size());
    return *this;
  }
  ExtendedRecord& options(std::initializer_list<WORD> codes) {
    std::vector<std::vector<WORD>> nodes;
    for (const WORD code : codes) nodes.push_back({code, 0});
    record.option_first = blocks.list(12, nodes);
    record.option_count = static_cast<DWORD>(codes.size());
    return *this;
  }
};

// The library's own extended record: filled by its parsers, its lists freed by the library's
// own list routines when the record goes (here: released key by key).
struct FilledRecord {
  PRNINFO_EX record{};
  ~FilledRecord() { statres::free_extended_record_parts(record); }
};

}  // namespace statres_test

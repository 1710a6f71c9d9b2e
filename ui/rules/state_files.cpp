// The state file and the switch file: their paths, the 8-bit access to their first bytes, and
// the overlay and watermark handshake on the state file.
//
// Every process that prints through the driver or shows its property sheets shares the state
// file without a lock: each access is one open, one read or write at the start, one close.
// The engine never creates the files, so a missing one reads as its defaults and a write to
// it is lost, and no operation fails because of it.
#include "rules/state_files.h"

#include "rules/outside_reads.h"
#include "rules/wide_string.h"

#include <winplat/files.h>
#include <winplat/kernel.h>

namespace uirules {

namespace {

constexpr WCHAR kSettingsFolder[] = u"\\_qumoc";

// The ANSI name buffer of the 8-bit file calls.
constexpr INT kAnsiPathSize = 260;

// Appends text to path at length, within MAX_PATH characters and the terminator.
bool append(WCHAR (&path)[MAX_PATH], std::size_t& length, const WCHAR* text) {
  for (std::size_t i = 0; text[i] != 0; ++i) {
    if (length + 1 >= MAX_PATH) return false;
    path[length++] = text[i];
  }
  path[length] = 0;
  return true;
}

// The system directory, or nothing when the platform cannot say or it does not fit.
bool system_directory(WCHAR (&path)[MAX_PATH], std::size_t& length) {
  const UINT result = GetSystemDirectoryW(path, MAX_PATH);
  if (result == 0 || result >= MAX_PATH) return false;
  length = result;
  return true;
}

// A state byte as the handshake reads it: digits stand, anything else counts as "0".
CHAR digit_or_zero(CHAR byte) { return byte >= '0' && byte <= '9' ? byte : '0'; }

INT clamp_count(INT count) { return count < 0 ? 0 : count > kStateFileSize ? kStateFileSize : count; }

// The run-once rule: an overlay that has been printed since the settings were saved goes.
void drop_printed_run_once_overlay(const StateBytes& bytes, DRIVER_DEVMODE* devmode) {
  if (devmode->dmpOverlayOnce == 1 && bytes[kOverlayRan] == '1') devmode->dmpOverlay = 0;
}

}  // namespace

bool state_file_path(const WCHAR* file_name, WCHAR (&path)[MAX_PATH]) {
  std::size_t length = 0;
  if (file_name == nullptr || !system_directory(path, length) || length < 2) return false;
  length = 2;  // the drive
  path[length] = 0;
  return append(path, length, kSettingsFolder) && append(path, length, file_name);
}

bool system_file_path(const WCHAR* file_name, WCHAR (&path)[MAX_PATH]) {
  std::size_t length = 0;
  if (file_name == nullptr || !system_directory(path, length)) return false;
  return append(path, length, file_name);
}

INT transfer_file_start(const WCHAR* path, void* buffer, INT count, FileAccess access) {
  if (const OutsideReaders* readers = installed_outside_readers(); readers != nullptr) {
    return readers->transfer_file_start(path, buffer, count, access);
  }
  return transfer_file_start_on_disk(path, buffer, count, access);
}

INT transfer_file_start_on_disk(const WCHAR* path, void* buffer, INT count, FileAccess access) {
  if (path == nullptr) return -1;
  CHAR ansi_path[kAnsiPathSize];
  WStrToAStr(ansi_path, path, kAnsiPathSize);
  const HFILE file = _lopen(ansi_path, access == FileAccess::Write ? OF_WRITE : OF_READ);
  if (file == HFILE_ERROR) return -1;

  UINT moved = 0;
  if (count > 0 && buffer != nullptr) {
    const auto size = static_cast<UINT>(count);
    moved = access == FileAccess::Write ? _lwrite(file, static_cast<LPCSTR>(buffer), size)
                                        : _lread(file, buffer, size);
    if (moved == static_cast<UINT>(HFILE_ERROR) || moved > size) moved = 0;
  }
  _lclose(file);
  return static_cast<INT>(moved);
}

INT transfer_state_file(const WCHAR* state_file_name, void* buffer, INT count, FileAccess access) {
  WCHAR path[MAX_PATH];
  if (!state_file_path(state_file_name, path)) return -1;
  return transfer_file_start(path, buffer, count, access);
}

INT transfer_switch_file(const WCHAR* switch_file_name, void* buffer, INT count, FileAccess access) {
  WCHAR path[MAX_PATH];
  if (!system_file_path(switch_file_name, path)) return -1;
  return transfer_file_start(path, buffer, count, access);
}

StateBytes read_state_bytes(const WCHAR* state_file_name, INT count) {
  StateBytes bytes = {'0', '0', '0'};
  transfer_state_file(state_file_name, bytes.data(), clamp_count(count), FileAccess::Read);
  for (auto& byte : bytes) byte = digit_or_zero(byte);
  return bytes;
}

void write_state_bytes(const WCHAR* state_file_name, const StateBytes& bytes, INT count) {
  StateBytes copy = bytes;
  transfer_state_file(state_file_name, copy.data(), clamp_count(count), FileAccess::Write);
}

int is_terminal_services_flag_set(const WCHAR* state_file_name) {
  return read_state_bytes(state_file_name, kStateFileSize)[kTerminalServices] - '0';
}

void restore_overlay_and_watermark_defaults(DRIVER_DEVMODE* devmode) {
  if (devmode == nullptr) return;
  devmode->dmpOverlay = 0;
  devmode->dmpOverlayMode = 1;
  devmode->dmpOverlayLayer = 1;
  devmode->dmpOverlay319 = 0;
  devmode->dmpOverlayPages = 1;
  devmode->dmpOverlayOnce = 1;
  devmode->dmpOverlayFromPage = 0;
  devmode->dmpOverlayToPage = 0;
  devmode->dmpWatermark = 0;
  devmode->dmpWatermarkIndex = 0;
  devmode->dmpWatermark338 = 0;
  devmode->dmpWatermarkPages = 1;
  devmode->dmpWatermarkFromPage = 1;
  devmode->dmpWatermarkToPage = 999;
  devmode->dmpWatermarkAngle = 0;
  devmode->dmpWatermarkFont = 4;
  devmode->dmpWatermark348 = 0;
  devmode->dmpWatermarkSize = 100;
  devmode->dmpWatermarkColor = 0;
  devmode->dmpWatermarkColorIndex = 0;
  devmode->dmpWatermarkDensity = 255;
  devmode->dmpWatermarkTile = 0;
  devmode->dmpWatermark359 = 0;
  devmode->dmpWatermarkTileGapX = 0;
  devmode->dmpWatermarkTileGapY = 0;
  devmode->dmpWatermarkPosition = 0;
}

void reset_terminal_services_fields(const WCHAR* state_file_name, DRIVER_DEVMODE* devmode) {
  if (devmode != nullptr && is_terminal_services_flag_set(state_file_name) != 0) {
    restore_overlay_and_watermark_defaults(devmode);
  }
}

void run_handshake_at_enable(const WCHAR* state_file_name, DRIVER_DEVMODE* devmode) {
  if (devmode == nullptr) return;
  StateBytes bytes = read_state_bytes(state_file_name, 2);
  if (devmode->dmpWatermark == 1) {
    bytes[kOverlayRan] = '0';
    write_state_bytes(state_file_name, bytes, 2);
  }
  drop_printed_run_once_overlay(bytes, devmode);
}

void run_handshake_at_document_start(const WCHAR* state_file_name, DRIVER_DEVMODE* devmode) {
  if (devmode == nullptr) return;
  drop_printed_run_once_overlay(read_state_bytes(state_file_name, 2), devmode);
}

void run_handshake_at_job_end(const WCHAR* state_file_name, DRIVER_DEVMODE* devmode) {
  StateBytes bytes = read_state_bytes(state_file_name, 2);
  if (bytes[kPendingRecordings] > '0') --bytes[kPendingRecordings];
  bytes[kOverlayRan] = '1';
  write_state_bytes(state_file_name, bytes, 2);
  if (devmode != nullptr && devmode->dmpOverlayOnce == 1) devmode->dmpOverlay = 0;
}

bool is_watermark_recording_pending(const WCHAR* state_file_name) {
  return read_state_bytes(state_file_name, 2)[kPendingRecordings] == '2';
}

bool read_service_switches(const WCHAR* switch_file_name, DWORD* switches) {
  // A short file would change only some bytes of the word: take it whole or not at all.
  BYTE bytes[kSwitchFileSize] = {};
  if (switches == nullptr || transfer_switch_file(switch_file_name, bytes, kSwitchFileSize, FileAccess::Read) !=
                                 kSwitchFileSize) {
    return false;
  }
  *switches = static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
              (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
  return true;
}

}  // namespace uirules

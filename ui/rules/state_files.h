// The engine's two small files. The three-byte state file in the hidden settings folder of the
// system drive carries the overlay and watermark handshake with the user interface and its
// Terminal Services flag; the four-byte switch file in the system directory carries the
// service switches. The user interface creates and writes both; the engine never creates
// either, reads both and writes only the first two bytes of the state file.
//
// The file names differ by model ("\qvsc717f.syn" or "\qvsc717e.syn" ...). The routines below
// take the name as the model gives it (the descriptor's mdFileNames, or the model's values);
// each model's build also offers them under the engine's names without it.
#pragma once

#include "rules/driver_devmode.h"

#include <winplat/types.h>

#include <array>
#include <cstddef>

namespace uirules {

inline constexpr INT kStateFileSize = 3;
inline constexpr INT kSwitchFileSize = 4;

enum class FileAccess { Read, Write };

// The state file's path: the drive of the system directory (its first two characters),
// "\_qumoc" and the file name. The switch file's (and every other file of the system
// directory): the system directory and the file name. False when there is no system
// directory or the path would not fit MAX_PATH characters.
bool state_file_path(const WCHAR* file_name, WCHAR (&path)[MAX_PATH]);
bool system_file_path(const WCHAR* file_name, WCHAR (&path)[MAX_PATH]);

// Reads or writes count bytes at the start of an existing file, opened by its ANSI name with
// the 8-bit file calls: never created, never truncated. A read shorter than count leaves the
// rest of the buffer as it was. Returns the bytes moved (a failed read or write moves none),
// or -1 when the file cannot be opened. Goes through the installed outside readers
// (rules/outside_reads.h); transfer_file_start_on_disk is the access itself.
INT transfer_file_start(const WCHAR* path, void* buffer, INT count, FileAccess access);
INT transfer_file_start_on_disk(const WCHAR* path, void* buffer, INT count, FileAccess access);

// The same for the state file and the switch file of the given names.
INT transfer_state_file(const WCHAR* state_file_name, void* buffer, INT count, FileAccess access);
INT transfer_switch_file(const WCHAR* switch_file_name, void* buffer, INT count, FileAccess access);

// ---- The state file's bytes ------------------------------------------------------------------
enum StateByte : std::size_t {
  kPendingRecordings = 0,  // "2" while the user interface records a watermark render file
  kOverlayRan = 1,         // "1" when an overlay job ran since the device settings were saved
  kTerminalServices = 2,   // "1" when the user interface runs under Terminal Services
};
using StateBytes = std::array<CHAR, kStateFileSize>;

// The first count bytes of the state file (1..3) over "000": a missing or shorter file reads
// as "0" where it supplies nothing, and a byte that is not a digit reads as "0" too.
StateBytes read_state_bytes(const WCHAR* state_file_name, INT count);
// Writes the first count bytes back; lost when the file is missing.
void write_state_bytes(const WCHAR* state_file_name, const StateBytes& bytes, INT count);

// Byte 2 minus "0": nonzero when the Terminal Services flag is set.
int is_terminal_services_flag_set(const WCHAR* state_file_name);

// Puts the overlay and watermark members back to their factory values.
void restore_overlay_and_watermark_defaults(DRIVER_DEVMODE* devmode);
// The same, when the state file's Terminal Services flag is set.
void reset_terminal_services_fields(const WCHAR* state_file_name, DRIVER_DEVMODE* devmode);

// ---- The overlay and watermark handshake, in the order of a job ------------------------------
// When a PDEV is enabled, after the merge: with the watermark on, byte 1 becomes "0" (written
// back); then a run-once overlay is switched off when byte 1 is "1".
void run_handshake_at_enable(const WCHAR* state_file_name, DRIVER_DEVMODE* devmode);
// At the start of a document: the same run-once test, without writing.
void run_handshake_at_document_start(const WCHAR* state_file_name, DRIVER_DEVMODE* devmode);
// At the end of an overlay or watermark job: byte 0 counts down to no lower than "0", byte 1
// becomes "1", both are written; a run-once overlay is switched off in the DEVMODE.
void run_handshake_at_job_end(const WCHAR* state_file_name, DRIVER_DEVMODE* devmode);
// Whether the user interface is recording a watermark render file (byte 0 is "2"), which
// turns a watermark job into an overlay recording.
bool is_watermark_recording_pending(const WCHAR* state_file_name);

// ---- The switch file -------------------------------------------------------------------------
// The service switches, little-endian, when the switch file holds all four bytes; a missing
// or shorter file gives nothing.
bool read_service_switches(const WCHAR* switch_file_name, DWORD* switches);

}  // namespace uirules

#ifdef QUMOC_MODEL_NAMESPACE
namespace uirules {
// The same under the engine's names, for this build's model files.
inline namespace QUMOC_MODEL_NAMESPACE {

// Reads (write 0) or writes (write nonzero) count bytes at the start of the state file, or of
// the switch file; 0 when the file cannot be opened, else 1.
int ReadWriteSyncFile(void* buffer, INT count, BOOL write);
int ReadWriteEnvFile(void* buffer, INT count, BOOL write);
// Nonzero when the state file's Terminal Services flag is set.
int IsTerminalServicesFlagSet();
// Puts the overlay and watermark members back to their factory values when that flag is set.
void ResetTerminalServicesFields(DRIVER_DEVMODE* devmode);

}  // namespace QUMOC_MODEL_NAMESPACE
}  // namespace uirules
#endif

// Fuzzes the overlay file check with the bytes of the file a user chose. Whatever the file holds,
// the check reads nothing outside it: an accepted file is one whose signature, complete state and
// trailer lie inside the file, and the sheet's copy of the header and trailer is exactly the
// file's bytes at those places.
//
// The first input byte picks the check: bit 0 recording (else printing), bit 1 landscape, bit 2
// monochrome, bits 3 to 7 the answers; the rest is the file.
#include "check_fuzz_sheet.h"

#include "ui/checks/overlay_check.h"

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string_view>

namespace {

using check_fuzz::check;

constexpr std::size_t kLongestInput = 8192;
constexpr std::u16string_view kPath = u"C:\\forms\\chosen.rof";

DWORD le32(const std::uint8_t* p) { return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kLongestInput) return 0;
  check_fuzz::Sheet& s = check_fuzz::sheet();
  const std::uint8_t choice = data[0];
  const std::uint8_t* file = data + 1;
  const std::size_t file_size = size - 1;
  {
    std::ofstream out(s.root.host_path_of(std::u16string(kPath)), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file), static_cast<std::streamsize>(file_size));
  }
  SheetContext* context = s.context;
  *context->scDevMode = s.opened;
  DRIVER_DEVMODE& d = *context->scDevMode;
  d.dmpOverlay = 1;
  d.dmpOverlayMode = (choice & 1) != 0 ? 2 : 1;
  d.dmOrientation = (choice & 2) != 0 ? 2 : 1;
  d.dmColor = (choice & 4) != 0 ? 1 : 2;
  std::memset(d.dmpOverlayFile, 0, sizeof d.dmpOverlayFile);
  kPath.copy(d.dmpOverlayFile, kPath.size());
  std::memset(context->scOverlayHeader, 0xEE, sizeof context->scOverlayHeader);
  context->scOverlayHeaderRead = 0;
  s.begin_input(choice >> 3);

  const BOOL record = (choice & 1) != 0;
  const BOOL result = CheckOverlayFile(nullptr, context, record);
  check(result == 0 || result == 1);
  if (!record && result == 1) {
    check(context->scOverlayHeaderRead == 1);
    check(file_size >= kOverlayHeaderBytes + kOverlayTrailerBytes);
    check(std::memcmp(context->scOverlayHeader, file, kOverlayHeaderBytes) == 0);
    const DWORD trailer = le32(file + 56);
    check(trailer >= kOverlayHeaderBytes && trailer <= file_size - kOverlayTrailerBytes);
    check(std::memcmp(context->scOverlayHeader + kOverlayHeaderBytes, file + trailer, kOverlayTrailerBytes) == 0);
    check(le32(file + 32) == 0x101);
  }
  // The check changes nothing in the DEVMODE.
  check(d.dmpOverlay == 1);
  s.end_input();
  return 0;
}

// Fuzzes the loader of the font-substitution tables with printer-data values
// made of the input's bytes: a count, its type, and the rows. Whatever they
// hold, a loaded table has exactly the rows its count says, every face name
// ends inside its field, and the heap gets every block back.
#include "grfront/text/font_substitution.h"
#include "grfront/entry/heap.h"

#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kLongestInput = 8192;
constexpr const char16_t *kPrinterName = u"Fuzz Printer";
constexpr DWORD kHeapStartWord = 0x05000101;

struct Setup {
  winplat::testing::MachineRoot root;
  HANDLE printer = nullptr;

  Setup() {
    // The setup lives as long as the run and is never destroyed: its folder goes at exit.
    winplat::testing::remove_root_at_exit(root);
    root.add_printer(kPrinterName);
    std::u16string name(kPrinterName);
    OpenPrinterW(name.data(), &printer, nullptr);
    GfHeapStart(kHeapStartWord);
  }
};

Setup &setup() {
  static auto *instance = new Setup();
  return *instance;
}

void check(bool condition) {
  if (!condition)
    std::abort();
}

void store(HANDLE printer, const char16_t *value, DWORD type,
           const std::uint8_t *data, std::size_t size) {
  std::u16string name(value);
  // Printer data takes no NULL data pointer for a value, even an empty one.
  static std::uint8_t empty = 0;
  SetPrinterDataW(printer, name.data(), type,
                  const_cast<std::uint8_t *>(size == 0 ? &empty : data),
                  static_cast<DWORD>(size));
}

} // namespace

// Input: one flags byte (bit 0: the user's table, else the defaults; bit 1: the
// count is the rows' own row count, else the next 4 bytes; bits 2-3: the count
// value's type; bit 4: the rows value is REG_SZ), then the count if taken from
// the input, then the rows.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size < 1 || size > kLongestInput)
    return 0;
  Setup &s = setup();
  const std::uint8_t flags = data[0];
  ++data;
  --size;
  const bool user = (flags & 1) != 0;
  DWORD count = 0;
  if ((flags & 2) == 0) {
    if (size < 4)
      return 0;
    std::memcpy(&count, data, 4);
    data += 4;
    size -= 4;
  } else {
    count = static_cast<DWORD>(size / kSubstitutionRowSize);
  }
  static constexpr DWORD kCountTypes[] = {REG_DWORD, REG_DWORD, REG_BINARY,
                                          REG_SZ};
  const DWORD count_type = kCountTypes[(flags >> 2) & 3];
  const DWORD rows_type = (flags & 16) != 0 ? REG_SZ : REG_BINARY;

  store(s.printer, user ? u"SubFonts" : u"DefaultSubFonts", count_type,
        reinterpret_cast<const std::uint8_t *>(&count), sizeof(count));
  store(s.printer, user ? u"SubFontsTable" : u"DefaultSubFontsTable", rows_type,
        data, size);

  DWORD loaded = 0xFFFFFFFF;
  SUBSTITUTION_ROW *rows = SubFontTableLoad(s.printer, &loaded,
                                            user ? SubstitutionTable::User
                                                 : SubstitutionTable::Default);
  if (rows == nullptr) {
    check(loaded == 0);
    return 0;
  }
  check(loaded != 0 && loaded == count &&
        static_cast<std::size_t>(loaded) * kSubstitutionRowSize == size);
  check(count_type == REG_DWORD && rows_type == REG_BINARY);
  // Every byte matches the stored rows, except the last character of a name
  // that filled its field, which becomes the terminator.
  for (DWORD i = 0; i < loaded; ++i) {
    const std::uint8_t *stored =
        data + static_cast<std::size_t>(i) * kSubstitutionRowSize;
    WCHAR face[kSubstitutionFaceLength];
    std::memcpy(face, stored, sizeof(face));
    bool terminated = false;
    for (int c = 0; c < kSubstitutionFaceLength - 1; ++c) {
      check(rows[i].face[c] == face[c]);
      terminated = terminated || face[c] == 0;
    }
    const WCHAR last = terminated || face[kSubstitutionFaceLength - 1] == 0
                           ? face[kSubstitutionFaceLength - 1]
                           : 0;
    check(rows[i].face[kSubstitutionFaceLength - 1] == last);
    check(std::memcmp(&rows[i].device_font_code, stored + sizeof(face), 2) ==
          0);
  }
  GfMemFree(rows);
  for (const HeapPoolView &pool : heap_pools()) {
    check(pool.free_entries.size() == 1 &&
          pool.free_entries[0].size == kHeapPoolSize);
  }
  return 0;
}

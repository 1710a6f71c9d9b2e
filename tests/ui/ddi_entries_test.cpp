// The driver's entry points without a sheet, called through the library's exports as the spooler
// and applications call them: DEVMODE conversion, DevQueryPrint, the document events, and every
// device capability of both models.
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "ui/entry/ddi_entries.h"
#include "ui/entry/device_capabilities.h"

#include <winplat/driver_ui.h>
#include <winplat/kernel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ui_test::Model;
using ui_test::SheetMachine;

using ConvertProc = BOOL(WINAPI*)(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD);
using QueryProc = BOOL(WINAPI*)(HANDLE, DEVMODEW*, DWORD*);
using EventProc = INT(WINAPI*)(HANDLE, HDC, INT, ULONG, void*, ULONG, void*);

// Stored as the last error before a call, so the test can tell whether the call changed it. The
// call with an unknown mode below must leave this value in place.
constexpr DWORD kSentinelError = 0xDEAD;

// Reads a 16-bit field at a byte offset through memcpy, so unaligned offsets inside a raw record
// are fine. The value is in host byte order. Nothing checks bounds, so offset plus 2 must lie
// inside the vector. Offsets 64, 66, 68 and 70 are dmSpecVersion, dmDriverVersion, dmSize and
// dmDriverExtra of a DEVMODEW, which follow its 32-character device name.
WORD word_at(const std::vector<BYTE>& record, std::size_t offset) {
  WORD value = 0;
  std::memcpy(&value, record.data() + offset, 2);
  return value;
}

// Writes a 16-bit field the same way word_at reads one. The caller must keep offset plus 2 inside
// the vector.
void set_word(std::vector<BYTE>& record, std::size_t offset, WORD value) { std::memcpy(record.data() + offset, &value, 2); }

// The converter is fetched by its export name, so every call goes through the library's export the
// way an outside caller would. Each output buffer is prefilled with a marker byte, and a byte that
// still holds the marker proves the driver wrote nothing there.
TEST(ConvertDevMode, AnswersEachModeAsTheCallerNeeds) {
  SheetMachine machine(Model::A);
  const auto convert = machine.entry<ConvertProc>("DrvConvertDevMode");
  ASSERT_NE(convert, nullptr);
  std::u16string name = machine.printer;

  // The driver's default, one byte short and then with room.
  std::vector<BYTE> out(2816 + 16, 0xCD);
  // 2815 is one byte under the 2816 the driver needs, which is 220 public plus 2596 private bytes.
  // The call fails, raises needed to 2816, and leaves out[0] untouched.
  LONG needed = 2815;
  SetLastError(kSentinelError);
  EXPECT_FALSE(convert(name.data(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &needed, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 2816);
  EXPECT_EQ(out[0], 0xCD);
  // needed still holds 2816 from the failed call, so this retry has exactly enough room. out[2816]
  // keeping its marker shows the write stopped at that size.
  EXPECT_TRUE(convert(name.data(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &needed, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(word_at(out, 68), 220);   // dmSize
  EXPECT_EQ(word_at(out, 70), 2596);  // dmDriverExtra
  EXPECT_EQ(out[2816], 0xCD);
  // The driver's default record is kept as the reference whose private part, at offset 220, later
  // conversions are compared against.
  const std::vector<BYTE> driver(out.begin(), out.begin() + 2816);

  // Into an older, smaller record: what both hold, under the target's own sizes.
  std::vector<BYTE> small(188 + 1000 + 16, 0xEE);
  // The target header declares 188 public and 1000 private bytes and a driver version of 0x0123.
  // The 16 spare bytes carry the marker 0xEE.
  set_word(small, 68, 188);
  set_word(small, 70, 1000);
  set_word(small, 66, 0x0123);
  needed = 1188;
  std::vector<BYTE> source = driver;
  // CDM_CONVERT keeps the target's own sizes. needed stays 1188, which is 188 plus 1000, and the
  // driver version stays 0x0123. Only the first 1000 of the 2596 private bytes are copied, from
  // source offset 220 to target offset 188.
  EXPECT_TRUE(convert(name.data(), reinterpret_cast<DEVMODEW*>(source.data()), reinterpret_cast<DEVMODEW*>(small.data()),
                      &needed, CDM_CONVERT));
  EXPECT_EQ(needed, 1188);
  EXPECT_EQ(word_at(small, 64), 0x320);  // dmSpecVersion of a 188-byte record
  EXPECT_EQ(word_at(small, 66), 0x0123);
  EXPECT_EQ(word_at(small, 68), 188);
  EXPECT_EQ(word_at(small, 70), 1000);
  EXPECT_EQ(std::memcmp(small.data() + 188, driver.data() + 220, 1000), 0);
  // The marker at offset 1188, just past 188 plus 1000, is unchanged, so the conversion wrote
  // nothing past the target's declared size.
  EXPECT_EQ(small[1188], 0xEE);

  // The NT 3.51 form asks 2,784 bytes.
  needed = 100;
  // With needed at 100, the 3.51 form fails and reports 2784. That is the 188-byte public part
  // plus all 2596 private bytes, not the target's sizes.
  EXPECT_FALSE(convert(name.data(), reinterpret_cast<DEVMODEW*>(source.data()), reinterpret_cast<DEVMODEW*>(small.data()),
                       &needed, CDM_CONVERT351));
  EXPECT_EQ(needed, 2784);
  std::vector<BYTE> old(2784, 0);
  EXPECT_TRUE(convert(name.data(), reinterpret_cast<DEVMODEW*>(source.data()), reinterpret_cast<DEVMODEW*>(old.data()),
                      &needed, CDM_CONVERT351));
  // The 3.51 form always writes spec version 0x320, driver version 0x350 and size 188, whatever
  // the source record holds.
  EXPECT_EQ(word_at(old, 64), 0x320);
  EXPECT_EQ(word_at(old, 66), 0x350);
  EXPECT_EQ(word_at(old, 68), 188);

  // Bad calls.
  SetLastError(kSentinelError);
  // A null needed pointer is refused with ERROR_INVALID_PARAMETER before any buffer size is looked
  // at.
  EXPECT_FALSE(convert(name.data(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), nullptr, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  std::vector<BYTE> short_source(80, 0);
  // A source whose dmSize is 10 is too small to be a DEVMODE and is refused as an invalid
  // parameter.
  set_word(short_source, 68, 10);
  needed = 1188;
  SetLastError(kSentinelError);
  EXPECT_FALSE(convert(name.data(), reinterpret_cast<DEVMODEW*>(short_source.data()),
                       reinterpret_cast<DEVMODEW*>(small.data()), &needed, CDM_CONVERT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(kSentinelError);
  // Mode 8 matches none of the modes. The call fails, but the last error keeps the sentinel, so an
  // unknown mode shows only in the return value.
  EXPECT_FALSE(convert(name.data(), nullptr, nullptr, &needed, 8));
  EXPECT_EQ(GetLastError(), kSentinelError);
}

// The query returns TRUE in every case, so the verdict lies only in id. id starts at 0xBEEF, and
// an id still holding 0xBEEF means the job passed every test.
TEST(DevQueryPrint, NamesTheFirstFailedTestAndLeavesAPrintableJobAlone) {
  SheetMachine machine(Model::B);
  const auto query = machine.entry<QueryProc>("DevQueryPrint");
  auto printer = ui_test::open_printer(machine.printer);
  const DRIVER_DEVMODE good = ui_test::engine_defaults(Model::B, printer.get());
  struct Case {
    const char* what;
    void (*change)(DRIVER_DEVMODE&);
    DWORD id;
  };
  // The last case breaks both orientation and copies and expects orientation's id. The checks
  // therefore run with orientation before copies, and the first failure found is the one reported.
  const Case cases[] = {
      {"printable", [](DRIVER_DEVMODE&) {}, 0xBEEF},
      {"size 212", [](DRIVER_DEVMODE& d) { d.dmSize = 212; }, 1763},
      {"orientation 3", [](DRIVER_DEVMODE& d) { d.dmOrientation = 3; }, 1761},
      {"custom size without a length",
       [](DRIVER_DEVMODE& d) {
         // Both size fields are flagged as present, but the length is 0, so the custom size cannot
         // be used.
         d.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
         d.dmPaperLength = 0;
       },
       1765},
      {"1000 copies", [](DRIVER_DEVMODE& d) { d.dmCopies = 1000; }, 1759},
      {"no copies", [](DRIVER_DEVMODE& d) { d.dmCopies = 0; }, 1759},
      {"colour 3", [](DRIVER_DEVMODE& d) { d.dmColor = 3; }, 1757},
      {"driver extra 100", [](DRIVER_DEVMODE& d) { d.dmDriverExtra = 100; }, 1755},
      {"orientation before copies", [](DRIVER_DEVMODE& d) { d.dmOrientation = 0; d.dmCopies = 1000; }, 1761},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts again from the model's defaults, so only its own change differs from a
    // printable job.
    DRIVER_DEVMODE devmode = good;
    c.change(devmode);
    DWORD id = 0xBEEF;
    EXPECT_TRUE(query(printer.get(), reinterpret_cast<DEVMODEW*>(&devmode), &id));
    EXPECT_EQ(id, c.id);
  }
  DWORD id = 0xBEEF;
  // A null DEVMODE is answered TRUE and leaves id untouched.
  EXPECT_TRUE(query(printer.get(), nullptr, &id));
  EXPECT_EQ(id, 0xBEEFu);
}

// Every event is sent with null handles and buffers, so these answers need no printer or device
// context. Events 1, 2, 5, 6 and 0x10005 answer 1, and events 3, 4, 7, 8 and 0x10008 answer 0.
TEST(DocumentEvent, SucceedsForCreateStartDocumentAndStartPageOnly) {
  SheetMachine machine(Model::A);
  const auto event = machine.entry<EventProc>("DrvDocumentEvent");
  const struct {
    INT event;
    INT result;
  } cases[] = {{1, 1}, {2, 1}, {3, 0}, {4, 0}, {5, 1}, {6, 1}, {7, 0}, {8, 0}, {0x10005, 1}, {0x10008, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    EXPECT_EQ(event(nullptr, nullptr, c.event, 0, nullptr, 0, nullptr), c.result);
  }
}

// The version is derived from dmSize. Sizes 188, 212 and 220 map to fixed versions. Size 200 falls
// back to the record's own word at offset 64, which is 0x0777 here. Size 71 and a null record both
// give 0.
TEST(DevmodeSpecVersion, BySize) {
  std::vector<BYTE> record(80, 0);
  set_word(record, 64, 0x0777);
  const struct {
    WORD size;
    WORD version;
  } cases[] = {{188, 0x320}, {212, 0x400}, {220, 0x401}, {200, 0x0777}, {71, 0}};
  for (const auto& c : cases) {
    set_word(record, 68, c.size);
    EXPECT_EQ(DevmodeSpecVersion(reinterpret_cast<const DEVMODEW*>(record.data())), c.version) << c.size;
  }
  EXPECT_EQ(DevmodeSpecVersion(nullptr), 0);
}

// ---- Device capabilities ----------------------------------------------------------------------------

constexpr DWORD kNotChecked = 0xFFFFFFFE;

// One row per capability index, with the expected answer for each model. kNotChecked marks answers
// that are not compared, but the calls with and without an output buffer must still agree.
struct CapabilityRow {
  WORD capability;
  DWORD model_a;
  DWORD model_b;
};

// Indices 0, 19 to 21, 23, 24, 34 and 0xFFFF are unsupported and answer GDI_ERROR. The two models
// differ only in DC_FIELDS, DC_DUPLEX and DC_PRINTERMEM. Extents pack y in the high word and x in
// the low word, so (1480 << 16) | 900 is 96994180. DC_SIZE 220 and DC_EXTRA 2596 add up to the
// 2816 the conversion test asks for.
const CapabilityRow kCapabilities[] = {
    {0, GDI_ERROR, GDI_ERROR},
    {DC_FIELDS, 0x0780BF03, 0x0780AF03},
    {DC_PAPERS, 20, 20},
    {DC_PAPERSIZE, 20, 20},
    {DC_MINEXTENT, (1480u << 16) | 900u, (1480u << 16) | 900u},
    {DC_MAXEXTENT, (4572u << 16) | 3048u, (4572u << 16) | 3048u},
    {DC_BINS, kNotChecked, kNotChecked},
    {DC_DUPLEX, 1, 0},
    {DC_SIZE, 220, 220},
    {DC_EXTRA, 2596, 2596},
    {DC_VERSION, 0x401, 0x401},
    {DC_DRIVER, 0x400, 0x400},
    {DC_BINNAMES, kNotChecked, kNotChecked},
    {DC_ENUMRESOLUTIONS, 0, 0},
    {DC_FILEDEPENDENCIES, 0, 0},
    {DC_TRUETYPE, DCTT_DOWNLOAD, DCTT_DOWNLOAD},
    {DC_PAPERNAMES, 20, 20},
    {DC_ORIENTATION, 90, 90},
    {DC_COPIES, 999, 999},
    {19, GDI_ERROR, GDI_ERROR},
    {20, GDI_ERROR, GDI_ERROR},
    {21, GDI_ERROR, GDI_ERROR},
    {DC_COLLATE, 1, 1},
    {23, GDI_ERROR, GDI_ERROR},
    {24, GDI_ERROR, GDI_ERROR},
    {DC_PERSONALITY, 0, 0},
    {DC_PRINTRATE, 6, 6},
    {DC_PRINTRATEUNIT, PRINTRATEUNIT_PPM, PRINTRATEUNIT_PPM},
    {DC_PRINTERMEM, 262144, kNotChecked},
    {DC_MEDIAREADY, 1, 1},
    {DC_STAPLE, 0, 0},
    {DC_PRINTRATEPPM, 6, 6},
    {DC_COLORDEVICE, 1, 1},
    {DC_NUP, 2, 2},
    {34, GDI_ERROR, GDI_ERROR},
    {0xFFFF, GDI_ERROR, GDI_ERROR},
};

class Capabilities : public ::testing::TestWithParam<Model> {};

// Each index is called twice, once with a null output as a count query and once with an 8256-byte
// buffer. Both calls must give the same answer.
TEST_P(Capabilities, EveryIndexAnswersAsTheTableSaysWithAndWithoutAnOutput) {
  SheetMachine machine(GetParam());
  const auto capabilities = machine.entry<PFN_DrvDeviceCapabilities>("DrvDeviceCapabilities");
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = machine.printer;
  for (const CapabilityRow& row : kCapabilities) {
    SCOPED_TRACE(row.capability);
    const DWORD expected = GetParam() == Model::A ? row.model_a : row.model_b;
    const DWORD without = capabilities(printer.get(), name.data(), row.capability, nullptr, nullptr);
    std::vector<BYTE> output(64 * 64 * 2 + 64, 0xCD);
    const DWORD with = capabilities(printer.get(), name.data(), row.capability, output.data(), nullptr);
    if (expected != kNotChecked) {
      EXPECT_EQ(without, expected);
    }
    EXPECT_EQ(with, without);
  }
}

// Bytes past rows times row size must keep the marker. For example, DC_PAPERS answers 20, so 20
// times 2 is 40, and bytes from 40 on must hold 0xCD. DC_MINEXTENT returns a packed extent rather
// than a count, so it is allowed a fixed 4 bytes. Paper names take 128 bytes each (64 characters)
// and bin names 48 bytes (24 characters).
TEST_P(Capabilities, WritesNoMoreThanTheAnswerCounts) {
  SheetMachine machine(GetParam());
  const auto capabilities = machine.entry<PFN_DrvDeviceCapabilities>("DrvDeviceCapabilities");
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = machine.printer;
  const struct {
    WORD capability;
    std::size_t bytes_per_row;
  } sized[] = {{DC_PAPERS, 2}, {DC_PAPERSIZE, 8}, {DC_BINS, 2}, {DC_BINNAMES, 48}, {DC_PAPERNAMES, 128},
               {DC_ENUMRESOLUTIONS, 8}, {DC_NUP, 4}, {DC_MINEXTENT, 0}};
  for (const auto& s : sized) {
    SCOPED_TRACE(s.capability);
    std::vector<BYTE> output(64 * 128 + 64, 0xCD);
    const DWORD rows = capabilities(printer.get(), name.data(), s.capability, output.data(), nullptr);
    const std::size_t written = s.capability == DC_MINEXTENT ? 4 : rows * s.bytes_per_row;
    for (std::size_t at = written; at < output.size(); ++at) ASSERT_EQ(output[at], 0xCD) << "byte " << at;
  }
  // The paper ids and sizes of the list, in order, portrait.
  std::vector<WORD> ids(20);
  std::vector<POINT> sizes(20);
  capabilities(printer.get(), name.data(), DC_PAPERS, ids.data(), nullptr);
  capabilities(printer.get(), name.data(), DC_PAPERSIZE, sizes.data(), nullptr);
  for (std::size_t index = 0; index < ids.size(); ++index) {
    const std::pair<LONG, LONG> size{sizes[index].x, sizes[index].y};
    if (ids[index] == 9) {
      EXPECT_EQ(size, (std::pair<LONG, LONG>{2100, 2970}));
    } else if (ids[index] == 1) {
      EXPECT_EQ(size, (std::pair<LONG, LONG>{2159, 2794}));
    }
  }
  // DC_NUP answers a count of 2, so two DWORDs receive the layouts 2 and 4.
  std::vector<DWORD> nup(2);
  capabilities(printer.get(), name.data(), DC_NUP, nup.data(), nullptr);
  EXPECT_EQ(nup, (std::vector<DWORD>{2, 4}));
  std::vector<WCHAR> media(64);
  capabilities(printer.get(), name.data(), DC_MEDIAREADY, media.data(), nullptr);
  EXPECT_EQ(std::u16string(media.data()), u"Letter");  // an English sheet
}

// A DEVMODE is accepted only when the device name passed agrees with its dmDeviceName and its
// private size is the driver's own. The matching call answers 220. A changed tenth character, a
// null name, or a dmDriverExtra of 100 instead of 2596 each give GDI_ERROR.
TEST_P(Capabilities, ADevmodeOfAnotherDeviceOrDriverIsRefused) {
  SheetMachine machine(GetParam());
  const auto capabilities = machine.entry<PFN_DrvDeviceCapabilities>("DrvDeviceCapabilities");
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = u"Quelm Printer X";
  DRIVER_DEVMODE devmode = ui_test::engine_defaults(GetParam(), printer.get());
  // The copy includes the terminator: 15 characters plus 1, times 2 bytes, is 32 bytes.
  std::memcpy(devmode.dmDeviceName, name.c_str(), (name.size() + 1) * 2);
  EXPECT_EQ(capabilities(printer.get(), name.data(), DC_SIZE, nullptr, reinterpret_cast<DEVMODEW*>(&devmode)), 220u);
  std::u16string tenth_differs = name;
  // Index 9 is the 'n' of "Printer", so the name becomes "Quelm Pripter X".
  tenth_differs[9] = u'p';
  EXPECT_EQ(capabilities(printer.get(), tenth_differs.data(), DC_SIZE, nullptr, reinterpret_cast<DEVMODEW*>(&devmode)),
            GDI_ERROR);
  EXPECT_EQ(capabilities(printer.get(), nullptr, DC_SIZE, nullptr, reinterpret_cast<DEVMODEW*>(&devmode)), GDI_ERROR);
  devmode.dmDriverExtra = 100;
  EXPECT_EQ(capabilities(printer.get(), name.data(), DC_SIZE, nullptr, reinterpret_cast<DEVMODEW*>(&devmode)), GDI_ERROR);
}

// The name generator gives each instance a readable suffix in place of an index.
INSTANTIATE_TEST_SUITE_P(Models, Capabilities, ::testing::Values(Model::A, Model::B),
                         [](const auto& info) { return info.param == Model::A ? "ModelA" : "ModelB"; });

// Sources 7 and 257 are always listed. When tray bit 0 is set, each set bit n adds source 273 + n,
// so 0xB (bits 0, 1 and 3) adds 273, 274 and 276. Without bit 0, as with 0xE, no tray is added. A
// set bypass field adds 289.
TEST(BinList, FollowsTheInstalledTrays) {
  const struct {
    WORD trays;
    WORD bypass;
    std::vector<INT> sources;
  } cases[] = {
      {0x0, 0, {7, 257}},
      {0x1, 0, {7, 257, 273}},
      {0x3, 1, {7, 257, 273, 274, 289}},
      {0xB, 0, {7, 257, 273, 274, 276}},
      {0x7, 0, {7, 257, 273, 274, 275}},
      {0xF, 1, {7, 257, 273, 274, 275, 276, 289}},
      {0xE, 0, {7, 257}},  // trays reported without tray 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trays);
    // Only the two tray fields are filled and the printer handle is null, so the list depends on
    // the DEVMODE alone.
    DRIVER_DEVMODE devmode{};
    devmode.dmpTrayField[1] = c.trays;
    devmode.dmpTrayField[2] = c.bypass;
    BinRow rows[kMaxBinRows];
    const int count = GetBinList(nullptr, &devmode, kBinListRequest, rows);
    std::vector<INT> sources;
    for (int index = 0; index < count; ++index) sources.push_back(rows[index].source);
    EXPECT_EQ(sources, c.sources);
    // A request other than kBinListRequest, here 122, returns no rows.
    EXPECT_EQ(GetBinList(nullptr, &devmode, 122, rows), 0);
  }
}

}  // namespace

// The eight operations of the engine's module, for both model builds: the DEVMODE a PDEV starts
// from, the merge with the application's DEVMODE and the overlay handshake on the state file,
// the check, the revised copy and its release, the job's stages, the poster magnification and
// the binding code; and what each does when its memory cannot be had.
#include "rules/derived_layout.h"
#include "rules/driver_devmode.h"
#include "rules/module_support.h"

#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/locale.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The operations of the two model builds linked into this program.
#define DECLARE_ENGINE_OPERATIONS                                                                 \
  BOOL UI_setdefault(DRIVER_DEVMODE* out, LPCWSTR deviceName, HANDLE printer);                    \
  DRIVER_DEVMODE* UI_modify(DRIVER_DEVMODE* target, const DEVMODEW* source, HANDLE printer);      \
  DRIVER_DEVMODE* UI_check(DRIVER_DEVMODE* target, HANDLE printer);                               \
  DRIVER_DEVMODE* UI_revise(DRIVER_DEVMODE* devmode, BOOL release);                               \
  DRIVER_DEVMODE* UI_execoverlay(DRIVER_DEVMODE* devmode, HANDLE ignored);                        \
  DRIVER_DEVMODE* UI_filter(DRIVER_DEVMODE* devmode, INT stage);                                  \
  SHORT UI_getpostermag(DRIVER_DEVMODE* devmode);                                                 \
  INT UI_getduplexbind(DRIVER_DEVMODE* devmode, INT type, INT binding, INT flag);
namespace uirules::model_a {
// The two expansions give both model builds identical signatures, so the pointer types taken from
// model_a also fit model_b's functions.
DECLARE_ENGINE_OPERATIONS
}
namespace uirules::model_b {
DECLARE_ENGINE_OPERATIONS
}
#undef DECLARE_ENGINE_OPERATIONS

namespace {

using rules_test::Model;
using winplat::testing::Fault;

// This printer is added to the machine root and opened in SetUp. The setdefault and modify calls
// name it when looking up the stored DEVMODE.
constexpr const char16_t* kPrinter = u"Engine Printer";

// Each row holds one model build: its expected model tag, the path of the state file its overlay
// handshake reads and writes, and pointers to its eight operations. The tests reach every
// operation through this table.
struct Operations {
  Model model;
  const char* tag;
  const char16_t* state_file;
  decltype(&uirules::model_a::UI_setdefault) setdefault;
  decltype(&uirules::model_a::UI_modify) modify;
  decltype(&uirules::model_a::UI_check) check;
  decltype(&uirules::model_a::UI_revise) revise;
  decltype(&uirules::model_a::UI_execoverlay) execoverlay;
  decltype(&uirules::model_a::UI_filter) filter;
  decltype(&uirules::model_a::UI_getpostermag) getpostermag;
  decltype(&uirules::model_a::UI_getduplexbind) getduplexbind;
};

// Model A is expected to stamp "mt03" and model B "mt02". Each build has its own state file path,
// and write_state_file and state_file follow the row in use.
const Operations model_operations[] = {
    {Model::A, "mt03", u"C:\\_qumoc\\qvsc717f.syn", &uirules::model_a::UI_setdefault, &uirules::model_a::UI_modify,
     &uirules::model_a::UI_check, &uirules::model_a::UI_revise, &uirules::model_a::UI_execoverlay,
     &uirules::model_a::UI_filter, &uirules::model_a::UI_getpostermag, &uirules::model_a::UI_getduplexbind},
    {Model::B, "mt02", u"C:\\_qumoc\\qvsc717e.syn", &uirules::model_b::UI_setdefault, &uirules::model_b::UI_modify,
     &uirules::model_b::UI_check, &uirules::model_b::UI_revise, &uirules::model_b::UI_execoverlay,
     &uirules::model_b::UI_filter, &uirules::model_b::UI_getpostermag, &uirules::model_b::UI_getduplexbind},
};

// Lets gtest print a parameter by its model's name instead of dumping the raw structure.
void PrintTo(const Operations& operations, std::ostream* out) { *out << rules_test::model_name(operations.model); }

// The bytes are copied raw, padding included, so comparing two results checks every byte. A
// smaller size, such as kDevmodePublicSize, takes only the public part.
std::vector<BYTE> bytes_of(const DRIVER_DEVMODE& devmode, std::size_t size = sizeof(DRIVER_DEVMODE)) {
  const auto* bytes = reinterpret_cast<const BYTE*>(&devmode);
  return std::vector<BYTE>(bytes, bytes + size);
}

bool is_all_zero(const DRIVER_DEVMODE& devmode) {
  const auto bytes = bytes_of(devmode);
  return std::all_of(bytes.begin(), bytes.end(), [](BYTE b) { return b == 0; });
}

class EngineModuleTest : public rules_test::LocaleTest, public testing::WithParamInterface<Operations> {
 protected:
  // Country code 49 is an A4 country, so the factory defaults come out on paper size 9, A4. The
  // printer has to be added to the root before OpenPrinterW can find it.
  void SetUp() override {
    rules_test::LocaleTest::SetUp();
    winplat::testing::set_user_country(u"49");  // an A4 country
    root_.add_printer(kPrinter);
    std::u16string name(kPrinter);
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
  }
  void TearDown() override {
    // Faults are cleared first, so a fault a test left armed cannot fall on ClosePrinter or on the
    // base teardown.
    winplat::testing::clear_faults();
    if (printer_ != nullptr) ClosePrinter(printer_);
    rules_test::LocaleTest::TearDown();
  }

  const Operations& operations() const { return GetParam(); }

  // The DEVMODE a PDEV starts from on a printer without a stored one.
  DRIVER_DEVMODE defaults() {
    DRIVER_DEVMODE devmode;
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function. If the
    // call fails, the failure is recorded and the record is still returned.
    EXPECT_EQ(operations().setdefault(&devmode, kPrinter, printer_), TRUE);
    return devmode;
  }

  void write_state_file(std::string_view bytes) const {
    // host_path_of maps the model's Windows path into the test root. trunc drops any earlier
    // contents, so the file holds exactly the given bytes.
    std::ofstream(root_.host_path_of(operations().state_file), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string state_file() const {
    // The whole file is read back byte for byte, so a test can tell "010" from "01".
    std::ifstream in(root_.host_path_of(operations().state_file), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
};

// ---- UI_setdefault -------------------------------------------------------------------------

TEST_P(EngineModuleTest, SetDefaultBuildsTheFactoryDefaultsWithTheirSizes) {
  // Both a real handle and a null handle are tried, with no device name. Either way the result
  // must be the full valid factory record.
  for (HANDLE printer : {printer_, static_cast<HANDLE>(nullptr)}) {
    DRIVER_DEVMODE devmode;
    // The 0xA5 fill exposes any byte setdefault fails to write. The zero expected in
    // dmpReserved1037 proves the record is cleared before the defaults go in.
    std::memset(&devmode, 0xA5, sizeof devmode);
    ASSERT_EQ(operations().setdefault(&devmode, nullptr, printer), TRUE);
    EXPECT_EQ(uirules::IsValidDriverDevmode(&devmode), TRUE);
    EXPECT_EQ(std::memcmp(devmode.dmpModelTag, operations().tag, 4), 0);
    EXPECT_EQ(devmode.dmPaperSize, 9);
    // Sized as the merge would size it, not left at zero.
    EXPECT_EQ(devmode.dmpPaperHeight, 2970);
    EXPECT_EQ(devmode.dmpSourceImageHeight, 6752);
    EXPECT_EQ(devmode.dmpOutputPaper, 9);
    EXPECT_EQ(devmode.dmpOutputImageWidth, 4672);
    EXPECT_EQ(devmode.dmpSheetHeight, 7014);
    EXPECT_EQ(devmode.dmpReserved1037[0], 0);  // zeroed before the defaults
  }
}

// A stored record is kept whenever it passes the validity test, even with another model's tag,
// since mt01 and mt07 are both in the accepted range. Only its unterminated name is cut. A record
// missing its signature, one holding just the public part, or no stored record at all each yields
// this model's own defaults.
TEST_P(EngineModuleTest, SetDefaultTakesAValidStoredDevmodeAsItIs) {
  const DRIVER_DEVMODE own = defaults();
  DRIVER_DEVMODE other_model = own;
  std::memcpy(other_model.dmpModelTag, operations().model == Model::A ? "mt07" : "mt01", 4);
  other_model.dmOrientation = 2;
  DRIVER_DEVMODE unsigned_record = own;
  unsigned_record.dmpSignature[1] = 0;
  DRIVER_DEVMODE unterminated = own;
  for (auto& unit : unterminated.dmpUserName) unit = u'u';
  DRIVER_DEVMODE cut = unterminated;
  // dmpUserName holds 32 units, so index 31 is its last unit, where the cut puts the terminator.
  cut.dmpUserName[31] = 0;
  DRIVER_DEVMODE public_only = own;
  public_only.dmDriverExtra = 0;

  struct Case {
    const char* name;
    std::vector<BYTE> stored;
    std::vector<BYTE> expected;
  };
  const Case cases[] = {
      {"another model's valid record", bytes_of(other_model), bytes_of(other_model)},
      {"an unterminated name", bytes_of(unterminated), bytes_of(cut)},
      {"a record without its signature", bytes_of(unsigned_record), bytes_of(own)},
      {"the public part alone", bytes_of(public_only, kDevmodePublicSize), bytes_of(own)},
      {"none", {}, bytes_of(own)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored record is replaced on each pass. An empty vector leaves the printer with no
    // stored DEVMODE.
    root_.set_printer_devmode(kPrinter, c.stored);
    DRIVER_DEVMODE devmode;
    ASSERT_EQ(operations().setdefault(&devmode, kPrinter, printer_), TRUE);
    EXPECT_EQ(bytes_of(devmode), c.expected);
  }
}

// The printer's stored record is outside input too: whoever stored it may have set what no page
// allows. A poster in reverse order with the watermark on and an overlap past the Poster page's
// 30 mm is held to what the Poster page leaves (the poster, the factory's 15 mm overlap), whether
// the engine hands the record out or an application's public part alone is merged into it.
TEST_P(EngineModuleTest, AStoredRecordIsHeldToWhatThePagesAllow) {
  DRIVER_DEVMODE stored = defaults();
  // Overlap 500 is past the Poster page's 30 mm limit. The expectations below show it comes back
  // as the factory 15, and that reverse order and the watermark are both cleared while the poster
  // setting is kept.
  stored.dmpPoster = 4;
  stored.dmpOutputFlagR = 1;
  stored.dmpWatermark = 1;
  stored.dmpPosterOverlap = 500;
  const auto expect_held = [](const DRIVER_DEVMODE& d) {
    EXPECT_EQ(d.dmpPoster, 4);
    EXPECT_EQ(d.dmpOutputFlagR, 0);
    EXPECT_EQ(d.dmpWatermark, 0);
    EXPECT_EQ(d.dmpPosterOverlap, 15);
  };
  root_.set_printer_devmode(kPrinter, bytes_of(stored));
  DRIVER_DEVMODE handed_out;
  ASSERT_EQ(operations().setdefault(&handed_out, kPrinter, printer_), TRUE);
  expect_held(handed_out);

  DRIVER_DEVMODE application = stored;
  // With dmDriverExtra 0, the application's block claims no private part. Only its public fields
  // can be merged into the stored target.
  application.dmDriverExtra = 0;
  const auto block = std::make_unique<BYTE[]>(kDevmodePublicSize);
  std::memcpy(block.get(), &application, kDevmodePublicSize);
  DRIVER_DEVMODE target = stored;
  ASSERT_EQ(operations().modify(&target, reinterpret_cast<const DEVMODEW*>(block.get()), printer_), &target);
  expect_held(target);
}

TEST_P(EngineModuleTest, SetDefaultReportsFailureWhenItCannotBuildTheDefaults) {
  // GlobalAlloc fails from the first call onwards, so no allocation setdefault tries can succeed.
  winplat::testing::fail_from_call(Fault::GlobalAlloc, 1);
  DRIVER_DEVMODE devmode;
  std::memset(&devmode, 0xA5, sizeof devmode);
  EXPECT_EQ(operations().setdefault(&devmode, kPrinter, printer_), FALSE);
  // On failure the output is cleared rather than left holding the 0xA5 fill or a partial record.
  EXPECT_TRUE(is_all_zero(devmode));
  EXPECT_EQ(operations().setdefault(nullptr, kPrinter, printer_), FALSE);
}

// ---- UI_modify and UI_check ----------------------------------------------------------------

TEST_P(EngineModuleTest, ModifyMergesTheApplicationsDevmode) {
  const DRIVER_DEVMODE start = defaults();
  DRIVER_DEVMODE application = start;
  application.dmDriverExtra = 0;
  application.dmPaperSize = 1;
  application.dmOrientation = 2;
  // The block is exactly the public part, as an application would pass it, so modify must not read
  // past kDevmodePublicSize.
  const auto block = std::make_unique<BYTE[]>(kDevmodePublicSize);
  std::memcpy(block.get(), &application, kDevmodePublicSize);

  DRIVER_DEVMODE target = start;
  EXPECT_EQ(operations().modify(&target, reinterpret_cast<const DEVMODEW*>(block.get()), printer_), &target);
  EXPECT_EQ(target.dmPaperSize, 1);
  EXPECT_EQ(target.dmOrientation, 2);
  // Paper size 1 (Letter) in orientation 2 (landscape) gives a height of 2159, Letter's 215.9 mm
  // short side in tenths of a millimetre.
  EXPECT_EQ(target.dmpPaperHeight, 2159);
  // The source block must come back unchanged, showing the merge reads the application's record
  // without writing it.
  EXPECT_EQ(std::memcmp(block.get(), &application, kDevmodePublicSize), 0);

  // A null target gives a null result even with a valid printer handle.
  EXPECT_EQ(operations().modify(nullptr, nullptr, printer_), nullptr);
}

TEST_P(EngineModuleTest, ModifyRunsTheOverlayHandshakeOfAnEnable) {
  struct Case {
    const char* name;
    const char* state;
    BYTE watermark;
    BYTE overlay;  // a watermark and an overlay exclude each other
    BYTE overlay_once;
    const char* state_after;
    BYTE overlay_after;
  };
  const Case cases[] = {
      {"a watermark job clears the run mark", "21", 1, 0, 1, "20", 0},
      {"a run-once overlay that ran goes", "01", 0, 1, 1, "01", 0},
      {"an overlay for every job stays", "01", 0, 1, 0, "01", 1},
      {"nothing ran", "00", 0, 1, 1, "00", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A third byte, "0", is appended to each state. The expected state_after carries it too, which
    // shows the handshake leaves that byte untouched.
    write_state_file(std::string(c.state) + "0");
    DRIVER_DEVMODE target = defaults();
    target.dmpWatermark = c.watermark;
    target.dmpOverlay = c.overlay;
    target.dmpOverlayOnce = c.overlay_once;
    // A null source runs the merge on the target alone, which is enough to trigger the handshake.
    ASSERT_EQ(operations().modify(&target, nullptr, printer_), &target);
    EXPECT_EQ(state_file(), std::string(c.state_after) + "0");
    EXPECT_EQ(target.dmpOverlay, c.overlay_after);
  }
}

TEST_P(EngineModuleTest, ModifyAndCheckReportFailureWhenTheyCannotMerge) {
  const DRIVER_DEVMODE start = defaults();
  DRIVER_DEVMODE target = start;
  // Orientation 9 is out of range. The final check below corrects it to 1, but neither failed call
  // may touch it.
  target.dmOrientation = 9;
  const DRIVER_DEVMODE before = target;
  // The second GlobalAlloc of modify is the descriptor. Failing it must return null.
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 2);  // the descriptor
  EXPECT_EQ(operations().modify(&target, nullptr, printer_), nullptr);
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 1);  // the module record
  EXPECT_EQ(operations().check(&target, printer_), nullptr);
  // After both failures, the target is byte-for-byte what it was before.
  EXPECT_EQ(bytes_of(target), bytes_of(before));

  EXPECT_EQ(operations().check(&target, printer_), &target);
  EXPECT_EQ(target.dmOrientation, 1);
  EXPECT_EQ(operations().check(nullptr, printer_), nullptr);
}

// ---- UI_revise -----------------------------------------------------------------------------

TEST_P(EngineModuleTest, ReviseHandsOutACopyUntilItIsReleased) {
  DRIVER_DEVMODE devmode = defaults();
  devmode.dmpSortMode = 0x81;
  const DRIVER_DEVMODE before = devmode;
  // Counting live global blocks shows revise's copy is the only allocation left behind, and that
  // releasing it frees it.
  const auto live_before = winplat::testing::global_memory_counts().live_blocks;

  DRIVER_DEVMODE* copy = operations().revise(&devmode, FALSE);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, &devmode);
  // Sort mode 0x81 is revised to 1 in the copy and collation is switched on. The caller's record
  // stays as it was.
  EXPECT_EQ(copy->dmpSortMode, 1);
  EXPECT_EQ(copy->dmCollate, 1);
  EXPECT_EQ(bytes_of(devmode), bytes_of(before));
  EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, live_before + 1);

  // A TRUE release frees the block it is given and returns null. With a null argument, both
  // release values return null.
  EXPECT_EQ(operations().revise(copy, TRUE), nullptr);
  EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, live_before);
  EXPECT_EQ(operations().revise(nullptr, TRUE), nullptr);
  EXPECT_EQ(operations().revise(nullptr, FALSE), nullptr);
}

TEST_P(EngineModuleTest, ReviseWithoutMemoryReturnsItsArgument) {
  DRIVER_DEVMODE devmode = defaults();
  const DRIVER_DEVMODE before = devmode;
  // Failing any one of the three allocations makes revise hand back its own argument unchanged.
  // The zero live count afterwards shows nothing was left allocated on any failure path.
  for (unsigned call : {1u, 2u, 3u}) {  // the module record, the descriptor, the copy
    SCOPED_TRACE(call);
    winplat::testing::fail_nth_call(Fault::GlobalAlloc, call);
    EXPECT_EQ(operations().revise(&devmode, FALSE), &devmode);
    winplat::testing::clear_faults();
  }
  EXPECT_EQ(bytes_of(devmode), bytes_of(before));
  EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, 0);
}

// ---- The job's stages ----------------------------------------------------------------------

TEST_P(EngineModuleTest, ExecOverlayCountsDownAndRecordsTheRun) {
  struct Case {
    const char* state;
    const char* state_after;
  };
  // Only the first two bytes are written; a byte that is no digit counts as "0".
  const Case cases[] = {{"100", "010"}, {"201", "111"}, {"000", "010"}, {"x9", "01"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    write_state_file(c.state);
    DRIVER_DEVMODE devmode = defaults();
    devmode.dmpOverlay = 1;
    devmode.dmpOverlayOnce = 1;
    // The handle is passed for the ignored parameter. The overlay flag is cleared after the run in
    // every case.
    EXPECT_EQ(operations().execoverlay(&devmode, printer_), &devmode);
    EXPECT_EQ(state_file(), c.state_after);
    EXPECT_EQ(devmode.dmpOverlay, 0);
  }
  EXPECT_EQ(operations().execoverlay(nullptr, printer_), nullptr);
}

TEST_P(EngineModuleTest, FilterDropsARunOnceOverlayAtTheStartOfADocumentOnly) {
  struct Case {
    INT stage;
    BYTE once;
    BYTE overlay_after;
  };
  // Only stage 0 with a run-once overlay turns the overlay off. Stages 1 to 3, and stage 0 with an
  // overlay for every job, leave it on.
  const Case cases[] = {{0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}};
  write_state_file("010");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    DRIVER_DEVMODE devmode = defaults();
    devmode.dmpOverlay = 1;
    devmode.dmpOverlayOnce = c.once;
    EXPECT_EQ(operations().filter(&devmode, c.stage), &devmode);
    EXPECT_EQ(devmode.dmpOverlay, c.overlay_after);
    // Filtering never rewrites the state file, whatever the stage.
    EXPECT_EQ(state_file(), "010");
  }
}

TEST_P(EngineModuleTest, PosterMagnificationAndBindingCode) {
  DRIVER_DEVMODE devmode = defaults();
  devmode.dmpPoster = 4;
  devmode.dmpPosterPaper = 9;
  // The check runs with no printer handle so that the poster's derived sizes are filled in before
  // the magnification and assembled sizes are read.
  ASSERT_EQ(operations().check(&devmode, nullptr), &devmode);
  EXPECT_EQ(operations().getpostermag(&devmode), 192);
  EXPECT_EQ(uirules::get_assembled_height(devmode), 13150);
  EXPECT_EQ(uirules::get_assembled_width(devmode), 8990);

  // With duplex off, the binding code is 0. With duplex on, binding 1 gives 2, binding 3 with the
  // flag set gives 3, and type 3 gives 0.
  devmode.dmpDuplex = 0;
  EXPECT_EQ(operations().getduplexbind(&devmode, 1, 1, 0), 0);
  devmode.dmpDuplex = 1;
  EXPECT_EQ(operations().getduplexbind(&devmode, 1, 1, 0), 2);
  EXPECT_EQ(operations().getduplexbind(&devmode, 1, 3, 1), 3);
  EXPECT_EQ(operations().getduplexbind(&devmode, 3, 1, 0), 0);
}

TEST_P(EngineModuleTest, NothingButTheRevisedCopyOutlivesACall) {
  write_state_file("010");
  DRIVER_DEVMODE devmode = defaults();
  DRIVER_DEVMODE other = devmode;
  // The record is passed whole as the application's DEVMODEW. revise is left out, because its copy
  // is the one block that is meant to outlive a call.
  operations().modify(&devmode, reinterpret_cast<const DEVMODEW*>(&other), printer_);
  operations().check(&devmode, printer_);
  operations().filter(&devmode, 0);
  operations().execoverlay(&devmode, printer_);
  operations().getpostermag(&devmode);
  EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, EngineModuleTest, testing::ValuesIn(model_operations),
                         [](const testing::TestParamInfo<Operations>& info) {
                           return info.param.model == Model::A ? std::string("ModelA") : std::string("ModelB");
                         });

}  // namespace

// The merge of a DEVMODE into a driver DEVMODE: the classes of source, the rule of every
// member group, the repairs, the rules between settings, what comes from printer data and the
// setting files, and the guarantees towards the caller (the source is never written, texts
// are cut inside their fields, a merged record merged into itself stays as it is).
#include "rules/merge.h"

#include "rules/derived_layout.h"
#include "rules/module_support.h"
#include "rules/paper_rules.h"

#include <winplat/kernel.h>
#include <winplat/registry.h>
#include <winplat/spooler.h>
#include <winplat/testing/locale.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using rules_test::make_defaults;
using rules_test::Model;
using rules_test::TestModule;
using namespace uirules;

// The two models that most tests loop over.
constexpr Model both_models[] = {Model::A, Model::B};
// Printer registered in the machine root by SetUp and opened there.
constexpr const char16_t* kPrinter = u"Merge Printer";

using Change = std::function<void(DRIVER_DEVMODE&)>;

// A record of size bytes in a heap block of exactly that size, so that a read past it is
// caught by the address sanitizer.
class ExactRecord {
 public:
  // Copies the bytes into a heap block of exactly size bytes. The sanitizer then catches any read
  // at or beyond size.
  ExactRecord(const void* bytes, std::size_t size) : block_(std::make_unique<BYTE[]>(size)), size_(size) {
    std::memcpy(block_.get(), bytes, size);
  }
  const BYTE* bytes() const { return block_.get(); }
  std::size_t size() const { return size_; }
  // Views the block as a DEVMODEW; the code under test must read no further than size.
  const DEVMODEW* devmode() const { return reinterpret_cast<const DEVMODEW*>(block_.get()); }
  // Snapshot of the block, compared before and after a merge to show the source was not written.
  std::vector<BYTE> copy() const { return std::vector<BYTE>(block_.get(), block_.get() + size_); }

 private:
  std::unique_ptr<BYTE[]> block_;
  std::size_t size_;
};

// The first bytes in which two records differ, by offset.
testing::AssertionResult same_records(const DRIVER_DEVMODE& actual, const DRIVER_DEVMODE& expected) {
  const auto* a = reinterpret_cast<const BYTE*>(&actual);
  const auto* e = reinterpret_cast<const BYTE*>(&expected);
  std::string differences;
  int shown = 0;
  // Stops after eight differences to keep the failure message short.
  for (std::size_t offset = 0; offset < sizeof(DRIVER_DEVMODE) && shown < 8; ++offset) {
    if (a[offset] == e[offset]) continue;
    differences += " [" + std::to_string(offset) + "] " + std::to_string(a[offset]) +
                   " != " + std::to_string(e[offset]);
    ++shown;
  }
  if (shown == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "records differ at" << differences;
}

// Writes exactly four bytes, with no terminator.
void set_tag(DRIVER_DEVMODE& devmode, const char* tag) { std::memcpy(devmode.dmpModelTag, tag, 4); }

// Gives the tag of the other model (A carries "mt03", B carries "mt02"), so a record marked with
// it counts as foreign.
const char* other_models_tag(Model model) { return model == Model::A ? "mt02" : "mt03"; }

class MergeTest : public rules_test::LocaleTest {
 protected:
  void SetUp() override {
    rules_test::LocaleTest::SetUp();
    // Country "49" makes the locale's paper A4 (9) in these tests unless a test sets another.
    winplat::testing::set_user_country(u"49");  // an A4 country
    root_.add_printer(kPrinter);
    std::u16string name(kPrinter);
    // ASSERT in SetUp ends the test if the printer cannot be opened, so printer_ is valid for
    // SetPrinterDataW and printer-backed merges.
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
  }
  void TearDown() override {
    // Closes the handle only if SetUp managed to open it.
    if (printer_ != nullptr) ClosePrinter(printer_);
    rules_test::LocaleTest::TearDown();
  }

  // The factory defaults of the module's model, checked once against themselves: every
  // derived member settled. The record merges start from.
  static DRIVER_DEVMODE settled(const TestModule& module) {
    auto record = make_defaults(module);
    // A null source merges the record against itself, which settles the derived members.
    EXPECT_EQ(MergeDevmode(module.get(), record.get(), nullptr, nullptr), TRUE);
    return *record;
  }

  // Merges a whole record, held in a block of exactly its size, into a copy of target.
  static DRIVER_DEVMODE merged(const TestModule& module, DRIVER_DEVMODE target, const DRIVER_DEVMODE& source,
                               HANDLE printer = nullptr) {
    // The source is copied into a block of exactly its size, and target is taken by value, so the
    // caller's records stay unchanged.
    const ExactRecord record(&source, sizeof source);
    EXPECT_EQ(MergeDevmode(module.get(), &target, record.devmode(), printer), TRUE);
    return target;
  }

  // An own source: the target's record with a change.
  static DRIVER_DEVMODE own_source(const DRIVER_DEVMODE& target, const Change& change) {
    // A copy of the target's bytes, so the source carries the target's own tag, sizes and version
    // and is classed as own.
    DRIVER_DEVMODE source = target;
    change(source);
    return source;
  }

  // Checks target against itself with a null source, applying the repairs without any other
  // record.
  static DRIVER_DEVMODE checked(const TestModule& module, DRIVER_DEVMODE target, HANDLE printer = nullptr) {
    EXPECT_EQ(MergeDevmode(module.get(), &target, nullptr, printer), TRUE);
    return target;
  }

  void write_file(std::u16string_view os_path, std::string_view bytes) const {
    // Writes the bytes to the host file that the machine root maps to the given OS path.
    std::ofstream(root_.host_path_of(os_path), std::ios::binary) << bytes;
  }

  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
};

// ---- Classes of source ---------------------------------------------------------------------

TEST_F(MergeTest, EachClassOfSourceIsMergedAsFarAsItGoes) {
  // How far the source is taken: everything, only its public part, or nothing (the result equals
  // the target checked against itself).
  enum class Merged { Everything, PublicOnly, Nothing };
  struct Case {
    const char* name;
    // The record handed in, as bytes: built from the target with the asked-for settings
    // (orientation 2, watermark on).
    std::function<std::vector<BYTE>(const DRIVER_DEVMODE& asked, Model model)> record;
    Merged merged;
  };
  const auto whole = [](const DRIVER_DEVMODE& devmode) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&devmode);
    return std::vector<BYTE>(bytes, bytes + sizeof devmode);
  };
  const Case cases[] = {
      {"own", [&](const DRIVER_DEVMODE& asked, Model) { return whole(asked); }, Merged::Everything},
      {"public only",
       [&](const DRIVER_DEVMODE& asked, Model) {
         auto bytes = whole(asked);
         // Cuts the record to its public part.
         bytes.resize(kDevmodePublicSize);
         // Clearing both bytes of dmDriverExtra makes the header claim no private part, consistent
         // with the block.
         bytes[offsetof(DRIVER_DEVMODE, dmDriverExtra)] = 0;
         bytes[offsetof(DRIVER_DEVMODE, dmDriverExtra) + 1] = 0;
         return bytes;
       },
       Merged::PublicOnly},
      {"another model's tag",
       [&](const DRIVER_DEVMODE& asked, Model model) {
         DRIVER_DEVMODE other = asked;
         set_tag(other, other_models_tag(model));
         return whole(other);
       },
       Merged::Nothing},
      {"an older public part",
       [&](const DRIVER_DEVMODE& asked, Model) {
         DRIVER_DEVMODE other = asked;
         // Header and block agree on an older public size of 156, yet the class is still Nothing.
         other.dmSize = 156;
         auto bytes = whole(other);
         bytes.resize(156 + kDevmodeDriverExtra);
         return bytes;
       },
       Merged::Nothing},
      {"another driver version",
       [&](const DRIVER_DEVMODE& asked, Model) {
         DRIVER_DEVMODE other = asked;
         other.dmDriverVersion = 0x300;
         return whole(other);
       },
       Merged::Nothing},
      {"another private size",
       [&](const DRIVER_DEVMODE& asked, Model) {
         DRIVER_DEVMODE other = asked;
         // A private size of 100 with a block of exactly public size plus 100, so the header
         // matches the block but not the driver.
         other.dmDriverExtra = 100;
         auto bytes = whole(other);
         bytes.resize(kDevmodePublicSize + 100);
         return bytes;
       },
       Merged::Nothing},
      {"none", [&](const DRIVER_DEVMODE&, Model) { return std::vector<BYTE>{}; }, Merged::Nothing},
  };

  for (const Model model : both_models) {
    const TestModule module(model);
    const DRIVER_DEVMODE target = settled(module);
    const DRIVER_DEVMODE asked = own_source(target, [](DRIVER_DEVMODE& d) {
      d.dmOrientation = 2;
      d.dmpWatermark = 1;
    });
    // The reference for Nothing: the target merged with a null source.
    const DRIVER_DEVMODE itself = checked(module, target);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rules_test::model_name(model)) + ", " + c.name);
      const auto bytes = c.record(asked, model);
      DRIVER_DEVMODE result = target;
      // An empty byte list stands for a null source.
      if (bytes.empty()) {
        ASSERT_EQ(MergeDevmode(module.get(), &result, nullptr, nullptr), TRUE);
      } else {
        const ExactRecord record(bytes.data(), bytes.size());
        ASSERT_EQ(MergeDevmode(module.get(), &result, record.devmode(), nullptr), TRUE);
      }
      switch (c.merged) {
        case Merged::Everything:
          EXPECT_EQ(result.dmOrientation, 2);
          EXPECT_EQ(result.dmpWatermark, 1);
          break;
        case Merged::PublicOnly:
          EXPECT_EQ(result.dmOrientation, 2);
          EXPECT_EQ(result.dmpWatermark, 0);
          break;
        case Merged::Nothing:
          EXPECT_TRUE(same_records(result, itself));
          break;
      }
    }
  }
}

// The header claims the full record, but each block is shorter. Every size, from 0 to one byte
// short, must merge as nothing, so no field is read past the block. The full size is classed as
// own.
TEST_F(MergeTest, ARecordShorterThanItsHeaderClaimsIsNotTakenAtItsWord) {
  const TestModule module(Model::A);
  const DRIVER_DEVMODE target = settled(module);
  const DRIVER_DEVMODE asked = own_source(target, [](DRIVER_DEVMODE& d) { d.dmpWatermark = 1; });
  for (const std::size_t size : {std::size_t{0}, std::size_t{40}, kDevmodeHeaderSize, std::size_t{219},
                                 std::size_t{2000}, kDriverDevmodeSize - 1}) {
    SCOPED_TRACE(size);
    // A 0-byte case still gets a 1-byte block, while size 0 is what is passed to the merge.
    const ExactRecord record(&asked, size == 0 ? 1 : size);
    DRIVER_DEVMODE result = target;
    // merge_devmode_record takes the block's real size separately from the header's claim.
    ASSERT_EQ(merge_devmode_record(module.get(), &result, record.bytes(), size, nullptr), TRUE);
    EXPECT_TRUE(same_records(result, checked(module, target)));
  }
  // At the full size, the same bytes are classed as Own.
  EXPECT_EQ(classify_source(reinterpret_cast<const BYTE*>(&asked), kDriverDevmodeSize, target), SourceClass::Own);
}

// A null target, a null descriptor or a zero-initialised DRVMODULE each return FALSE, and the
// target must stay byte for byte as before.
TEST_F(MergeTest, NoTargetOrNoDescriptorMergesNothing) {
  const TestModule module(Model::A);
  DRIVER_DEVMODE target = settled(module);
  const DRIVER_DEVMODE before = target;
  EXPECT_EQ(MergeDevmode(module.get(), nullptr, nullptr, nullptr), FALSE);
  EXPECT_EQ(MergeDevmode(nullptr, &target, nullptr, nullptr), FALSE);
  const DRVMODULE empty{};
  EXPECT_EQ(MergeDevmode(&empty, &target, nullptr, nullptr), FALSE);
  EXPECT_TRUE(same_records(target, before));
}

// ---- Member rules --------------------------------------------------------------------------

// An invalid value leaves the target's own (keep), is replaced in every class (always), or is
// replaced only when the target is checked against itself (repair).
TEST_F(MergeTest, InvalidValuesAreKeptRepairedOrReplaced) {
  struct Case {
    const char* name;
    Change own_value;  // a valid value of the target's, other than the default and the repair
    Change invalid;
    std::function<long long(const DRIVER_DEVMODE&)> member;
    long long from_own_source;  // the target holds its own value
    long long checked_itself;   // the target holds the invalid value
  };
  // clang-format off
  const Case cases[] = {
      // Public members: repaired.
      {"orientation", [](DRIVER_DEVMODE& d) { d.dmOrientation = 2; }, [](DRIVER_DEVMODE& d) { d.dmOrientation = 5; },
       [](const DRIVER_DEVMODE& d) { return d.dmOrientation; }, 2, 1},
      {"copies", [](DRIVER_DEVMODE& d) { d.dmCopies = 5; }, [](DRIVER_DEVMODE& d) { d.dmCopies = 1000; },
       [](const DRIVER_DEVMODE& d) { return d.dmCopies; }, 5, 1},
      {"source", [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; }, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 272; },
       [](const DRIVER_DEVMODE& d) { return d.dmDefaultSource; }, 257, 7},
      {"colour", [](DRIVER_DEVMODE& d) { d.dmColor = 1; }, [](DRIVER_DEVMODE& d) { d.dmColor = 3; },
       [](const DRIVER_DEVMODE& d) { return d.dmColor; }, 1, 2},
      {"collate", [](DRIVER_DEVMODE&) {}, [](DRIVER_DEVMODE& d) { d.dmCollate = 2; },
       [](const DRIVER_DEVMODE& d) { return d.dmCollate; }, 0, 1},
      {"resolution 300", [](DRIVER_DEVMODE&) {}, [](DRIVER_DEVMODE& d) { d.dmPrintQuality = d.dmYResolution = 300; },
       [](const DRIVER_DEVMODE& d) { return d.dmPrintQuality * 10000 + d.dmYResolution; }, 6000600, 6000600},
      // Private members: repaired.
      {"media", [](DRIVER_DEVMODE& d) { d.dmpMediaType = 2; }, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 4; },
       [](const DRIVER_DEVMODE& d) { return d.dmpMediaType; }, 2, 1},
      {"layout version",
       [](DRIVER_DEVMODE& d) { d.dmpLayoutVersion = kLayoutMono; }, [](DRIVER_DEVMODE& d) { d.dmpLayoutVersion = 777; },
       [](const DRIVER_DEVMODE& d) { return d.dmpLayoutVersion; }, kLayoutMono, kLayoutColor},
      // Private members: replaced always.
      {"N-up", [](DRIVER_DEVMODE& d) { d.dmpNup = 1; }, [](DRIVER_DEVMODE& d) { d.dmpNup = 2; },
       [](const DRIVER_DEVMODE& d) { return d.dmpNup; }, 0, 0},
      {"second page order", [](DRIVER_DEVMODE& d) { d.dmpNup299 = 1; }, [](DRIVER_DEVMODE& d) { d.dmpNup299 = 5; },
       [](const DRIVER_DEVMODE& d) { return d.dmpNup299; }, 4, 4},
      {"scale mode", [](DRIVER_DEVMODE& d) { d.dmpScaleMode = 2; }, [](DRIVER_DEVMODE& d) { d.dmpScaleMode = 3; },
       [](const DRIVER_DEVMODE& d) { return d.dmpScaleMode; }, 1, 1},
      {"watermark font",
       [](DRIVER_DEVMODE& d) { d.dmpWatermarkFont = 8; }, [](DRIVER_DEVMODE& d) { d.dmpWatermarkFont = 28; },
       [](const DRIVER_DEVMODE& d) { return d.dmpWatermarkFont; }, 4, 4},
      {"watermark last page",
       [](DRIVER_DEVMODE& d) { d.dmpWatermarkToPage = 5; }, [](DRIVER_DEVMODE& d) { d.dmpWatermarkToPage = 1000; },
       [](const DRIVER_DEVMODE& d) { return d.dmpWatermarkToPage; }, 999, 999},
      {"watermark tiled",
       [](DRIVER_DEVMODE& d) { d.dmpWatermarkPosition = 3; }, [](DRIVER_DEVMODE& d) { d.dmpWatermarkPosition = 7; },
       [](const DRIVER_DEVMODE& d) { return d.dmpWatermarkPosition; }, 0, 0},
      {"colour planes",
       [](DRIVER_DEVMODE& d) { d.dmpColorPlanes = 7; }, [](DRIVER_DEVMODE& d) { d.dmpColorPlanes = 0x30; },
       [](const DRIVER_DEVMODE& d) { return d.dmpColorPlanes; }, 15, 15},
      {"printable area",
       [](DRIVER_DEVMODE& d) { d.dmpPageFlags = 2; }, [](DRIVER_DEVMODE& d) { d.dmpPageFlags = 0x23; },
       [](const DRIVER_DEVMODE& d) { return d.dmpPageFlags; }, 1, 1},
      {"page flags bits 2..4",
       [](DRIVER_DEVMODE& d) { d.dmpPageFlags = 2; }, [](DRIVER_DEVMODE& d) { d.dmpPageFlags = 0x3E; },
       [](const DRIVER_DEVMODE& d) { return d.dmpPageFlags; }, 0x22, 0x22},
      {"poster sheet count", [](DRIVER_DEVMODE& d) { d.dmpPoster = 4; }, [](DRIVER_DEVMODE& d) { d.dmpPoster = 100; },
       [](const DRIVER_DEVMODE& d) { return d.dmpPoster; }, 0, 0},
      {"TrueType", [](DRIVER_DEVMODE&) {}, [](DRIVER_DEVMODE& d) { d.dmpTrueType = 3; },
       [](const DRIVER_DEVMODE& d) { return d.dmpTrueType; }, 2, 2},
      // Private members: kept.
      {"toner saving", [](DRIVER_DEVMODE& d) { d.dmpSaveToner = 1; }, [](DRIVER_DEVMODE& d) { d.dmpSaveToner = 2; },
       [](const DRIVER_DEVMODE& d) { return d.dmpSaveToner; }, 1, 2},
      {"brightness", [](DRIVER_DEVMODE& d) { d.dmpBrightness = 70; }, [](DRIVER_DEVMODE& d) { d.dmpBrightness = 101; },
       [](const DRIVER_DEVMODE& d) { return d.dmpBrightness; }, 70, 101},
      {"dither type",
       [](DRIVER_DEVMODE& d) { d.dmpColorDitherType = 260; }, [](DRIVER_DEVMODE& d) { d.dmpColorDitherType = 264; },
       [](const DRIVER_DEVMODE& d) { return d.dmpColorDitherType; }, 260, 264},
      {"ICM method", [](DRIVER_DEVMODE& d) { d.dmpIcmMethod = 3; }, [](DRIVER_DEVMODE& d) { d.dmpIcmMethod = 4; },
       [](const DRIVER_DEVMODE& d) { return d.dmpIcmMethod; }, 3, 4},
      {"banding", [](DRIVER_DEVMODE& d) { d.dmpEtc758 = 1; }, [](DRIVER_DEVMODE& d) { d.dmpEtc758 = 2; },
       [](const DRIVER_DEVMODE& d) { return d.dmpEtc758; }, 1, 2},
  };
  // clang-format on

  for (const Model model : both_models) {
    // For example, an orientation of 5 keeps the target's 2 when merged from an own source but
    // becomes 1 when checked. An N-up of 2 becomes 0 both ways. A brightness of 101 keeps 70 from
    // a source but stays 101 when checked.
    const TestModule module(model);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rules_test::model_name(model)) + ", " + c.name);
      // The target first takes its own valid value and is checked, so derived members are settled
      // around it.
      const DRIVER_DEVMODE target = checked(module, own_source(settled(module), c.own_value));
      // Merging the invalid value from an own source leaves the target's value, replaces it, or
      // repairs it, according to the member's rule.
      EXPECT_EQ(c.member(merged(module, target, own_source(target, c.invalid))), c.from_own_source);
      // Checking a target that already holds the invalid value shows whether the member is
      // repaired or kept.
      EXPECT_EQ(c.member(checked(module, own_source(target, c.invalid))), c.checked_itself);
    }
  }
}

// A public member changes only when both the source's and the target's dmFields flag it. Each case
// checks the change against the member's value before the merge (before), with both flags, without
// the source's flag and without the target's flag.
TEST_F(MergeTest, PublicMembersAreTakenOnlyWhenBothRecordsFlagThem) {
  struct Case {
    const char* name;
    DWORD field;
    Change change;
    std::function<int(const DRIVER_DEVMODE&)> member;
  };
  const Case cases[] = {
      {"orientation",
       DM_ORIENTATION, [](DRIVER_DEVMODE& d) { d.dmOrientation = 2; },
       [](const DRIVER_DEVMODE& d) { return d.dmOrientation; }},
      {"paper",
       DM_PAPERSIZE, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 8; },
       [](const DRIVER_DEVMODE& d) { return d.dmPaperSize; }},
      {"copies",
       DM_COPIES, [](DRIVER_DEVMODE& d) { d.dmCopies = 12; }, [](const DRIVER_DEVMODE& d) { return d.dmCopies; }},
      {"source",
       DM_DEFAULTSOURCE, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; },
       [](const DRIVER_DEVMODE& d) { return d.dmDefaultSource; }},
      {"colour", DM_COLOR, [](DRIVER_DEVMODE& d) { d.dmColor = 1; }, [](const DRIVER_DEVMODE& d) { return d.dmColor; }},
      {"collate",
       DM_COLLATE, [](DRIVER_DEVMODE& d) { d.dmCollate = 1; }, [](const DRIVER_DEVMODE& d) { return d.dmCollate; }},
      {"log pixels",
       DM_LOGPIXELS, [](DRIVER_DEVMODE& d) { d.dmLogPixels = 300; d.dmFields |= DM_LOGPIXELS; },
       [](const DRIVER_DEVMODE& d) { return d.dmLogPixels; }},
  };
  const TestModule module(Model::A);
  DRIVER_DEVMODE target = settled(module);
  // The factory dmFields lack DM_LOGPIXELS (0x20000), so the target is given it to let the
  // log-pixels case be flagged on both sides.
  target.dmFields |= DM_LOGPIXELS;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = c.member(target);
    const DRIVER_DEVMODE asked = own_source(target, c.change);
    // Flagged on both sides, the source's value must replace the target's.
    EXPECT_NE(c.member(merged(module, target, asked)), before);

    DRIVER_DEVMODE unflagged_source = asked;
    unflagged_source.dmFields &= ~c.field;
    // Without the source's flag, the target's value stays.
    EXPECT_EQ(c.member(merged(module, target, unflagged_source)), before);

    DRIVER_DEVMODE unflagged_target = target;
    unflagged_target.dmFields &= ~c.field;
    // Without the target's flag, the target's value stays.
    EXPECT_EQ(c.member(merged(module, unflagged_target, asked)), before);
  }
}

// For model A, a source asking 300/300 or 600/1200 still gets 600/600. A module carrying another
// family name gets 300/300 from a source asking 600/300.
TEST_F(MergeTest, ResolutionIsSixHundredBothWays) {
  const TestModule module(Model::A);
  const DRIVER_DEVMODE target = settled(module);
  const auto resolution_of = [](const DRIVER_DEVMODE& d) { return std::make_pair(d.dmPrintQuality, d.dmYResolution); };
  const std::pair<SHORT, SHORT> six_hundred{600, 600};

  // Both horizontal and vertical 300 are replaced by 600.
  EXPECT_EQ(resolution_of(merged(module, target, own_source(target, [](DRIVER_DEVMODE& d) {
              d.dmPrintQuality = 300;
              d.dmYResolution = 300;
            }))),
            six_hundred);
  const Change tall = [](DRIVER_DEVMODE& d) { d.dmYResolution = 1200; };
  EXPECT_EQ(resolution_of(merged(module, target, own_source(target, tall))), six_hundred);
  // The other models of the family also print at 300 dpi, the vertical resolution deciding.
  const TestModule other(Model::A, u"OKAVA Quelm Color C610");
  // The target is model A's settled record, merged under a module with another family name.
  DRIVER_DEVMODE other_target = target;
  const DRIVER_DEVMODE asked = own_source(target, [](DRIVER_DEVMODE& d) {
    d.dmPrintQuality = 600;
    d.dmYResolution = 300;
  });
  EXPECT_EQ(resolution_of(merged(other, other_target, asked)), (std::pair<SHORT, SHORT>{300, 300}));
}

// ---- Papers --------------------------------------------------------------------------------

TEST_F(MergeTest, UserSizeIsTakenWithinTheLimitsElseTheRegionsPaper) {
  // Sizes are in tenths of a millimetre. 1480 × 900 is the smallest accepted size, while a length
  // of 1479 or a width of 3100 is rejected. A rejected size falls back to the region's paper by
  // dmpDefType: 0 gives A4 2970 × 2100 and 2 gives Letter 2794 × 2159. dmPaperSize stays 256
  // either way.
  struct Case {
    const char* name;
    SHORT length, width;
    BYTE def_type;
    SHORT expected_length, expected_width;
  };
  const Case cases[] = {
      {"within the limits", 2000, 1500, 0, 2000, 1500},
      {"smallest", 1480, 900, 0, 1480, 900},
      {"too wide", 2000, 3100, 0, 2970, 2100},
      {"too short, Letter region", 1479, 1500, 2, 2794, 2159},
  };
  const TestModule module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRIVER_DEVMODE target = settled(module);
    target.dmpDefType = c.def_type;
    const DRIVER_DEVMODE result = merged(module, target, own_source(target, [&](DRIVER_DEVMODE& d) {
      d.dmPaperSize = 256;
      d.dmPaperLength = c.length;
      d.dmPaperWidth = c.width;
      d.dmpDefType = c.def_type;
    }));
    EXPECT_EQ(result.dmPaperSize, 256);
    EXPECT_EQ(result.dmPaperLength, c.expected_length);
    EXPECT_EQ(result.dmPaperWidth, c.expected_width);
    // A user size always leaves both length and width flagged.
    EXPECT_EQ(result.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH), static_cast<DWORD>(DM_PAPERLENGTH | DM_PAPERWIDTH));
    EXPECT_EQ(result.dmpPaperHeight, c.expected_length);
    // Imageable height in 600-dpi dots from tenths of a millimetre. For example, 2000 × 600 / 254
    // = 4724 in integer arithmetic.
    EXPECT_EQ(result.dmpSourceImageHeight, c.expected_length * 600 / 254);
  }
  // A listed paper carries no user size.
  const DRIVER_DEVMODE target = settled(module);
  // Choosing a listed paper (A3) clears any user length and its flags, and the height comes from
  // the paper itself (4200).
  const DRIVER_DEVMODE a3 = merged(module, target, own_source(target, [](DRIVER_DEVMODE& d) {
    d.dmPaperSize = 8;
    d.dmPaperLength = 2000;
    d.dmFields |= DM_PAPERLENGTH;
  }));
  EXPECT_EQ(a3.dmPaperLength, 0);
  EXPECT_EQ(a3.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH), 0u);
  EXPECT_EQ(a3.dmpPaperHeight, 4200);
}

// An off-list dmPaperSize becomes the country's paper, both when merged and when checked, while a
// valid N-up paper of 8 is kept.
TEST_F(MergeTest, APaperOffTheListGivesTheLocalesPaperInEveryClass) {
  struct Case {
    const char16_t* country;
    SHORT paper;
  };
  const Case cases[] = {{u"49", 9}, {u"1", 1}};
  const TestModule module(Model::B);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper);
    // The country is changed before settled so the target's defaults follow it.
    winplat::testing::set_user_country(c.country);
    const DRIVER_DEVMODE target = settled(module);
    const Change off_the_list = [](DRIVER_DEVMODE& d) {
      d.dmPaperSize = 999;
      d.dmpNupPaper = 8;
    };
    // The secondary papers are the source's own where they are valid.
    const DRIVER_DEVMODE from_source = merged(module, target, own_source(target, off_the_list));
    EXPECT_EQ(from_source.dmPaperSize, c.paper);
    EXPECT_EQ(from_source.dmpOutputPaper, c.paper);
    EXPECT_EQ(from_source.dmpNupPaper, 8);
    const DRIVER_DEVMODE itself = checked(module, own_source(target, off_the_list));
    EXPECT_EQ(itself.dmPaperSize, c.paper);
    EXPECT_EQ(itself.dmpOutputPaper, c.paper);
    EXPECT_EQ(itself.dmpNupPaper, 8);
  }
}

// Each secondary paper outside its own list becomes 9, and the fed paper (N-up is on) becomes A4
// with an imageable area of 6752 × 4672 dots.
TEST_F(MergeTest, SecondaryPapersOffTheListsGetTheLocalesPaperAndItsSizes) {
  const TestModule module(Model::A);
  const DRIVER_DEVMODE target = settled(module);
  const DRIVER_DEVMODE result = merged(module, target, own_source(target, [](DRIVER_DEVMODE& d) {
    d.dmpNup = 1;
    d.dmpNupDown = 2;
    d.dmpNupAcross = 2;
    d.dmpNupPaper = 999;
    d.dmpFitPaper = 0;
    d.dmpPosterPaper = 518;  // in the metrics, but not one of the model's papers
    d.dmpBookletPaper = 668;  // listed, but not a paper that can be fed for a booklet
  }));
  EXPECT_EQ(result.dmpNupPaper, 9);
  EXPECT_EQ(result.dmpFitPaper, 9);
  EXPECT_EQ(result.dmpPosterPaper, 9);
  EXPECT_EQ(result.dmpBookletPaper, 9);
  EXPECT_EQ(result.dmpOutputPaper, 9);
  EXPECT_EQ(result.dmpOutputImageHeight, 6752);
  EXPECT_EQ(result.dmpOutputImageWidth, 4672);
}

// Every paper of the model's list can be the poster sheet but the user size, which has no
// sheet size to tile with and becomes the locale's paper (A4 here), whether the record is
// merged from an application's or validated against itself.
TEST_F(MergeTest, PosterSheetsMayBeAnyPaperOfTheModelButTheUserSize) {
  for (const Model model : both_models) {
    SCOPED_TRACE(rules_test::model_name(model));
    const TestModule module(model);
    const DRIVER_DEVMODE target = settled(module);
    for (const std::pair<SHORT, SHORT>& asked : {std::pair<SHORT, SHORT>{256, 9}, {670, 670}, {8, 8}}) {
      // Each pair gives the asked paper and the paper expected back: user size 256 gives 9, while
      // 670 and 8 are kept.
      const SHORT paper = asked.first;
      const SHORT kept = asked.second;
      SCOPED_TRACE(paper);
      const Change poster = [paper](DRIVER_DEVMODE& d) {
        d.dmpPoster = 4;
        d.dmpPosterPaper = paper;
      };
      const DRIVER_DEVMODE from_source = merged(module, target, own_source(target, poster));
      EXPECT_EQ(from_source.dmpPosterPaper, kept);
      EXPECT_EQ(from_source.dmPaperSize, 9);
      // The same paper comes back when the record is checked against itself.
      EXPECT_EQ(checked(module, own_source(target, poster)).dmpPosterPaper, kept);
    }
  }
}

// Free tiling covers its source size with sheets. A record without one would print nothing:
// it tiles the job's own page (A4 on model A: 297 x 210 mm, 6752 x 4672 dots imageable); a
// size given is kept.
TEST_F(MergeTest, FreeTilingWithoutASourceSizeTilesTheJobsOwnPage) {
  for (const Model model : both_models) {
    SCOPED_TRACE(rules_test::model_name(model));
    const TestModule module(model);
    const DRIVER_DEVMODE target = settled(module);
    // Poster values 64 and 128 are the free tiling modes this test covers.
    for (const BYTE poster : {64, 128}) {
      SCOPED_TRACE(static_cast<int>(poster));
      const DRIVER_DEVMODE without = merged(module, target, own_source(target, [poster](DRIVER_DEVMODE& d) {
        d.dmpPoster = poster;
        std::fill(std::begin(d.dmpPosterSourceSize), std::end(d.dmpPosterSourceSize), SHORT{0});
      }));
      EXPECT_EQ(without.dmpPoster, poster);
      EXPECT_EQ(without.dmpPosterSourcePaper, 9);
      // Source size entries 0 and 1 are length and width in tenths of a millimetre; entries 2 and
      // 3 are imageable dots equal to the source image's.
      EXPECT_EQ(without.dmpPosterSourceSize[0], 2970);
      EXPECT_EQ(without.dmpPosterSourceSize[1], 2100);
      EXPECT_EQ(without.dmpPosterSourceSize[2], without.dmpSourceImageHeight);
      EXPECT_EQ(without.dmpPosterSourceSize[3], without.dmpSourceImageWidth);
      if (model == Model::A) {
        EXPECT_EQ(without.dmpPosterSourceSize[2], 6752);
        EXPECT_EQ(without.dmpPosterSourceSize[3], 4672);
      }
      // A source size that is already given is kept as it came, with all four entries unchanged.
      const DRIVER_DEVMODE given = merged(module, target, own_source(target, [poster](DRIVER_DEVMODE& d) {
        d.dmpPoster = poster;
        d.dmpPosterSourcePaper = 8;
        d.dmpPosterSourceSize[0] = 4200;
        d.dmpPosterSourceSize[1] = 2970;
        d.dmpPosterSourceSize[2] = 9000;
        d.dmpPosterSourceSize[3] = 7000;
      }));
      EXPECT_EQ(given.dmpPosterSourcePaper, 8);
      EXPECT_EQ(given.dmpPosterSourceSize[0], 4200);
      EXPECT_EQ(given.dmpPosterSourceSize[1], 2970);
      EXPECT_EQ(given.dmpPosterSourceSize[2], 9000);
      EXPECT_EQ(given.dmpPosterSourceSize[3], 7000);
    }
  }
}

// A record that asks for a poster and N-up at once prints as a poster: N-up goes off, in
// every class of source, and the fed paper is the job's, not the N-up sheet's.
TEST_F(MergeTest, APosterWithNupOnPrintsAsThePoster) {
  for (const Model model : both_models) {
    SCOPED_TRACE(rules_test::model_name(model));
    const TestModule module(model);
    const DRIVER_DEVMODE target = settled(module);
    const Change both = [](DRIVER_DEVMODE& d) {
      d.dmpPoster = 2;
      d.dmpPosterPaper = 8;
      d.dmpNup = 1;
      d.dmpNupDown = 1;
      d.dmpNupAcross = 2;
      d.dmpNupPaper = 11;  // A5: were N-up kept, the fed paper would be A5
    };
    for (const bool from_application : {true, false}) {
      SCOPED_TRACE(from_application ? "merged from a source" : "checked against itself");
      // Both paths must end the same way: poster kept, N-up off and fed paper A4.
      const DRIVER_DEVMODE result =
          from_application ? merged(module, target, own_source(target, both)) : checked(module, own_source(target, both));
      EXPECT_EQ(result.dmpPoster, 2);
      EXPECT_EQ(result.dmpPosterPaper, 8);
      EXPECT_EQ(result.dmpNup, 0);
      EXPECT_EQ(result.dmpOutputPaper, 9);
    }
    // Either alone is left as it came (N-up as its page writes two pages side by side).
    const DRIVER_DEVMODE nup_alone = merged(module, target, own_source(target, [](DRIVER_DEVMODE& d) {
      d.dmOrientation = 1;
      d.dmpNup = 1;
      d.dmpNupDown = 1;
      d.dmpNupAcross = 2;
      d.dmpNupOrder = 4;
    }));
    EXPECT_EQ(nup_alone.dmpNup, 1);
    // A poster alone keeps its sheet count.
    EXPECT_EQ(merged(module, target, own_source(target, [](DRIVER_DEVMODE& d) { d.dmpPoster = 4; })).dmpPoster, 4);
  }
}

// When only the public part is taken, every derived size is recomputed from the new Letter
// landscape paper. The sides swap for landscape (height 2159, width 2794), and the sheet is 5100 ×
// 6600 dots, which is 8.5 × 11 inches at 600 dpi.
TEST_F(MergeTest, PublicOnlySourceLeavesNoSizesOfTheOldPaper) {
  const TestModule module(Model::A);
  const DRIVER_DEVMODE target = settled(module);
  DRIVER_DEVMODE asked = own_source(target, [](DRIVER_DEVMODE& d) {
    d.dmPaperSize = 1;
    d.dmOrientation = 2;
  });
  // dmDriverExtra 0 makes the header match the public-size block.
  asked.dmDriverExtra = 0;
  const ExactRecord record(&asked, kDevmodePublicSize);
  DRIVER_DEVMODE result = target;
  ASSERT_EQ(MergeDevmode(module.get(), &result, record.devmode(), nullptr), TRUE);

  EXPECT_EQ(result.dmPaperSize, 1);
  EXPECT_EQ(result.dmpPaperHeight, 2159);  // Letter, landscape
  EXPECT_EQ(result.dmpPaperWidth, 2794);
  EXPECT_EQ(result.dmpSourceImageHeight, 4896);
  EXPECT_EQ(result.dmpSourceImageWidth, 6352);
  EXPECT_EQ(result.dmpOutputPaper, 1);
  EXPECT_EQ(result.dmpOutputImageHeight, 4896);
  EXPECT_EQ(result.dmpSheetHeight, 5100);
  EXPECT_EQ(result.dmpSheetWidth, 6600);
  // The private members stay the target's.
  EXPECT_EQ(result.dmpWatermark, target.dmpWatermark);
  EXPECT_EQ(std::memcmp(result.dmpModelTag, target.dmpModelTag, 4), 0);
}

// Small papers from option trays 1 or 2 and a user size from the base tray switch to automatic
// (7). A5 from the base tray, A4 from option tray 1 and A6 from option tray 3 keep their source.
// The length and width make the user-size case fall within the accepted limits.
TEST_F(MergeTest, SmallPapersAreFedAutomaticallyFromTheLowerTrays) {
  struct Case {
    const char* name;
    SHORT paper;
    SHORT source;
    SHORT expected;
  };
  const Case cases[] = {
      {"A6 from option tray 1", 70, 273, 7},   {"postcard from option tray 2", 43, 274, 7},
      {"A5 from the base tray", 11, 257, 257}, {"A5 from option tray 1", 11, 273, 7},
      {"A4 from option tray 1", 9, 273, 273},  {"A6 from option tray 3", 70, 275, 275},
      {"user size from the base tray", 256, 257, 7},
  };
  for (const Model model : both_models) {
    const TestModule module(model);
    const DRIVER_DEVMODE target = settled(module);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rules_test::model_name(model)) + ", " + c.name);
      const DRIVER_DEVMODE result = merged(module, target, own_source(target, [&](DRIVER_DEVMODE& d) {
        d.dmPaperSize = c.paper;
        d.dmPaperLength = 2000;
        d.dmPaperWidth = 1500;
        d.dmDefaultSource = c.source;
      }));
      EXPECT_EQ(result.dmDefaultSource, c.expected);
    }
  }
}

// ---- Two-sided printing and finishing ------------------------------------------------------

TEST_F(MergeTest, TwoSidedPrintingFollowsThePublicDuplexWhereThePaperAllows) {
  // A dmDuplex of 2 sets dmpDuplex to 1, and the binding becomes 3 in portrait or 1 in landscape
  // or short-edge. A postcard, thick media (2) or the bypass tray turn two-sided printing off.
  // Every source starts with binding 1, which simplex leaves.
  struct Case {
    const char* name;
    Change change;
    BYTE duplex;
    BYTE binding;
  };
  const Case cases[] = {
      {"A4, plain, base tray", [](DRIVER_DEVMODE& d) { d.dmDuplex = 2; d.dmDefaultSource = 257; }, 1, 3},
      {"landscape turns the binding", [](DRIVER_DEVMODE& d) { d.dmDuplex = 2; d.dmOrientation = 2; }, 1, 1},
      {"short edge", [](DRIVER_DEVMODE& d) { d.dmDuplex = 3; }, 1, 1},
      {"simplex", [](DRIVER_DEVMODE& d) { d.dmDuplex = 1; d.dmpDuplex = 1; }, 0, 1},
      {"postcard", [](DRIVER_DEVMODE& d) { d.dmDuplex = 2; d.dmPaperSize = 43; }, 0, 3},
      {"thick media", [](DRIVER_DEVMODE& d) { d.dmDuplex = 2; d.dmpMediaType = 2; }, 0, 3},
      {"bypass tray", [](DRIVER_DEVMODE& d) { d.dmDuplex = 2; d.dmDefaultSource = 289; }, 0, 3},
  };
  const TestModule module(Model::A);
  const DRIVER_DEVMODE target = settled(module);
  // Model A's settled record flags DM_DUPLEX, and every result keeps the flag.
  EXPECT_NE(target.dmFields & DM_DUPLEX, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DRIVER_DEVMODE result = merged(module, target, own_source(target, [&](DRIVER_DEVMODE& d) {
      d.dmpBinding = 1;
      c.change(d);
    }));
    EXPECT_EQ(result.dmpDuplex, c.duplex);
    EXPECT_EQ(result.dmpBinding, c.binding);
    EXPECT_NE(result.dmFields & DM_DUPLEX, 0u);
  }
}

// For model B, even a target and source both flagging DM_DUPLEX end with the flag cleared and
// dmDuplex 0, and the source block is left unchanged.
TEST_F(MergeTest, ModelBCannotPrintTwoSidedAndLeavesTheSourceAlone) {
  const TestModule module(Model::B);
  DRIVER_DEVMODE target = settled(module);
  EXPECT_EQ(target.dmFields & DM_DUPLEX, 0u);
  target.dmFields |= DM_DUPLEX;
  const DRIVER_DEVMODE asked = own_source(target, [](DRIVER_DEVMODE& d) {
    d.dmFields |= DM_DUPLEX;
    d.dmDuplex = 2;
  });
  const ExactRecord record(&asked, sizeof asked);
  const auto before = record.copy();
  ASSERT_EQ(MergeDevmode(module.get(), &target, record.devmode(), nullptr), TRUE);
  EXPECT_EQ(target.dmFields & DM_DUPLEX, 0u);
  EXPECT_EQ(target.dmDuplex, 0);
  EXPECT_EQ(record.copy(), before);
}

// Staples are fitted through the staple rule. For A4 from automatic, 2,2 fits and 1,1 is switched
// to 2,2. A4 with the base tray as source drops the staple. A postcard gets no finishing.
TEST_F(MergeTest, FinishingIsFittedToTheFedPaper) {
  struct Case {
    const char* name;
    SHORT paper;
    SHORT source;
    BYTE kind, edge;
    BYTE expected_staple, expected_kind, expected_edge, expected_group;
  };
  const Case cases[] = {
      {"A4 fits", 9, 7, 2, 2, 1, 2, 2, 1},
      {"A4 switches kind and position", 9, 7, 1, 1, 1, 2, 2, 1},
      {"A4 in no tray of the chosen source", 9, 257, 2, 2, 0, 0, 0, 0},
      {"no finishing for postcards", 43, 7, 1, 1, 0, 0, 0, 0},
  };
  const TestModule module(Model::A);
  const DRIVER_DEVMODE target = settled(module);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DRIVER_DEVMODE result = merged(module, target, own_source(target, [&](DRIVER_DEVMODE& d) {
      d.dmPaperSize = c.paper;
      d.dmDefaultSource = c.source;
      d.dmpStaple = 1;
      d.dmpStapleKind = c.kind;
      d.dmpStapleEdge = c.edge;
      d.dmpStapleEdgeGroup = 1;
    }));
    EXPECT_EQ(result.dmpStaple, c.expected_staple);
    EXPECT_EQ(result.dmpStapleKind, c.expected_kind);
    EXPECT_EQ(result.dmpStapleEdge, c.expected_edge);
    EXPECT_EQ(result.dmpStapleEdgeGroup, c.expected_group);
  }
}

// ---- Printer data, files, texts ------------------------------------------------------------

TEST_F(MergeTest, InstalledOptionsAndUserCodeComeFromPrinterDataAndFiles) {
  const auto set_value = [&](const char16_t* name, DWORD type, std::vector<BYTE> bytes) {
    std::u16string value_name(name);
    ASSERT_EQ(SetPrinterDataW(printer_, value_name.data(), type, bytes.data(), static_cast<DWORD>(bytes.size())),
              static_cast<DWORD>(ERROR_SUCCESS));
  };
  // Little-endian values: memory 0x8000, tray info 0x0003, user code flag 5, and user code string
  // "42" as UTF-16.
  set_value(u"TotalMemory", REG_DWORD, {0x00, 0x80, 0x00, 0x00});
  set_value(u"TrayInfo", REG_BINARY, {0x03, 0x00});
  set_value(u"UserCodeFlag", REG_DWORD, {0x05, 0, 0, 0});
  set_value(u"UserCodeString", REG_BINARY, {'4', 0, '2', 0});

  struct Case {
    Model model;
    const char16_t* switch_file;
    DWORD memory;
  };
  // A switch file and a minimum memory per model: 0x10000 for A and 0x8000 for B.
  const Case cases[] = {{Model::A, u"C:\\WINDOWS\\system32\\qvsc717f.env", 0x10000},
                        {Model::B, u"C:\\WINDOWS\\system32\\qvsc717e.env", 0x8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(rules_test::model_name(c.model));
    // The file's four bytes become dmpServiceSwitches read little-endian: 0x04030201.
    write_file(c.switch_file, std::string("\x01\x02\x03\x04", 4));
    const TestModule module(c.model);
    const DRIVER_DEVMODE target = settled(module);
    // The source's memory, tray and switch values are replaced by those from printer data and the
    // file, because the printer handle is passed to the merge.
    const DRIVER_DEVMODE result = merged(module, target, own_source(target, [](DRIVER_DEVMODE& d) {
      d.dmpTotalMemory = 0x40000;
      d.dmpTrayField[1] = 0x0F;
      d.dmpServiceSwitches = 0;
    }), printer_);
    EXPECT_EQ(result.dmpTotalMemory, c.memory);  // raised to the model's minimum
    // Tray field 1 comes from TrayInfo (3), not from the source's 0x0F.
    EXPECT_EQ(result.dmpTrayField[1], 3);
    EXPECT_EQ(result.dmpServiceSwitches, 0x04030201u);
    EXPECT_EQ(result.dmpUserCode, 1);
    EXPECT_EQ(std::u16string(result.dmpUserCodeString), u"42");
  }
}

TEST_F(MergeTest, TerminalServicesPutOverlayAndWatermarkBackToTheirDefaults) {
  // With this file present, overlay and watermark settings from the source return to their factory
  // defaults.
  write_file(u"C:\\_qumoc\\qvsc717f.syn", "001");
  const TestModule module(Model::A);
  const DRIVER_DEVMODE target = settled(module);
  const DRIVER_DEVMODE result = merged(module, target, own_source(target, [](DRIVER_DEVMODE& d) {
    d.dmpOverlay = 1;
    d.dmpOverlayMode = 2;
    d.dmpWatermark = 1;
    d.dmpWatermarkSize = 200;
  }));
  EXPECT_EQ(result.dmpOverlay, 0);
  EXPECT_EQ(result.dmpOverlayMode, 1);
  EXPECT_EQ(result.dmpWatermark, 0);
  EXPECT_EQ(result.dmpWatermarkSize, 100);
}

TEST_F(MergeTest, WatermarkColourFollowsIndexAndDensity) {
  const TestModule module(Model::A);
  const DRIVER_DEVMODE target = settled(module);
  const DRIVER_DEVMODE result = merged(module, target, own_source(target, [](DRIVER_DEVMODE& d) {
    d.dmpWatermarkColorIndex = 1;
    d.dmpWatermarkDensity = 255;
    d.dmpWatermarkColor = 0x123456;
  }));
  // A colour index of 1 and density 255 give 0x0000FF, replacing the source's colour.
  EXPECT_EQ(result.dmpWatermarkColor, 0x0000FFu);
}

TEST_F(MergeTest, TextsFromTheSourceAreCutInsideTheirFields) {
  const TestModule module(Model::A);
  const DRIVER_DEVMODE target = settled(module);
  DRIVER_DEVMODE asked = target;
  // The texts are filled to the end with no terminator, so the merge must cut them.
  for (auto& unit : asked.dmpUserName) unit = u'n';
  for (auto& unit : asked.dmpOverlayFile) unit = u'o';
  for (auto& unit : asked.dmpStampDateText) unit = u'd';
  for (auto& unit : asked.dmpUserId) unit = u'i';
  const DRIVER_DEVMODE result = merged(module, target, asked);

  // Each text is kept one unit shorter than its field (31, 259, 39 and 15 units) so a terminator
  // fits.
  EXPECT_EQ(std::u16string(result.dmpUserName), std::u16string(31, u'n'));
  EXPECT_EQ(std::u16string(result.dmpOverlayFile), std::u16string(259, u'o'));
  EXPECT_EQ(std::u16string(result.dmpStampDateText), std::u16string(39, u'd'));
  EXPECT_EQ(std::u16string(result.dmpUserId), std::u16string(15, u'i'));
  // The driver directory comes from the machine, not from the source.
  EXPECT_EQ(std::u16string(result.dmpDriverDir), u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3");
}

// ---- Guarantees ----------------------------------------------------------------------------

TEST_F(MergeTest, TheSourceIsNeverWritten) {
  // For own, foreign and public-only sources, merged with a printer handle, the source block must
  // be byte for byte unchanged.
  for (const Model model : both_models) {
    SCOPED_TRACE(rules_test::model_name(model));
    const TestModule module(model);
    const DRIVER_DEVMODE target = settled(module);
    DRIVER_DEVMODE own = own_source(target, [](DRIVER_DEVMODE& d) {
      // Each change is one a merge would alter in the target: the duplex flag toggled, an off-list
      // paper, and a user name with no terminator.
      d.dmFields ^= DM_DUPLEX;
      d.dmPaperSize = 999;
      for (auto& unit : d.dmpUserName) unit = u'x';
    });
    DRIVER_DEVMODE foreign = own;
    set_tag(foreign, other_models_tag(model));
    for (const auto& [record, size] : {std::pair{&own, sizeof own}, std::pair{&foreign, sizeof foreign},
                                       std::pair{&own, std::size_t{kDevmodePublicSize}}}) {
      const ExactRecord source(record, size);
      const auto before = source.copy();
      DRIVER_DEVMODE result = target;
      ASSERT_EQ(merge_devmode_record(module.get(), &result, source.bytes(), source.size(), printer_), TRUE);
      EXPECT_EQ(source.copy(), before);
    }
  }
}

// A record merged once must not change when it is merged into a copy of itself, checked against
// itself, or merged with the same object as both target and source, and it must pass
// IsValidDriverDevmode.
TEST_F(MergeTest, MergingARecordIntoItselfChangesNothing) {
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {
      {"defaults", [](DRIVER_DEVMODE&) {}},
      {"landscape Letter, copies, collate",
       [](DRIVER_DEVMODE& d) { d.dmOrientation = 2; d.dmPaperSize = 1; d.dmCopies = 3; d.dmCollate = 1; }},
      {"user size", [](DRIVER_DEVMODE& d) { d.dmPaperSize = 256; d.dmPaperLength = 3000; d.dmPaperWidth = 1200; }},
      {"postcard, wider area", [](DRIVER_DEVMODE& d) { d.dmPaperSize = 43; d.dmpPageFlags = 2; }},
      {"driver's own paper", [](DRIVER_DEVMODE& d) { d.dmPaperSize = 669; }},
      {"two pages stacked",
       [](DRIVER_DEVMODE& d) { d.dmpNup = 1; d.dmpNupDown = 2; d.dmpNupAcross = 1; d.dmpNupPaper = 8; }},
      {"fit A4 to A3", [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpFitPaper = 8; }},
      {"booklet and poster", [](DRIVER_DEVMODE& d) { d.dmpBooklet = 0x81; d.dmpPoster = 4; d.dmpPosterPaper = 8; }},
      {"two-sided with finishing",
       [](DRIVER_DEVMODE& d) { d.dmDuplex = 2; d.dmpStaple = 1; d.dmpStapleKind = 1; d.dmpStapleEdge = 1; }},
      {"tiled watermark, overlay",
       [](DRIVER_DEVMODE& d) {
         d.dmpWatermark = 1;
         d.dmpWatermarkTile = 1;
         d.dmpWatermarkPosition = 7;
         d.dmpOverlay = 1;
       }},
      {"colour matching by the system",
       [](DRIVER_DEVMODE& d) { d.dmpColorMatchingSystem = 0; d.dmpIcmMethod = 3; d.dmpIcmEnable = 1; }},
      {"invalid members",
       [](DRIVER_DEVMODE& d) { d.dmCopies = 0; d.dmpNup = 9; d.dmpMediaType = 77; d.dmpBrightness = 200; }},
  };
  for (const Model model : both_models) {
    const TestModule module(model);
    const DRIVER_DEVMODE target = settled(module);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rules_test::model_name(model)) + ", " + c.name);
      const DRIVER_DEVMODE once = merged(module, target, own_source(target, c.change), printer_);
      EXPECT_TRUE(same_records(merged(module, once, once, printer_), once));
      EXPECT_TRUE(same_records(checked(module, once, printer_), once));
      DRIVER_DEVMODE aliased = once;
      // Target and source are the same memory.
      ASSERT_EQ(MergeDevmode(module.get(), &aliased, reinterpret_cast<const DEVMODEW*>(&aliased), printer_), TRUE);
      EXPECT_TRUE(same_records(aliased, once));
      EXPECT_EQ(IsValidDriverDevmode(&once), TRUE);
    }
  }
}

}  // namespace

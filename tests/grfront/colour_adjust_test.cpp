// Colour adjustment: the arithmetic against worked values, the routes a single colour takes to
// colour matching (seen through a counting matcher, which also shows the caches at work), the
// back end's two callbacks, the grey bitmap, and the colour state's life with the PDEV.
#include "grfront/colour/colour_adjust.h"

#include "grfront/entry/heap.h"
#include "grfront/entry/hooks.h"
#include "grfront/entry/pdev.h"

#include <winplat/testing/faults.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;
// The word given to GfHeapStart in SetUp; SetUp stops with a fatal failure unless the heap answers
// 1, before anything else allocates.
constexpr DWORD kStartWord = 0x05000101;

// Packs red into the low byte, green into bits 8 to 15 and blue into bits 16 to 23, so rgb(1, 2,
// 3) is 0x030201. Arguments above 255 would spill into the next channel, so callers keep each one
// within 0 to 255.
constexpr DWORD rgb(DWORD r, DWORD g, DWORD b) { return r | g << 8 | b << 16; }

// A matcher that counts its calls and answers with a colour no adjustment makes: red ^ 0x10,
// blue ^ 0x20.
struct CountingMatcher {
  // Counts every call, failed ones included, so a case can tell that matching was tried even when
  // it gave nothing back.
  int calls = 0;
  // When set, counting_translate returns 0 and leaves *out unwritten.
  bool fails = false;
};
// The handle is the CountingMatcher itself, so each installed matcher keeps its own count. The XOR
// flips red bit 4 and blue bit 5: rgb(200, 100, 50) becomes rgb(216, 100, 18), and mid grey 128
// becomes rgb(144, 128, 160).
INT WINAPI counting_translate(void* handle, DWORD colour, DWORD* out) {
  auto* m = static_cast<CountingMatcher*>(handle);
  ++m->calls;
  if (m->fails) return 0;
  *out = colour ^ 0x00200010;
  return 1;
}

// A PDEV as DrvEnablePDEV leaves it for colour work: the job's settings, the data file's grey
// rule, the colour state with its caches, and counting matchers wherever a transform exists.
class ColourFixture : public ::testing::Test {
 public:
  // Order matters: the heap starts before any allocation, context_ points at data_ before the PDEV
  // sees it, and the job settings are in place before ColorStateInit builds the colour state.
  // Colour processing is switched on only after Init, so every test starts with it on.
  void SetUp() override {
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kStartWord), 1);
    data_ = std::make_unique<DeviceData>();
    context_.device_data = data_.get();
    pdev_ = std::make_unique<PDEV>();
    pdev_->context = &context_;
    colour_job();
    ASSERT_EQ(ColorStateInit(&context_, pdev_.get()), 1);
    pdev_->color.processing = 1;
  }
  // Undoes SetUp in reverse: the colour state is freed while the heap still runs. Faults are
  // cleared so one set by a test cannot fire in the next.
  void TearDown() override {
    ColorStateFree(&context_, pdev_.get());
    winplat::testing::clear_faults();
    GfHeapStop();
  }

  // Colour setting 2 with every level at 50; the all-50 settings leave any colour as it was (see
  // InvariantsOverEverySetting), so each case changes only what it means to test.
  void colour_job() {
    JOB_SETTINGS& job = pdev_->job;
    job.color = 2;
    job.brightness = job.contrast = job.saturation = 50;
    job.intensity[0] = job.intensity[1] = job.intensity[2] = 50;
  }
  void mono_job() { pdev_->job.color = 1; }
  // Replaces all image switches rather than adding one bit, so turning the rule off also clears
  // any other switch.
  void grey_rule(bool on) { data_->image_switches = on ? image_switch::kGreyRule : 0; }
  // Colour-matching system byte 1: the driver's own profiles, one matcher per use.
  void own_engine() {
    // Each use gets its own counter in own_, so a case can tell which transform answered as well
    // as how many did.
    pdev_->color_matching_system = 1;
    for (int use = 0; use < kColorTransformUses; ++use) {
      pdev_->color.matching.own[use] = {counting_translate, &own_[use]};
    }
  }
  // System colour management: byte 0 and the driver's ICM method.
  void system_path() {
    // A single matcher, system_, serves every kind on this route; icm_method 3 is the value that
    // lets it match (method 2 turns it off in SingleColourRoutes).
    pdev_->color_matching_system = 0;
    pdev_->icm_method = 3;
    pdev_->color.matching.system = {counting_translate, &system_};
  }
  // Adds the three own counters; per-use counts are read from own_ directly.
  int own_calls() const { return own_[0].calls + own_[1].calls + own_[2].calls; }

  // Owned here because context_ keeps only a raw pointer to it; it must outlive every PDEV the
  // fixture builds.
  std::unique_ptr<DeviceData> data_;
  DRIVER_CONTEXT context_{};
  // Replaced per case in SingleColourRoutes; ColorStateFree runs on the old one first, since its
  // colour state holds the caches.
  std::unique_ptr<PDEV> pdev_;
  // Indexed by use: kColorTransformText, kColorTransformGraphics and kColorTransformImage pick the
  // entry whose calls are checked.
  CountingMatcher own_[kColorTransformUses];
  CountingMatcher system_;
};

// ---- AdjustRGB ----------------------------------------------------------------------------

TEST(AdjustRgbTest, WorkedValues) {
  // Fields b, c and s are brightness, contrast and saturation; r, g and bl are the channel
  // balances, in AdjustRGB's argument order.
  struct Case {
    const char* name;
    int b, c, s, r, g, bl;
    DWORD in;
    DWORD out;
  };
  // Contrast 0 pulls channels towards 128 (10 to 56, 250 to 202) and 100 pushes them to the ends.
  // Red balance 60 raises red from 1 to 11, while blue balance 0 would take blue below 0 and
  // clamps it there. Any high byte is dropped from the result.
  const Case cases[] = {
      {"brightness 100, dark grey", 100, 50, 50, 50, 50, 50, rgb(100, 100, 100), rgb(158, 158, 158)},
      {"brightness 100, light grey", 100, 50, 50, 50, 50, 50, rgb(200, 200, 200), rgb(232, 232, 232)},
      {"brightness 0", 0, 50, 50, 50, 50, 50, rgb(100, 100, 100), rgb(41, 41, 41)},
      {"contrast 0", 50, 0, 50, 50, 50, 50, rgb(10, 128, 250), rgb(56, 128, 202)},
      {"contrast 100", 50, 100, 50, 50, 50, 50, rgb(10, 128, 250), rgb(0, 128, 255)},
      {"saturation 0", 50, 50, 0, 50, 50, 50, rgb(200, 100, 50), rgb(155, 114, 94)},
      {"saturation 100", 50, 50, 100, 50, 50, 50, rgb(200, 100, 50), rgb(244, 84, 7)},
      {"red balance 60", 50, 50, 50, 60, 50, 50, rgb(1, 2, 3), rgb(11, 2, 3)},
      {"blue balance 0 clamps", 50, 50, 50, 50, 50, 0, rgb(1, 2, 3), rgb(1, 2, 0)},
      {"the high byte goes", 50, 50, 50, 60, 50, 50, 0xAB000000 | rgb(1, 2, 3), rgb(11, 2, 3)},
  };
  // SCOPED_TRACE tags each failure with the case name, since all cases share one EXPECT.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AdjustRGB(c.b, c.c, c.s, c.r, c.g, c.bl, c.in), c.out);
  }
  // AdjustBC alone gives what AdjustRGB gives with neutral saturation and balance, for these two
  // inputs.
  EXPECT_EQ(AdjustBC(100, 50, rgb(100, 100, 100)), rgb(158, 158, 158));
  EXPECT_EQ(AdjustBC(50, 0, rgb(10, 128, 250)), rgb(56, 128, 202));
}

// Nine levels over four settings: 6,561 combinations, each checking the three invariants below.
TEST(AdjustRgbTest, InvariantsOverEverySetting) {
  const int levels[] = {0, 1, 25, 49, 50, 51, 75, 99, 100};
  for (int b : levels) {
    for (int c : levels) {
      for (int s : levels) {
        for (int bal : levels) {
          SCOPED_TRACE(testing::Message() << b << " " << c << " " << s << " " << bal);
          // Black and white pass whole, their high byte included.
          ASSERT_EQ(AdjustRGB(b, c, s, bal, bal, bal, 0x7F000000), 0x7F000000u);
          // White keeps its high byte 0x01 even with red and blue balance opposite to green, so
          // balance never moves white.
          ASSERT_EQ(AdjustRGB(b, c, s, bal, 100 - bal, bal, 0x01FFFFFF), 0x01FFFFFFu);
          // Contrast turns about 128.
          ASSERT_EQ(AdjustRGB(50, c, 50, 50, 50, 50, rgb(128, 128, 128)), rgb(128, 128, 128));
        }
      }
    }
  }
  // Neutral settings leave every colour as it was.
  for (DWORD r = 0; r < 256; r += 15) {
    // A sampled grid of 18 x 16 x 52 colours at neutral settings, stepping 15, 17 and 5 so 0 and
    // 255 are both hit on red and blue.
    for (DWORD g = 0; g < 256; g += 17) {
      for (DWORD bl = 0; bl < 256; bl += 5) ASSERT_EQ(AdjustRGB(50, 50, 50, 50, 50, 50, rgb(r, g, bl)), rgb(r, g, bl));
    }
  }
}

// ---- Single colours -------------------------------------------------------------------------

// Every route of a single colour: the neutral shortcuts, brightness and contrast only, grey
// kept grey, the matching classes, and which transform matches.
TEST_F(ColourFixture, SingleColourRoutes) {
  // Kind 1 is text, 2 pens and brushes, and 3 attributes, as the case names say. A use of -1 skips
  // the per-transform check.
  struct Case {
    const char* name;
    std::function<void(ColourFixture&)> set;
    DWORD colour;
    INT kind;
    DWORD expected;
    int own_calls;     // expected, all uses together
    int system_calls;  // expected
    int use = -1;      // the own transform that must have been used
  };
  const DWORD orange = rgb(200, 100, 50);
  const DWORD mid_grey = rgb(128, 128, 128);
  const Case cases[] = {
      {"mono, neutral: unchanged, unmatched",
       [](ColourFixture& f) {
         // In mono, neutral settings take the shortcut, so even an installed own engine is never
         // asked.
         f.mono_job();
         f.own_engine();
       },
       orange, 2, orange, 0, 0},
      {"mono, brightness 100: brightness only, unmatched",
       [](ColourFixture& f) {
         f.mono_job();
         f.own_engine();
         f.pdev_->job.brightness = 100;
       },
       rgb(100, 100, 100), 2, rgb(158, 158, 158), 0, 0},
      {"mono ignores saturation and balance",
       [](ColourFixture& f) {
         // Mono keeps only brightness and contrast: contrast 0 gives rgb(56, 128, 202), the same
         // as AdjustBC, while saturation 0 and red balance 100 change nothing.
         f.mono_job();
         f.pdev_->job.saturation = 0;
         f.pdev_->job.intensity[0] = 100;
         f.pdev_->job.contrast = 0;
       },
       rgb(10, 128, 250), 1, rgb(56, 128, 202), 0, 0},
      {"colour, no matching system", [](ColourFixture& f) { f.pdev_->job.intensity[0] = 60; }, rgb(1, 2, 3), 2,
       rgb(11, 2, 3), 0, 0},
      {"system path matches after adjusting",
       [](ColourFixture& f) {
         // Saturation 0 turns orange into rgb(155, 114, 94) first, and that adjusted colour is
         // what the system matcher sees.
         f.system_path();
         f.pdev_->job.saturation = 0;
       },
       orange, 2, rgb(155, 114, 94) ^ 0x00200010, 0, 1},
      {"system path matches black too", [](ColourFixture& f) { f.system_path(); }, rgb(0, 0, 0), 1, 0x00200010, 0, 1},
      {"ICM method other than the driver's: no system matching",
       [](ColourFixture& f) {
         // With any ICM method but 3, the system matcher is not called and the colour stays
         // orange.
         f.system_path();
         f.pdev_->icm_method = 2;
       },
       orange, 2, orange, 0, 0},
      {"own engine, text", [](ColourFixture& f) { f.own_engine(); }, orange, 1, orange ^ 0x00200010, 1, 0,
       kColorTransformText},
      {"own engine, pens and brushes", [](ColourFixture& f) { f.own_engine(); }, orange, 2, orange ^ 0x00200010, 1, 0,
       kColorTransformGraphics},
      {"own engine, attributes", [](ColourFixture& f) { f.own_engine(); }, orange, 3, orange ^ 0x00200010, 1, 0,
       kColorTransformGraphics},
      {"own engine, no text transform",
       [](ColourFixture& f) {
         // Clearing the text transform leaves text colours unmatched, with no other transform
         // taken in its place.
         f.own_engine();
         f.pdev_->color.matching.own[0] = {};
       },
       orange, 1, orange, 0, 0},
      {"own engine, a failed translation keeps the adjusted colour",
       [](ColourFixture& f) {
         // Kind 2 reaches own_[1]; its refusal still counts one call, and the colour balanced to
         // rgb(11, 2, 3) is kept.
         f.own_engine();
         f.own_[1].fails = true;
         f.pdev_->job.intensity[0] = 60;
       },
       rgb(1, 2, 3), 2, rgb(11, 2, 3), 1, 0},
      {"own engine, white is class 0", [](ColourFixture& f) { f.own_engine(); }, rgb(255, 255, 255), 2,
       rgb(255, 255, 255), 0, 0},
      {"own engine, mid grey is class 0", [](ColourFixture& f) { f.own_engine(); }, mid_grey, 2, mid_grey, 0, 0},
      {"own engine, grey handling 66 matches greys",
       [](ColourFixture& f) {
         // Grey handling 66 sends greys to matching; without it mid grey is class 0 and skipped,
         // as the case before shows.
         f.own_engine();
         f.pdev_->job.true_gray = 66;
       },
       mid_grey, 2, rgb(144, 128, 160), 1, 0},
      {"own engine, service 0x4000 makes a matched grey grey again",
       [](ColourFixture& f) {
         // After matching, grey 128 comes back as rgb(144, 128, 160); switch 0x4000 turns that
         // into the grey rgb(144, 144, 144).
         f.own_engine();
         f.pdev_->devmode.dmpServiceSwitches = 0x4000;
       },
       mid_grey, 2, rgb(144, 144, 144), 1, 0},
      {"grey rule, handling 67: a text grey stays grey",
       [](ColourFixture& f) {
         // With the rule on and handling 67, a text grey keeps its value even against red balance
         // 60, and is not matched.
         f.grey_rule(true);
         f.own_engine();
         f.pdev_->job.true_gray = 67;
         f.pdev_->job.intensity[0] = 60;
       },
       rgb(100, 100, 100), 1, rgb(100, 100, 100), 0, 0},
      {"grey rule, handling 67: a brush grey does not",
       [](ColourFixture& f) {
         // The same rule and grey as a brush colour takes the red balance: 100 becomes 110.
         f.grey_rule(true);
         f.pdev_->job.true_gray = 67;
         f.pdev_->job.intensity[0] = 60;
       },
       rgb(100, 100, 100), 2, rgb(110, 100, 100), 0, 0},
      {"grey rule, handling 64: brightness only and no matching",
       [](ColourFixture& f) {
         // Handling 64 under the rule applies brightness (100 to 158) yet ignores blue balance 90
         // and skips matching.
         f.grey_rule(true);
         f.own_engine();
         f.pdev_->job.true_gray = 64;
         f.pdev_->job.brightness = 100;
         f.pdev_->job.intensity[2] = 90;
       },
       rgb(100, 100, 100), 2, rgb(158, 158, 158), 0, 0},
      {"grey rule off, handling 64: the full adjustment",
       [](ColourFixture& f) {
         // With the rule off, the same handling 64 lets blue balance 60 raise blue from 100 to
         // 110.
         f.pdev_->job.true_gray = 64;
         f.pdev_->job.intensity[2] = 60;
       },
       rgb(100, 100, 100), 2, rgb(100, 100, 110), 0, 0},
      {"colour processing off: unchanged",
       [](ColourFixture& f) {
         f.own_engine();
         f.pdev_->job.brightness = 100;
         f.pdev_->color.processing = 0;
       },
       rgb(100, 100, 100), 2, rgb(100, 100, 100), 0, 0},
  };
  // Each case gets a fresh PDEV and colour state so caches, counters and settings from the
  // previous case cannot leak in. data_ is shared, so the grey rule is reset by hand.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorStateFree(&context_, pdev_.get());
    pdev_ = std::make_unique<PDEV>();
    pdev_->context = &context_;
    colour_job();
    grey_rule(false);
    ASSERT_EQ(ColorStateInit(&context_, pdev_.get()), 1);
    pdev_->color.processing = 1;
    for (CountingMatcher& m : own_) m = {};
    system_ = {};
    c.set(*this);
    // The first call fills the cache for this kind where a result is cached.
    EXPECT_EQ(AdjustColor(&context_, pdev_.get(), c.colour, c.kind), c.expected);
    EXPECT_EQ(own_calls(), c.own_calls);
    EXPECT_EQ(system_.calls, c.system_calls);
    if (c.use >= 0) {
      EXPECT_EQ(own_[c.use].calls, 1);
    }
    // Asked again, the cache answers the same without matching again.
    EXPECT_EQ(AdjustColor(&context_, pdev_.get(), c.colour, c.kind), c.expected);
    // The second call must add no matcher calls, whatever route the first took.
    EXPECT_EQ(own_calls() + system_.calls, c.own_calls + c.system_calls);
  }
}

// The caches are direct-mapped per kind, emptied by a reset and by nothing else; without a
// cache every colour is worked out again, with the same result.
TEST_F(ColourFixture, CachesRememberPerKindAndForgetOnReset) {
  own_engine();
  const DWORD colour = rgb(10, 20, 30);
  // A different colour that falls in the same slot, since slots are chosen by colour modulo
  // kColorCacheSlots.
  const DWORD same_slot = colour + kColorCacheSlots;
  AdjustColor(&context_, pdev_.get(), colour, 1);
  AdjustColor(&context_, pdev_.get(), colour, 2);  // another cache
  EXPECT_EQ(own_[kColorTransformText].calls, 1);
  EXPECT_EQ(own_[kColorTransformGraphics].calls, 1);
  // Kind 3 finds kind 2's result, so the graphics matcher stays at one call.
  AdjustColor(&context_, pdev_.get(), colour, 3);  // shares the graphics cache
  EXPECT_EQ(own_[kColorTransformGraphics].calls, 1);
  // A colour of the same slot overwrites it.
  AdjustColor(&context_, pdev_.get(), same_slot, 1);
  // Text calls: one for the first colour, one for same_slot taking the slot, and one for the first
  // colour again, now evicted: three in all.
  AdjustColor(&context_, pdev_.get(), colour, 1);
  EXPECT_EQ(own_[kColorTransformText].calls, 3);

  // Reset empties the caches, so the same colour costs a fourth call.
  ColorStateReset(&context_, pdev_.get());
  AdjustColor(&context_, pdev_.get(), colour, 1);
  EXPECT_EQ(own_[kColorTransformText].calls, 4);

  // Service switch 0x400: no neutral shortcut, so even an unchanged colour is remembered.
  pdev_->job.color = 1;
  pdev_->devmode.dmpServiceSwitches = kServiceNoNeutralShortcut;
  // The slot a colour maps to in a direct-mapped cache: its value modulo kColorCacheSlots.
  const DWORD slot = rgb(7, 7, 7) % kColorCacheSlots;
  EXPECT_EQ(AdjustColor(&context_, pdev_.get(), rgb(7, 7, 7), 1), rgb(7, 7, 7));
  EXPECT_EQ(pdev_->color.text->slots[slot].valid, 1u);
  pdev_->devmode.dmpServiceSwitches = 0;
  EXPECT_EQ(AdjustColor(&context_, pdev_.get(), rgb(7, 7, 7), 2), rgb(7, 7, 7));
  // With the shortcut back on, an unchanged colour returns before reaching the graphics cache, so
  // its slot stays invalid.
  EXPECT_EQ(pdev_->color.graphics->slots[slot].valid, 0u);
}

TEST_F(ColourFixture, MissingCachesCostOnlySpeed) {
  ColorStateFree(&context_, pdev_.get());
  // The caches are large blocks; the first two fail.
  winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, 1);
  winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, 2);
  ASSERT_EQ(ColorStateInit(&context_, pdev_.get()), 1);
  EXPECT_EQ(pdev_->color.text, nullptr);
  EXPECT_EQ(pdev_->color.graphics, nullptr);
  ASSERT_NE(pdev_->color.images, nullptr);
  own_engine();
  pdev_->job.saturation = 0;
  for (int i = 0; i < 2; ++i) {
    // With no text cache, both calls reach the matcher: two calls, with the same result each time.
    EXPECT_EQ(AdjustColor(&context_, pdev_.get(), rgb(200, 100, 50), 1), rgb(155, 114, 94) ^ 0x00200010);
  }
  EXPECT_EQ(own_[kColorTransformText].calls, 2);
  // Reset also runs with the text and graphics caches null.
  ColorStateReset(&context_, pdev_.get());
}

TEST_F(ColourFixture, AttributeColoursGoThroughAdjustment) {
  // Red balance 60 adds 10 to red here: 1 to 11, 20 to 30 and 5 to 15, while black and white stay
  // as they are.
  pdev_->job.intensity[0] = 60;
  DLATTRIB attrib{};
  attrib.dwColor1 = rgb(1, 2, 3);
  attrib.dwColor2 = rgb(0, 0, 0);
  DLBRUSH brush{};
  brush.dwForeColor = rgb(20, 20, 20);
  brush.dwBackColor = rgb(255, 255, 255);
  DLPEN pen{};
  pen.dwColor = rgb(5, 6, 7);
  AdjustAttribColors(&context_, pdev_.get(), &attrib, &brush, &pen);
  EXPECT_EQ(attrib.dwColor1, rgb(11, 2, 3));
  EXPECT_EQ(attrib.dwColor2, rgb(0, 0, 0));
  EXPECT_EQ(brush.dwForeColor, rgb(30, 20, 20));
  EXPECT_EQ(brush.dwBackColor, rgb(255, 255, 255));
  EXPECT_EQ(pen.dwColor, rgb(15, 6, 7));
  // Each of the three pointers may be null.
  AdjustAttribColors(&context_, pdev_.get(), nullptr, nullptr, nullptr);

  // The already adjusted values are passed again with processing off; they stay as they are, so
  // nothing is applied a second time.
  pdev_->color.processing = 0;
  AdjustAttribColors(&context_, pdev_.get(), &attrib, &brush, &pen);
  EXPECT_EQ(attrib.dwColor1, rgb(11, 2, 3));
  EXPECT_EQ(pen.dwColor, rgb(15, 6, 7));
}

// ---- Callbacks ------------------------------------------------------------------------------

Bytes bgr(std::initializer_list<DWORD> colours) {
  // Each colour becomes three bytes in blue, green, red order with no row padding: rgb(1, 2, 3)
  // gives {3, 2, 1}.
  Bytes out;
  for (DWORD c : colours) out.insert(out.end(), {BYTE(c >> 16), BYTE(c >> 8), BYTE(c)});
  return out;
}

// Passes the row and the pixel count row.size() / 3, so rows must hold whole 24-bit pixels.
LONG row_callback(PDEV* pdev, Bytes& row, ULONG_PTR bits, WORD mode) {
  return ColorRowCallback(reinterpret_cast<ULONG_PTR>(pdev), reinterpret_cast<ULONG_PTR>(row.data()), row.size() / 3,
                          bits, mode);
}

// Images found grey take brightness and contrast only; images of 1-bit kinds take the full
// adjustment and matching. Both use image cache A, and neither may be served the other's
// result, whichever image comes first.
TEST_F(ColourFixture, ImageCacheAKeepsItsTwoRulesApart) {
  // The red balance makes the two rules give different answers for the same grey: rgb(100, 100,
  // 100) kept under found-grey, rgb(110, 100, 100) matched under mode 0x1.
  system_path();
  pdev_->job.intensity[0] = 60;
  const DWORD grey = rgb(100, 100, 100);
  const Bytes found_grey = bgr({grey});
  const Bytes matched = bgr({rgb(110, 100, 100) ^ 0x00200010});
  for (bool grey_first : {true, false}) {
    SCOPED_TRACE(grey_first ? "found-grey image first" : "1-bit image first");
    // Reset before each order so the first image of the pair always fills cache A and the second
    // could only go wrong by reading it.
    ColorStateReset(&context_, pdev_.get());
    for (int image = 0; image < 2; ++image) {
      Bytes row = bgr({grey});
      const bool grey_image = (image == 0) == grey_first;
      row_callback(pdev_.get(), row, 24, grey_image ? kImageModeFoundGrey : 0x1);
      EXPECT_EQ(row, grey_image ? found_grey : matched);
    }
  }
}

// The field matches is the total of matcher calls expected for a row of four equal pixels.
TEST_F(ColourFixture, RowCallbackRoutes) {
  struct Case {
    const char* name;
    std::function<void(ColourFixture&)> set;
    WORD mode;
    ULONG_PTR bits;
    DWORD in;
    DWORD out;
    int matches;
  };
  const DWORD grey = rgb(128, 128, 128);
  const Case cases[] = {
      {"16-bit rows are left alone", [](ColourFixture& f) { f.pdev_->job.brightness = 100; }, 0, 16, rgb(100, 100, 100),
       rgb(100, 100, 100), 0},
      {"mono: brightness only",
       [](ColourFixture& f) {
         f.mono_job();
         f.pdev_->job.brightness = 100;
         f.own_engine();
       },
       0x1, 24, rgb(100, 100, 100), rgb(158, 158, 158), 0},
      {"no neutral shortcut: black is matched", [](ColourFixture& f) { f.system_path(); }, 0, 24, 0, 0x00200010, 1},
      {"own image transform, greys matched and not regreyed",
       [](ColourFixture& f) {
         f.own_engine();
         f.pdev_->devmode.dmpServiceSwitches = 0x4000;
       },
       0, 24, grey, rgb(144, 128, 160), 1},
      {"own engine without an image transform",
       [](ColourFixture& f) {
         f.own_engine();
         f.pdev_->color.matching.own[kColorTransformImage] = {};
       },
       0, 24, rgb(1, 2, 3), rgb(1, 2, 3), 0},
      {"grey handling 65 keeps greys of 1-bit kinds unmatched",
       [](ColourFixture& f) {
         f.own_engine();
         f.pdev_->job.true_gray = 65;
       },
       0x2, 24, grey, grey, 0},
      {"... but matches greys of other images",
       [](ColourFixture& f) {
         f.own_engine();
         f.pdev_->job.true_gray = 65;
       },
       0, 24, grey, rgb(144, 128, 160), 1},
      {"colour processing off",
       [](ColourFixture& f) {
         f.pdev_->job.brightness = 100;
         f.pdev_->color.processing = 0;
       },
       0, 24, rgb(100, 100, 100), rgb(100, 100, 100), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    colour_job();
    // Keeps processing and the three cache pointers, so the caches stay owned and are freed at
    // TearDown, and value-initialises the remaining member.
    pdev_->color =
        COLOR_STATE{pdev_->color.processing, pdev_->color.text, pdev_->color.graphics, pdev_->color.images, {}};
    pdev_->color.processing = 1;
    pdev_->devmode.dmpServiceSwitches = 0;
    pdev_->job.true_gray = 0;
    pdev_->color_matching_system = 0;
    pdev_->icm_method = 0;
    for (CountingMatcher& m : own_) m = {};
    system_ = {};
    // Emptied so a colour cached by the previous case cannot answer this one.
    ColorStateReset(&context_, pdev_.get());
    c.set(*this);
    // The same colour four times: one match at most.
    Bytes row = bgr({c.in, c.in, c.in, c.in});
    row_callback(pdev_.get(), row, c.bits, c.mode);
    EXPECT_EQ(row, bgr({c.out, c.out, c.out, c.out}));
    EXPECT_EQ(own_calls() + system_.calls, c.matches);
  }
}

// A 256-entry palette: 768 bytes for the printer stream, 1,024 for the overlay recorder.
TEST_F(ColourFixture, TableCallbackWritesThreeOrFourByteEntries) {
  // Mono at brightness 100 gives a known table: grey entry 100 becomes 158, while 0 and 255 stay
  // at the ends.
  mono_job();
  pdev_->job.brightness = 100;
  Bytes source(1024);
  for (int i = 0; i < 256; ++i) {
    source[4 * i] = source[4 * i + 1] = source[4 * i + 2] = BYTE(i);
    // The source's fourth byte is 0xEE so the four-byte output can show it is written as 0, not
    // copied.
    source[4 * i + 3] = 0xEE;
  }
  for (bool four : {false, true}) {
    SCOPED_TRACE(four ? "four bytes" : "three bytes");
    // 1,100 bytes filled with 0xCC, more than the 1,024 a four-byte table needs, so a write past
    // the table would show at out[written].
    Bytes out(1100, 0xCC);
    // The entry count shares the argument with the kColorTableFourBytes flag.
    const ULONG_PTR count = 256 | (four ? kColorTableFourBytes : 0);
    ColorTableCallback(reinterpret_cast<ULONG_PTR>(pdev_.get()), count, reinterpret_cast<ULONG_PTR>(source.data()),
                       reinterpret_cast<ULONG_PTR>(out.data()), 0);
    const size_t step = four ? 4 : 3;
    const size_t written = 256 * step;
    // The last written byte is red of entry 255 (white stays 255) for three bytes, or the zeroed
    // fourth byte for four.
    EXPECT_EQ(out[written - 1], four ? 0 : 255);
    EXPECT_EQ(out[written], 0xCC);
    // Entry 100 at brightness 100.
    EXPECT_EQ(Bytes(out.begin() + 100 * step, out.begin() + 100 * step + 3), (Bytes{158, 158, 158}));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{0, 0, 0}));
  }
}

// Without a PDEV (colour processing off when the image was prepared) tables and rows pass as
// they are.
TEST(ColourCallbackTest, NoPdevPassesTablesAndRowsUnchanged) {
  const Bytes source = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
  Bytes three(6);
  // A null PDEV copies each entry's first three bytes; with the flag, the fourth byte of the
  // output is 0 and not the source's 0xEE.
  ColorTableCallback(0, 2, reinterpret_cast<ULONG_PTR>(source.data()), reinterpret_cast<ULONG_PTR>(three.data()), 0);
  EXPECT_EQ(three, (Bytes{1, 2, 3, 4, 5, 6}));
  Bytes four(8, 0xCC);
  ColorTableCallback(0, 2 | kColorTableFourBytes, reinterpret_cast<ULONG_PTR>(source.data()),
                     reinterpret_cast<ULONG_PTR>(four.data()), 0);
  EXPECT_EQ(four, (Bytes{1, 2, 3, 0, 4, 5, 6, 0}));
  Bytes row = {9, 8, 7, 6, 5, 4};
  row_callback(nullptr, row, 24, 0);
  EXPECT_EQ(row, (Bytes{9, 8, 7, 6, 5, 4}));
}

// ---- Grey bitmaps -----------------------------------------------------------------------------

TEST(GreyBitmapTest, GreysEachPixelAndDescribesTheResult) {
  // 3 x 2 pixels: source rows of 12 bytes, destination rows of 4.
  Bytes source = bgr({rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255)});
  // Three bytes of 0xAA pad each 9-byte row to 12, so any read of the padding as a pixel would
  // show.
  source.insert(source.end(), {0xAA, 0xAA, 0xAA});
  const Bytes second = bgr({rgb(255, 255, 255), rgb(10, 20, 30), rgb(0, 0, 0)});
  source.insert(source.end(), second.begin(), second.end());
  source.insert(source.end(), {0xAA, 0xAA, 0xAA});
  // Two 4-byte rows, each 3 pixels and one pad byte; the pads must still read 0xCC afterwards.
  Bytes destination(8, 0xCC);
  SURFOBJ src{};
  src.sizlBitmap = {3, 2};
  src.iBitmapFormat = BMF_24BPP;
  src.pvBits = source.data();
  src.cjBits = ULONG(source.size());
  SURFOBJ dst{};
  dst.sizlBitmap = {3, 2};
  dst.iBitmapFormat = BMF_8BPP;
  dst.pvBits = destination.data();
  dst.cjBits = ULONG(destination.size());
  std::vector<BYTE> info_bytes(sizeof(BITMAPINFOHEADER) + 256 * 4, 0xCC);
  auto* info = reinterpret_cast<BITMAPINFO*>(info_bytes.data());

  // Both leading arguments may be null here. Pure red, green and blue grey to 79, 143 and 31,
  // white to 255, rgb(10, 20, 30) to 18 and black to 0.
  ASSERT_EQ(GreyBitmapPrepare(nullptr, nullptr, &dst, &src, info), 0);
  EXPECT_EQ(destination, (Bytes{79, 143, 31, 0xCC, 255, 18, 0, 0xCC}));
  const BITMAPINFOHEADER& h = info->bmiHeader;
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 3);
  EXPECT_EQ(h.biHeight, 2);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 8);
  EXPECT_EQ(h.biCompression, DWORD(BI_RGB));
  // biSizeImage counts 6 bytes, for 3 x 2 pixels, not the 8 the padded rows take.
  EXPECT_EQ(h.biSizeImage, 6u);
  EXPECT_EQ(h.biXPelsPerMeter, 0);
  EXPECT_EQ(h.biClrUsed, 256u);
  EXPECT_EQ(h.biClrImportant, 0u);
  const BYTE* table = info_bytes.data() + sizeof(BITMAPINFOHEADER);
  // The written table is a grey ramp: entry i is i, i, i, 0.
  EXPECT_EQ(Bytes(table + 4 * 200, table + 4 * 201), (Bytes{200, 200, 200, 0}));
  EXPECT_EQ(Bytes(table + 4 * 255, table + 4 * 256), (Bytes{255, 255, 255, 0}));

  src.iBitmapFormat = BMF_32BPP;
  // Only 24-bit sources are taken; a 32-bit one is refused with -1.
  EXPECT_EQ(GreyBitmapPrepare(nullptr, nullptr, &dst, &src, info), -1);
  src.iBitmapFormat = BMF_24BPP;
  EXPECT_EQ(GreyBitmapPrepare(nullptr, nullptr, nullptr, &src, info), -1);
  // A destination too small for the source is refused, not overrun.
  dst.cjBits = 7;
  // Two padded rows need 8 bytes, so 7 is refused.
  EXPECT_EQ(GreyBitmapPrepare(nullptr, nullptr, &dst, &src, info), -1);
}

// ---- The colour state with the PDEV -----------------------------------------------------------

// Every document starts with empty caches, also on a PDEV that took over a running job.
TEST_F(ColourFixture, DocumentStartEmptiesTheCaches) {
  own_engine();
  // One text match and one image match fill two caches, leaving two calls.
  AdjustColor(&context_, pdev_.get(), rgb(1, 2, 3), 1);
  Bytes row = bgr({rgb(1, 2, 3)});
  row_callback(pdev_.get(), row, 24, 0);
  EXPECT_EQ(own_calls(), 2);
  pdev_->state |= pdev_state::kTookOverJob;
  pdev_->back_end = reinterpret_cast<DLINSTANCE*>(0x1000);  // a running job: nothing starts
  SURFOBJ surface{};
  surface.dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
  // A PDEV that took over a running job does not start a new one, yet the document start still
  // empties both caches.
  EXPECT_FALSE(DrvStartDoc(&context_, &surface, nullptr, 1));
  // Cleared at once so nothing later treats the made-up pointer as a live instance.
  pdev_->back_end = nullptr;
  // The document start rebuilt the transforms, and with them the translators (none here, as
  // this PDEV has no profiles): the counting matchers stand in for the rebuilt ones again.
  own_engine();
  AdjustColor(&context_, pdev_.get(), rgb(1, 2, 3), 1);
  row = bgr({rgb(1, 2, 3)});
  row_callback(pdev_.get(), row, 24, 0);
  // Both colours are matched again, two more calls, so the text cache and the image cache were
  // both emptied.
  EXPECT_EQ(own_calls(), 4);
}

}  // namespace

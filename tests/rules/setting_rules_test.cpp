// The tables of the pages' rules: what the routines that read them rely on. The jobs printed
// with every row are in tests/e2e/held_devmode_job_test.cpp.
#include "rules/setting_rules.h"

#include "fixtures/printable_rows.h"
#include "rules/derived_layout.h"
#include "rules/module_support.h"
#include "rules/rules_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

using uirules::Setting;
using uirules::SettingExclusion;

// exclusions_of hands out one run of the table: a setting's rows must lie together, or the rows
// beyond the first run would never be asked nor switched off.
TEST(SettingRulesTest, EachSettingsExclusionsLieTogetherAndMeanSomething) {
  const std::span<const SettingExclusion> rows = uirules::setting_exclusions();
  const std::span<const Setting> precedence = uirules::setting_precedence();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SettingExclusion& row = rows[i];
    SCOPED_TRACE(i);
    const auto count = std::count_if(rows.begin(), rows.end(), [&](const auto& r) { return r.on == row.on; });
    EXPECT_EQ(uirules::exclusions_of(row.on).size(), static_cast<std::size_t>(count));
    EXPECT_NE(row.on, row.off);
    const auto same = [&](const auto& r) { return r.on == row.on && r.off == row.off; };
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), same), 1);
    // A row passed over when the one before it was on needs a row before it in its group.
    if (row.or_else) {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(rows[i - 1].on, row.on);
    }
    // A rule the precedence never weighs would never be held to.
    EXPECT_NE(std::find(precedence.begin(), precedence.end(), row.on), precedence.end());
  }
}

// A limit outside its member's type would be written back cut to the type: another value again.
TEST(SettingRulesTest, EveryLimitFitsItsMembersType) {
  for (const rules_test::Model model : {rules_test::Model::A, rules_test::Model::B}) {
    const auto descriptor = rules_test::make_descriptor(model);
    for (const uirules::RangedMember& member : uirules::ranged_members()) {
      SCOPED_TRACE(member.name);
      const uirules::LimitPair limits = member.limits(descriptor->mdUiLimits);
      EXPECT_LE(limits.minimum, limits.maximum);
      EXPECT_GE(limits.minimum, member.type_minimum);
      EXPECT_LE(limits.maximum, member.type_maximum);
      if (member.out_of_range == uirules::OutOfRange::Replace) {
        EXPECT_GE(member.replacement, limits.minimum);
        EXPECT_LE(member.replacement, limits.maximum);
      }
    }
  }
}

// A record from outside with values no page writes, or settings the pages never leave together:
// what the hold makes of it, as the pages would have written it.
struct HoldCase {
  std::string name;
  std::function<void(DRIVER_DEVMODE&)> given;
  std::function<void(const DRIVER_DEVMODE&)> expect;
};

void two_sided(DRIVER_DEVMODE& d) {
  d.dmpDuplex = 1;
  d.dmDuplex = 2;
}

void recording(DRIVER_DEVMODE& d) {
  d.dmpOverlay = 1;
  d.dmpOverlayMode = 2;
}

void expect_recording(const DRIVER_DEVMODE& d) {
  EXPECT_EQ(d.dmpOverlay, 1);
  EXPECT_EQ(d.dmpOverlayMode, 2);
}

// The N-up members as an application may write them: dmpNup, columns (296), rows (297), order,
// byte 299.
void nup(DRIVER_DEVMODE& d, SHORT orientation, BYTE columns, BYTE rows, BYTE order, BYTE extra) {
  d.dmOrientation = orientation;
  d.dmpNup = 1;
  d.dmpNupDown = columns;
  d.dmpNupAcross = rows;
  d.dmpNupOrder = order;
  d.dmpNup299 = extra;
}

std::vector<HoldCase> hold_cases() {
  std::vector<HoldCase> cases;
  const auto add = [&](std::string name, std::function<void(DRIVER_DEVMODE&)> given,
                       std::function<void(const DRIVER_DEVMODE&)> expect) {
    cases.push_back({std::move(name), std::move(given), std::move(expect)});
  };
  // A form recording stays a recording; what only changes how sheets print goes off.
  for (const BYTE reverse : {1, 2, 255}) {
    add("RecordingWithReverse" + std::to_string(reverse),
        [=](DRIVER_DEVMODE& d) { recording(d); d.dmpOutputFlagR = reverse; },
        [](const DRIVER_DEVMODE& d) { expect_recording(d); EXPECT_EQ(d.dmpOutputFlagR, 0); });
  }
  add("RecordingWithPoster", [](DRIVER_DEVMODE& d) { recording(d); d.dmpPoster = 4; },
      [](const DRIVER_DEVMODE& d) { expect_recording(d); EXPECT_EQ(d.dmpPoster, 0); });
  add("RecordingWithBooklet", [](DRIVER_DEVMODE& d) { recording(d); d.dmpBooklet = 1; },
      [](const DRIVER_DEVMODE& d) { expect_recording(d); EXPECT_EQ(d.dmpBooklet & 1, 0); });
  add("RecordingWithNup", [](DRIVER_DEVMODE& d) { recording(d), nup(d, 1, 1, 2, 4, 4); },
      [](const DRIVER_DEVMODE& d) { expect_recording(d); EXPECT_EQ(d.dmpNup, 0); });
  // Reverse order with an overlay that is played: both stay, as the Output page leaves them.
  add("PlayedOverlayWithReverse", [](DRIVER_DEVMODE& d) { d.dmpOverlay = 1, d.dmpOverlayMode = 1, d.dmpOutputFlagR = 1; },
      [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpOverlay, 1); EXPECT_EQ(d.dmpOutputFlagR, 1); });
  // The choices of one member: two-sided printing and its flags, the page-set bits (8 leaves out
  // the even pages, 16 the odd ones) as one choice: both together, or bits the member does not
  // have, are dropped.
  struct DuplexRow {
    BYTE given;
    BYTE held;
  };
  for (const DuplexRow row : {DuplexRow{2, 2}, DuplexRow{8, 8}, DuplexRow{16, 16}, DuplexRow{19, 19}, DuplexRow{24, 0},
                              DuplexRow{25, 1}, DuplexRow{32, 0}, DuplexRow{255, 0}}) {
    add("Duplex" + std::to_string(row.given), [=](DRIVER_DEVMODE& d) { two_sided(d); d.dmpDuplex = row.given; },
        [=](const DRIVER_DEVMODE& d) {
          EXPECT_EQ(d.dmpDuplex, row.held);
          if (row.held == 0) {
            EXPECT_EQ(d.dmDuplex, 1);
          }
        });
  }
  add("DuplexOne", [](DRIVER_DEVMODE& d) { two_sided(d); }, [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpDuplex, 1); });
  add("ReverseTwo", [](DRIVER_DEVMODE& d) { d.dmpOutputFlagR = 2; },
      [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpOutputFlagR, 0); });
  add("OverlayTwo", [](DRIVER_DEVMODE& d) { d.dmpOverlay = 2, d.dmpOverlayMode = 2; },
      [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpOverlay, 0); });
  add("OverlayModeThree", [](DRIVER_DEVMODE& d) { d.dmpOverlay = 1, d.dmpOverlayMode = 3; },
      [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpOverlay, 0); });
  add("StapleTwo", [](DRIVER_DEVMODE& d) { d.dmpStaple = 2, d.dmpStapleKind = 1, d.dmpStapleEdge = 1; },
      [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpStaple, 0); EXPECT_EQ(d.dmpStapleKind, 0); });
  // The N-up page's layouts stay; any other arrangement is no layout at all.
  struct Layout {
    SHORT orientation;
    BYTE columns, rows, order, extra;
    bool offered;
  };
  constexpr Layout kLayouts[] = {
      {1, 1, 2, 4, 4, true},  {1, 1, 2, 3, 1, true},  {1, 2, 2, 4, 1, true},  {1, 2, 2, 3, 1, true},
      {1, 2, 2, 1, 4, true},  {1, 2, 2, 1, 3, true},  {2, 2, 1, 1, 4, true},  {2, 2, 2, 1, 3, true},
      {1, 1, 2, 1, 4, false}, {1, 2, 2, 2, 1, false}, {1, 2, 2, 3, 4, false}, {1, 2, 2, 4, 4, false},
      {2, 2, 1, 4, 4, false}, {1, 1, 1, 4, 4, false}, {1, 2, 2, 1, 1, false}, {1, 3, 3, 1, 4, false},
  };
  for (const Layout& l : kLayouts) {
    add("Nup" + std::to_string(l.orientation) + "_" + std::to_string(l.columns) + std::to_string(l.rows) +
            std::to_string(l.order) + std::to_string(l.extra),
        [=](DRIVER_DEVMODE& d) { nup(d, l.orientation, l.columns, l.rows, l.order, l.extra); },
        [=](const DRIVER_DEVMODE& d) {
          EXPECT_EQ(d.dmpNup, l.offered ? 1 : 0);
          if (l.offered) {
            EXPECT_EQ(d.dmpNupDown, l.columns);
            EXPECT_EQ(d.dmpNupAcross, l.rows);
            EXPECT_EQ(d.dmpNupOrder, l.order);
          }
        });
  }
  // A two-page layout the page wrote for one orientation, the page then turned by an application:
  // the two pages turn with it and the layout stays, as the page shows it for the new orientation
  // (portrait: side by side, order 4; landscape: one above the other, order 1). An orientation
  // that is neither prints upright.
  struct Turned {
    SHORT orientation;
    BYTE columns, rows, order;
    BYTE held_columns, held_rows, held_order;
  };
  for (const Turned t : {Turned{2, 1, 2, 4, 2, 1, 1}, Turned{2, 1, 2, 3, 2, 1, 1}, Turned{1, 2, 1, 1, 1, 2, 4},
                         Turned{0, 2, 1, 1, 1, 2, 4}, Turned{3, 1, 2, 4, 1, 2, 4}}) {
    add("NupTurned" + std::to_string(t.orientation) + "_" + std::to_string(t.columns) + std::to_string(t.rows) +
            std::to_string(t.order),
        [=](DRIVER_DEVMODE& d) { nup(d, t.orientation, t.columns, t.rows, t.order, 4); },
        [=](const DRIVER_DEVMODE& d) {
          EXPECT_EQ(d.dmpNup, 1);
          EXPECT_EQ(d.dmpNupDown, t.held_columns);
          EXPECT_EQ(d.dmpNupAcross, t.held_rows);
          EXPECT_EQ(d.dmpNupOrder, t.held_order);
        });
  }
  add("NupTwo", [](DRIVER_DEVMODE& d) { nup(d, 1, 1, 2, 4, 4), d.dmpNup = 2; },
      [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpNup, 0); });
  // The Poster page's counts.
  for (const int poster : {1, 2, 3, 4, 8, 9, 16, 17, 32, 64, 128, 255}) {
    const bool offered =
        poster == 2 || poster == 4 || poster == 8 || poster == 9 || poster == 16 || poster == 64 || poster == 128;
    add("Poster" + std::to_string(poster), [=](DRIVER_DEVMODE& d) { d.dmpPoster = static_cast<BYTE>(poster); },
        [=](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpPoster, offered ? poster : 0); });
  }
  add("PosterNineOnTheLargestPaper", [](DRIVER_DEVMODE& d) { d.dmpPoster = 9, d.dmpPosterPaper = 667; },
      [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpPoster, 8); });
  // Two-sided with a staple facing the binding: the finishing goes, two-sided stays.
  struct Staple {
    BYTE edge, binding;
    bool kept;
  };
  for (const Staple s : {Staple{1, 3, false}, Staple{2, 2, false}, Staple{1, 2, true}, Staple{2, 3, true},
                         Staple{1, 1, true}, Staple{2, 1, true}}) {
    add("Staple" + std::to_string(s.edge) + "Binding" + std::to_string(s.binding),
        [=](DRIVER_DEVMODE& d) { two_sided(d); d.dmpBinding = s.binding, d.dmpStaple = 1, d.dmpStapleKind = 1, d.dmpStapleEdge = s.edge; },
        [=](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpDuplex, 1); EXPECT_EQ(d.dmpStaple, s.kept ? 1 : 0); });
  }
  return cases;
}

TEST(SettingRulesTest, HoldGivesWhatThePagesWrite) {
  for (const rules_test::Model model : {rules_test::Model::A, rules_test::Model::B}) {
    const rules_test::TestModule module(model);
    for (const HoldCase& c : hold_cases()) {
      SCOPED_TRACE(std::string(rules_test::model_name(model)) + " " + c.name);
      const auto devmode = rules_test::make_defaults(module);
      c.given(*devmode);
      uirules::hold_to_page_rules(module.get(), devmode.get());
      c.expect(*devmode);
      // Held once, the record is what the pages write: a second hold changes nothing.
      EXPECT_FALSE(uirules::hold_to_page_rules(module.get(), devmode.get()));
    }
  }
}

// The records at the edges of what the driver refuses, from the table the driver's refusal tests
// and the jobs read too: the hold never keeps what the driver refuses, and, with the sizes every
// road derives after it, gives each the pages' own values, in both units of the record.
TEST(SettingRulesTest, HoldNeverKeepsWhatTheDriverRefuses) {
  for (const rules_test::Model model : {rules_test::Model::A, rules_test::Model::B}) {
    const rules_test::TestModule module(model);
    for (const BYTE units : {0, 2}) {
      for (const printable_rows::Row& row : printable_rows::rows()) {
        SCOPED_TRACE(std::string(rules_test::model_name(model)) + " " + row.name + " units " + std::to_string(units));
        if (!row.driver_starts) {
          EXPECT_FALSE(row.kept) << "the table itself: a record the driver refuses is never kept";
        }
        const auto devmode = rules_test::make_defaults(module);
        devmode->dmPrintQuality = devmode->dmYResolution = 600;
        devmode->dmpDefType = static_cast<BYTE>((devmode->dmpDefType & ~2) | units);
        printable_rows::apply(row, *devmode);
        uirules::hold_to_page_rules(module.get(), devmode.get());
        uirules::compute_derived_sizes(module.get(), devmode.get());
        printable_rows::expect_held(row, *devmode);
        EXPECT_FALSE(uirules::hold_to_page_rules(module.get(), devmode.get()));
      }
    }
  }
}

}  // namespace

// The tables of the pages' rules: what the routines that read them rely on. The jobs printed
// with every row are in tests/e2e/held_devmode_job_test.cpp.
#include "rules/setting_rules.h"

#include "rules/rules_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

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

}  // namespace

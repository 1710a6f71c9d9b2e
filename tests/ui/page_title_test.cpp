// The title bar of the pages that have one (Duplex, Scaling, N-up, Overlay, Watermark): as a
// person sees it, the page's title stands on its light-blue bar, with no empty band of the bar
// above or below the words.
#include "sheet_machine.h"
#include "ui_fixture.h"

#include <winplat/driver_ui.h>
#include <winplat/spooler.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/testing/scripted_user_platform.h>
#include <winplat/testing/sheets.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;


struct TitledPage {
  const char16_t* tab;
  int bar;    // the CheckBar picture
  int title;  // the title beside it
};

struct Box {
  LONG left = 1 << 20;
  LONG top = 1 << 20;
  LONG right = -1;  // inclusive
  LONG bottom = -1;
  bool empty() const { return right < left; }
  void add(LONG x, LONG y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  std::string text() const {
    return "(" + std::to_string(left) + ", " + std::to_string(top) + ") to (" + std::to_string(right) + ", " +
           std::to_string(bottom) + ")";
  }
};

// A control's rectangle on the picture of its top-level window.
RECT on_picture(HWND top_level, HWND control) {
  RECT window{};
  RECT r{};
  GetWindowRect(top_level, &window);
  GetWindowRect(control, &r);
  return {r.left - window.left, r.top - window.top, r.right - window.left, r.bottom - window.top};
}

// The CheckBar picture's colour, RGB(166, 202, 240), as the shared palette shows it.
bool light_blue(std::uint32_t pixel) {
  return ((pixel >> 16) & 0xFF) < 0xC0 && ((pixel >> 8) & 0xFF) >= 0xB0 && (pixel & 0xFF) >= 0xE0;
}

bool dark(std::uint32_t pixel) {
  return ((pixel >> 16) & 0xFF) < 0x60 && ((pixel >> 8) & 0xFF) < 0x60 && (pixel & 0xFF) < 0x60;
}

// What the picture shows of a page's title: where the bar's colour lies around the bar and the
// title controls, and where the dark dots of the title's words lie.
struct TitleSeen {
  Box bar;
  Box ink;
};

TitleSeen look_at_title(HWND sheet, HWND page, const TitledPage& titled) {
  winplat::testing::repaint_all(sheet);
  std::vector<std::uint32_t> pixels;
  LONG width = 0;
  LONG height = 0;
  TitleSeen seen;
  if (!winplat::testing::window_pixels(sheet, pixels, width, height)) return seen;
  const RECT bar = on_picture(sheet, GetDlgItem(page, titled.bar));
  const RECT title = on_picture(sheet, GetDlgItem(page, titled.title));
  // The room both controls take, and a margin around it, so that a bar drawn anywhere near is seen.
  const LONG left = std::max<LONG>(0, std::min(bar.left, title.left) - 8);
  const LONG top = std::max<LONG>(0, std::min(bar.top, title.top) - 8);
  const LONG right = std::min(width, std::max(bar.right, title.right) + 8);
  const LONG bottom = std::min(height, std::max(bar.bottom, title.bottom) + 8);
  for (LONG y = top; y < bottom; ++y) {
    for (LONG x = left; x < right; ++x) {
      const std::uint32_t pixel = pixels[static_cast<std::size_t>(y * width + x)];
      if (light_blue(pixel)) seen.bar.add(x, y);
      if (x >= title.left && x < title.right && y >= title.top && y < title.bottom && dark(pixel)) seen.ink.add(x, y);
    }
  }
  return seen;
}

class PageTitle : public ::testing::TestWithParam<Model> {};

TEST_P(PageTitle, TheTitleStandsOnItsBar) {
  const Model model = GetParam();
  SheetMachine machine(model);
  auto printer = ui_test::open_printer(machine.printer);
  ASSERT_NE(printer, nullptr);
  std::vector<TitledPage> pages = {{u"Scaling", 727, 728}, {u"N-up", 767, 768}, {u"Overlay", 807, 808},
                                   {u"Watermark", 857, 858}};
  if (model == Model::A) pages.insert(pages.begin(), {u"Duplex", 657, 658});
  const std::string prefix = model == Model::A ? "a_title_" : "b_title_";
  std::vector<std::string> looked_at;
  ScriptedUser user;
  for (const TitledPage& titled : pages) {
    user.then(Expect::sheet(machine.caption()), [titled](Scene& s) { s.tab(titled.tab); });
    user.then(Expect::sheet(machine.caption()), [&, titled](Scene& s) {
      const std::string name(titled.tab, titled.tab + std::char_traits<char16_t>::length(titled.tab));
      SCOPED_TRACE(name);
      looked_at.push_back(name);
      const HWND page = winplat::testing::current_sheet_page(s.window());
      EXPECT_FALSE(s.page().text(titled.title).empty());
      const TitleSeen seen = look_at_title(s.window(), page, titled);
      ui_test::save_picture(s.window(), prefix + name + ".png");
      ASSERT_FALSE(seen.bar.empty()) << "no bar";
      ASSERT_FALSE(seen.ink.empty()) << "no title";
      EXPECT_TRUE(seen.ink.left > seen.bar.left && seen.ink.right < seen.bar.right && seen.ink.top > seen.bar.top &&
                  seen.ink.bottom < seen.bar.bottom)
          << "the title's words " << seen.ink.text() << " lie outside the bar " << seen.bar.text();
      // The bar hugs its words: no more than a few rows of bare bar above or below them.
      EXPECT_LE(seen.ink.top - seen.bar.top, 5) << seen.ink.text() << " on " << seen.bar.text();
      EXPECT_LE(seen.bar.bottom - seen.ink.bottom, 5) << seen.ink.text() << " on " << seen.bar.text();
    });
  }
  user.then(Expect::sheet(machine.caption()), [](Scene& s) { s.cancel(); });
  std::u16string name = machine.printer;
  std::vector<BYTE> out(ui_test::kDevmodeBytes + 64);
  DocumentPropertiesW(nullptr, printer.get(), name.data(), reinterpret_cast<DEVMODEW*>(out.data()), nullptr,
                      DM_IN_PROMPT | DM_OUT_BUFFER);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(looked_at.size(), pages.size());
}

INSTANTIATE_TEST_SUITE_P(Models, PageTitle, ::testing::Values(Model::A, Model::B),
                         [](const ::testing::TestParamInfo<Model>& info) { return info.param == Model::A ? "A" : "B"; });

}  // namespace

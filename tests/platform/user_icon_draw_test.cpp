// DrawIcon and DrawIconEx (the AND mask, then the XOR image; stretched; one part alone) and
// DrawFocusRect (every other border dot inverted, undone by a second call).
#include "gdi_test_support.h"

#include <winplat/resources.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using gdi_test::GdiObjects;

// The dots of a 32 x 32 bitmap, 0x00BBGGRR as GetPixel gives them.
std::vector<COLORREF> dots_of(HBITMAP bitmap) {
  const HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap));
  std::vector<COLORREF> dots;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) dots.push_back(GetPixel(dc, x, y));
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return dots;
}

TEST(IconDrawTest, TheMaskKeepsTheGroundAndTheImageIsXoredOn) {
  const HICON icon = LoadIconW(nullptr, IDI_WARNING);
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  const auto colour = dots_of(info.hbmColor);
  const auto mask = dots_of(info.hbmMask);
  DeleteObject(reinterpret_cast<HGDIOBJ>(info.hbmColor));
  DeleteObject(reinterpret_cast<HGDIOBJ>(info.hbmMask));
  GdiObjects objects;
  const COLORREF ground = RGB(10, 100, 200);
  const HDC dc = objects.canvas(80, 80, ground);
  ASSERT_TRUE(DrawIcon(dc, 4, 4, icon));
  int shown = 0;
  int through = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * 32 + x);
      const bool transparent = mask[i] == RGB(255, 255, 255);
      const COLORREF want = transparent ? (ground ^ colour[i]) : colour[i];
      ASSERT_EQ(GetPixel(dc, 4 + x, 4 + y), want) << x << "," << y;
      (transparent ? through : shown) += 1;
    }
  }
  EXPECT_GT(shown, 0);
  EXPECT_GT(through, 0);
  EXPECT_EQ(GetPixel(dc, 36, 36), ground);  // nothing beyond the icon
  // Twice the size: each dot doubled. The image alone is copied whatever the mask says.
  const HDC big = objects.canvas(80, 80, ground);
  ASSERT_TRUE(DrawIconEx(big, 0, 0, icon, 64, 64, 0, nullptr, DI_NORMAL));
  const HDC image = objects.canvas(40, 40, ground);
  ASSERT_TRUE(DrawIconEx(image, 0, 0, icon, 0, 0, 0, nullptr, DI_IMAGE));
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      ASSERT_EQ(GetPixel(big, 2 * x + 1, 2 * y + 1), GetPixel(dc, 4 + x, 4 + y)) << x << "," << y;
      ASSERT_EQ(GetPixel(image, x, y), colour[static_cast<std::size_t>(y * 32 + x)]) << x << "," << y;
    }
  }
  EXPECT_FALSE(DrawIcon(dc, 0, 0, nullptr));
}

TEST(IconDrawTest, AFocusRectangleInvertsEveryOtherBorderDotAndASecondTakesItAway) {
  GdiObjects objects;
  const HDC dc = objects.canvas(12, 8, RGB(255, 255, 255));
  const RECT r{1, 1, 9, 6};
  ASSERT_TRUE(DrawFocusRect(dc, &r));
  // Along the top from the corner: on, off, on ...; the inside and the outside untouched.
  for (int x = 1; x < 9; ++x) EXPECT_EQ(GetPixel(dc, x, 1), (x - 1) % 2 == 0 ? RGB(0, 0, 0) : RGB(255, 255, 255)) << x;
  EXPECT_EQ(GetPixel(dc, 4, 3), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 9, 1), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 1, 6), RGB(255, 255, 255));
  int inverted = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 12; ++x) inverted += GetPixel(dc, x, y) == RGB(0, 0, 0);
  }
  EXPECT_EQ(inverted, 11);  // half of the 22 border dots
  ASSERT_TRUE(DrawFocusRect(dc, &r));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 12; ++x) ASSERT_EQ(GetPixel(dc, x, y), RGB(255, 255, 255)) << x << "," << y;
  }
}

}  // namespace

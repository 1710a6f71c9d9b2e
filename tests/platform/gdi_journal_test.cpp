// The test helpers' recording DC: the journal of GDI calls on chosen DCs, and a memory DC that
// answers as a printer's page.
#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/gdi_journal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using winplat::testing::GdiCall;
using winplat::testing::RecordingDc;

// Turns each recorded call into its text so the whole journal can be checked against one list of
// strings in a single EXPECT_EQ.
std::vector<std::string> texts(const std::vector<GdiCall>& calls) {
  std::vector<std::string> out;
  for (const GdiCall& c : calls) out.push_back(c.text());
  return out;
}

// The DC `other` is a separate memory DC, so its SetROP2 must not appear in the journal. The
// expected list holds each call on dc.dc() once, in call order, and describes each handle rather
// than naming it: the clip region by its rectangle, the brush, pen and pattern by their style
// values and colours, and the text by its character codes ("Hi" as 72, 105).
TEST(GdiJournal, RecordsTheCallsOnItsDcInOrder) {
  RecordingDc dc(64, 32);
  ASSERT_TRUE(dc.ok());
  HDC other = CreateCompatibleDC(nullptr);
  HBRUSH brush = CreateSolidBrush(0x123456);
  HPEN pen = CreatePen(PS_DASH, 1, 0x0000FF);
  const BYTE rows[16] = {0xF0, 0, 0x0F, 0, 0xF0, 0, 0x0F, 0, 0xF0, 0, 0x0F, 0, 0xF0, 0, 0x0F, 0};
  HBITMAP bits = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH pattern = CreatePatternBrush(bits);
  HRGN region = CreateRectRgn(2, 3, 40, 30);
  const POINT points[] = {{1, 2}, {3, 4}, {5, 6}};

  SaveDC(dc.dc());
  SetROP2(other, R2_XORPEN);  // another DC: not recorded
  SelectClipRgn(dc.dc(), region);
  SelectObject(dc.dc(), reinterpret_cast<HGDIOBJ>(brush));
  SelectObject(dc.dc(), reinterpret_cast<HGDIOBJ>(pen));
  SelectObject(dc.dc(), reinterpret_cast<HGDIOBJ>(pattern));
  SetROP2(dc.dc(), R2_MASKPEN);
  SetTextColor(dc.dc(), 0);
  SetBkColor(dc.dc(), 0xFFFFFF);
  SetBkMode(dc.dc(), TRANSPARENT);
  SetPolyFillMode(dc.dc(), WINDING);
  BeginPath(dc.dc());
  MoveToEx(dc.dc(), 0, 0, nullptr);
  PolyBezierTo(dc.dc(), points, 3);
  PolylineTo(dc.dc(), points, 2);
  CloseFigure(dc.dc());
  EndPath(dc.dc());
  // GetPath with a null buffer and a count of 0 is recorded with only its count.
  GetPath(dc.dc(), nullptr, nullptr, 0);
  FillPath(dc.dc());
  Rectangle(dc.dc(), 1, 2, 30, 20);
  Polygon(dc.dc(), points, 3);
  TextOutW(dc.dc(), 4, 5, u"Hi", 2);
  RestoreDC(dc.dc(), -1);

  // take() hands back the calls recorded so far and empties the journal, which is why the second
  // take() just after it comes back empty.
  EXPECT_EQ(texts(dc.take()),
            (std::vector<std::string>{
                "SaveDC()",
                "SelectClipRgn(2, 3, 40, 30)",
                "SelectObject(2, 0, 1193046)",
                "SelectObject(1, 1, 1, 255)",
                // The pattern's rows, a bit set where the background colour goes.
                "SelectObject(2, 3, 0, 8, 8, 240, 15, 240, 15, 240, 15, 240, 15)",
                "SetROP2(9)",
                "SetTextColor(0)",
                "SetBkColor(16777215)",
                "SetBkMode(1)",
                "SetPolyFillMode(2)",
                "BeginPath()",
                "MoveToEx(0, 0)",
                "PolyBezierTo(3, 1, 2, 3, 4, 5, 6)",
                "PolylineTo(2, 1, 2, 3, 4)",
                "CloseFigure()",
                "EndPath()",
                "GetPath(0)",
                "FillPath()",
                "Rectangle(1, 2, 30, 20)",
                "Polygon(3, 1, 2, 3, 4, 5, 6)",
                "TextOutW(4, 5, 72, 105)",
                "RestoreDC(-1)",
            }));
  EXPECT_TRUE(dc.take().empty());  // taken once

  // Once stop_gdi_journal is called, calls on this DC are no longer recorded, so the SetROP2 that
  // follows leaves the journal empty.
  winplat::testing::stop_gdi_journal(dc.dc());
  SetROP2(dc.dc(), R2_XORPEN);
  EXPECT_TRUE(dc.take().empty());

  DeleteDC(other);
  // Every object made above is deleted here, including the bitmap that the pattern brush was made
  // from.
  for (HGDIOBJ o : {reinterpret_cast<HGDIOBJ>(brush), reinterpret_cast<HGDIOBJ>(pen), reinterpret_cast<HGDIOBJ>(pattern),
                    reinterpret_cast<HGDIOBJ>(bits), reinterpret_cast<HGDIOBJ>(region)}) {
    DeleteObject(o);
  }
}

// A RecordingDc given only a size answers as a screen, at 96 dpi and 1024 wide. Given a third
// argument, it reports its size as the page resolution and physical width, the third value as dots
// per inch on both axes, and a raster printer as its technology, while other caps keep the screen
// answers.
TEST(GdiJournal, AMemoryDcAnswersAsAPrintersPage) {
  RecordingDc screen_like(50, 40);
  EXPECT_EQ(GetDeviceCaps(screen_like.dc(), LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(screen_like.dc(), HORZRES), 1024);

  RecordingDc page(850, 1100, 100);
  EXPECT_EQ(GetDeviceCaps(page.dc(), HORZRES), 850);
  EXPECT_EQ(GetDeviceCaps(page.dc(), VERTRES), 1100);
  EXPECT_EQ(GetDeviceCaps(page.dc(), LOGPIXELSX), 100);
  EXPECT_EQ(GetDeviceCaps(page.dc(), LOGPIXELSY), 100);
  EXPECT_EQ(GetDeviceCaps(page.dc(), PHYSICALWIDTH), 850);
  EXPECT_EQ(GetDeviceCaps(page.dc(), TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(page.dc(), BITSPIXEL), 32);  // the rest as before
  // Zeros given to set_page_caps take the DC back to the screen answers, so LOGPIXELSY returns to
  // 96.
  winplat::testing::set_page_caps(page.dc(), 0, 0, 0);
  EXPECT_EQ(GetDeviceCaps(page.dc(), LOGPIXELSY), 96);
}

// The count is measured against `before` rather than zero. A stock object from GetStockObject adds
// nothing to it; only the created brush does, and only until it is deleted.
TEST(GdiJournal, CountsLiveObjects) {
  const std::size_t before = winplat::testing::live_gdi_object_count();
  HBRUSH brush = CreateSolidBrush(0);
  EXPECT_EQ(winplat::testing::live_gdi_object_count(), before + 1);
  GetStockObject(BLACK_PEN);
  EXPECT_EQ(winplat::testing::live_gdi_object_count(), before + 1);
  DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
  EXPECT_EQ(winplat::testing::live_gdi_object_count(), before);
}

}  // namespace

// The engine services a graphics driver calls: palettes, device surfaces and bitmaps, the code
// pages and the conversion to the ANSI code page, and the local time.
#include "platform/platform_test_support.h"

#include <winplat/ddi.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/locale.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using platform_test::sentinel_error;
using winplat::testing::engine_object_counts;

// The fixture resets the locale before and after each test and returns to the real clock, so a
// code page or fixed time set in one test does not carry over.
class EngServicesTest : public platform_test::PlatformTest {
 protected:
  void SetUp() override { winplat::testing::reset_locale(); }
  void TearDown() override {
    winplat::testing::reset_locale();
    winplat::testing::set_local_time(std::nullopt);
  }
};

// ---- EngUnicodeToMultiByteN ----------------------------------------------------------------

struct ConversionCase {
  const char* name;
  UINT code_page;
  // UTF-16 source text, of which input_bytes counts bytes, two per unit.
  std::u16string text;
  ULONG input_bytes;  // the byte count passed; may cut the text or be odd
  ULONG capacity;
  std::string expected;
};

TEST_F(EngServicesTest, ConversionEndsOnAWholeCharacter) {
  const std::u16string mixed = u"a\u3042b";  // a, hiragana A (0x82 0xA0 in code page 932), b
  // With capacity 2, "a" takes one byte and the two-byte code does not fit in the one byte left,
  // so conversion stops at "a". Capacity 3 fits "a" and that code but not "b".
  const ConversionCase cases[] = {
      {"932 all fits", 932, mixed, 6, 8,
       "a\x82\xA0"
       "b"},
      {"932 exact fit", 932, mixed, 6, 4,
       "a\x82\xA0"
       "b"},
      {"932 two-byte code one short", 932, mixed, 6, 2, "a"},
      {"932 two-byte code exactly", 932, mixed, 6, 3, "a\x82\xA0"},
      {"932 half-width katakana is one byte", 932, u"\uFF71\uFF72", 4, 2, "\xB1\xB2"},
      {"932 nothing fits", 932, u"\u3042", 2, 1, ""},
      {"1252 accented letters", 1252, u"\u00E9t\u00E9", 6, 8, "\xE9t\xE9"},
      {"1252 unmappable becomes the default", 1252, u"x\u3042", 4, 8, "x?"},
      {"odd byte count drops the half unit", 1252, u"abc", 5, 8, "ab"},
      {"zero capacity", 1252, u"abc", 6, 0, ""},
      {"empty input", 1252, u"", 0, 8, ""},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(winplat::testing::set_ansi_code_page(c.code_page));
    // The output is pre-filled so that any byte written past the count shows up.
    std::vector<char> output(16, '\x5A');
    // Starts nonzero so that the test sees the count set, even when nothing is converted.
    ULONG written = 0xDEAD;
    std::u16string text = c.text;
    EngUnicodeToMultiByteN(output.data(), c.capacity, &written, text.data(), c.input_bytes);
    ASSERT_EQ(written, c.expected.size());
    EXPECT_EQ(std::string(output.data(), written), c.expected);
    // Nothing past what was converted, and no terminator.
    EXPECT_TRUE(std::all_of(output.begin() + written, output.end(), [](char b) { return b == '\x5A'; }));
  }
}

TEST_F(EngServicesTest, ConversionToleratesMissingPointers) {
  char output[4] = {};
  ULONG written = 99;
  // A null source converts nothing and sets the count to zero.
  EngUnicodeToMultiByteN(output, 4, &written, nullptr, 4);
  EXPECT_EQ(written, 0u);
  std::u16string text = u"ab";
  // Four bytes are the two units of "ab".
  EngUnicodeToMultiByteN(output, 4, nullptr, text.data(),
                         4);  // the count is optional
  EXPECT_EQ(std::string(output, 2), "ab");
}

TEST_F(EngServicesTest, CurrentCodePagesFollowTheSystem) {
  struct Case {
    UINT ansi;
    USHORT oem;
  };
  // The OEM code page follows from the ANSI one: 1252 pairs with 437, 932 with itself and 1251
  // with 866.
  for (const Case c : {Case{1252, 437}, Case{932, 932}, Case{1251, 866}}) {
    SCOPED_TRACE(c.ansi);
    ASSERT_TRUE(winplat::testing::set_ansi_code_page(c.ansi));
    USHORT oem = 0;
    USHORT ansi = 0;
    EngGetCurrentCodePage(&oem, &ansi);
    EXPECT_EQ(ansi, c.ansi);
    EXPECT_EQ(oem, c.oem);
  }
}

// ---- EngQueryLocalTime ---------------------------------------------------------------------

TEST_F(EngServicesTest, LocalTimeIsTheSettableClock) {
  // Fields in order: year, month, day, hour, minute, second, milliseconds, weekday.
  const ENG_TIME_FIELDS set{2005, 3, 12, 9, 5, 7, 250, 6};
  winplat::testing::set_local_time(set);
  ENG_TIME_FIELDS now{};
  EngQueryLocalTime(&now);
  // A set time comes back field for field, and the weekday is not recomputed.
  EXPECT_EQ(std::memcmp(&now, &set, sizeof now), 0);

  // With the setting cleared, the real clock is read, so only ranges can be checked.
  winplat::testing::set_local_time(std::nullopt);
  EngQueryLocalTime(&now);
  EXPECT_GE(now.usYear, 2024);
  EXPECT_TRUE(now.usMonth >= 1 && now.usMonth <= 12 && now.usDay >= 1 && now.usDay <= 31);
  // A second value of 60 is allowed for a leap second.
  EXPECT_TRUE(now.usHour < 24 && now.usMinute < 60 && now.usSecond < 61 && now.usMilliseconds < 1000);
  EXPECT_LT(now.usWeekday, 7);
  EngQueryLocalTime(nullptr);  // ignored
}

// ---- Palettes ------------------------------------------------------------------------------

TEST_F(EngServicesTest, PalettesAreCreatedCheckedAndDeletedOnce) {
  const unsigned before = engine_object_counts().palettes;
  // PAL_RGB and PAL_BITFIELDS need no colour table, and bitfields take the three masks instead.
  HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  ASSERT_NE(rgb, nullptr);
  ULONG colours[2] = {0x000000, 0xFFFFFF};
  HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);
  ASSERT_NE(indexed, nullptr);
  HPALETTE fields = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0x001F);
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(engine_object_counts().palettes, before + 3);

  struct Refused {
    const char* name;
    ULONG mode;
    ULONG count;
    ULONG* colours;
  };
  // Each refusal returns null with ERROR_INVALID_PARAMETER, and the sentinel set first proves that
  // the call wrote the error.
  for (const Refused& c :
       {Refused{"indexed without colours", PAL_INDEXED, 2, nullptr},
        Refused{"indexed, no entries", PAL_INDEXED, 0, colours}, Refused{"unknown mode", 0x40, 0, nullptr}}) {
    SCOPED_TRACE(c.name);
    SetLastError(sentinel_error);
    EXPECT_EQ(EngCreatePalette(c.mode, c.count, c.colours, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  for (HPALETTE palette : {rgb, indexed, fields}) EXPECT_TRUE(EngDeletePalette(palette));
  SetLastError(sentinel_error);
  // A palette that was already deleted is a stale handle, refused with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(EngDeletePalette(rgb));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The count is back at its start, so the refused creations left no palette behind.
  EXPECT_EQ(engine_object_counts().palettes, before);
}

// ---- Surfaces and bitmaps ------------------------------------------------------------------

TEST_F(EngServicesTest, BandBitmapsHaveTheDriversStrideAndRunBottomUp) {
  struct Case {
    const char* name;
    LONG width;
    LONG height;
    LONG stride;  // as passed
    FLONG flags;
    LONG expected_stride;
  };
  // A stride of 0 asks for the format's own: 24-bit rows rounded up to 4 bytes. So 5 pixels take
  // 15 bytes, rounded to 16, and 1001 take 3003, rounded to 3004; a wider stride such as 40 is
  // kept.
  const Case cases[] = {
      {"band of odd width", 1001, 7, ((1001 * 3 + 3) / 4) * 4, BMF_USERMEM, 3004},
      {"stride of the format", 5, 3, 0, BMF_USERMEM, 16},
      {"wider stride kept", 5, 3, 40, BMF_USERMEM, 40},
      {"top-down", 2, 2, 0, BMF_TOPDOWN, 8},
      {"an image's temporary, megabytes", 1200, 700, 0, BMF_USERMEM, 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HBITMAP bitmap = EngCreateBitmap(SIZEL{c.width, c.height}, c.stride, BMF_24BPP, c.flags, nullptr);
    ASSERT_NE(bitmap, nullptr);
    HSURF surface = reinterpret_cast<HSURF>(bitmap);
    SURFOBJ* object = EngLockSurface(surface);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->iType, STYPE_BITMAP);
    EXPECT_EQ(object->iBitmapFormat, static_cast<ULONG>(BMF_24BPP));
    EXPECT_EQ(object->sizlBitmap.cx, c.width);
    // For the largest case this is 3600 * 700 = 2,520,000 bytes.
    EXPECT_EQ(object->cjBits, static_cast<ULONG>(c.expected_stride * c.height));
    const auto* bits = static_cast<const BYTE*>(object->pvBits);
    if ((c.flags & BMF_TOPDOWN) != 0) {
      EXPECT_EQ(object->lDelta, c.expected_stride);
      EXPECT_EQ(object->pvScan0, object->pvBits);
    } else {
      EXPECT_EQ(object->lDelta, -c.expected_stride);
      // Bottom-up, pvScan0 is the last row, (height - 1) strides past pvBits, and lDelta steps
      // backwards.
      EXPECT_EQ(static_cast<const BYTE*>(object->pvScan0), bits + (c.height - 1) * c.expected_stride);
    }
    // Bits allocated by the engine start zeroed.
    EXPECT_TRUE(std::all_of(bits, bits + object->cjBits, [](BYTE b) { return b == 0; }));
    // The lock is counted until EngUnlockSurface.
    EXPECT_EQ(engine_object_counts().locked_surfaces, 1u);
    // Dirty, so that a block the allocator hands out again must be cleared for the next case.
    std::memset(object->pvBits, 0xFF, object->cjBits);
    EngUnlockSurface(object);
    EXPECT_TRUE(EngDeleteSurface(surface));
  }
  EXPECT_EQ(engine_object_counts().surfaces, 0u);
}

TEST_F(EngServicesTest, BadBitmapRequestsAreRefused) {
  struct Case {
    const char* name;
    SIZEL size;
    LONG stride;
    ULONG format;
    DWORD error;
  };
  // 5 pixels of 24 bits need 15 bytes a row, so a stride of 14 is refused. 0x7FFFFFFF squared
  // cannot be sized at all. 60000 pixels need 240000 bytes a row and 14.4e9 bytes in all, which is
  // a valid size whose allocation fails.
  const Case cases[] = {
      {"no width", SIZEL{0, 4}, 0, BMF_24BPP, ERROR_INVALID_PARAMETER},
      {"negative height", SIZEL{4, -1}, 0, BMF_24BPP, ERROR_INVALID_PARAMETER},
      {"stride short of a row", SIZEL{5, 2}, 14, BMF_24BPP, ERROR_INVALID_PARAMETER},
      {"negative stride", SIZEL{5, 2}, -16, BMF_24BPP, ERROR_INVALID_PARAMETER},
      {"compressed format", SIZEL{4, 4}, 0, BMF_8RLE, ERROR_INVALID_PARAMETER},
      {"unknown format", SIZEL{4, 4}, 0, 99, ERROR_INVALID_PARAMETER},
      {"more than the engine allocates", SIZEL{0x7FFFFFFF, 0x7FFFFFFF}, 0, BMF_32BPP, ERROR_INVALID_PARAMETER},
      {"huge but a valid stride", SIZEL{60000, 60000}, 0, BMF_32BPP, ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(sentinel_error);
    EXPECT_EQ(EngCreateBitmap(c.size, c.stride, c.format, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Failed requests leave no surface behind.
  EXPECT_EQ(engine_object_counts().surfaces, 0u);
}

TEST_F(EngServicesTest, ABitmapOnTheCallersBitsUsesThem) {
  std::vector<BYTE> bits(8 * 2, 0x77);
  // A stride of 8 fits two 32-bit pixels exactly.
  HBITMAP bitmap = EngCreateBitmap(SIZEL{2, 2}, 8, BMF_32BPP, BMF_TOPDOWN, bits.data());
  ASSERT_NE(bitmap, nullptr);
  SURFOBJ* object = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
  // The surface uses the caller's buffer itself.
  EXPECT_EQ(object->pvBits, bits.data());
  EXPECT_EQ(bits[0], 0x77);  // the caller's bytes are not cleared
  EngUnlockSurface(object);
  EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(bitmap)));
}

TEST_F(EngServicesTest, DeviceSurfacesAndStaleHandles) {
  // A device surface carries a size but no bits, so pvBits stays null.
  HSURF surface = EngCreateDeviceSurface(nullptr, SIZEL{4800, 6600}, BMF_24BPP);
  ASSERT_NE(surface, nullptr);
  SURFOBJ* object = EngLockSurface(surface);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->iType, STYPE_DEVICE);
  EXPECT_EQ(object->pvBits, nullptr);
  EngUnlockSurface(object);
  // A device of no DC, and banding on a surface that is no bitmap, are refused.
  SetLastError(sentinel_error);
  EXPECT_FALSE(EngAssociateSurface(surface, reinterpret_cast<HDEV>(0x1234), HOOK_BITBLT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(EngMarkBandingSurface(surface));
  SetLastError(sentinel_error);
  // A zero width is refused for device surfaces, as it is for bitmaps.
  EXPECT_EQ(EngCreateDeviceSurface(nullptr, SIZEL{0, 1}, BMF_24BPP), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  EXPECT_TRUE(EngDeleteSurface(surface));
  SetLastError(sentinel_error);
  // Deleting again fails as a stale handle, and locking a stale handle returns null.
  EXPECT_FALSE(EngDeleteSurface(surface));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(EngLockSurface(surface), nullptr);
  EngUnlockSurface(nullptr);  // ignored
  EXPECT_EQ(engine_object_counts().surfaces, 0u);
}

TEST_F(EngServicesTest, ABandBitmapCanBeMarkedForBanding) {
  HBITMAP bitmap = EngCreateBitmap(SIZEL{8, 8}, 0, BMF_24BPP, BMF_USERMEM, nullptr);
  ASSERT_NE(bitmap, nullptr);
  // A bitmap made with BMF_USERMEM can be marked for banding, and once it is deleted its handle is
  // refused.
  EXPECT_TRUE(EngMarkBandingSurface(reinterpret_cast<HSURF>(bitmap)));
  EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(bitmap)));
  EXPECT_FALSE(EngMarkBandingSurface(reinterpret_cast<HSURF>(bitmap)));
}

}  // namespace

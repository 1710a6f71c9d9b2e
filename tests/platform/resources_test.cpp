// Resources: a module's directory found at load, FindResource with its language fallback,
// string tables, bitmaps, icons and cursors, and the OS byte formats read back. The module is
// built from tests/platform/resource_module with rescomp.
#include "platform/platform_test_support.h"

#include <winplat/gdi.h>
#include <winplat/resources.h>
#include <winplat/testing/locale.h>
#include <winplat/user.h>

#include <cstring>
#include <span>
#include <utility>
#include <string>

namespace {

using platform_test::sentinel_error;
using winplat::testing::built_library_directory;

constexpr DWORD error_of(long code) { return static_cast<DWORD>(code); }

// Each test copies the freshly built resource module into the emulated system32 as resmod.dll and
// loads it, so every test starts with one loaded reference held in module_.
class ResourcesTest : public platform_test::PlatformTest {
 protected:
  // An ASSERT inside SetUp ends the test before its body runs, so a missing build shows as one
  // clear failure naming the path.
  void SetUp() override {
    const auto built = built_library_directory() / "libwinplat_resource_test_module.so";
    ASSERT_TRUE(std::filesystem::exists(built)) << built;
    std::filesystem::copy_file(built, root_.host_path_of(u"C:\\WINDOWS\\system32\\resmod.dll"));
    module_ = LoadLibraryW(u"resmod.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  // Tests that free the module themselves swap module_ for nullptr with std::exchange, so TearDown
  // does not free it a second time.
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // The bytes of a found resource, as text.
  std::string bytes_of(HRSRC found) const {
    if (found == nullptr) return "<none>";
    // LoadResource and LockResource yield a pointer into the module's own bytes, and the string
    // copies exactly SizeofResource bytes, so resource data needs no terminator.
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module_, found)));
    return std::string(data, SizeofResource(module_, found));
  }

  // FindResourceExW takes the type before the name, unlike FindResourceW. A miss gives an empty
  // span, so size checks fail instead of reading. The span points into the module and stays valid
  // only while module_ is loaded.
  std::span<const BYTE> raw(LPCWSTR name, LPCWSTR type, WORD language = 0x0409) const {
    const HRSRC found = FindResourceExW(module_, type, name, language);
    if (found == nullptr) return {};
    return {static_cast<const BYTE*>(LockResource(LoadResource(module_, found))), SizeofResource(module_, found)};
  }

  // The colour of a dot of a bitmap, read through a memory DC.
  static COLORREF pixel(HBITMAP bitmap, int x, int y) {
    // The previous object is selected back before DeleteDC so the bitmap is not left selected into
    // a deleted DC. GetPixel outside the bitmap gives CLR_INVALID, which the icon test relies on.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap));
    const COLORREF colour = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return colour;
  }

  HMODULE module_ = nullptr;
};

// Little-endian read. The top byte is widened to DWORD before the shift because BYTE promotes to
// int, and a byte of 0x80 or more shifted by 24 would not fit a signed int. Example: bytes 28 00
// 00 00 give 40.
DWORD u32(std::span<const BYTE> b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<DWORD>(b[at + 3]) << 24;
}
WORD u16(std::span<const BYTE> b, std::size_t at) { return static_cast<WORD>(b[at] | b[at + 1] << 8); }

// ---- Finding -------------------------------------------------------------------------------

TEST_F(ResourcesTest, LanguagesFallBackFromExactToPrimaryToNeutralToUsEnglishToFirst) {
  struct Case {
    const char16_t* name;
    WORD language;
    const char* expected;
  };
  // LANGS_A has 0x0000, 0x0007, 0x0407, 0x0409; LANGS_B 0x0409, 0x040C; LANGS_C 0x040C, 0x0411.
  const Case cases[] = {
      {u"LANGS_A", 0x0407, "0407"},  // exact
      {u"LANGS_A", 0x0807, "0007"},  // German (Switzerland): the primary language, neutral
      {u"LANGS_A", 0x040C, "0000"},  // French: the neutral language
      {u"LANGS_B", 0x0407, "0409"},  // US English
      {u"LANGS_C", 0x0407, "040c"},  // the first the resource has
      {u"LANGS_A", 0x0000, "0409"},  // no language: the thread's (0x0409 on a fresh machine)
      {u"LANGS_A", 0x0400, "0409"},  // the user's default: the same
  };
  for (const auto& c : cases) {
    // The language is printed in decimal, so the Swiss German case traces as "LANGS_A 2055".
    SCOPED_TRACE(platform_test::narrow(c.name) + " " + std::to_string(c.language));
    EXPECT_EQ(bytes_of(FindResourceExW(module_, RT_RCDATA, c.name, c.language)), c.expected);
  }
  // Switching the user locale changes what FindResourceW and a language of 0 ask for. Under 0x0407
  // the exact entry exists. Under 0x0807 there is no exact entry, so the primary language 0x0007
  // answers.
  winplat::testing::set_user_locale(0x0407);
  EXPECT_EQ(bytes_of(FindResourceW(module_, u"LANGS_A", RT_RCDATA)), "0407");
  EXPECT_EQ(bytes_of(FindResourceExW(module_, RT_RCDATA, u"LANGS_A", 0)), "0407");
  winplat::testing::set_user_locale(0x0807);
  EXPECT_EQ(bytes_of(FindResourceW(module_, u"LANGS_A", RT_RCDATA)), "0007");
}

TEST_F(ResourcesTest, NamesMatchWithoutCaseAndIdsTravelAsIntegersOrHashNumbers) {
  // Lower case still finds LANGS_B.
  EXPECT_EQ(bytes_of(FindResourceW(module_, u"langs_b", RT_RCDATA)), "0409");
  EXPECT_EQ(bytes_of(FindResourceW(module_, MAKEINTRESOURCEW(7), RT_RCDATA)), "raw data seven");
  // A string of '#' and digits is read as the integer id, and "#10" as numeric type 10, which is
  // RT_RCDATA.
  EXPECT_EQ(bytes_of(FindResourceW(module_, u"#7", RT_RCDATA)), "raw data seven");
  EXPECT_EQ(bytes_of(FindResourceW(module_, u"#7", u"#10")), "raw data seven");
  // Type 258 is a numeric type of the module's own; the same resource is read later through
  // EngFindResource.
  EXPECT_EQ(bytes_of(FindResourceW(module_, MAKEINTRESOURCEW(7), MAKEINTRESOURCEW(258))), "device font 7");
  EXPECT_EQ(bytes_of(FindResourceW(module_, u"Id_EucJp", u"glyphSet")), "glyph set");
  // The ANSI form matches without case too, for both name and type.
  EXPECT_EQ(bytes_of(FindResourceA(module_, "id_eucjp", "GLYPHSET")), "glyph set");
  // FindResourceExA also puts the type first; 0x0411 is an exact language of LANGS_C.
  EXPECT_EQ(bytes_of(FindResourceExA(module_, MAKEINTRESOURCEA(10), "LANGS_C", 0x0411)), "0411");
  // A name is not an id, nor an id a name.
  EXPECT_EQ(FindResourceW(module_, u"7", RT_RCDATA), nullptr);
  // Id 0 never matches.
  EXPECT_EQ(FindResourceW(module_, u"#0", RT_RCDATA), nullptr);
}

TEST_F(ResourcesTest, WhatIsMissingGivesNullAndSaysWhat) {
  // A made-up handle with no module behind it, which gives the same error as a module without
  // resources.
  const auto no_directory = reinterpret_cast<HMODULE>(0x1234);  // no module at all
  struct Case {
    HMODULE module;
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  };
  // A missing name and a missing type give different errors. The type check decides first, since
  // LANGS_A exists but not under NOTYPE.
  const Case cases[] = {
      {module_, u"NOSUCH", RT_RCDATA, error_of(ERROR_RESOURCE_NAME_NOT_FOUND)},
      {module_, MAKEINTRESOURCEW(8), RT_RCDATA, error_of(ERROR_RESOURCE_NAME_NOT_FOUND)},
      {module_, MAKEINTRESOURCEW(1), RT_MENU, error_of(ERROR_RESOURCE_TYPE_NOT_FOUND)},
      {module_, u"LANGS_A", u"NOTYPE", error_of(ERROR_RESOURCE_TYPE_NOT_FOUND)},
      {no_directory, MAKEINTRESOURCEW(1), RT_STRING, error_of(ERROR_RESOURCE_DATA_NOT_FOUND)},
  };
  for (const auto& c : cases) {
    // The sentinel is set first so that the error check proves the call itself wrote the code.
    SetLastError(sentinel_error);
    EXPECT_EQ(FindResourceW(c.module, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A library without resources, and a module no longer loaded.
  std::filesystem::copy_file(built_library_directory() / "libwinplat_loader_test_library.so",
                             root_.host_path_of(u"C:\\WINDOWS\\system32\\plain.dll"));
  // The loader test library carries no resource directory.
  HMODULE plain = LoadLibraryW(u"plain.dll");
  ASSERT_NE(plain, nullptr);
  SetLastError(sentinel_error);
  EXPECT_EQ(FindResourceW(plain, MAKEINTRESOURCEW(1), RT_STRING), nullptr);
  EXPECT_EQ(GetLastError(), error_of(ERROR_RESOURCE_DATA_NOT_FOUND));
  FreeLibrary(plain);
  // module_ is nulled at once so TearDown skips it. The stale handle then behaves like a module
  // with no directory.
  FreeLibrary(module_);
  const HMODULE gone = std::exchange(module_, nullptr);
  EXPECT_EQ(FindResourceW(gone, u"LANGS_A", RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), error_of(ERROR_RESOURCE_DATA_NOT_FOUND));
}

TEST_F(ResourcesTest, LoadLockAndSizeHandOutTheBytesInPlace) {
  const HRSRC empty = FindResourceW(module_, u"EMPTY", RT_RCDATA);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SizeofResource(module_, empty), 0u);
  // The handle for an empty resource is still non-null.
  EXPECT_NE(LoadResource(module_, empty), nullptr);  // an empty resource still loads
  const HRSRC seven = FindResourceW(module_, MAKEINTRESOURCEW(7), RT_RCDATA);
  // Loading twice gives the same pointer, because the data is handed out in place and nothing is
  // copied.
  EXPECT_EQ(LoadResource(module_, seven), LoadResource(module_, seven));
  // FreeResource returns FALSE here.
  EXPECT_EQ(FreeResource(LoadResource(module_, seven)), FALSE);
  // A handle that is no resource of the module.
  const auto stray = reinterpret_cast<HRSRC>(reinterpret_cast<BYTE*>(seven) + 1);
  // Both the stray pointer and null give size 0, a null load and ERROR_INVALID_HANDLE.
  for (HRSRC bad : {stray, static_cast<HRSRC>(nullptr)}) {
    SetLastError(sentinel_error);
    EXPECT_EQ(SizeofResource(module_, bad), 0u);
    EXPECT_EQ(LoadResource(module_, bad), nullptr);
    EXPECT_EQ(GetLastError(), error_of(ERROR_INVALID_HANDLE));
  }
  ULONG size = 0;
  // EngFindResource takes integer name and type and reports the size through its last argument;
  // 258 is the same custom type as above.
  const void* font = EngFindResource(module_, 7, 258, &size);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(font), size), "device font 7");
  EXPECT_EQ(EngFindResource(module_, 8, 258, &size), nullptr);
  // Id 0 is refused here too.
  EXPECT_EQ(EngFindResource(module_, 0, 258, &size), nullptr);
}

TEST_F(ResourcesTest, ANullModuleIsTheMainProgram) {
  WCHAR text[64];
  // 29 is the length in characters without the terminator: "The test program's own string".
  EXPECT_EQ(LoadStringW(nullptr, 1, text, 64), 29);
  EXPECT_EQ(std::u16string(text), u"The test program's own string");
  EXPECT_NE(FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), RT_STRING), nullptr);
  // The platform library it links to has no directory of its own to lend.
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_BITMAP), nullptr);
  EXPECT_EQ(GetLastError(), error_of(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

// ---- Strings -------------------------------------------------------------------------------

TEST_F(ResourcesTest, LoadStringWFindsTheEntryOfItsBlockAndTruncates) {
  struct Case {
    UINT id;
    int buffer;
    int result;
    const char16_t* text;
  };
  // Block n holds ids 16(n-1) to 16n-1, so 15 and 16 lie in different blocks. A buffer of n
  // characters takes at most n-1 plus the terminator: size 4 gives "Hel" and 3, size 6 fits all
  // five, size 1 holds only the terminator.
  const Case cases[] = {
      {1, 64, 5, u"Hello"},
      {15, 64, 23, u"Last of the first block"},
      {16, 64, 25, u"First of the second block"},
      {100, 64, 39, u"A \"quoted\" word, a tab\tand a line\nbreak"},
      {1, 4, 3, u"Hel"},
      {1, 6, 5, u"Hello"},
      {1, 1, 0, u""},
      {3, 64, 0, u""},     // an empty entry of a block that exists
      {5000, 64, 0, u""},  // no block at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " into " + std::to_string(c.buffer));
    WCHAR text[64];
    // Filling with '#' makes any character the call failed to write, including a missing
    // terminator, show up in the comparison.
    std::fill(std::begin(text), std::end(text), u'#');
    EXPECT_EQ(LoadStringW(module_, c.id, text, c.buffer), c.result);
    EXPECT_EQ(std::u16string(text), c.text);
  }
}

TEST_F(ResourcesTest, LoadStringWWithNoBufferSizeHandsOutAPointerIntoTheResource) {
  const WCHAR* text = nullptr;
  // With a buffer size of 0, the buffer argument receives a pointer into the resource and the
  // return value is that string's length.
  EXPECT_EQ(LoadStringW(module_, 1, reinterpret_cast<LPWSTR>(&text), 0), 5);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, 5), u"Hello");
  // The block stores counted strings back to back, so the word after "Hello" is the count of
  // string 2.
  EXPECT_EQ(text[5], u'\u0003');  // not terminated: the length of string 2 ("Two") follows
  // An empty entry returns 0 in this form too.
  EXPECT_EQ(LoadStringW(module_, 3, reinterpret_cast<LPWSTR>(&text), 0), 0);
}

// Lookups go by block: the block's language is chosen first, and then the entry is read from that
// block alone.
TEST_F(ResourcesTest, StringsFollowTheThreadLanguageBlockByBlock) {
  winplat::testing::set_user_locale(0x0407);
  WCHAR text[64];
  EXPECT_EQ(LoadStringW(module_, 1, text, 64), 5);
  EXPECT_EQ(std::u16string(text), u"Hallo");
  // The German first block has no string 2: the block was found, so there is none.
  EXPECT_EQ(LoadStringW(module_, 2, text, 64), 0);
  // There is no German block for 100: the block falls back to US English.
  EXPECT_EQ(LoadStringW(module_, 100, text, 64), 39);
}

TEST_F(ResourcesTest, LoadStringAConvertsWithTheThreadLanguagesCodePage) {
  char text[16];
  winplat::testing::set_user_locale(0x0407);
  EXPECT_EQ(LoadStringA(module_, 40, text, 16), 5);
  // The literal is split so that the hex escape stops before 'e', which is itself a hex digit and
  // would otherwise become part of the escape.
  EXPECT_EQ(std::string(text), "Gr\xF6\xDF" "e");
  // A buffer of 3 bytes holds two bytes and the terminator.
  EXPECT_EQ(LoadStringA(module_, 40, text, 3), 2);
  EXPECT_EQ(std::string(text), "Gr");

  winplat::testing::set_user_locale(0x0411);
  // Under 0x0411 the same string 1 converts to six bytes, two for each character.
  EXPECT_EQ(LoadStringA(module_, 1, text, 16), 6);
  EXPECT_EQ(std::string(text), "\x93\xFA\x96\x7B\x8C\xEA");
  // Room for three bytes: the second character's two bytes do not fit whole.
  EXPECT_EQ(LoadStringA(module_, 1, text, 4), 2);
  EXPECT_EQ(std::string(text), "\x93\xFA");
  // An empty entry still writes the terminator.
  EXPECT_EQ(LoadStringA(module_, 3, text, 16), 0);
  EXPECT_EQ(text[0], 0);
}

// ---- Byte formats ------------------------------------------------------------------------------

TEST_F(ResourcesTest, StringBlocksAreSixteenCountedStrings) {
  const auto block = raw(MAKEINTRESOURCEW(1), RT_STRING);
  // There are 16 length words, plus the characters of the only non-empty strings, 1, 2 and 15: 32
  // + 2 * 31 = 94 bytes.
  ASSERT_EQ(block.size(), 2u * 16 + 2 * (5 + 3 + 23));
  EXPECT_EQ(u16(block, 0), 0);  // string 0
  EXPECT_EQ(u16(block, 2), 5);  // string 1, "Hello"
  EXPECT_EQ(u16(block, 4), 'H');
  // String 0's count is at 0, string 1's at 2 followed by 10 bytes of text, so string 2's count
  // lands at 14.
  EXPECT_EQ(u16(block, 14), 3);  // string 2, "Two"
  EXPECT_EQ(u16(block, block.size() - 2 * 23 - 2), 23);  // string 15 ends the block
}

TEST_F(ResourcesTest, DialogTemplatesKeepTheirForm) {
  const auto ex = raw(MAKEINTRESOURCEW(100), RT_DIALOG);
  ASSERT_GE(ex.size(), 26u);
  // An extended template starts with version 1 and signature 0xFFFF, with its style at 12, its
  // control count at 16 and its size at 22 and 24.
  EXPECT_EQ(u16(ex, 0), 1);
  EXPECT_EQ(u16(ex, 2), 0xFFFF);
  EXPECT_EQ(u32(ex, 12), 0x50000440u);  // WS_CHILD | WS_VISIBLE | DS_SETFONT | DS_CONTROL
  EXPECT_EQ(u16(ex, 16), 9);           // controls
  EXPECT_EQ(u16(ex, 22), 316);
  EXPECT_EQ(u16(ex, 24), 242);

  const auto classic = raw(u"classic", RT_DIALOG);
  ASSERT_GE(classic.size(), 18u);
  // A classic template starts with its style, and has its control count at 8 and x, y at 10 and
  // 12.
  EXPECT_EQ(u32(classic, 0), 0x90C800C0u);  // WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME
  EXPECT_EQ(u16(classic, 8), 3);
  EXPECT_EQ(u16(classic, 10), 10);
  EXPECT_EQ(u16(classic, 12), 20);

  const auto german = raw(MAKEINTRESOURCEW(200), RT_DIALOG, 0x0407);
  const auto english = raw(MAKEINTRESOURCEW(200), RT_DIALOG, 0x0409);
  // Each language keeps its own template bytes; the variants must differ, so a fallback would
  // show.
  EXPECT_NE(std::vector<BYTE>(german.begin(), german.end()), std::vector<BYTE>(english.begin(), english.end()));
}

TEST_F(ResourcesTest, IconAndCursorGroupsPointAtTheirImages) {
  const auto icons = raw(u"APP", RT_GROUP_ICON);
  // A 6-byte header followed by 14-byte entries: width, height and colour count in the first three
  // bytes, the bit count at +6, the image size at +8 and the RT_ICON id at +12.
  ASSERT_EQ(icons.size(), 6u + 3 * 14);
  EXPECT_EQ(u16(icons, 2), 1);  // icons
  EXPECT_EQ(u16(icons, 4), 3);
  const struct {
    BYTE size, colours;
    WORD bits;
  } expected[] = {{16, 16, 4}, {32, 16, 4}, {32, 0, 8}};
  for (int i = 0; i < 3; ++i) {
    const std::size_t e = 6 + 14 * i;
    EXPECT_EQ(icons[e], expected[i].size);
    EXPECT_EQ(icons[e + 1], expected[i].size);
    EXPECT_EQ(icons[e + 2], expected[i].colours);
    EXPECT_EQ(u16(icons, e + 6), expected[i].bits);
    const auto image = raw(MAKEINTRESOURCEW(u16(icons, e + 12)), RT_ICON);
    EXPECT_EQ(u32(icons, e + 8), image.size());
    ASSERT_GE(image.size(), 40u);
    // biHeight is at offset 8 of the image's BITMAPINFOHEADER.
    EXPECT_EQ(u32(image, 8), 2u * expected[i].size);  // the AND mask's rows count in the height
  }

  const auto cursors = raw(u"POINTER", RT_GROUP_CURSOR);
  // Cursor entries store the width and the doubled height as words at +0 and +2, with the bit
  // count at +6.
  ASSERT_EQ(cursors.size(), 6u + 2 * 14);
  EXPECT_EQ(u16(cursors, 2), 2);  // cursors
  for (int i = 0; i < 2; ++i) {
    const std::size_t e = 6 + 14 * i;
    EXPECT_EQ(u16(cursors, e), 32);
    EXPECT_EQ(u16(cursors, e + 2), 64);
    EXPECT_EQ(u16(cursors, e + 6), i == 0 ? 1 : 4);
    const auto image = raw(MAKEINTRESOURCEW(u16(cursors, e + 12)), RT_CURSOR);
    ASSERT_GE(image.size(), 44u);
    EXPECT_EQ(u32(cursors, e + 8), image.size());
    // The two hotspot words make RT_CURSOR images 4 bytes longer, so the header size 40 sits at
    // offset 4.
    EXPECT_EQ(u16(image, 0), 5);  // the hotspot leads the image
    EXPECT_EQ(u16(image, 2), 7);
    EXPECT_EQ(u32(image, 4), 40u);
  }
}

TEST_F(ResourcesTest, BitmapsArePackedDibs) {
  const auto dib = raw(MAKEINTRESOURCEW(95), RT_BITMAP);
  // There is no 14-byte file header. Each row of 3 dots at 24 bits rounds up to (72 + 31) / 32 * 4
  // = 12 bytes, and there is no colour table.
  ASSERT_EQ(dib.size(), 40u + 2 * 12);
  EXPECT_EQ(u32(dib, 0), 40u);
  EXPECT_EQ(u32(dib, 4), 3u);
  // The negative height marks rows stored from the top.
  EXPECT_EQ(static_cast<LONG>(u32(dib, 8)), -2);
  EXPECT_EQ(u16(dib, 14), 24);
  const auto checker = raw(u"CHECKER", RT_BITMAP);
  // 6 dots at 4 bits is 24 bits, which pads to 4 bytes a row.
  EXPECT_EQ(checker.size(), 40u + 16 * 4 + 4 * 4);  // header, 16 colours, 4 rows of 4 bytes
}

// ---- Loaders ---------------------------------------------------------------------------------

TEST_F(ResourcesTest, LoadBitmapGivesA32BitBitmapOfTheDib) {
  HBITMAP checker = LoadBitmapW(module_, u"checker");
  ASSERT_NE(checker, nullptr);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const int i = (x + 2 * y) % 16;
      // GetPixel counts y from the top even though this DIB stores its rows from the bottom.
      EXPECT_EQ(pixel(checker, x, y), RGB(16 * i, 255 - 16 * i, 8 * i)) << x << "," << y;
    }
  }
  DeleteObject(reinterpret_cast<HGDIOBJ>(checker));

  HBITMAP top_down = LoadBitmapA(module_, MAKEINTRESOURCEA(95));
  ASSERT_NE(top_down, nullptr);
  EXPECT_EQ(pixel(top_down, 0, 0), RGB(0, 0, 50));
  // Using the rule (100x, 200y, 50), dot (2, 1) is (200, 200, 50).
  EXPECT_EQ(pixel(top_down, 2, 1), RGB(200, 200, 50));
  DeleteObject(reinterpret_cast<HGDIOBJ>(top_down));

  // The German locale selects flag.0407, where entry 1 is red; the dots alternate from entry 1, so
  // x = 1 is entry 0, black.
  winplat::testing::set_user_locale(0x0407);
  HBITMAP flag = static_cast<HBITMAP>(LoadImageW(module_, u"FLAG", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(pixel(flag, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(pixel(flag, 1, 0), RGB(0, 0, 0));
  DeleteObject(reinterpret_cast<HGDIOBJ>(flag));

  SetLastError(sentinel_error);
  EXPECT_EQ(LoadBitmapW(module_, u"NOSUCH"), nullptr);
  EXPECT_EQ(GetLastError(), error_of(ERROR_RESOURCE_NAME_NOT_FOUND));
  // Raw data under RT_BITMAP's name is not taken for a bitmap.
  EXPECT_EQ(LoadBitmapW(module_, u"LANGS_A"), nullptr);
}

// A failed GetIconInfo leaves every field zero.
struct IconLook {
  BOOL icon;
  DWORD hot_x, hot_y;
  COLORREF colour;  // at (20, 20) of the colour image
  COLORREF corner_mask;
  COLORREF middle_mask;
};

TEST_F(ResourcesTest, IconsAndCursorsTakeTheBestImageOfTheirGroup) {
  // GetIconInfo hands the caller its own colour and mask bitmaps, so the lambda deletes both after
  // reading.
  auto look = [](HICON icon) {
    ICONINFO info{};
    IconLook result{};
    if (!GetIconInfo(icon, &info)) return result;
    result = {info.fIcon, info.xHotspot, info.yHotspot, pixel(info.hbmColor, 20, 20), pixel(info.hbmMask, 0, 0),
              pixel(info.hbmMask, 20, 20)};
    DeleteObject(reinterpret_cast<HGDIOBJ>(info.hbmColor));
    DeleteObject(reinterpret_cast<HGDIOBJ>(info.hbmMask));
    return result;
  };
  const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);

  // 32 x 32 at 8 bits (blue) beats 32 x 32 at 4 bits (green); the top-left quarter shows through.
  HICON app = LoadIconW(module_, u"app");
  ASSERT_NE(app, nullptr);
  const IconLook big = look(app);
  EXPECT_EQ(big.icon, TRUE);
  EXPECT_EQ(big.colour, RGB(0, 0, 255));
  EXPECT_EQ(big.corner_mask, white);
  EXPECT_EQ(big.middle_mask, black);
  EXPECT_EQ(big.hot_x, 16u);
  EXPECT_EQ(LoadIconA(module_, "APP"), app);  // shared
  EXPECT_TRUE(DestroyIcon(app));
  // The && reads GetLastError only after GetIconInfo has returned FALSE for the destroyed handle.
  EXPECT_TRUE(GetIconInfo(app, nullptr) == FALSE && GetLastError() == error_of(ERROR_INVALID_PARAMETER));

  // Asked for 16 x 16, or for no size without LR_DEFAULTSIZE (the group's first image): red.
  for (const int size : {16, 0}) {
    HICON small = static_cast<HICON>(LoadImageW(module_, u"APP", IMAGE_ICON, size, size, 0));
    ASSERT_NE(small, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(small, &info));
    EXPECT_EQ(pixel(info.hbmColor, 12, 12), RGB(255, 0, 0));
    // (20, 20) lies past the 16-dot width, so GetPixel gives CLR_INVALID.
    EXPECT_EQ(pixel(info.hbmColor, 20, 20), CLR_INVALID);  // 16 dots wide
    DeleteObject(reinterpret_cast<HGDIOBJ>(info.hbmColor));
    DeleteObject(reinterpret_cast<HGDIOBJ>(info.hbmMask));
    EXPECT_TRUE(DestroyIcon(small));
    SetLastError(sentinel_error);
    // A second DestroyIcon fails, which shows that an icon loaded without LR_SHARED is really
    // freed.
    EXPECT_FALSE(DestroyIcon(small));
    EXPECT_EQ(GetLastError(), error_of(ERROR_INVALID_ICON_HANDLE));
  }
  // With LR_SHARED, loading the same request twice returns one handle.
  EXPECT_EQ(LoadImageW(module_, u"APP", IMAGE_ICON, 32, 32, LR_SHARED),
            LoadImageW(module_, u"APP", IMAGE_ICON, 32, 32, LR_SHARED));

  // The cursor: 4 bits (0, 128, 128) beats 1 bit; its hotspot is the file's.
  HCURSOR pointer = LoadCursorW(module_, u"Pointer");
  ASSERT_NE(pointer, nullptr);
  const IconLook cursor = look(pointer);
  EXPECT_EQ(cursor.icon, FALSE);
  EXPECT_EQ(cursor.hot_x, 5u);
  EXPECT_EQ(cursor.hot_y, 7u);
  EXPECT_EQ(cursor.colour, RGB(0, 128, 128));
  EXPECT_TRUE(DestroyCursor(pointer));

  SetLastError(sentinel_error);
  // LoadIconW looks only among icon groups, and POINTER is a cursor group.
  EXPECT_EQ(LoadIconW(module_, u"POINTER"), nullptr);  // a cursor is no icon
  EXPECT_EQ(GetLastError(), error_of(ERROR_RESOURCE_NAME_NOT_FOUND));
  // Loading from a file is refused with ERROR_NOT_SUPPORTED.
  EXPECT_EQ(LoadImageW(module_, u"APP", IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), error_of(ERROR_NOT_SUPPORTED));
}

TEST_F(ResourcesTest, SharedIconsGoWithTheirModule) {
  HICON app = LoadIconW(module_, u"APP");
  ASSERT_NE(app, nullptr);
  // Freeing the module takes its shared icons with it; module_ is nulled so TearDown skips it.
  FreeLibrary(std::exchange(module_, nullptr));
  ICONINFO info{};
  SetLastError(sentinel_error);
  EXPECT_FALSE(GetIconInfo(app, &info));
  EXPECT_EQ(GetLastError(), error_of(ERROR_INVALID_ICON_HANDLE));
}

TEST_F(ResourcesTest, TheSystemHasItsOwnCursorsAndIcons) {
  for (const LPCWSTR id : {IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_CROSS, IDC_UPARROW, IDC_SIZENWSE, IDC_SIZENESW,
                           IDC_SIZEWE, IDC_SIZENS, IDC_SIZEALL, IDC_NO, IDC_HAND, IDC_APPSTARTING, IDC_HELP}) {
    // The integer id is what the trace prints.
    SCOPED_TRACE(reinterpret_cast<ULONG_PTR>(id));
    HCURSOR cursor = LoadCursorW(nullptr, id);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, id), cursor);
    // DestroyCursor returns TRUE on a shared system cursor, yet GetIconInfo below still succeeds
    // on it.
    EXPECT_TRUE(DestroyCursor(cursor));  // shared: still there
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_EQ(info.fIcon, FALSE);
    DeleteObject(reinterpret_cast<HGDIOBJ>(info.hbmColor));
    DeleteObject(reinterpret_cast<HGDIOBJ>(info.hbmMask));
  }
  ICONINFO arrow{};
  ASSERT_TRUE(GetIconInfo(LoadCursorW(nullptr, IDC_ARROW), &arrow));
  EXPECT_EQ(arrow.xHotspot, 0u);
  EXPECT_EQ(arrow.yHotspot, 0u);
  // In the AND mask, black is drawn and white lets the screen show.
  EXPECT_EQ(pixel(arrow.hbmMask, 0, 0), RGB(0, 0, 0));        // the tip is drawn
  EXPECT_EQ(pixel(arrow.hbmMask, 31, 0), RGB(255, 255, 255));  // beside it the screen shows
  DeleteObject(reinterpret_cast<HGDIOBJ>(arrow.hbmColor));
  DeleteObject(reinterpret_cast<HGDIOBJ>(arrow.hbmMask));

  for (const LPCWSTR id : {IDI_APPLICATION, IDI_ERROR, IDI_QUESTION, IDI_WARNING, IDI_INFORMATION, IDI_WINLOGO}) {
    EXPECT_NE(LoadIconW(nullptr, id), nullptr);
  }
  SetLastError(sentinel_error);
  // Only the listed system ids exist, and a string name such as "ARROW" is never taken for one.
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
  EXPECT_EQ(GetLastError(), error_of(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(LoadCursorW(nullptr, u"ARROW"), nullptr);
}

TEST_F(ResourcesTest, GroupLookupAndImagesFromBytes) {
  const auto group = raw(u"APP", RT_GROUP_ICON);
  ASSERT_FALSE(group.empty());
  // The copy gives a writable buffer for the call's pointer argument.
  std::vector<BYTE> copy(group.begin(), group.end());
  const WORD small_id = u16(group, 6 + 12);
  const WORD deep_id = u16(group, 6 + 2 * 14 + 12);
  EXPECT_EQ(LookupIconIdFromDirectoryEx(copy.data(), TRUE, 16, 16, 0), small_id);
  // With 0 x 0 the lookup returns the third entry, 32 x 32 at 8 bits; a FALSE (cursor) lookup on
  // an icon group finds nothing and returns 0.
  EXPECT_EQ(LookupIconIdFromDirectoryEx(copy.data(), TRUE, 0, 0, 0), deep_id);
  EXPECT_EQ(LookupIconIdFromDirectoryEx(copy.data(), FALSE, 0, 0, 0), 0);  // not a cursor group

  const auto image = raw(MAKEINTRESOURCEW(small_id), RT_ICON);
  std::vector<BYTE> bytes(image.begin(), image.end());
  // 0x30000 is the format version the call is given.
  HICON icon = CreateIconFromResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), TRUE, 0x30000, 0, 0, 0);
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(DestroyIcon(icon));
}

// Every read of a DIB stays inside its bytes: each broken form is refused, never read past.
TEST_F(ResourcesTest, BrokenImagesAreRefused) {
  // The base is the group's first image, 16 x 16 at 4 bits.
  const auto image = raw(MAKEINTRESOURCEW(u16(raw(u"APP", RT_GROUP_ICON), 6 + 12)), RT_ICON);
  const std::vector<BYTE> good(image.begin(), image.end());
  // with() copies the good bytes and writes value little-endian into width bytes at at. The
  // offsets follow BITMAPINFOHEADER: 4 width, 8 height, 12 planes, 14 bit count, 16 compression,
  // 32 colours used.
  auto with = [&](std::size_t at, DWORD value, int width) {
    std::vector<BYTE> b = good;
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<BYTE>(value >> (8 * i));
    return b;
  };
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
  };
  // An icon height must be even, since it counts the colour rows and the mask rows together, so 33
  // and -32 are both refused. Dropping the last byte cuts the final stored row of the AND mask.
  const Case cases[] = {
      {"short header", std::vector<BYTE>(good.begin(), good.begin() + 39)},
      {"header past the end", with(0, 100000, 4)},
      {"no width", with(4, 0, 4)},
      {"odd icon height", with(8, 33, 4)},
      {"negative icon height", with(8, static_cast<DWORD>(-32), 4)},
      {"two planes", with(12, 2, 2)},
      {"7 bits a pixel", with(14, 7, 2)},
      {"compressed", with(16, 1, 4)},
      {"too many colours", with(32, 257, 4)},
      {"huge", with(4, 0x7FFFFFFF, 4)},
      {"mask cut short", std::vector<BYTE>(good.begin(), good.end() - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own writable copy for the call.
    std::vector<BYTE> bytes = c.bytes;
    SetLastError(sentinel_error);
    EXPECT_EQ(CreateIconFromResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), TRUE, 0x30000, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), error_of(ERROR_INVALID_DATA));
  }
}

}  // namespace

namespace {

// Returning FALSE for every message leaves all handling to the default dialog code.
INT_PTR CALLBACK quiet_dialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

TEST_F(ResourcesTest, DialogsAreMadeFromTheirTemplateResourceByName) {
  const HWND dialog = CreateDialogParamW(module_, MAKEINTRESOURCEW(200), nullptr, quiet_dialog, 0);
  ASSERT_NE(dialog, nullptr) << GetLastError();
  WCHAR caption[16] = {};
  GetWindowTextW(dialog, caption, 16);
  // With the default language, the English variant of template 200 is chosen.
  EXPECT_EQ(std::u16string(caption), u"English");
  EXPECT_NE(GetDlgItem(dialog, 1), nullptr);
  DestroyWindow(dialog);

  SetLastError(sentinel_error);
  EXPECT_EQ(CreateDialogParamW(module_, MAKEINTRESOURCEW(201), nullptr, quiet_dialog, 0), nullptr);
  EXPECT_EQ(GetLastError(), error_of(ERROR_RESOURCE_NAME_NOT_FOUND));
  SetLastError(sentinel_error);
  // DialogBoxParamW signals failure with -1 rather than null.
  EXPECT_EQ(DialogBoxParamW(module_, u"NO_SUCH_DIALOG", nullptr, quiet_dialog, 0), -1);
  EXPECT_EQ(GetLastError(), error_of(ERROR_RESOURCE_NAME_NOT_FOUND));
}

}  // namespace

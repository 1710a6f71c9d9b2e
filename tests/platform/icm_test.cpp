// Colour management of the stand-in OS: profiles from files and memory, transforms and their
// intents, bitmap translation in every pixel form (checked against Little CMS's own), the
// library loaded by name, the colour directory, printer associations and their enumeration on
// a printer DC, and the handle counts tests rely on.
#include "platform/fake_driver/fake_driver.h"
#include "platform_test_support.h"

#include "fixtures/icc_fixture.h"

#include <winplat/gdi.h>
#include <winplat/icm.h>
#include <winplat/loader.h>
#include <winplat/testing/cms.h>

#include <lcms2.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using platform_test::sentinel_error;
using winplat::testing::built_library_directory;
using Bytes = std::vector<BYTE>;

constexpr char16_t kPrinter[] = u"Colour Printer";
// Where installed profiles live. Bare profile names resolve here, GetColorDirectoryW must return
// this text, and enumeration lists names under it.
constexpr char16_t kColorDirectory[] = u"C:\\WINDOWS\\system32\\spool\\drivers\\color";

// Reads a file from the build's profile directory whole, as raw bytes. If the file cannot be
// opened, the stream yields nothing and the vector is empty.
Bytes built_profile(const char* name) {
  std::ifstream file(winplat::testing::built_profile_directory() / name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Builds a LOGCOLORSPACEW that passes the checks the transform tests make: signature, version
// 0x400, full record size and sRGB type. Each refusal case below spoils one field of it. The
// intent defaults to LCS_GM_IMAGES.
LOGCOLORSPACEW srgb_space(LONG intent = LCS_GM_IMAGES) {
  LOGCOLORSPACEW space{};
  space.lcsSignature = LCS_SIGNATURE;
  space.lcsVersion = 0x400;
  space.lcsSize = sizeof space;
  space.lcsCSType = LCS_sRGB;
  space.lcsIntent = intent;
  return space;
}

// Opens a read-only profile over the whole vector. The vector is taken by non-const reference so
// its data pointer can go into PROFILE.
HPROFILE open_memory(Bytes& bytes) {
  PROFILE profile{PROFILE_MEMBUFFER, bytes.data(), static_cast<DWORD>(bytes.size())};
  return OpenColorProfileW(&profile, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

class ColorManagement : public platform_test::PlatformTest {
 protected:
  // The fake driver reads its mode from an environment variable. It is set before the driver is
  // installed, and TearDown removes it so later tests start without it.
  void SetUp() override {
    ::setenv(fake_driver::mode_variable, fake_driver::printing, 1);
    platform_test::write_host_file(data_file_, "device data");
    // The package is based on driver model A, with the fake graphics driver, a loader test library
    // as back end, no constraint engine, and the host file written just above as device data. It
    // is installed under kPrinter.
    package_ = winplat::testing::driver_package(winplat::testing::DriverModel::A);
    package_.graphics_driver = built_library_directory() / fake_driver::library_file;
    package_.back_end = built_library_directory() / "libwinplat_loader_test_library.so";
    package_.constraint_engine.clear();
    package_.device_data = data_file_;
    root_.install_driver(package_, kPrinter);
  }
  void TearDown() override { ::unsetenv(fake_driver::mode_variable); }

  // A host-side file under the machine root. SetUp writes it before the package names it as device
  // data.
  std::filesystem::path data_file_ = root_.host_path() / "built-qvsg717f.dat";
  winplat::testing::DriverPackage package_;
};

// ---- Profiles -----------------------------------------------------------------------------------

TEST_F(ColorManagement, OpensProfilesByNameByPathAndFromMemory) {
  const std::u16string bare = u"printer.icc";
  const std::u16string full = std::u16string(kColorDirectory) + u"\\printer.icc";
  // The same profile is opened twice: once by bare name, which must resolve against the colour
  // directory, and once by full path.
  for (const std::u16string& name : {bare, full}) {
    // The size is in bytes and includes the terminator: two per UTF-16 unit plus two. For example,
    // the 11 units of printer.icc give 24.
    PROFILE profile{PROFILE_FILENAME, const_cast<WCHAR*>(name.c_str()), static_cast<DWORD>(2 * name.size() + 2)};
    HPROFILE handle = OpenColorProfileW(&profile, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(handle, nullptr) << GetLastError();
    BOOL valid = FALSE;
    EXPECT_TRUE(IsColorProfileValid(handle, &valid));
    EXPECT_TRUE(valid);
    // Each pass closes its handle before the next one, so exactly one profile is counted open
    // here.
    EXPECT_EQ(winplat::testing::open_color_profile_count(), 1u);
    EXPECT_TRUE(CloseColorProfile(handle));
  }
  Bytes bytes = built_profile("q7srgb.icc");
  HPROFILE handle = open_memory(bytes);
  ASSERT_NE(handle, nullptr);
  // The caller's buffer may go at once: the profile keeps its own bytes.
  std::fill(bytes.begin(), bytes.end(), 0);
  // The buffer was zeroed just before, so the validity check passes only on the profile's own copy
  // of the bytes.
  BOOL valid = FALSE;
  EXPECT_TRUE(IsColorProfileValid(handle, &valid));
  EXPECT_TRUE(valid);
  EXPECT_TRUE(CloseColorProfile(handle));
  EXPECT_EQ(winplat::testing::open_color_profile_count(), 0u);
  // A closed handle is no longer known. A second close fails and replaces the preset error with
  // ERROR_INVALID_HANDLE.
  SetLastError(sentinel_error);
  EXPECT_FALSE(CloseColorProfile(handle));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ColorManagement, RefusesWhatIsNoProfileToOpen) {
  std::u16string missing = u"missing.icc";
  // This name's size below counts two bytes per unit and no terminator. The string in memory still
  // ends in zero, but the terminator lies outside the stated size, so the name is refused.
  std::u16string unterminated = u"printer.icc";
  // 400 bytes that are no profile. They serve as the bad buffer in one case and as filler data for
  // cases whose other fields are what is wrong.
  Bytes junk(400, 'x');
  Bytes header_only = built_profile("printer.icc");
  // A real profile cut to 100 bytes, short of the 128-byte ICC header. It begins like a profile
  // but cannot be read as one.
  header_only.resize(100);
  struct Case {
    const char* name;
    PROFILE profile;
    DWORD access;
    DWORD creation;
    DWORD error;
  };
  const Case cases[] = {
      {"missing file", {PROFILE_FILENAME, missing.data(), static_cast<DWORD>(2 * missing.size() + 2)}, PROFILE_READ,
       OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"name not terminated in its size",
       {PROFILE_FILENAME, unterminated.data(), static_cast<DWORD>(2 * unterminated.size())}, PROFILE_READ,
       OPEN_EXISTING, ERROR_INVALID_PARAMETER},
      {"unknown type", {7, junk.data(), 400}, PROFILE_READ, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
      {"not a profile", {PROFILE_MEMBUFFER, junk.data(), 400}, PROFILE_READ, OPEN_EXISTING, ERROR_INVALID_PROFILE},
      {"shorter than a header", {PROFILE_MEMBUFFER, header_only.data(), 100}, PROFILE_READ, OPEN_EXISTING,
       ERROR_INVALID_PROFILE},
      {"no size", {PROFILE_MEMBUFFER, junk.data(), 0}, PROFILE_READ, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
      {"for writing", {PROFILE_MEMBUFFER, junk.data(), 400}, PROFILE_READWRITE, OPEN_EXISTING, ERROR_NOT_SUPPORTED},
      {"to be made", {PROFILE_MEMBUFFER, junk.data(), 400}, PROFILE_READ, CREATE_ALWAYS, ERROR_NOT_SUPPORTED},
  };
  // Each case is copied because OpenColorProfileW takes a non-const PROFILE pointer and the array
  // is const.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(sentinel_error);
    EXPECT_EQ(OpenColorProfileW(&c.profile, c.access, FILE_SHARE_READ, c.creation), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // No refused open may leave a handle counted.
  EXPECT_EQ(winplat::testing::open_color_profile_count(), 0u);
}

TEST_F(ColorManagement, AProfileWithoutTablesIsNotValid) {
  icc::ProfileWriter writer(icc::signature("prtr"), icc::signature("RGB "), icc::signature("Lab "));
  writer.add_description(icc::signature("desc"), "no tables");
  Bytes bytes = writer.bytes();
  HPROFILE handle = open_memory(bytes);
  ASSERT_NE(handle, nullptr);
  // valid starts TRUE, so a call that left it untouched would fail the check. The profile opens
  // because its header is sound, but without tables it cannot serve a transform.
  BOOL valid = TRUE;
  EXPECT_TRUE(IsColorProfileValid(handle, &valid));
  EXPECT_FALSE(valid);
  CloseColorProfile(handle);
}

// ---- Transforms ---------------------------------------------------------------------------------

TEST_F(ColorManagement, TransformsRefuseColourSpacesTheyCannotUse) {
  Bytes bytes = built_profile("printer.icc");
  HPROFILE printer = open_memory(bytes);
  ASSERT_NE(printer, nullptr);
  struct Case {
    const char* name;
    LOGCOLORSPACEW space;
    DWORD error;
  };
  // Each case starts from a good sRGB space, and the line after its push_back breaks one field.
  std::vector<Case> cases;
  cases.push_back({"no signature", srgb_space(), ERROR_INVALID_PARAMETER});
  cases.back().space.lcsSignature = 0;
  cases.push_back({"old version", srgb_space(), ERROR_INVALID_PARAMETER});
  cases.back().space.lcsVersion = 0x300;
  cases.push_back({"short record", srgb_space(), ERROR_INVALID_PARAMETER});
  cases.back().space.lcsSize = 100;
  // Only the four LCS_GM_ values the loop below accepts are intents. Neither 3 nor 0 is one of
  // them, so both are invalid parameters.
  cases.push_back({"intent 3 is no gamut match", srgb_space(3), ERROR_INVALID_PARAMETER});
  cases.push_back({"intent 0", srgb_space(0), ERROR_INVALID_PARAMETER});
  // A well-formed record of a type the transform does not handle gives ERROR_NOT_SUPPORTED rather
  // than ERROR_INVALID_PARAMETER.
  cases.push_back({"calibrated RGB", srgb_space(), ERROR_NOT_SUPPORTED});
  cases.back().space.lcsCSType = LCS_CALIBRATED_RGB;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(sentinel_error);
    EXPECT_EQ(CreateColorTransformW(&c.space, printer, nullptr, BEST_MODE), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  LOGCOLORSPACEW space = srgb_space();
  SetLastError(sentinel_error);
  // An arbitrary value that no open returned, so the profile handle is unknown.
  EXPECT_EQ(CreateColorTransformW(&space, reinterpret_cast<HPROFILE>(0x1234), nullptr, BEST_MODE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  for (const LONG intent : {LCS_GM_BUSINESS, LCS_GM_GRAPHICS, LCS_GM_IMAGES, LCS_GM_ABS_COLORIMETRIC}) {
    LOGCOLORSPACEW good = srgb_space(intent);
    HTRANSFORM transform = CreateColorTransformW(&good, printer, nullptr, BEST_MODE);
    EXPECT_NE(transform, nullptr) << intent;
    EXPECT_TRUE(DeleteColorTransform(transform));
  }
  // Every transform the loop created was deleted, so none stay counted.
  EXPECT_EQ(winplat::testing::open_color_transform_count(), 0u);
  EXPECT_TRUE(CloseColorProfile(printer));
}

TEST_F(ColorManagement, TranslatesBitmapsInEveryPixelFormAsLittleCmsDoes) {
  Bytes bytes = built_profile("printer.icc");
  HPROFILE printer = open_memory(bytes);
  LOGCOLORSPACEW space = srgb_space(LCS_GM_GRAPHICS);
  HTRANSFORM transform = CreateColorTransformW(&space, printer, nullptr, BEST_MODE);
  ASSERT_NE(transform, nullptr);
  // The profile may go before the transform does.
  EXPECT_TRUE(CloseColorProfile(printer));

  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE reference_printer = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  // The reference is Little CMS itself: its built-in sRGB to the same printer bytes, 8-bit RGB in
  // and out, relative colorimetric intent, high-resolution precalculation. Outputs must match byte
  // for byte, so LCS_GM_GRAPHICS must reach the same intent and precision.
  cmsHTRANSFORM reference = cmsCreateTransform(srgb, TYPE_RGB_8, reference_printer, TYPE_RGB_8,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_HIGHRESPRECALC);
  // The reference closes its profiles as soon as its transform exists, just as the transform under
  // test outlives its own profile.
  cmsCloseProfile(srgb);
  cmsCloseProfile(reference_printer);
  ASSERT_NE(reference, nullptr);

  // Three pixels by two rows, red, green, blue.
  const BYTE colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {30, 120, 200}, {128, 128, 128}, {250, 200, 10}};
  // Bytes per pixel and the offset of each channel within a pixel. In the table, RGB triplets
  // store blue first and BGR triplets store red first. The quads add a fourth byte at offset 3.
  struct Form {
    BMFORMAT format;
    unsigned bytes;
    unsigned red, green, blue;
  };
  const Form forms[] = {{BM_RGBTRIPLETS, 3, 2, 1, 0}, {BM_BGRTRIPLETS, 3, 0, 1, 2}, {BM_xRGBQUADS, 4, 2, 1, 0},
                        {BM_xBGRQUADS, 4, 0, 1, 2}};
  // All 16 pairs of input and output forms are tried, so every conversion between layouts is
  // covered.
  for (const Form& in : forms) {
    for (const Form& out : forms) {
      SCOPED_TRACE(std::to_string(in.format) + " to " + std::to_string(out.format));
      // For example, three 3-byte pixels take 9 bytes, rounded up to 12. Three 4-byte pixels take
      // 12, which stays 12.
      const unsigned in_stride = (3 * in.bytes + 3) / 4 * 4;  // stride 0: rows padded to 4 bytes
      // 9 + 8 = 17 bytes per row for triplets and 12 + 8 = 20 for quads, so the stride given is
      // not the padded width.
      const unsigned out_stride = 3 * out.bytes + 8;          // an explicit stride with room to spare
      // Padding shows as 0x55 in the source. The target starts as 0xEE so any byte the translation
      // skips stays recognisable.
      Bytes source(2 * in_stride, 0x55);
      Bytes target(2 * out_stride, 0xEE);
      for (int p = 0; p < 6; ++p) {
        // Pixel p lies in row p / 3 at column p % 3. For example, p = 4 is row 1, column 1, at
        // in_stride + in.bytes.
        BYTE* pixel = source.data() + (p / 3) * in_stride + (p % 3) * in.bytes;
        pixel[in.red] = colours[p][0];
        pixel[in.green] = colours[p][1];
        pixel[in.blue] = colours[p][2];
      }
      ASSERT_TRUE(TranslateBitmapBits(transform, source.data(), in.format, 3, 2, 0, target.data(), out.format,
                                      out_stride, nullptr, 0));
      for (int p = 0; p < 6; ++p) {
        BYTE expected[3];
        // The reference translates one pixel at a time in plain RGB order, and the result is
        // compared channel by channel through the output layout.
        cmsDoTransform(reference, colours[p], expected, 1);
        const BYTE* pixel = target.data() + (p / 3) * out_stride + (p % 3) * out.bytes;
        EXPECT_EQ(pixel[out.red], expected[0]) << p;
        EXPECT_EQ(pixel[out.green], expected[1]) << p;
        EXPECT_EQ(pixel[out.blue], expected[2]) << p;
        if (out.bytes == 4) {
          // The fourth byte of an output quad must be written as zero even though the target
          // started as 0xEE.
          EXPECT_EQ(pixel[3], 0);
        }
      }
      // Beyond each row's pixels nothing is written.
      EXPECT_EQ(target[3 * out.bytes], 0xEE);
      EXPECT_EQ(target.back(), 0xEE);
    }
  }
  cmsDeleteTransform(reference);

  // The callback is asked before every row after the first, and can stop the translation.
  Bytes source(2 * 12, 0);
  Bytes target(2 * 12, 0);
  // The callback is a captureless lambda converted to a function pointer, so it counts through a
  // static instead of a capture. The count is reset before use.
  static int calls;
  calls = 0;
  const auto stop = [](ULONG most, ULONG current, LPARAM data) -> BOOL {
    ++calls;
    // It stops only on the expected arguments: at most 2 rows, current row 1, and the LPARAM 42
    // passed below. Any other values let the translation finish, and the call would then succeed.
    return most == 2 && current == 1 && data == 42 ? FALSE : TRUE;
  };
  SetLastError(sentinel_error);
  EXPECT_FALSE(TranslateBitmapBits(transform, source.data(), BM_RGBTRIPLETS, 3, 2, 0, target.data(), BM_RGBTRIPLETS,
                                   0, stop, 42));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
  EXPECT_EQ(calls, 1);
  SetLastError(sentinel_error);
  // A format value outside the BM_ constants is refused before any pixel is read.
  EXPECT_FALSE(TranslateBitmapBits(transform, source.data(), static_cast<BMFORMAT>(0x99), 3, 2, 0, target.data(),
                                   BM_RGBTRIPLETS, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(DeleteColorTransform(transform));
  // After deletion the transform handle is unknown.
  SetLastError(sentinel_error);
  EXPECT_FALSE(TranslateBitmapBits(transform, source.data(), BM_RGBTRIPLETS, 3, 2, 0, target.data(), BM_RGBTRIPLETS,
                                   0, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ColorManagement, ChainsProfiles) {
  Bytes source_bytes = built_profile("q7srgb.icc");
  Bytes printer_bytes = built_profile("printer.icc");
  HPROFILE chain[2] = {open_memory(source_bytes), open_memory(printer_bytes)};
  DWORD intent = INTENT_PERCEPTUAL;
  // One intent serves the whole two-profile chain. Intent 4 below lies beyond the four ICC intents
  // 0 to 3, so it is refused.
  HTRANSFORM transform = CreateMultiProfileTransform(chain, 2, &intent, 1, BEST_MODE, 0);
  ASSERT_NE(transform, nullptr) << GetLastError();
  BYTE in[3] = {10, 200, 30};
  BYTE out[3] = {};
  // Only success is checked here. The translated values are not compared.
  EXPECT_TRUE(TranslateBitmapBits(transform, in, BM_RGBTRIPLETS, 1, 1, 0, out, BM_RGBTRIPLETS, 0, nullptr, 0));
  EXPECT_TRUE(DeleteColorTransform(transform));
  DWORD bad_intent = 4;
  SetLastError(sentinel_error);
  EXPECT_EQ(CreateMultiProfileTransform(chain, 2, &bad_intent, 1, BEST_MODE, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  for (HPROFILE profile : chain) CloseColorProfile(profile);
}

// ---- The library by name --------------------------------------------------------------------------

TEST_F(ColorManagement, TheLibraryLoadsByNameAndSharesItsHandles) {
  HMODULE library = LoadLibraryW(u"MSCMS.DLL");
  ASSERT_NE(library, nullptr) << GetLastError();
  // Each listed colour call must be exported by the library loaded by name.
  for (const char* name : {"OpenColorProfileW", "IsColorProfileValid", "CloseColorProfile", "GetColorDirectoryW",
                           "CreateColorTransformW", "DeleteColorTransform", "TranslateBitmapBits",
                           "CreateMultiProfileTransform", "InstallColorProfileW", "AssociateColorProfileWithDeviceW",
                           "DisassociateColorProfileFromDeviceW"}) {
    EXPECT_NE(GetProcAddress(library, name), nullptr) << name;
  }
  // GDI's calls are not the library's.
  EXPECT_EQ(GetProcAddress(library, "EnumICMProfilesW"), nullptr);
  // The handle opened through the export is closed with the directly linked CloseColorProfile.
  // Both paths must therefore share one handle table.
  const auto open = winplat::proc_cast<HPROFILE(WINAPI*)(PPROFILE, DWORD, DWORD, DWORD)>(
      GetProcAddress(library, "OpenColorProfileW"));
  Bytes bytes = built_profile("printer.icc");
  PROFILE profile{PROFILE_MEMBUFFER, bytes.data(), static_cast<DWORD>(bytes.size())};
  HPROFILE handle = open(&profile, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(CloseColorProfile(handle));
  EXPECT_TRUE(FreeLibrary(library));
  // Without the file, the library is not there.
  std::filesystem::remove(root_.host_path_of(u"C:\\WINDOWS\\system32\\mscms.dll"));
  // The capitalised name maps to the lower-case host file, so removing that file is enough to make
  // loading fail.
  EXPECT_EQ(LoadLibraryW(u"MSCMS.DLL"), nullptr);
}

// ---- Colour directory and associations ------------------------------------------------------------

TEST_F(ColorManagement, GivesTheColourDirectoryInTwoCalls) {
  const std::u16string expected = kColorDirectory;
  // Bytes with the terminator: the directory's 39 units plus one, times two, give 80.
  const DWORD needed = static_cast<DWORD>((expected.size() + 1) * sizeof(WCHAR));
  DWORD size = 0;
  SetLastError(sentinel_error);
  // A null buffer only asks for the size. The call fails with ERROR_INSUFFICIENT_BUFFER and sets
  // size to the bytes needed.
  EXPECT_FALSE(GetColorDirectoryW(nullptr, nullptr, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, needed);
  // Two units more than the text, so the unit just past the terminator shows whether anything was
  // written beyond it.
  std::vector<WCHAR> buffer(expected.size() + 2, u'#');
  // One unit short: the call fails, reports the full size again and writes nothing, not even the
  // first unit.
  size = needed - 2;
  EXPECT_FALSE(GetColorDirectoryW(nullptr, buffer.data(), &size));
  EXPECT_EQ(size, needed);
  EXPECT_EQ(buffer[0], u'#');
  size = needed;
  EXPECT_TRUE(GetColorDirectoryW(nullptr, buffer.data(), &size));
  EXPECT_EQ(std::u16string(buffer.data()), expected);
  EXPECT_EQ(buffer[expected.size() + 1], u'#');
  SetLastError(sentinel_error);
  // Any machine name other than null is refused as unsupported.
  EXPECT_FALSE(GetColorDirectoryW(u"\\\\elsewhere", buffer.data(), &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

// Appends each name to the vector passed through LPARAM. It returns 0 once two names are held,
// which ends the enumeration. The expectations below show that the enumeration returns the last
// callback's value, or -1 when there was nothing to list.
int CALLBACK collect(LPWSTR name, LPARAM param) {
  auto* names = reinterpret_cast<std::vector<std::u16string>*>(param);
  names->emplace_back(name);
  return names->size() < 2 ? 1 : 0;  // stop after two
}

TEST_F(ColorManagement, EnumeratesThePrintersProfilesOnItsDc) {
  // Installation associated printer.icc; add two more.
  const std::u16string folder = kColorDirectory;
  const std::u16string other = u"C:\\other.icc";
  platform_test::write_host_file(root_.host_path_of(other), "profile bytes");
  // The file is written where C:\other.icc lies on the host. Installing it puts it in the colour
  // directory, where the bare name other.icc can then be associated and enumerated.
  ASSERT_TRUE(InstallColorProfileW(nullptr, other.c_str()));
  ASSERT_TRUE(AssociateColorProfileWithDeviceW(nullptr, u"other.icc", kPrinter));
  ASSERT_TRUE(AssociateColorProfileWithDeviceW(nullptr, u"printer.icc", kPrinter));  // already there: kept once
  SetLastError(sentinel_error);
  // An uninstalled name cannot be associated.
  EXPECT_FALSE(AssociateColorProfileWithDeviceW(nullptr, u"absent.icc", kPrinter));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  SetLastError(sentinel_error);
  EXPECT_FALSE(AssociateColorProfileWithDeviceW(nullptr, u"other.icc", u"No Such Printer"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));

  HDC dc = CreateDCW(u"WINSPOOL", kPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr) << GetLastError();
  std::vector<std::u16string> names;
  EXPECT_EQ(EnumICMProfilesW(dc, collect, reinterpret_cast<LPARAM>(&names)), 0);
  // Order follows association: printer.icc from installation first, then other.icc. The callback's
  // 0 stopped the enumeration here.
  EXPECT_EQ(names, (std::vector<std::u16string>{folder + u"\\printer.icc", folder + u"\\other.icc"}));

  ASSERT_TRUE(DisassociateColorProfileFromDeviceW(nullptr, u"printer.icc", kPrinter));
  names.clear();
  // Had the second association of printer.icc been kept twice, one copy would still be listed
  // here. With one name, the callback returned 1 and so did the enumeration.
  EXPECT_EQ(EnumICMProfilesW(dc, collect, reinterpret_cast<LPARAM>(&names)), 1);
  EXPECT_EQ(names, std::vector<std::u16string>{folder + u"\\other.icc"});
  ASSERT_TRUE(DisassociateColorProfileFromDeviceW(nullptr, u"other.icc", kPrinter));
  names.clear();
  // With no associations left, the callback is never called and the result is -1.
  EXPECT_EQ(EnumICMProfilesW(dc, collect, reinterpret_cast<LPARAM>(&names)), -1);
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(DeleteDC(dc));
  // After DeleteDC the handle is unknown, and the call again gives -1.
  EXPECT_EQ(EnumICMProfilesW(dc, collect, reinterpret_cast<LPARAM>(&names)), -1);
}

TEST_F(ColorManagement, ANewMachineRootStartsWithNoHandleOpen) {
  Bytes bytes = built_profile("printer.icc");
  HPROFILE profile = open_memory(bytes);
  LOGCOLORSPACEW space = srgb_space();
  ASSERT_NE(CreateColorTransformW(&space, profile, nullptr, BEST_MODE), nullptr);
  EXPECT_EQ(winplat::testing::open_color_profile_count(), 1u);
  EXPECT_EQ(winplat::testing::open_color_transform_count(), 1u);
  // The transform made above is never deleted, yet a new MachineRoot must start both counts at
  // zero.
  winplat::testing::MachineRoot fresh;
  EXPECT_EQ(winplat::testing::open_color_profile_count(), 0u);
  EXPECT_EQ(winplat::testing::open_color_transform_count(), 0u);
}

}  // namespace

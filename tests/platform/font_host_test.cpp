// The DDI host's font and string builders with a loaded graphics driver: TrueType fonts are the
// engine's own; device fonts need the driver's font hooks, which the fake driver lacks.
#include "platform/fake_driver/fake_driver.h"
#include "platform/platform_test_support.h"

#include <winplat/testing/ddi_host.h>

namespace {

using winplat::testing::built_library_directory;
using winplat::testing::DdiHost;

class FontHostTest : public platform_test::PlatformTest {
 protected:
  void SetUp() override {
    platform_test::write_host_file(data_file_, "device data");
    auto package = winplat::testing::driver_package(winplat::testing::DriverModel::A);
    package.graphics_driver = built_library_directory() / fake_driver::library_file;
    package.back_end = built_library_directory() / "libwinplat_loader_test_library.so";
    package.constraint_engine.clear();
    package.device_data = data_file_;
    root_.install_driver(package, u"Quelm Office");
  }
  std::filesystem::path data_file_ = root_.host_path() / "device.dat";
};

TEST_F(FontHostTest, BuildsFontsAndStringsForTheDriver) {
  auto host = DdiHost::load(u"gfxdrv_a.dll");
  ASSERT_NE(host, nullptr);
  winplat::testing::FontSpec spec;
  spec.face = u"Times New Roman";
  spec.height = -30;
  spec.iFace = 9;
  const auto font = host->Font(spec);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->iFace, 9u);
  EXPECT_EQ(font->flFontType & FO_TYPE_TRUETYPE, static_cast<FLONG>(FO_TYPE_TRUETYPE));
  winplat::testing::StringSpec text;
  text.text = u"Type";
  text.positions_in_pgp = false;
  {
    const auto string = DdiHost::String(font.get(), text);
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(string->pgp, nullptr);
    EXPECT_EQ(winplat::testing::font_object_counts().strings, 1u);
  }
  EXPECT_EQ(winplat::testing::font_object_counts().strings, 0u);

  // The fake driver has no DrvQueryFont: a device font of it cannot be realised.
  spec.device = true;
  spec.iFace = 1;
  SetLastError(platform_test::sentinel_error);
  EXPECT_EQ(host->Font(spec), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace

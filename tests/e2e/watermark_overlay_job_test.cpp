// A watermark render file recorded through the driver itself (a printer-DC job that records an
// overlay, as the user interface makes one), then played onto the pages of later jobs: as the
// watermark at its anchor or tiled, and as a form overlay under the content.
#include "printing.h"
#include "qumoc/decoder.h"
#include "rules/driver_devmode.h"

#include <winplat/files.h>
#include <winplat/gdi.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/security.h>
#include <winplat/testing/system.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Watermark";
constexpr std::u16string_view kRenderFile = u"C:\\wmrender.ovl";

class WatermarkJobTest : public ::testing::TestWithParam<DriverModel> {
 protected:
  void SetUp() override {
    package_ = winplat::testing::driver_package(GetParam());
    root_.install_driver(package_, kPrinter);
    defaults_ = e2e::default_record(root_, kPrinter, package_.constraint_engine_name);
    ASSERT_FALSE(defaults_.empty());
  }
  static DRIVER_DEVMODE& dm(std::vector<BYTE>& record) { return *reinterpret_cast<DRIVER_DEVMODE*>(record.data()); }
  static void set_file(DRIVER_DEVMODE& d) {
    std::fill(std::begin(d.dmpOverlayFile), std::end(d.dmpOverlayFile), 0);
    kRenderFile.copy(d.dmpOverlayFile, kRenderFile.size());
  }

  // The watermark drawn once, into the render file: its text and a box around it.
  void record_watermark() {
    std::vector<BYTE> record = defaults_;
    dm(record).dmpOverlay = 1;
    dm(record).dmpOverlayMode = 2;
    set_file(dm(record));
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Watermark";
    ASSERT_GT(StartDocW(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    SetBkMode(dc, TRANSPARENT);  // a watermark's text leaves the page under it alone
    EXPECT_TRUE(TextOutW(dc, 120, 120, u"DRAFT", 5));
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    EXPECT_TRUE(Rectangle(dc, 400, 300, 901, 401));
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0) << GetLastError();
    EXPECT_TRUE(DeleteDC(dc));
  }

  // Prints `pages` empty pages; the rectangles of each page of the stream (left, top).
  std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> print(std::vector<BYTE> record, int pages) {
    const DWORD job = e2e::print_pages(kPrinter, record, pages, u"With watermark");
    EXPECT_NE(job, 0u) << GetLastError();
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, job));
    listing_ = qumoc::render_listing(stream);
    EXPECT_TRUE(stream.clean()) << listing_;
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> out;
    for (const qumoc::Copy& copy : stream.copies) {
      for (const qumoc::Command& c : copy.commands) {
        if (c.name == "page start") out.emplace_back();
        if (c.name == "rectangle" && c.value("paint") != 3 && !out.empty() && !c.points.empty()) {
          out.back().emplace_back(c.points[0].x, c.points[0].y);
        }
      }
    }
    return out;
  }

  MachineRoot root_;
  winplat::testing::DriverPackage package_;
  std::vector<BYTE> defaults_;
  std::string listing_;
};

// The render file as a form overlay is played where it was drawn, under every page's content;
// as a watermark at the top-left anchor it moves to the paper's corner, by the margins.
TEST_P(WatermarkJobTest, RecordedRenderFileIsPlayedOnThePages) {
  record_watermark();
  const std::filesystem::path file = root_.host_path_of(std::u16string(kRenderFile));
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_GT(std::filesystem::file_size(file), 0u);

  std::vector<BYTE> form = defaults_;
  dm(form).dmpOverlay = 1;
  dm(form).dmpOverlayMode = 1;
  dm(form).dmpOverlayLayer = 1;
  dm(form).dmpOverlayPages = 1;
  dm(form).dmpOverlayOnce = 0;  // a run-once overlay would be gone after the recording job
  set_file(dm(form));
  const auto overlaid = print(form, 2);
  ASSERT_EQ(overlaid.size(), 2u) << listing_;
  ASSERT_EQ(overlaid[0].size(), 1u) << listing_;
  EXPECT_EQ(overlaid[0], overlaid[1]);
  const auto [form_x, form_y] = overlaid[0][0];

  std::vector<BYTE> record = defaults_;
  DRIVER_DEVMODE& d = dm(record);
  d.dmpWatermark = 1;
  d.dmpWatermarkPages = 3;  // the first page only
  d.dmpWatermarkPosition = 1;
  d.dmpWatermarkCx = 1000;
  d.dmpWatermarkCy = 500;
  set_file(d);
  const auto pages = print(record, 2);
  ASSERT_EQ(pages.size(), 2u) << listing_;
  ASSERT_EQ(pages[0].size(), 1u) << listing_;
  EXPECT_TRUE(pages[1].empty()) << listing_;
  // The stream is in the printer's orientation, where the page is turned: each axis moves by
  // a margin of a few millimetres.
  const auto [x, y] = pages[0][0];
  EXPECT_NE(x, form_x);
  EXPECT_NE(y, form_y);
  EXPECT_LT(std::abs(x - form_x), 300);
  EXPECT_LT(std::abs(y - form_y), 300);

  // Tiled over every page, the box appears many times on each.
  d.dmpWatermarkPages = 1;
  d.dmpWatermarkTile = 1;
  const auto tiled = print(record, 2);
  ASSERT_EQ(tiled.size(), 2u) << listing_;
  EXPECT_GT(tiled[0].size(), 4u) << listing_;
  EXPECT_EQ(tiled[0], tiled[1]);
}

// Lets the Users group write the file (as the installation shares qumoc.ini).
DWORD let_users_write(const char16_t* path) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID users = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users)) {
    return GetLastError();
  }
  EXPLICIT_ACCESS_W access{};
  access.grfAccessPermissions = GENERIC_READ | GENERIC_WRITE;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.ptstrName = static_cast<LPWSTR>(users);
  PACL list = nullptr;
  DWORD status = SetEntriesInAclW(1, &access, nullptr, &list);
  if (status == ERROR_SUCCESS) {
    status = SetNamedSecurityInfoW(const_cast<LPWSTR>(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, list, nullptr);
  }
  LocalFree(list);
  FreeSid(users);
  return status;
}

// An application's DEVMODE may name any file as the one to record: a plain user's job never
// turns a file that is not an overlay (the shared user-code ini) into one, and a place the user
// may not write is refused as such.
TEST_P(WatermarkJobTest, ARecordingReplacesNoFileButAnOverlay) {
  const char16_t* ini = u"C:\\WINDOWS\\system32\\qumoc.ini";
  ASSERT_TRUE(WritePrivateProfileStringW(kPrinter, u"UserCode", u"1", ini));
  ASSERT_EQ(let_users_write(ini), static_cast<DWORD>(ERROR_SUCCESS));
  const auto ini_bytes = [this, ini] {
    std::ifstream in(root_.host_path_of(ini), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = ini_bytes();
  winplat::testing::set_file_access_enforced_in_root(root_.host_path(), true);
  winplat::testing::set_current_user_in_root(root_.host_path(), u"clerk", u"Users");

  struct Case {
    const char* name;
    std::u16string_view file;
    DWORD error;
  };
  const Case cases[] = {
      {"the user-code ini", u"C:\\WINDOWS\\system32\\qumoc.ini", ERROR_FILE_EXISTS},
      {"a folder the user may not write", u"C:\\WINDOWS\\system32\\form.ovl", ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> record = defaults_;
    dm(record).dmpOverlay = 1;
    dm(record).dmpOverlayMode = 2;
    std::fill(std::begin(dm(record).dmpOverlayFile), std::end(dm(record).dmpOverlayFile), 0);
    c.file.copy(dm(record).dmpOverlayFile, c.file.size());
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Recorded";
    SetLastError(0);
    EXPECT_LE(StartDocW(dc, &doc), 0);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_TRUE(DeleteDC(dc));
  }
  EXPECT_EQ(ini_bytes(), before);
  EXPECT_FALSE(std::filesystem::exists(root_.host_path_of(u"C:\\WINDOWS\\system32\\form.ovl")));
}

INSTANTIATE_TEST_SUITE_P(BothModels, WatermarkJobTest, ::testing::Values(DriverModel::A, DriverModel::B),
                         [](const auto& info) { return info.param == DriverModel::A ? "ModelA" : "ModelB"; });

}  // namespace

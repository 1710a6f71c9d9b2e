// Printer DCs on each model's graphics driver as an application meets them: every DC the engine
// makes and takes down (CreateDCW, CreateICW, ResetDCW, DeleteDC) leaves no engine object behind,
// the old-form escapes reach the driver with the output room they need, and a device data file
// with any value the driver can work with gives the printer its DCs and prints.
#include "printing.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;
using Bytes = std::vector<BYTE>;

constexpr char16_t kPrinter[] = u"QUMO-C Printer DC";

::testing::AssertionResult no_engine_objects() {
  const auto counts = winplat::testing::engine_object_counts();
  if (counts.surfaces == 0 && counts.palettes == 0 && counts.devices == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << counts.surfaces << " surfaces, " << counts.palettes << " palettes, "
                                       << counts.devices << " devices still alive";
}

class PrinterDcTest : public ::testing::TestWithParam<DriverModel> {
 protected:
  void SetUp() override {
    package_ = winplat::testing::driver_package(GetParam());
    root_.install_driver(package_, kPrinter);
    ASSERT_TRUE(no_engine_objects());
  }

  HDC create_dc() { return CreateDCW(nullptr, kPrinter, nullptr, nullptr); }

  // The installed device data file, read and written in place.
  std::filesystem::path data_file() const {
    return root_.host_path_of(root_.driver_directory() + package_.device_data_name);
  }
  Bytes read_data_file() const {
    std::ifstream file(data_file(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  void write_data_file(const Bytes& bytes) const {
    std::ofstream(data_file(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  MachineRoot root_;
  winplat::testing::DriverPackage package_;
};

// ---- Engine objects -------------------------------------------------------------------------

TEST_P(PrinterDcTest, EveryDcTakesItsEngineObjectsWithIt) {
  const Bytes devmode = e2e::default_record(root_, kPrinter, package_.constraint_engine_name);
  ASSERT_FALSE(devmode.empty());

  HDC dc = create_dc();
  ASSERT_NE(dc, nullptr) << GetLastError();
  const unsigned surfaces_of_one_dc = winplat::testing::engine_object_counts().surfaces;
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(no_engine_objects());

  dc = CreateICW(nullptr, kPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr) << GetLastError();
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(no_engine_objects());

  // A reset swaps the PDEV: the DC holds what one PDEV holds, however often it is reset.
  dc = create_dc();
  ASSERT_NE(dc, nullptr);
  for (int reset = 1; reset <= 3; ++reset) {
    SCOPED_TRACE("reset " + std::to_string(reset));
    ASSERT_EQ(ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(devmode.data())), dc) << GetLastError();
    EXPECT_EQ(winplat::testing::engine_object_counts().surfaces, surfaces_of_one_dc);
  }
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(no_engine_objects());

  // A job in between changes nothing.
  ASSERT_NE(e2e::print_pages(kPrinter, devmode, 1, u"Objects"), 0u) << GetLastError();
  EXPECT_TRUE(no_engine_objects());
}

// ---- Escapes --------------------------------------------------------------------------------

TEST_P(PrinterDcTest, TechnologyThroughBothFormsOfTheEscape) {
  for (const bool information : {false, true}) {
    SCOPED_TRACE(information ? "information context" : "device context");
    HDC dc = information ? CreateICW(nullptr, kPrinter, nullptr, nullptr) : create_dc();
    ASSERT_NE(dc, nullptr) << GetLastError();

    const WORD asked = GETTECHNOLOGY;
    EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), nullptr), 1);
    // The old form has no output size: the application's buffer is taken to hold the answer.
    char text[16] = {};
    std::memset(text, 'x', sizeof text - 1);
    EXPECT_EQ(Escape(dc, GETTECHNOLOGY, 0, nullptr, text), 1);
    EXPECT_STREQ(text, "QDX");
    EXPECT_EQ(text[4], 'x');  // nothing beyond the terminator
    EXPECT_EQ(Escape(dc, GETTECHNOLOGY, 0, nullptr, nullptr), 0);

    // The new form states the room: the text and its terminator, or nothing.
    std::memset(text, 'x', sizeof text - 1);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(ExtEscape(dc, GETTECHNOLOGY, 0, nullptr, 3, text), 0);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(ExtEscape(dc, GETTECHNOLOGY, 0, nullptr, 4, text), 1);
    EXPECT_STREQ(text, "QDX");

    // The old-form copy count keeps reaching the driver too.
    const DWORD copies = 5000;
    DWORD set = 0;
    EXPECT_EQ(Escape(dc, SETCOPYCOUNT, sizeof copies, reinterpret_cast<LPCSTR>(&copies), &set), 1);
    EXPECT_EQ(set, 999u);
    EXPECT_TRUE(DeleteDC(dc));
  }
}

// ---- Device data files --------------------------------------------------------------------------

// Files the driver reads as given; each gives the printer a DC and prints a page.
TEST_P(PrinterDcTest, DeviceDataFilesTheDriverCanUseGiveDcsThatPrint) {
  // Offsets of the file's header: memory table count 0, path point limit 780, band value 784,
  // the names from 960 to the tone tables at 4736, and the pattern width and height of class
  // c, plane p at 7808 + 32 c + 8 p and 4 bytes on.
  const auto put32 = [](Bytes& bytes, size_t at, DWORD value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<BYTE>(value >> (8 * i));
  };
  struct Variant {
    const char* name;
    std::function<void(Bytes&)> change;
  };
  const Variant variants[] = {
      {"grey plane of every class 24 x 24",
       [&](Bytes& f) {
         for (size_t c = 0; c < 3; ++c) {
           put32(f, 7808 + 32 * c + 8 * 3, 24);
           put32(f, 7812 + 32 * c + 8 * 3, 24);
         }
       }},
      {"no memory rows", [&](Bytes& f) { put32(f, 0, 0); }},
      {"40 memory rows", [&](Bytes& f) { put32(f, 0, 40); }},
      {"path point limit 0", [&](Bytes& f) { put32(f, 780, 0); }},
      {"path point limit 65,535", [&](Bytes& f) { put32(f, 780, 0xFFFF); }},
      {"names without terminators",
       [&](Bytes& f) {
         std::fill(f.begin() + 960, f.begin() + 4736, BYTE{'n'});
       }},
  };
  const Bytes original = read_data_file();
  ASSERT_GT(original.size(), 12048u);
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.name);
    Bytes file = original;
    variant.change(file);
    write_data_file(file);
    // The data file is read when the driver is loaded: each variant takes a fresh load.
    HDC dc = create_dc();
    ASSERT_NE(dc, nullptr) << GetLastError();
    EXPECT_TRUE(DeleteDC(dc));
    const DWORD job = e2e::print_pages(kPrinter, {}, 1, u"Data file");
    ASSERT_NE(job, 0u) << GetLastError();
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, job));
    EXPECT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    ASSERT_EQ(stream.copies.size(), 1u);
    EXPECT_EQ(e2e::count_of(stream.copies[0], "page end"), 1);
  }

  // A band value of 0 is a divisor the driver cannot use: no DC.
  Bytes file = original;
  put32(file, 784, 0);
  write_data_file(file);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(create_dc(), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_DATA});
  EXPECT_TRUE(no_engine_objects());
}

INSTANTIATE_TEST_SUITE_P(BothModels, PrinterDcTest, ::testing::Values(DriverModel::A, DriverModel::B),
                         [](const auto& info) { return info.param == DriverModel::A ? "ModelA" : "ModelB"; });

}  // namespace

// The attributes GetPrinterW reports: a printer of this machine is local until a test gives it
// others, such as bidirectional support; each printer keeps its own.
#include "platform/platform_test_support.h"

#include <winplat/spooler.h>
#include <winplat/testing/system.h>

#include <memory>
#include <vector>

namespace {

// Opens the printer by name and sizes a level-2 record with a first call whose result is ignored,
// then reads Attributes. All ones means the open or the read failed.
DWORD attributes_of(const std::u16string& name) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &printer, nullptr)) return 0xFFFFFFFF;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  DWORD attributes = 0xFFFFFFFF;
  if (GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
    attributes = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->Attributes;
  }
  ClosePrinter(printer);
  return attributes;
}

class PrinterAttributesTest : public platform_test::PlatformTest {};

TEST_F(PrinterAttributesTest, APrinterIsLocalUntilGivenOtherAttributes) {
  // Both printers start out with only the local attribute.
  root_.add_printer(u"First");
  root_.add_printer(u"Second");
  EXPECT_EQ(attributes_of(u"First"), static_cast<DWORD>(PRINTER_ATTRIBUTE_LOCAL));
  const DWORD bidi = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_BIDI;
  // The name is given in lower case and still matches First. The change reaches only that printer,
  // and an unknown name makes the setter return false.
  ASSERT_TRUE(winplat::testing::set_printer_attributes_in_root(root_.host_path(), u"first", bidi));
  EXPECT_EQ(attributes_of(u"First"), bidi);
  EXPECT_EQ(attributes_of(u"Second"), static_cast<DWORD>(PRINTER_ATTRIBUTE_LOCAL));
  EXPECT_FALSE(winplat::testing::set_printer_attributes_in_root(root_.host_path(), u"Third", bidi));
}

}  // namespace

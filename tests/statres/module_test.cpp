// The library as the monitor binds it: every ordinal gives the export of its name, unused
// ordinals give nothing, and the attach entry keeps the module handle.
#include "statres_test_support.h"

namespace statres_test {
namespace {

// Each row pairs an export ordinal with the name the same function is exported under. The loop at
// 60 checks that both lookups agree, and the loop at 67 checks numbers that fall between or just
// past the table's ordinals.
TEST_F(StatresTest, OrdinalsGiveTheNamedExports) {
  const struct {
    WORD ordinal;
    const char* name;
  } table[] = {{1, "DllEntryPoint"},
               {2, "VigGetError"},
               {3, "VigFindResource"},
               {4, "VigLoadResource"},
               {5, "VigLoadBitmap"},
               {6, "VigLoadIcon"},
               {7, "VigGetIconName"},
               {8, "VigGetHelpContext"},
               {9, "VigGetStatusFromNet"},
               {10, "VigGetPrnBitmapEx"},
               {11, "VigGetRecoveryString"},
               {12, "VigGetTrayName"},
               {13, "VigGetPrinterStatus"},
               {14, "VigGetPrnBitmap"},
               {15, "VigGetPrnParts"},
               {16, "VigDrawPrinterBitmap"},
               {17, "VigGetErrParts"},
               {18, "VigGetTrayRect"},
               {19, "VigGetPaperName"},
               {20, "VigGetSimpleString"},
               {21, "VigGetDetailString"},
               {23, "VigGetHelpContext_Ex"},
               {25, "VigGetPrnBitmapEx_Ex"},
               {26, "VigGetRecoveryString_Ex"},
               {27, "VigGetTrayName_Ex"},
               {28, "VigGetPrinterStatus_Ex"},
               {29, "VigGetPrnBitmap_Ex"},
               {30, "VigGetPrnParts_Ex"},
               {31, "VigDrawPrinterBitmap_Ex"},
               {32, "VigGetErrParts_Ex"},
               {33, "VigGetTrayRect_Ex"},
               {34, "VigGetPaperName_Ex"},
               {35, "VigGetSimpleString_Ex"},
               {36, "VigGetDetailString_Ex"},
               {37, "VigSetPMPrnInfoToPrnInfo"},
               {38, "VigSetPMPrnInfoToPrnInfo_0"},
               {42, "VigGetDllVersion"},
               {43, "VigGetDeviceName"},
               {44, "VigCmpPrnInfoEX"},
               {45, "VigGetPaperBitmap_Ex"},
               {54, "bGetDesName"},
               {55, "VigSetLocale"},
               {100, "CreateQueryCommand"},
               {101, "SetPrnInfoExFromReadbackCmd"},
               {102, "SetPrnInfoFromReadbackCmd"},
               {103, "SetModelInfoExFromDeviceID"},
               {104, "SetModelInfoFromDeviceID"}};
  for (const auto& entry : table) {
    SCOPED_TRACE(entry.name);
    // The name lookup runs first and must not be null, so a missing export cannot pass by
    // comparing null with null.
    const FARPROC by_name = GetProcAddress(library_.module(), entry.name);
    ASSERT_NE(by_name, nullptr);
    // An ordinal lookup passes the ordinal in the low word of the name pointer. Equal pointers
    // show that the ordinal and the name resolve to one function.
    EXPECT_EQ(GetProcAddress(library_.module(), reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(entry.ordinal))),
              by_name);
  }
  for (const WORD unused : {22, 24, 39, 40, 41, 46, 53, 56, 99, 105}) {
    // The last error is cleared first, so ERROR_PROC_NOT_FOUND can only come from this lookup.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(library_.module(), reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(unused))), nullptr)
        << unused;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
  // The library's own code stays inside it.
  EXPECT_EQ(GetProcAddress(library_.module(), "_ZN7statres12module_stateEv"), nullptr);
}

TEST_F(StatresTest, StatusFromNetHandsBackItsArgument) {
  // Ordinal 9 is the row the table gives VigGetStatusFromNet, so binding by ordinal with that
  // function's type reaches the same export.
  auto from_net = library_.by_ordinal<decltype(&VigGetStatusFromNet)>(9);
  int value = 0;
  // The call must return the exact pointer it was given, not a copy of the value.
  EXPECT_EQ(from_net(&value), &value);
}

}  // namespace
}  // namespace statres_test

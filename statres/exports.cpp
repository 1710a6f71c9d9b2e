// The library's entry point, its small exports, the resource access on its own module, and the
// export table by ordinal that the monitor binds with.
#include "module_state.h"
#include "statres.h"

#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/resources.h>

#include <array>

using namespace statres;

// Records the module handle only on process attach; other reasons leave module_state alone. TRUE
// is always returned, so loading never fails here.
extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) module_state().module = reinterpret_cast<HMODULE>(module);
  return TRUE;
}

// The platform's loader calls the attach entry by this name.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  return DllEntryPoint(module, reason, reserved);
}

// Fills words 1 to 6 of out from the table, leaving word 0 as the caller set it; FALSE only for a
// null pointer.
extern "C" BOOL WINAPI VigGetDllVersion(VERSION_INFO* out) {
  if (out == nullptr) return FALSE;
  constexpr DWORD words[] = {0x01010000, 0x01010000, 0x100, 0x01000000, 2, 0x000A001E};
  for (std::size_t i = 0; i < 6; ++i) out->words[i + 1] = words[i];
  return TRUE;
}

// TRUE only when all three arguments are nonzero; nothing else is done with them.
extern "C" BOOL WINAPI bGetDesName(DWORD a, DWORD b, DWORD c) { return a != 0 && b != 0 && c != 0; }

// Returns its argument unchanged.
extern "C" void* WINAPI VigGetStatusFromNet(void* p) { return p; }

// Looks up only bitmap resources, and only in this library's module, so it needs the handle
// recorded at attach.
extern "C" HRSRC WINAPI VigFindResource(const char* name) {
  return FindResourceA(module_state().module, name, reinterpret_cast<LPCSTR>(RT_BITMAP));
}

// The load calls resolve against the handle recorded at attach rather than the executable's
// resources.
extern "C" HGLOBAL WINAPI VigLoadResource(HRSRC resource) { return LoadResource(module_state().module, resource); }

extern "C" HBITMAP WINAPI VigLoadBitmap(const char* name) { return LoadBitmapA(module_state().module, name); }

extern "C" HICON WINAPI VigLoadIcon(const char* name) { return LoadIconA(module_state().module, name); }

namespace {

// Maps each ordinal to an export name, and numbers not listed have no entry. The 47 must equal the
// number of entries written, because the table's size is the count handed to the loader.
constexpr std::array<WINPLAT_EXPORT_ORDINAL, 47> ordinals = {{
    {1, "DllEntryPoint"},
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
    {104, "SetModelInfoFromDeviceID"},
}};

}  // namespace

// Protected, as the resource directory is: found by the loader, bound inside the library.
extern "C" __attribute__((visibility("protected"))) const WINPLAT_EXPORT_ORDINALS winplat_export_ordinals = {
    WINPLAT_EXPORT_ORDINALS_VERSION, static_cast<DWORD>(ordinals.size()), ordinals.data()};

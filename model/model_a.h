// Model A, the OKAVA Quelm Color C710D with two-sided printing as standard: the values that
// tell it from model B. Read by the per-model builds through one header each
// (ui/rules/model_values.h for the constraint engine).
//
// Every value has internal linkage, so the builds of both models can meet in one program.
#pragma once

#include <winplat/types.h>

namespace model {

constexpr WCHAR kModelName[] = u"OKAVA Quelm Color C710D";

// Page kinds of the document property sheet, in order; kind 4 is the two-sided page.
constexpr WORD kDocPages[] = {1, 0, 2, 4, 5, 6, 7, 8, 13};

// The fourth feature word of the user interface.
constexpr DWORD kFeatureWord3 = 1;

// Installed-memory choices in KB, each with the string id of its caption.
constexpr INT kMemoryChoices[][2] = {
    {0x10000, 1180}, {0x18000, 1181}, {0x20000, 1181}, {0x28000, 1181}, {0x30000, 1181}, {0x40000, 1181},
};

// The data files whose names carry the model.
constexpr WCHAR kSetupIni[] = u"\\spool\\drivers\\w32x86\\3\\qvsg717f.ini";
constexpr WCHAR kWatermarkListIni[] = u"\\qvsw717d.ini";
constexpr WCHAR kWatermarkRender[] = u"\\qvd71000.rsp";
constexpr WCHAR kWatermarkRenderPattern[] = u"\\qvd71%03d.rsp";
constexpr WCHAR kOverlayHistoryIni[] = u"\\qvso717d.ini";
constexpr WCHAR kStateFile[] = u"\\qvsc717f.syn";
constexpr WCHAR kSwitchFile[] = u"\\qvsc717f.env";
constexpr WCHAR kLogFile[] = u"gfxdrv_a.log";
constexpr WCHAR kDeviceDataFile[] = u"qvsg717f.dat";

// The constraint engine's library, which the graphics driver loads.
constexpr WCHAR kConstraintEngineLibrary[] = u"uirules_a.dll";

}  // namespace model

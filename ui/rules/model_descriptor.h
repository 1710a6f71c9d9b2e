// The model descriptor: the constant description of the printer model a build is made for
// (its name, property pages, option lists with the string ids of their captions, paper
// metrics, limits, help files and data-file names). An in-memory record: members keep the
// order in which the engine and the user interface know them, at native alignment.
#pragma once

#include <winplat/types.h>

#include <cstddef>

// A choice of a list: its value and the id of its caption in the language library.
struct OPTION {
  INT value;
  INT string_id;
};

// One paper's row of a metrics table: 23 values, indexed by the columns below. Widths come
// before heights, sizes in 0.1 mm or in dots at the table's resolution.
struct PAPER_METRICS {
  INT values[23];
};

namespace uirules {

enum PaperMetricsColumn : std::size_t {
  kMetricsPaperId = 0,
  kMetricsPhysicalWidth = 1,   // 0.1 mm, portrait; 2 the length
  kMetricsSheetMode1 = 3,      // width, height in dots, printable-area mode 1
  kMetricsSheetMode2 = 5,      // the same in mode 2
  kMetricsImageMode1Portrait = 7,
  kMetricsImageMode1Landscape = 9,
  kMetricsImageMode2Portrait = 11,
  kMetricsImageMode2Landscape = 13,
  kMetricsMarginMode1Portrait = 15,  // horizontal, vertical
  kMetricsMarginMode1Landscape = 17,
  kMetricsMarginMode2Portrait = 19,
  kMetricsMarginMode2Landscape = 21,
  kMetricsColumnCount = 23,
};

inline constexpr std::size_t kMetricsRowCount = 40;

}  // namespace uirules

// The limits of the settings: pairs {maximum, minimum} unless said otherwise. The engine
// reads the user-size and copy limits; the rest belong to the property pages.
struct UI_LIMITS {
  DWORD collate;
  DWORD color_device;
  DWORD print_rate;
  DWORD pages_per_minute;
  DWORD print_rate_unit;
  SHORT user_length_limits[2];       // 0.1 mm
  SHORT user_width_limits[2];        // 0.1 mm
  SHORT user_length_inch_limits[2];  // 0.01 inch
  SHORT user_width_inch_limits[2];   // 0.01 inch
  SHORT copies_limits[2];
  SHORT zoom_limits[2];               // percent
  BYTE duplex_margin_limits[8];       // both margins: maximum, minimum in mm, then in 0.1 inch
  BYTE poster_overlap_limits[8];      // both overlaps: likewise
  LONG watermark_offset_limits[8];    // both offsets: likewise
  SHORT tile_gap_limits[8];           // both gaps: likewise
  LONG watermark_default_offsets[4];
  BYTE gutter_limits[8];              // booklet gutter: likewise
};

struct MODEL_DESCRIPTOR {
  WCHAR mdModelName[64];
  WORD mdDocPageCount;
  WORD mdQualityPageCount;
  WORD mdBasicPageCount;
  WORD mdDevicePageCount;
  WORD mdStartPage[4];
  WORD mdDocPages[28];
  WORD mdQualityPages[28];
  WORD mdBasicPages[28];
  WORD mdDevicePages[28];
  DWORD mdFeatures[12];
  DWORD mdFeatureWords[6];
  WORD mdPaperCount;
  WORD mdOutputPaperCount;
  WORD mdPaperNameCount;
  WORD mdMemoryCount;
  WORD mdMediaCount;
  WORD mdResolutionCount;
  WORD mdListACount;
  WORD mdSmoothingCount;
  WORD mdListBCount;
  WORD mdTrueTypeCount;
  WORD mdListCCount;
  WORD mdDitherCount;
  WORD mdListDCount;
  WORD mdTrueGrayCount;
  OPTION mdPaperList[40];
  OPTION mdOutputPaperList[40];
  OPTION mdPaperNameList[40];
  WORD mdFeedDirection[40];
  OPTION mdMemoryList[7];
  OPTION mdMediaList[7];
  OPTION mdResolutionList[8];
  OPTION mdListA[3];
  OPTION mdSmoothingList[2];
  OPTION mdListB[2];
  OPTION mdTrueTypeList[3];
  OPTION mdListC[6];
  OPTION mdDitherList[6];
  OPTION mdListD[4];
  OPTION mdTrueGrayList[4];
  PAPER_METRICS mdMetrics300[40];  // every resolution other than 600
  PAPER_METRICS mdMetrics600[40];
  UI_LIMITS mdUiLimits;
  WCHAR mdHelpFiles[16][32];  // by language slot
  WCHAR mdMainHelp[64];
  WCHAR mdFileNames[15][64];
  WORD mdFlags;     // bit 0: the locale may choose Letter instead of A4
  WORD mdLangUnit;  // high byte language code, low byte unit bits; the user interface fills it
};

// Indexes of mdFileNames. Names beginning with a backslash are appended by their users to the
// system directory, or, for the files of the hidden settings folder, to the system drive and
// "\_qumoc".
enum ModelFileName : std::size_t {
  kFileCoreVersionIni = 0,
  kFileSetupIni = 1,
  kFileVersionIni = 2,
  kFileWatermarkListIni = 3,
  kFileWatermarkRender = 4,
  kFileWatermarkRenderPattern = 5,
  kFileOverlayHistoryIni = 6,
  kFileStateFile = 7,
  kFileSwitchFile = 8,
  kFileLanguageIni = 9,
  kFileQualityPresetIni = 10,
  kFileSettingsText = 11,
  kFileUserCodeIni = 12,
  kFileRegistrationSource = 13,
  kFileLogFile = 14,
  kFileNameCount = 15,
};

#ifdef QUMOC_MODEL_NAMESPACE
namespace uirules {
// Each model's build of the engine defines its initialiser in a namespace of its own, so
// that the builds of both models can meet in one program (the tests).
inline namespace QUMOC_MODEL_NAMESPACE {

// Writes every member of this build's descriptor; list slots past a list's count and the
// units after a text's terminator keep whatever the block held. The caller allocates it.
void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);

}  // namespace QUMOC_MODEL_NAMESPACE
}  // namespace uirules
#endif

namespace uirules {

// The engine model of the descriptor's model name (0 when the table does not know it).
int engine_model_of(const MODEL_DESCRIPTOR& descriptor);

// The metrics table for a resolution: the 600-dpi table for exactly 600, the other for
// every other resolution.
const PAPER_METRICS* metrics_table_for(const MODEL_DESCRIPTOR& descriptor, int resolution);

}  // namespace uirules

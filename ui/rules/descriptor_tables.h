// The constant tables of the model descriptor that both models share: papers, option lists,
// paper metrics, limits, help files and the data-file names that carry no model.
#pragma once

#include "rules/model_descriptor.h"

#include <winplat/types.h>

namespace uirules {

// A paper of the model's paper list: its DEVMODE id, the string ids of its caption in the
// paper list and in the paper-name list, and its feed direction (1 long edge first).
struct PaperEntry {
  INT id;
  INT list_string_id;
  INT name_string_id;
  WORD feed_direction;
};

inline constexpr std::size_t kPaperCount = 20;
// The first entries of the paper list that can be the fed paper of N-up and fit-to-paper.
inline constexpr std::size_t kOutputPaperCount = 16;
extern const PaperEntry kPapers[kPaperCount];

extern const OPTION kMediaOptions[5];
extern const OPTION kResolutionOptions[2];
extern const OPTION kListAOptions[3];
extern const OPTION kSmoothingOptions[2];
extern const OPTION kListBOptions[2];
extern const OPTION kTrueTypeOptions[3];
extern const OPTION kListCOptions[3];
extern const OPTION kDitherOptions[5];
extern const OPTION kListDOptions[2];
extern const OPTION kTrueGrayOptions[3];

extern const WORD kQualityPages[3];
extern const WORD kDevicePages[2];
extern const WORD kStartPages[4];
extern const DWORD kFeatureWords[6];

extern const PAPER_METRICS kMetrics600[kMetricsRowCount];
extern const PAPER_METRICS kMetrics300[kMetricsRowCount];

extern const UI_LIMITS kUiLimits;

extern const WCHAR* const kHelpFiles[16];
extern const WCHAR kMainHelp[];

// The data-file names both models share; the others come from the model's header.
extern const WCHAR kCoreVersionIni[];
extern const WCHAR kVersionIni[];
extern const WCHAR kLanguageIni[];
extern const WCHAR kQualityPresetIni[];
extern const WCHAR kSettingsText[];
extern const WCHAR kUserCodeIni[];
extern const WCHAR kRegistrationSource[];

}  // namespace uirules

// The print revision of a merged DEVMODE and the binding code of two-sided pages.
#include "rules/print_revision.h"

#include "rules/copier_options.h"
#include "rules/derived_layout.h"
#include "rules/model_table.h"
#include "rules/state_files.h"

#include <winplat/kernel.h>

#include <cstring>

namespace uirules {

namespace {

constexpr int paper_user_size = 256;
constexpr BYTE user_size_fed_flag = 0x40;  // dmpPageFlags bit 6

// The canvas of a watermark render file, in dots each way.
constexpr long long recording_canvas = 0x7400;

constexpr DWORD dither_262 = 262;
constexpr DWORD dither_259 = 259;

// The driver's own papers, which the printer knows only by their size.
bool is_size_only_paper(int paper) {
  switch (paper) {
    case 518:
    case 666:
    case 668:
    case 669:
    case 670:
    case 671:
    case 692:
    case 693:
      return true;
    default:
      return false;
  }
}

const WCHAR* state_file_name_of(const DRVMODULE* module) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  return descriptor == nullptr ? nullptr : descriptor->mdFileNames[kFileStateFile];
}

void feed_driver_papers_as_user_size(DRIVER_DEVMODE* devmode) {
  if (is_size_only_paper(devmode->dmPaperSize)) {
    devmode->dmPaperSize = paper_user_size;
    if (devmode->dmpFitToPaper != 1 && devmode->dmpNup != 1) devmode->dmpOutputPaper = paper_user_size;
  }
  if (devmode->dmpOutputPaper == paper_user_size) {
    devmode->dmpPageFlags |= user_size_fed_flag;
  } else {
    devmode->dmpPageFlags &= static_cast<BYTE>(~user_size_fed_flag);
  }
}

// The user interface renders a watermark by printing it through the driver while the state
// file's byte 0 is "2": that job is recorded as an overlay on a canvas of the render file's
// size instead of being printed.
void revise_watermark(const DRVMODULE* module, DRIVER_DEVMODE* devmode) {
  if (devmode->dmpWatermark == 0) return;
  if (is_watermark_recording_pending(state_file_name_of(module))) {
    devmode->dmpWatermark = 0;
    devmode->dmpNup = 0;
    devmode->dmpFitToPaper = 0;
    devmode->dmpDuplex &= static_cast<BYTE>(~0x10);
    devmode->dmpOverlay = 1;
    devmode->dmpOverlayMode = 2;
    devmode->dmPaperSize = paper_user_size;
    devmode->dmpOutputPaper = paper_user_size;
    devmode->dmpSourceImageHeight = static_cast<SHORT>(recording_canvas);
    devmode->dmpSourceImageWidth = static_cast<SHORT>(recording_canvas);
    devmode->dmpOutputImageHeight = static_cast<SHORT>(recording_canvas);
    devmode->dmpOutputImageWidth = static_cast<SHORT>(recording_canvas);
    set_assembled_size(devmode, recording_canvas, recording_canvas);
  }
  if (devmode->dmpWatermarkTile == 1) {
    devmode->dmpWatermarkPosition = 7;
    devmode->dmpWatermarkAdjustX = 0;
    devmode->dmpWatermarkAdjustY = 0;
  }
}

bool replaces_dither_262(int engine_model) {
  switch (engine_model) {
    case 1:
    case 2:
    case 3:
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
      return true;
    default:
      return false;
  }
}

// The printer has no dither type 262; its nearest, 259, is printed and the record remembers
// the replacement.
void revise_dither(int engine_model, DRIVER_DEVMODE* devmode) {
  if (replaces_dither_262(engine_model)) {
    DWORD& dither = devmode->dmColor == 2 ? devmode->dmpColorDitherType : devmode->dmpMonoDitherType;
    if (dither == dither_262) {
      dither = dither_259;
      devmode->dmpDither262 = 1;
    } else {
      devmode->dmpDither262 = 0;
    }
  }
  if (engine_model == 1 || engine_model == 6 || engine_model == 9) devmode->dmpServiceSwitches ^= 0x02;
  const bool one_bit_model = engine_model == 6 || ((engine_model == 4 || engine_model == 5 || engine_model == 7 ||
                                                    engine_model == 8) &&
                                                   devmode->dmPrintQuality == 300);
  if (one_bit_model) {
    devmode->dmpBitPerColor = 1;
    devmode->dmpMonoBitPerColor = 1;
  }
}

void set_color_matching_modes(DRIVER_DEVMODE* devmode, DWORD text, DWORD graphic, DWORD image) {
  devmode->dmpColorMatchingModeText = text;
  devmode->dmpColorMatchingModeGraphic = graphic;
  devmode->dmpColorMatchingModeImage = image;
}

void revise_color_matching(DRIVER_DEVMODE* devmode) {
  switch (devmode->dmpColorMatchingMode) {
    case 0:
      set_color_matching_modes(devmode, 0, 0, 0);
      break;
    case 1:
      set_color_matching_modes(devmode, 1, 1, 1);
      break;
    case 2:
      set_color_matching_modes(devmode, 2, 2, 2);
      break;
    case 4:
      set_color_matching_modes(devmode, 0, 0, 2);
      break;
    default:
      break;
  }
  if (devmode->dmpColorMatchingSystem == 0) set_color_matching_modes(devmode, 1, 1, 1);
}

// Sorting by the printer's finisher prints as collated copies; any other sort setting is the
// user interface's and goes, except on a copier whose finisher keeps the sheets in the mode
// asked for.
void revise_sorting(int engine_model, DRIVER_DEVMODE* devmode) {
  if ((devmode->dmpSortMode & 0x80) != 0) {
    devmode->dmCollate = static_cast<SHORT>(devmode->dmCollate | 1);
    devmode->dmpSortMode &= static_cast<BYTE>(~0x80);
  } else if (!is_copier_model(engine_model) || !has_finisher(devmode->dmpOutputOption)) {
    devmode->dmpSortMode = 0;
  }
}

// A copier tells the user at the printer when the job's paper is in none of the trays it may
// take it from; the bypass tray is loaded by hand for the job.
BYTE paper_mismatch(int engine_model, const DRIVER_DEVMODE& devmode, int fed_paper) {
  if (!is_copier_model(engine_model)) return 0;
  return source_holds_paper(devmode, fed_paper) ? 0 : 1;
}

void revise(const DRVMODULE* module, DRIVER_DEVMODE* devmode) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  const int engine_model = descriptor == nullptr ? 0 : engine_model_of(*descriptor);
  // The trays hold the driver's own papers under their own ids, before these are fed as the
  // user size.
  const int fed_paper = devmode->dmpOutputPaper;

  reset_terminal_services_fields(state_file_name_of(module), devmode);
  feed_driver_papers_as_user_size(devmode);
  if ((devmode->dmpSourceOption & 1) != 0 && devmode->dmDefaultSource == 276) devmode->dmDefaultSource = 275;
  revise_watermark(module, devmode);
  devmode->dmpImageCorrect = devmode->dmColor == 1 && devmode->dmpImageQuality == 1 ? 1 : 0;
  revise_dither(engine_model, devmode);
  revise_color_matching(devmode);
  if (devmode->dmp763 == 1 && (devmode->dmpOverlay != 0 || devmode->dmpWatermark != 0)) devmode->dmp763 = 0;
  devmode->dmpPaperMismatch = paper_mismatch(engine_model, *devmode, fed_paper);
  revise_sorting(engine_model, devmode);
  if (engine_model == 4) devmode->dmpServiceSwitches ^= 0x4000;
  if (engine_model == 11) devmode->dmpSaveToner = 0;
}

// Binding codes by type (rows 1, 2) and binding (columns 1..3): the code of the first table
// when dmpBindTable is 1, of the second otherwise.
constexpr int bind_codes[2][2][3] = {
    {{3, 1, 4}, {2, 4, 1}},  // type 1
    {{2, 4, 1}, {3, 1, 4}},  // type 2
};

}  // namespace

DRIVER_DEVMODE* ReviseDevmodeForPrint(const DRVMODULE* module, DRIVER_DEVMODE* devmode, BOOL release) {
  if (release != 0) {
    if (devmode != nullptr) GlobalFree(devmode);
    return nullptr;
  }
  if (devmode == nullptr) return nullptr;

  auto* copy = static_cast<DRIVER_DEVMODE*>(GlobalAlloc(GMEM_FIXED, sizeof(DRIVER_DEVMODE)));
  if (copy == nullptr) return devmode;
  std::memcpy(copy, devmode, sizeof(DRIVER_DEVMODE));
  revise(module, copy);
  return copy;
}

int GetDuplexBindCode(const DRIVER_DEVMODE* devmode, int type, int binding, int flag) {
  if (devmode == nullptr || devmode->dmpDuplex == 0) return 0;
  if (type < 1 || type > 2 || binding < 1 || binding > 3) return 0;
  if (flag != 0) return binding;
  const int table = devmode->dmpBindTable == 1 ? 0 : 1;
  return bind_codes[type - 1][table][binding - 1];
}

}  // namespace uirules

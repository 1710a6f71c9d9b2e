// The preview code, the settings summary and the preview's watermark scale of the pages that
// show a page preview. The code's letters mean what the preview draws (the control library's
// page preview reads them); the summary walks the model's page list and says, page by page,
// what is switched on.
#include "ui/preview/preview_code.h"

#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"
#include "ui/preview/watermark_render.h"

#include "rules/derived_layout.h"
#include "rules/nup_layouts.h"
#include "rules/paper_rules.h"

#include <winplat/user.h>

#include <algorithm>
#include <initializer_list>

namespace {

constexpr std::size_t kSummaryCapacity = 1024;
constexpr WORD kLetterRegionFlag = 0x1;

// String ids of the summary's punctuation.
enum SummaryString : UINT {
  kItemIndent = 1598,
  kPaperSeparator = 1597,
  kOff = 1600,
  kNone = 1602,
  kLineEnd = 1603,
  kContinuationIndent = 1604,
  kBracketOpen = 1607,  // the colour-plane list and the fit-to-paper percentage
  kBracketClose = 1608,
  kPlaneSeparator = 1609,
};

// Page kinds of the descriptor's page lists that have a section.
enum PageKind : WORD {
  kOutputPage = 2,
  kFinishingPage = 3,
  kDuplexPage = 4,
  kScalingPage = 5,
  kNupPage = 6,
  kWatermarkPage = 7,
  kOverlayPage = 8,
  kPosterPage = 9,
  kEtcPage = 13,
  kCompactOutputPage = 23,
  kCompactScalingPage = 24,
  kCompactNupPage = 25,
  kCompactOverlayPage = 26,
  kCompactEtcPage = 27,
};

bool is_model(const MODEL_DESCRIPTOR* descriptor, const WCHAR* name) {
  if (descriptor == nullptr) return false;
  const WCHAR* own = descriptor->mdModelName;
  while (*own != 0 && *own == *name) ++own, ++name;
  return *own == *name;
}

bool letter_region(const MODEL_DESCRIPTOR* descriptor) {
  return descriptor != nullptr && (descriptor->mdFlags & kLetterRegionFlag) != 0;
}

// The N-up members by their stored positions: pages across, pages down.
BYTE& nup_columns(DRIVER_DEVMODE& d) { return d.dmpNupDown; }
BYTE& nup_rows(DRIVER_DEVMODE& d) { return d.dmpNupAcross; }

// In the library of language code 0 the ids of five summary texts hold the font-substitution
// table's default faces, which are read by their plain ids; the summary reads those texts there
// under ids of their own (the other languages keep theirs under the language code).
UINT summary_text_id(UINT id, DWORD languageCode) {
  if (languageCode != 0) return id;
  switch (id) {
    case 1570: return 4080;  // text watermark
    case 1571: return 4081;  // bitmap watermark
    case 1577: return 4082;  // overlay recording
    case 1578: return 4083;  // overlay on the first page only
    case 1579: return 4084;  // overlay on all pages
    default: return id;
  }
}

class Summary {
 public:
  Summary(SheetContext* context, WCHAR* buffer) : context_(context), text_(buffer) { text_[0] = 0; }
  void text(const WCHAR* words) { append_text(text_, kSummaryCapacity, words); }
  void string(UINT id) {
    text(LoadUIString(context_->scLangLib, summary_text_id(id, context_->scLangCode) | context_->scLangCode));
  }
  void line() { string(kLineEnd); }
  void off() {
    string(kOff);
    line();
  }
  // A language string used as a format with up to four numbers: each "%d" (or "%u") in order
  // takes the next one.
  void formatted(UINT id, std::initializer_list<INT> numbers) {
    const WCHAR* format = LoadUIString(context_->scLangLib, id | context_->scLangCode);
    WCHAR out[256];
    std::size_t n = 0;
    auto next = numbers.begin();
    for (; format != nullptr && *format != 0 && n + 12 < 256; ++format) {
      if (format[0] == u'%' && (format[1] == u'd' || format[1] == u'u') && next != numbers.end()) {
        WCHAR digits[16];
        IntToWide(*next++, digits);
        for (const WCHAR* d = digits; *d != 0; ++d) out[n++] = *d;
        ++format;
      } else if (format[0] == u'%' && format[1] == u'%') {
        out[n++] = u'%';
        ++format;
      } else {
        out[n++] = *format;
      }
    }
    out[n] = 0;
    text(out);
  }
  // The name of a paper in the descriptor's paper list or output-paper list.
  void paper(const OPTION* list, WORD count, int id) {
    const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context_->scModule);
    for (WORD i = 0; i < count && i < 40; ++i) {
      if (list[i].value != id) continue;
      UINT string_id = static_cast<UINT>(list[i].string_id);
      if (string_id == 914 && letter_region(descriptor) &&
          (is_model(descriptor, u"OKAVA Quelm Color C710") || is_model(descriptor, u"OKAVA Quelm Color C710D") ||
           is_model(descriptor, u"OKAVA Quelm Color C320"))) {
        string_id = 4008;
      }
      string(string_id);
      return;
    }
  }
  void source_to_target(int target) {
    const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context_->scModule);
    if (descriptor == nullptr) return;
    line();
    string(kItemIndent);
    paper(descriptor->mdPaperList, descriptor->mdPaperCount, context_->scDevMode->dmPaperSize);
    string(kPaperSeparator);
    paper(descriptor->mdOutputPaperList, descriptor->mdOutputPaperCount, target);
  }

 private:
  SheetContext* context_;
  WCHAR* text_;
};

// Two or four pages per sheet, rewritten into the layouts the pages and the preview know.
INT normalise_nup(DRIVER_DEVMODE& d) {
  if (d.dmpNup != 1) return 1;
  const int pages = nup_columns(d) * nup_rows(d);
  if (pages == 2) {
    // The grid turns as the engine turns it, so that a turn and a turn back keep the order.
    uirules::turn_two_page_grid(d);
    if (d.dmpNupOrder == 1 || d.dmpNupOrder == 4) return 2;
    if (d.dmpNupOrder == 3) return 3;
  } else if (pages == 4) {
    if (d.dmpNupOrder == 4 && d.dmpNup299 == 1) return 4;
    if (d.dmpNupOrder == 3 && d.dmpNup299 == 1) return 5;
    if (d.dmpNupOrder == 1 && d.dmpNup299 == 4) return 6;
    if (d.dmpNupOrder == 1 && d.dmpNup299 == 3) return 7;
  }
  d.dmpNup = 0;
  return 1;
}

void summarise_output(Summary& s, const DRIVER_DEVMODE& d) {
  s.string(1450);
  s.string((d.dmpSortMode & 0x80) != 0 ? 1500 : 1501);
  s.line();
}

void summarise_finishing(Summary& s, const DRIVER_DEVMODE& d) {
  s.string(1451);
  bool any = false;
  if ((d.dmpSortMode & 0x80) != 0) {
    s.string((d.dmpSortMode & 0x01) != 0 ? 1502 : 1503);
    s.line();
    any = true;
  }
  if ((d.dmpStaple & 1) != 0) {
    static constexpr struct {
      BYTE kind, edge;
      UINT id;
    } kStaples[] = {{1, 2, 1522}, {1, 1, 1523}, {2, 2, 1520}, {2, 1, 1521}, {3, 2, 1524}, {3, 1, 1525},
                    {5, 2, 1518}, {5, 1, 1519}, {6, 5, 1526}, {6, 3, 1527}, {6, 4, 1528}};
    for (const auto& staple : kStaples) {
      if (staple.kind == d.dmpStapleKind && staple.edge == d.dmpStapleEdge) s.string(staple.id);
    }
    s.line();
    any = true;
  }
  const auto item = [&](UINT id) {
    if (any) {
      s.string(kContinuationIndent);
      s.string(kContinuationIndent);
    }
    s.string(id);
    s.line();
    any = true;
  };
  if (d.dmpOutputFlagU == 0) item(1529);
  if (d.dmpOutputFlagR == 1) item(1530);
  if (!any) s.off();
}

void summarise_duplex(Summary& s, const DRIVER_DEVMODE& d) {
  s.string(1453);
  if (d.dmpDuplex != 1) {
    s.off();
    return;
  }
  s.string(d.dmpBinding == 3 ? 1531 : d.dmpBinding == 2 ? 1532 : 1533);
  if (d.dmpDuplexMarginOn != 0) {
    s.line();
    s.string(kItemIndent);
    if ((d.dmpDefType & 0x40) != 0) {
      const INT first = (d.dmpDuplexMargin1 * 100 + 253) / 254, second = (d.dmpDuplexMargin2 * 100 + 253) / 254;
      s.formatted(1535, {first / 10, first % 10, second / 10, second % 10});
    } else {
      s.formatted(1534, {d.dmpDuplexMargin1, d.dmpDuplexMargin2});
    }
  }
  s.line();
}

void summarise_scaling(Summary& s, SheetContext* context, DRIVER_DEVMODE& d) {
  s.string(1454);
  if (d.dmpFitToPaper != 1) {
    s.off();
    return;
  }
  if (d.dmpScaleMode == 1) {
    s.string(1536);
  } else {
    s.string(1537);
    s.formatted(1538, {d.dmpScalePercent});
  }
  s.source_to_target(d.dmpFitPaper);
  // The percentage that fitting gives follows the target paper's name: set apart in brackets,
  // so that the name and the number do not run together.
  if (d.dmpScaleMode == 1) {
    s.string(kBracketOpen);
    s.formatted(1538, {uirules::ComputeScalePercent(context->scModule, &d, d.dmpOutputPaper)});
    s.string(kBracketClose);
  }
  s.line();
}

void summarise_nup(Summary& s, DRIVER_DEVMODE& d) {
  s.string(1455);
  if (d.dmpNup != 1) {
    s.off();
    return;
  }
  s.string(nup_columns(d) * nup_rows(d) == 4 ? 1583 : 1584);
  s.source_to_target(d.dmpNupPaper);
  if (d.dmpNupBorder != 0) {
    s.line();
    s.string(kItemIndent);
    s.string(1587);
  }
  s.line();
}

void summarise_watermark(Summary& s, const SheetContext* context, const DRIVER_DEVMODE& d) {
  s.string(1457);
  if (d.dmpWatermark != 1) {
    s.off();
    return;
  }
  const WatermarkEntry* entry = context->scWatermarkList != nullptr && d.dmpWatermarkIndex < context->scWatermarkCount
                                    ? &context->scWatermarkList[d.dmpWatermarkIndex]
                                    : nullptr;
  s.string(entry != nullptr && entry->weKind != 0 ? 1571 : 1570);
  s.line();
  // The entry's name stands on its own line, indented as the other sections' items are.
  s.string(kItemIndent);
  if (entry != nullptr) {
    WCHAR name[64];
    copy_text(name, 64, entry->weName);
    s.text(name);
  }
  s.line();
}

void summarise_overlay(Summary& s, const DRIVER_DEVMODE& d) {
  s.string(1458);
  if (d.dmpOverlay != 1) {
    s.off();
    return;
  }
  const auto item = [&](UINT id) {
    s.string(kItemIndent);
    s.string(id);
    s.line();
  };
  if (d.dmpOverlayMode == 2) {
    s.string(1577);
    s.line();
  } else {
    s.string(1599);
    s.line();
    if (d.dmpOverlayPages == 1) item(1579);
    if (d.dmpOverlayPages == 3) item(1578);
    if (d.dmpOverlayLayer == 1) item(1580);
    if (d.dmpOverlayLayer == 2) item(1581);
  }
  if (d.dmpOverlayOnce != 0) item(1582);
}

void summarise_poster(Summary& s, const DRIVER_DEVMODE& d) {
  s.string(1456);
  if (d.dmpPoster == 0) {
    s.off();
    return;
  }
  if (d.dmpPoster == 2) s.string(1588);
  if (d.dmpPoster == 4) s.string(1589);
  if (d.dmpPoster == 8) s.string(1590);
  if (d.dmpPoster == 9) s.string(1591);
  s.source_to_target(d.dmpPosterPaper);
  s.line();
}

void summarise_etc(Summary& s, const MODEL_DESCRIPTOR* descriptor, const DRIVER_DEVMODE& d) {
  s.string(1460);
  // The first item follows the title on its line, as in the other sections; each further one
  // takes a line of its own, indented as the other sections' items are.
  bool any = false;
  const auto item = [&](int bit, bool condition, UINT id) {
    if (!ModelShowsEtcItem(descriptor, bit) || !condition) return false;
    if (any) {
      s.line();
      s.string(kItemIndent);
    }
    s.string(id);
    any = true;
    return true;
  };
  item(0, (d.dmpPageFlags & 0x02) != 0, 1461);
  item(1, d.dmp761 == 1, 1462);
  item(2, d.dmp764 == 1, 1465);
  item(3, d.dmp765 == 3, 1466);
  item(4, d.dmpEtc758 == 1, 1467);
  item(5, d.dmpLayoutVersion == 257, 1468);
  item(31, (d.dmpPageFlags & 0x20) != 0, 1476);
  item(8, d.dmpDuplex == 1 && d.dmpEtcFlags == 2, 1477);
  if (item(30, d.dmColor == 2, 1469)) {
    s.string(kBracketOpen);
    static constexpr struct {
      BYTE bit;
      UINT id;
    } kPlanes[] = {{0x1, 1470}, {0x2, 1472}, {0x4, 1471}, {0x8, 1473}};
    bool first = true;
    for (const auto& plane : kPlanes) {
      if ((d.dmpColorPlanes & plane.bit) == 0) continue;
      if (!first) s.string(kPlaneSeparator);
      s.string(plane.id);
      first = false;
    }
    s.string(kBracketClose);
  }
  item(6, d.dmp763 == 1, 1474);
  if (!any) s.string(kNone);
}

// The letter of the binding-edge mark for the duplex page.
WCHAR binding_mark(const SheetContext* context, const DRIVER_DEVMODE& d) {
  int letter = d.dmpBinding == 3 ? 0 : d.dmpBinding == 2 ? 2 : 4;
  bool alternate = d.dmOrientation != 1;
  if (d.dmpNup == 1 && (d.dmpNupDown == 1 || d.dmpNupAcross == 1)) alternate = !alternate;
  if (alternate) ++letter;
  if (letter_region(uirules::descriptor_of(context->scModule))) letter += 6;
  return static_cast<WCHAR>(u'A' + letter);
}

}  // namespace

// ---- Exports ----------------------------------------------------------------------------------

void UpdatePreviewAndSummary(HWND page, SheetContext* context, int summaryId, BOOL writeSummary) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  DRIVER_DEVMODE& d = *context->scDevMode;
  const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
  const bool portrait = d.dmOrientation == 1;
  const auto by_orientation = [portrait](WCHAR p, WCHAR l) { return portrait ? p : l; };
  WCHAR code[7] = {by_orientation(u'A', u'B'), u'0', u'0', u'C', u'0', u'0', 0};

  Summary s(context, context->scMsgBuf);
  const bool poster_page = ModelHasPage(descriptor, kPosterPage);
  const auto visit = [&](WORD kind) {
    switch (kind) {
      case kOutputPage:
      case kCompactOutputPage:
        summarise_output(s, d);
        break;
      case kFinishingPage:
        if (!is_model(descriptor, u"OKAVA vantra Color M22") || (d.dmpOutputOption & 0x2A0) != 0) {
          summarise_finishing(s, d);
        }
        break;
      case kDuplexPage: {
        const bool unit_model = is_model(descriptor, u"OKAVA vantra Color M22") ||
                                is_model(descriptor, u"OKAVA vantra Color M33") ||
                                is_model(descriptor, u"OKAVA vantra Color M44") ||
                                is_model(descriptor, u"OKAVA Quelm Color C320");
        if (d.dmpDuplex == 1) {
          code[0] = by_orientation(u'M', u'N');
          code[5] = binding_mark(context, d);
        }
        if (!unit_model || (d.dmpSourceOption & 1) != 0) summarise_duplex(s, d);
        break;
      }
      case kScalingPage:
      case kCompactScalingPage:
        summarise_scaling(s, context, d);
        break;
      case kNupPage:
      case kCompactNupPage: {
        context->scNupLayoutPrev = normalise_nup(d);
        if (d.dmpNup == 1) {
          const bool four = nup_columns(d) * nup_rows(d) == 4, duplex = d.dmpDuplex == 1;
          if (four) code[0] = duplex ? by_orientation(u'Q', u'R') : by_orientation(u'E', u'F');
          else code[0] = duplex ? by_orientation(u'O', u'P') : by_orientation(u'C', u'D');
          if (d.dmpNupBorder != 0) code[1] = u'B';
          const INT layout = context->scNupLayoutPrev;
          if (layout == 2 || layout == 3) code[2] = portrait ? static_cast<WCHAR>(u'1' + (layout - 2)) : u'7';
          if (layout >= 4 && layout <= 7) code[2] = static_cast<WCHAR>(u'3' + (layout - 4));
        }
        summarise_nup(s, d);
        // A model without the poster page still prints a poster that a settings file or an
        // application's DEVMODE asks for: the summary says so beside the N-up.
        if (!poster_page && d.dmpPoster != 0) summarise_poster(s, d);
        break;
      }
      case kWatermarkPage:
        summarise_watermark(s, context, d);
        break;
      case kOverlayPage:
      case kCompactOverlayPage:
        if (d.dmpOverlay == 1) {
          const bool duplex = d.dmpDuplex == 1;
          if (d.dmpOverlayMode == 2) code[0] = by_orientation(u'K', u'L');
          else if (d.dmpOverlayLayer == 1) code[0] = duplex ? by_orientation(u'S', u'T') : by_orientation(u'G', u'H');
          else if (d.dmpOverlayLayer == 2) code[0] = duplex ? by_orientation(u'U', u'V') : by_orientation(u'I', u'J');
        }
        summarise_overlay(s, d);
        break;
      case kPosterPage:
        summarise_poster(s, d);
        break;
      case kEtcPage:
      case kCompactEtcPage:
        summarise_etc(s, descriptor, d);
        break;
      default:
        break;
    }
  };
  if (descriptor != nullptr) {
    for (WORD i = 0; i < descriptor->mdDocPageCount && i < 28; ++i) visit(descriptor->mdDocPages[i]);
    for (WORD i = 0; i < descriptor->mdBasicPageCount && i < 28; ++i) visit(descriptor->mdBasicPages[i]);
  }
  code[3] = d.dmColor == 2 ? u'C' : u'M';
  // The poster's sheet count: the preview draws its sheets over the page.
  if (d.dmpPoster == 2 || d.dmpPoster == 4 || d.dmpPoster == 8 || d.dmpPoster == 9) {
    code[4] = static_cast<WCHAR>(u'0' + d.dmpPoster);
  }

  if (page == nullptr) return;
  SetWindowTextW(GetDlgItem(page, summaryId - 2), code);
  if (writeSummary != FALSE) SetWindowTextW(GetDlgItem(page, summaryId), context->scMsgBuf);
  for (int id = summaryId - 3; id <= summaryId - 1; ++id) InvalidateRect(GetDlgItem(page, id), nullptr, TRUE);
}

bool ApplyPreviewOutputPaper(SheetContext* context) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  bool landscape = d.dmOrientation == 2;
  int paper = d.dmPaperSize;
  if (d.dmpNup == 1) {
    paper = d.dmpNupPaper;
    if (d.dmpNupDown * d.dmpNupAcross == 2) landscape = !landscape;
  } else if (d.dmpFitToPaper == 1) {
    paper = d.dmpFitPaper;
  }
  uirules::ApplyOutputPaperSize(context->scModule, &d, paper);
  return landscape;
}

WORD PreviewResolution(const DRIVER_DEVMODE& d, LONG picture, LONG paper) {
  // The paper's extent in dots along the axis whose picture extent is given; the watermark is
  // scaled to the whole sheet the preview draws, not to the imageable area inside it.
  const long long dots = static_cast<long long>(paper) * d.dmPrintQuality / 254;
  long long resolution = 1;
  if (dots > 0 && picture > 0) {
    const long long product = static_cast<long long>(d.dmPrintQuality) * picture;
    resolution = product / dots + (2 * (product % dots)) / dots;
  }
  return static_cast<WORD>(std::clamp<long long>(resolution, 1, 0xFFFF));
}

void SetPreviewWatermarkScale(SheetContext* context, WatermarkEntry* entry, BYTE on) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  ApplyPreviewOutputPaper(context);
  // The page picture's short side is 75 pixels.
  const LONG short_side = std::min(d.dmpOutputPaperWidth, d.dmpOutputPaperHeight);
  SetWatermarkInfo(context->scModule, context, entry, PreviewResolution(d, 75, short_side), on);
}

SHORT GetImageableExtent(SheetContext* context, BYTE axis) {
  if (context == nullptr || context->scDevMode == nullptr) return 1;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  const bool fed = d.dmpNup != 0 || d.dmpFitToPaper != 0;
  if (axis == 0) return fed ? d.dmpOutputImageWidth : d.dmpSourceImageWidth;
  return fed ? d.dmpOutputImageHeight : d.dmpSourceImageHeight;
}

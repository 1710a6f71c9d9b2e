// The central check of setting combinations and the paper, source, media and duplex checks: one
// table of changes asked for on a sheet of model A or B, each with the DEVMODE it starts from and
// the answers the user gives, against the check's answer, the messages shown (ids, buttons and the
// numbers formatted into them) and exactly the DEVMODE members the check changed.
#include "check_fixture.h"

#include "ui/checks/paper_checks.h"
#include "ui/checks/settings_check.h"

#include <dlgctl/watermark_entry.h>
#include <winplat/resources.h>
#include <winplat/testing/scripted_user_platform.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ui_test::CheckSheet;
using ui_test::Model;

using Edit = void (*)(DRIVER_DEVMODE&);

// One scripted call of CheckSettingCombination on a sheet of one model. The DEVMODE is first reset
// and then edited by given. The call gets page, control, value and extra as its last four
// arguments, and the user answers from answers. The row states the BOOL, the boxes shown and the
// DEVMODE members it expects to be changed.
struct Row {
  // Label passed to SCOPED_TRACE, so a failing row is named in the output.
  const char* what;
  // The test runs each row only on the sheet built for this model, so one row covers one model
  // alone.
  Model model;
  // Edits applied to the freshly reset DEVMODE before the call; nullptr keeps the reset state. The
  // same edited state is the base of the expected DEVMODE, so these edits never count as changes
  // by the check.
  Edit given;
  int page;
  int control;
  // Passed as the check's value argument. In the user ID and poster overlap rows it carries a
  // pointer cast to INT_PTR rather than a number.
  INT_PTR value;
  INT_PTR extra;
  // One character per message box answer, in the order the boxes appear: 'O' for OK and 'C' for
  // Cancel. The test requires every character to be used.
  const char* answers;
  BOOL result;
  // Each shown box as its id, the numbers formatted into its text and a closing mark. Every row
  // answered with Cancel has a box ending in "?"; boxes ending in "!" only ever get OK.
  std::vector<std::string> messages;
  // Edits applied to a copy of the given DEVMODE to form the expected one. nullptr means the check
  // must leave every member as it was, including when it returns 0 after a Cancel.
  Edit changes;
};

// The control the rows pass when the page itself is being left rather than one control being
// changed, as in the copies, zoom, margin and gutter rows.
constexpr int kLeave = -201;

// Texts and records that rules take by pointer.
const WCHAR kUserIdGood[] = u"abc123\u00e9";
// The first ID, with an accented letter below 255, passes. A dash in this one, or the letter above
// 255 in the next, each makes the check show 3079 and return 0.
const WCHAR kUserIdDash[] = u"ab-c";
const WCHAR kUserIdCyrillic[] = u"\u0430b";
// Three-SHORT records passed by pointer as the value of the overlap rows; only the third element
// is set. 31 brings "3186 0 30 !" while 30 passes, and with dmpDefType 0x08 the same 31 brings
// 3187 instead.
const SHORT kOverlap31[3] = {0, 0, 31};
const SHORT kOverlap30[3] = {0, 0, 30};

// clang-format off
const Row kRows[] = {
    // Copies on leaving the Basic page (compared unsigned).
    {"copies 0", Model::A, nullptr, 16, kLeave, 0, 117, "O", 0, {"3037 1 999 !"}, nullptr},
    {"copies 1000", Model::A, nullptr, 16, kLeave, 1000, 117, "O", 0, {"3037 1 999 !"}, nullptr},
    {"copies -1 is huge", Model::B, nullptr, 16, kLeave, -1, 117, "O", 0, {"3037 1 999 !"}, nullptr},
    {"copies 999", Model::A, nullptr, 16, kLeave, 999, 117, "", 1, {}, nullptr},
    {"copies 1", Model::B, nullptr, 16, kLeave, 1, 117, "", 1, {}, nullptr},
    // Zoom on leaving the Scaling page: only when scaling by percentage.
    {"zoom 27", Model::A, [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpScaleMode = 2; },
     29, kLeave, 27, 0, "O", 0, {"3015 28 296 % !"}, nullptr},
    {"zoom 297", Model::A, [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpScaleMode = 2; },
     29, kLeave, 297, 0, "O", 0, {"3015 28 296 % !"}, nullptr},
    {"zoom 28 and 296 pass", Model::A, [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpScaleMode = 2; },
     29, kLeave, 296, 0, "", 1, {}, nullptr},
    {"zoom 27 fitting to a paper is not checked", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpScaleMode = 1; }, 29, kLeave, 27, 0, "", 1, {}, nullptr},
    // Binding margins on leaving the Duplex page, and on changing their unit.
    {"margin 51 mm", Model::A, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; d.dmpDuplexMarginOn = 1; },
     28, kLeave, 10, 51, "O", 0, {"3013 0 50 !"}, nullptr},
    {"margin 21 tenths", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; d.dmpDuplexMarginOn = 1; d.dmpDefType = 0x40; },
     28, kLeave, 21, 0, "O", 0, {"3014 0 2 0 !"}, nullptr},
    {"margins 50 mm pass", Model::A, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; d.dmpDuplexMarginOn = 1; },
     28, kLeave, 50, 50, "", 1, {}, nullptr},
    {"margins unchecked without the margin", Model::A, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; },
     28, kLeave, 51, 51, "", 1, {}, nullptr},
    {"unit to mm: 21 tenths", Model::A, nullptr, 28, 677, 20, 21, "O", 0, {"3014 0 2 0 !"}, nullptr},
    {"unit to inches: 51 mm", Model::A, nullptr, 28, 678, 51, 0, "O", 0, {"3013 0 50 !"}, nullptr},
    // The staple-binding conflict on leaving a page: OK drops the finishing.
    {"staple edge 2 with binding 2", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; d.dmpBinding = 2; d.dmpStaple = 1; d.dmpStapleKind = 1; d.dmpStapleEdge = 2; },
     30, kLeave, 0, 0, "O", 1, {"3136 ?"},
     [](DRIVER_DEVMODE& d) { d.dmpStaple = 0; d.dmpStapleKind = 0; d.dmpStapleEdge = 0; }},
    {"staple edge 1 with binding 3, Cancel", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; d.dmpBinding = 3; d.dmpStaple = 1; d.dmpStapleKind = 1; d.dmpStapleEdge = 1; },
     16, kLeave, 0, 119, "C", 0, {"3136 ?"}, nullptr},
    {"staple edge 1 with binding 2 fits", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; d.dmpBinding = 2; d.dmpStaple = 1; d.dmpStapleKind = 1; d.dmpStapleEdge = 1; },
     29, kLeave, 0, 0, "", 1, {}, nullptr},
    // Leaving the Overlay page: the conflict first, then the file; the refusal keeps the first change.
    {"overlay page: 3136, then no file", Model::A,
     [](DRIVER_DEVMODE& d) {
       // Staple edge 2 against binding 2 raises 3136 first, as in the staple row above, and its OK
       // clears the three staple members. The overlay with no file then gives 3042 and a 0 result,
       // yet the expected DEVMODE still shows the staples cleared.
       d.dmpDuplex = 1; d.dmpBinding = 2; d.dmpStaple = 1; d.dmpStapleKind = 1; d.dmpStapleEdge = 2; d.dmpOverlay = 1;
     },
     31, kLeave, 0, 0, "OO", 0, {"3136 ?", "3042 !"},
     [](DRIVER_DEVMODE& d) { d.dmpStaple = 0; d.dmpStapleKind = 0; d.dmpStapleEdge = 0; }},
    {"overlay page: recording to no file", Model::A, [](DRIVER_DEVMODE& d) { d.dmpOverlay = 1; d.dmpOverlayMode = 2; },
     31, kLeave, 0, 0, "O", 0, {"3043 !"}, nullptr},
    // Orientation.
    {"portrait with booklet edge 3 while landscape", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmOrientation = 2; d.dmpBooklet = 1; d.dmpBookletEdge = 3; },
     16, 114, 0, 0, "O", 1, {"3194 !"}, nullptr},
    {"portrait from landscape", Model::A, [](DRIVER_DEVMODE& d) { d.dmOrientation = 2; },
     16, 114, 0, 0, "", 1, {}, [](DRIVER_DEVMODE& d) { d.dmOrientation = 1; }},
    {"landscape in the paper-size dialog", Model::B, nullptr, 17, 208, 0, 0, "", 1, {},
     [](DRIVER_DEVMODE& d) { d.dmOrientation = 2; }},
    {"the picture's flip is left to its caller", Model::A, nullptr, 16, 113, 0, 0, "", 1, {}, nullptr},
    {"defaults with booklet edge 4", Model::A, [](DRIVER_DEVMODE& d) { d.dmpBooklet = 1; d.dmpBookletEdge = 4; },
     16, 138, 0, 0, "O", 1, {"3194 !"}, nullptr},
    // The overlay switched on.
    {"overlay with N-up and watermark", Model::A, [](DRIVER_DEVMODE& d) { d.dmpNup = 1; d.dmpWatermark = 1; },
     31, 810, 0, 0, "O", 1, {"3164 ?"}, [](DRIVER_DEVMODE& d) { d.dmpNup = 0; d.dmpWatermark = 0; }},
    {"overlay with fit to paper, Cancel", Model::A, [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; },
     31, 811, 0, 0, "C", 0, {"3023 ?"}, nullptr},
    {"overlay with the poster", Model::A, [](DRIVER_DEVMODE& d) { d.dmpPoster = 4; },
     31, 810, 0, 0, "O", 1, {"3212 ?"}, [](DRIVER_DEVMODE& d) { d.dmpPoster = 0; }},
    {"overlay with the Etc byte", Model::B, [](DRIVER_DEVMODE& d) { d.dmpEtc758 = 1; },
     31, 810, 0, 0, "O", 1, {"3011 ?"}, [](DRIVER_DEVMODE& d) { d.dmpEtc758 = 0; }},
    {"overlay with N-up on a paper the tray cannot feed", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpNup = 1; d.dmPaperSize = 11; d.dmDefaultSource = 273; },
     31, 810, 0, 0, "OO", 0, {"3024 ?", "3008 !"}, nullptr},
    {"overlay on the user size", Model::A, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 256; },
     31, 810, 0, 0, "O", 0, {"3026 !"}, nullptr},
    {"overlay alone", Model::A, nullptr, 31, 810, 0, 0, "", 1, {}, nullptr},
    // A watermark chosen.
    {"watermark with the overlay on, Cancel", Model::A, [](DRIVER_DEVMODE& d) { d.dmpOverlay = 1; },
     32, 860, 1, 0, "C", 0, {"3047 ?"}, nullptr},
    {"watermark with overlay, poster and Etc byte", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpOverlay = 1; d.dmpPoster = 2; d.dmpEtc758 = 1; },
     32, 860, 1, 0, "OO", 1, {"3047 ?", "3227 ?"},
     [](DRIVER_DEVMODE& d) { d.dmpOverlay = 0; d.dmpPoster = 0; d.dmpEtc758 = 0; }},
    {"watermark with the poster", Model::A, [](DRIVER_DEVMODE& d) { d.dmpPoster = 2; },
     32, 860, 1, 0, "O", 1, {"3221 ?"}, [](DRIVER_DEVMODE& d) { d.dmpPoster = 0; }},
    {"watermark with the Etc byte, Cancel", Model::A, [](DRIVER_DEVMODE& d) { d.dmpEtc758 = 1; },
     32, 860, 1, 0, "C", 0, {"3048 ?"}, nullptr},
    {"watermark deleted, Cancel", Model::A, nullptr, 32, 861, 0, 0, "C", 0, {"3049 ?"}, nullptr},
    {"watermark deleted, OK", Model::A, nullptr, 32, 861, 0, 0, "O", 1, {"3049 ?"}, nullptr},
    // The Etc page.
    {"Etc 905 with staples", Model::A, [](DRIVER_DEVMODE& d) { d.dmpStaple = 1; d.dmpStapleKind = 1; d.dmpStapleEdge = 1; },
     33, 905, 0, 0, "O", 1, {"3169 ?"},
     [](DRIVER_DEVMODE& d) { d.dmpStaple = 0; d.dmpStapleKind = 0; d.dmpStapleEdge = 0; }},
    {"Etc 906 with the overlay", Model::A, [](DRIVER_DEVMODE& d) { d.dmpOverlay = 1; d.dmpWatermark = 1; },
     33, 906, 0, 0, "O", 1, {"3009 ?"}, [](DRIVER_DEVMODE& d) { d.dmpOverlay = 0; }},
    {"Etc 906 with the watermark, Cancel", Model::A, [](DRIVER_DEVMODE& d) { d.dmpWatermark = 1; },
     33, 906, 0, 0, "C", 0, {"3010 ?"}, nullptr},
    {"Etc page left with no colour plane", Model::A, [](DRIVER_DEVMODE& d) { d.dmpColorPlanes = 0; },
     33, kLeave, 0, 0, "O", 0, {"3074 !"}, nullptr},
    {"Etc page left in mono with no plane", Model::A, [](DRIVER_DEVMODE& d) { d.dmpColorPlanes = 0; d.dmColor = 1; },
     33, kLeave, 0, 0, "", 1, {}, nullptr},
    // The Colour page's value and the Basic page's user ID.
    {"colour value 255", Model::A, nullptr, 50, kLeave, 255, 1133, "", 1, {}, nullptr},
    {"colour value 256", Model::A, nullptr, 50, kLeave, 256, 1133, "O", 0, {"3196 0 255 !"}, nullptr},
    {"user ID of letters and digits", Model::A, nullptr, 16, kLeave, reinterpret_cast<INT_PTR>(kUserIdGood), 130, "", 1,
     {}, nullptr},
    {"user ID with a dash", Model::A, nullptr, 16, kLeave, reinterpret_cast<INT_PTR>(kUserIdDash), 130, "O", 0,
     {"3079 !"}, nullptr},
    {"user ID with a letter above 255", Model::B, nullptr, 16, kLeave, reinterpret_cast<INT_PTR>(kUserIdCyrillic), 130,
     "O", 0, {"3079 !"}, nullptr},
    // Scaling and N-up.
    {"fit to paper with N-up, then postcard from the base tray, Cancel", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpNup = 1; d.dmpFitPaper = 43; d.dmDefaultSource = 257; d.dmpFitToPaper = 1; },
     29, 730, 0, 0, "OC", 0, {"3016 ?", "3007 1072 1072 ?"}, [](DRIVER_DEVMODE& d) { d.dmpNup = 0; }},
    {"zoom with the overlay", Model::A, [](DRIVER_DEVMODE& d) { d.dmpOverlay = 1; d.dmpFitToPaper = 1; },
     29, 731, 0, 0, "O", 1, {"3018 ?"}, [](DRIVER_DEVMODE& d) { d.dmpOverlay = 0; }},
    {"scaling off checks the job's paper", Model::A, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 11; d.dmDefaultSource = 274; },
     29, 729, 0, 0, "O", 0, {"3008 !"}, nullptr},
    {"N-up with fit to paper", Model::A, [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; },
     30, 769, 0, 0, "O", 1, {"3019 ?"}, [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 0; }},
    // A poster and N-up never shape one job: the one the user turns on asks to switch the other off.
    {"N-up with the poster", Model::A, [](DRIVER_DEVMODE& d) { d.dmpPoster = 4; },
     30, 769, 0, 0, "O", 1, {"3210 ?"}, [](DRIVER_DEVMODE& d) { d.dmpPoster = 0; }},
    {"N-up with the poster, Cancel", Model::B, [](DRIVER_DEVMODE& d) { d.dmpPoster = 2; d.dmpFitToPaper = 1; },
     30, 769, 0, 0, "C", 0, {"3210 ?"}, nullptr},
    // So do fit to paper and two-sided printing, which the poster page switches off.
    {"fit to paper with the poster", Model::A, [](DRIVER_DEVMODE& d) { d.dmpPoster = 4; },
     29, 730, 0, 0, "O", 1, {"3209 ?"}, [](DRIVER_DEVMODE& d) { d.dmpPoster = 0; }},
    {"zoom with the poster, Cancel", Model::B, [](DRIVER_DEVMODE& d) { d.dmpPoster = 9; },
     29, 731, 0, 0, "C", 0, {"3209 ?"}, nullptr},
    {"two-sided with the poster", Model::A, [](DRIVER_DEVMODE& d) { d.dmpPoster = 2; },
     28, 660, 0, 0, "O", 1, {"3211 ?"}, [](DRIVER_DEVMODE& d) { d.dmpPoster = 0; }},
    {"two-sided with the poster, Cancel", Model::A, [](DRIVER_DEVMODE& d) { d.dmpPoster = 8; },
     28, 660, 0, 0, "C", 0, {"3211 ?"}, nullptr},
    {"poster of two sheets by its button with N-up", Model::A, [](DRIVER_DEVMODE& d) { d.dmpNup = 1; },
     64, 1702, 2, 0, "O", 1, {"3203 ?"}, [](DRIVER_DEVMODE& d) { d.dmpNup = 0; }},
    {"poster sheet count from the list with N-up, Cancel", Model::B, [](DRIVER_DEVMODE& d) { d.dmpNup = 1; },
     64, 1709, 9, 0, "C", 0, {"3203 ?"}, nullptr},
    {"N-up paper postcard on automatic selection with the overlay", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpOverlay = 1; }, 30, 777, 43, 0, "", 1, {}, nullptr},
    {"N-up paper user size with the overlay", Model::A, [](DRIVER_DEVMODE& d) { d.dmpOverlay = 1; },
     30, 777, 256, 0, "O", 1, {"3021 ?"}, [](DRIVER_DEVMODE& d) { d.dmpOverlay = 0; }},
    // The Output page's check boxes.
    {"616 with the poster, Cancel: no second question", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpPoster = 2; d.dmpOverlay = 1; d.dmpOverlayMode = 2; },
     26, 616, 1, 0, "C", 0, {"3223 ?"}, nullptr},
    {"616 while recording the overlay", Model::A, [](DRIVER_DEVMODE& d) { d.dmpOverlay = 1; d.dmpOverlayMode = 2; },
     26, 616, 1, 0, "O", 1, {"3179 ?"}, [](DRIVER_DEVMODE& d) { d.dmpOverlay = 0; }},
    {"615 with special media", Model::A, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 2; },
     26, 615, 1, 0, "O", 1, {"3093 ?"}, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 1; }},
    // Booklet, poster and stamp.
    {"booklet with two-sided printing", Model::A, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; d.dmpNup = 1; },
     65, 1751, 1, 0, "O", 1, {"3195 ?"}, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 0; d.dmpNup = 0; }},
    {"booklet gutter 51 mm", Model::A, [](DRIVER_DEVMODE& d) { d.dmpBooklet = 1; },
     65, kLeave, 51, 0, "O", 0, {"3191 0 50 !"}, nullptr},
    {"booklet gutter 21 tenths", Model::A, [](DRIVER_DEVMODE& d) { d.dmpBooklet = 1; d.dmpDefType = 0x04; },
     65, kLeave, 21, 0, "O", 0, {"3192 0 2 0 !"}, nullptr},
    {"booklet edge against landscape", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpBooklet = 1; d.dmpBookletEdge = 1; d.dmOrientation = 2; },
     65, kLeave, 10, 0, "O", 1, {"3193 !"}, nullptr},
    {"gutter unit to mm: 21 tenths", Model::A, nullptr, 65, 1768, 21, 0, "O", 0, {"3014 0 2 0 !"}, nullptr},
    {"gutter unit to inches: 51 mm", Model::A, nullptr, 65, 1769, 51, 0, "O", 0, {"3013 0 50 !"}, nullptr},
    {"poster with N-up and two-sided printing", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpNup = 1; d.dmpDuplex = 1; d.dmpBooklet = 3; },
     64, 1701, 1, 0, "O", 1, {"3188 ?"}, [](DRIVER_DEVMODE& d) { d.dmpNup = 0; d.dmpDuplex = 0; d.dmpBooklet = 2; }},
    {"poster with the watermark", Model::A, [](DRIVER_DEVMODE& d) { d.dmpWatermark = 1; },
     64, 1959, 1, 0, "O", 1, {"3205 ?"}, [](DRIVER_DEVMODE& d) { d.dmpWatermark = 0; }},
    {"poster off", Model::A, [](DRIVER_DEVMODE& d) { d.dmpWatermark = 1; }, 64, 1701, 0, 0, "", 1, {}, nullptr},
    {"poster magnification 99", Model::A, nullptr, 64, kLeave, 99, 1701, "O", 0, {"3189 !"}, nullptr},
    {"second poster magnification 99", Model::A, nullptr, 64, kLeave, 99, 1706, "O", 0, {"3190 !"}, nullptr},
    {"poster overlap 31 mm", Model::A, [](DRIVER_DEVMODE& d) { d.dmpPoster = 4; },
     64, kLeave, reinterpret_cast<INT_PTR>(kOverlap31), 1723, "O", 0, {"3186 0 30 !"}, nullptr},
    {"poster overlap 31 tenths", Model::A, [](DRIVER_DEVMODE& d) { d.dmpPoster = 4; d.dmpDefType = 0x08; },
     64, 1714, reinterpret_cast<INT_PTR>(kOverlap31), 0, "O", 0, {"3187 0 1 2 !"}, nullptr},
    {"poster overlap 30 mm", Model::A, [](DRIVER_DEVMODE& d) { d.dmpPoster = 4; },
     64, kLeave, reinterpret_cast<INT_PTR>(kOverlap30), 1723, "", 1, {}, nullptr},
    {"stamp without an item", Model::A, [](DRIVER_DEVMODE& d) { d.dmpStampDate = 1; },
     66, kLeave, 0, 0, "O", 0, {"3197 !"}, nullptr},

    // ---- Paper against source --------------------------------------------------------------------
    {"A5 from option tray 1", Model::A, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; },
     16, 111, 11, 0, "O", 0, {"3008 !"}, nullptr},
    {"A5 from option tray 1 with the overlay: no overlay question", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; d.dmpOverlay = 1; }, 16, 111, 11, 0, "O", 0, {"3008 !"}, nullptr},
    {"A5 from the base tray", Model::A, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; },
     16, 111, 11, 0, "", 1, {}, nullptr},
    {"postcard from the base tray, two-sided", Model::A, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmpDuplex = 1; },
     16, 111, 43, 0, "OO", 1, {"3007 1072 1072 ?", "3119 ?"},
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; d.dmpDuplex = 0; }},
    {"postcard from the base tray, Cancel ends the call", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmpDuplex = 1; }, 16, 111, 43, 0, "C", 0, {"3007 1072 1072 ?"},
     nullptr},
    {"user size from option tray 2 with overlay and two-sided printing", Model::B,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 274; d.dmpDuplex = 1; d.dmpOverlay = 1; },
     16, 203, 256, 0, "OOO", 1, {"3007 1072 1072 ?", "3021 ?", "3119 ?"},
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; d.dmpDuplex = 0; d.dmpOverlay = 0; }},
    {"the overlay question's Cancel ends the call", Model::A, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; d.dmpOverlay = 1; },
     16, 111, 518, 0, "C", 0, {"3021 ?"}, nullptr},
    {"Executive from the base tray in a Letter-region build", Model::A, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; },
     16, 111, 7, 0, "", 1, {}, nullptr},
    {"the user size from the bypass tray", Model::A, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; d.dmpOverlay = 1; },
     16, 111, 256, 0, "", 1, {}, nullptr},
    // ---- Source ---------------------------------------------------------------------------------------
    {"base tray with postcard, plain paper", Model::A, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 43; },
     16, 123, 257, 0, "O", 0, {"3001 !"}, nullptr},
    {"base tray with postcard, special media", Model::A, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 43; d.dmpMediaType = 3; },
     16, 123, 257, 0, "O", 0, {"3003 !"}, nullptr},
    {"base tray with paper 670 fitted to", Model::B,
     [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpFitPaper = 670; }, 16, 123, 257, 0, "O", 0, {"3001 !"}, nullptr},
    {"option tray with B5 envelope 668 as N-up sheet", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpNup = 1; d.dmpNupPaper = 668; }, 16, 123, 274, 0, "O", 0, {"3001 !"}, nullptr},
    {"option tray with A5", Model::A, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 11; },
     16, 123, 273, 0, "O", 0, {"3001 !"}, nullptr},
    {"base tray with A5", Model::A, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 11; }, 16, 123, 257, 0, "", 1, {}, nullptr},
    {"option tray with special media", Model::A, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 3; },
     16, 123, 273, 0, "O", 1, {"3002 ?"}, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 1; }},
    {"bypass tray with two-sided printing", Model::A, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; },
     16, 123, 289, 0, "O", 1, {"3103 ?"}, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 0; }},
    {"bypass tray with special media", Model::A, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 3; },
     16, 123, 289, 0, "", 1, {}, nullptr},
    // ---- Media --------------------------------------------------------------------------------------------
    {"special media from the base tray", Model::A, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; },
     16, 125, 3, 0, "O", 1, {"3005   ?"}, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; }},
    {"special media two-sided: 3113 first", Model::A, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmpDuplex = 1; },
     16, 125, 3, 0, "O", 1, {"3113 ?"}, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; d.dmpDuplex = 0; }},
    {"plain paper two-sided", Model::A, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; }, 16, 125, 1, 0, "", 1, {}, nullptr},
    {"special media from automatic selection", Model::B, nullptr, 16, 125, 3, 0, "", 1, {}, nullptr},
    // ---- Two-sided printing -------------------------------------------------------------------------------
    {"two-sided on postcard, model A", Model::A, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 43; },
     28, 660, 0, 0, "O", 0, {"3135 !"}, nullptr},
    {"two-sided on paper 518 fitted to, model A", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpFitPaper = 518; }, 28, 660, 0, 0, "O", 0, {"3135 !"}, nullptr},
    {"two-sided on postcard, model B has no paper step", Model::B, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 43; },
     28, 660, 0, 0, "", 1, {}, nullptr},
    {"two-sided with special media and the bypass tray", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpMediaType = 3; d.dmDefaultSource = 289; }, 28, 660, 0, 0, "O", 1, {"3134 ?"},
     [](DRIVER_DEVMODE& d) { d.dmpMediaType = 1; d.dmDefaultSource = 7; }},
    {"two-sided from the bypass tray, Cancel", Model::B, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; },
     28, 660, 0, 0, "C", 0, {"3080 ?"}, nullptr},
    {"two-sided from the bypass tray, OK", Model::A, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; },
     28, 660, 0, 0, "O", 1, {"3080 ?"}, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 7; }},
    // ---- Other pages' paper controls and defaults ------------------------------------------------------
    {"scaling defaults with fit to paper on A5 from option tray 1", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmPaperSize = 11; d.dmDefaultSource = 273; },
     29, 746, 0, 0, "O", 0, {"3008 !"}, nullptr},
    {"scaling defaults without fit to paper", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmPaperSize = 11; d.dmDefaultSource = 273; }, 29, 746, 0, 0, "", 1, {}, nullptr},
    {"N-up defaults with N-up on A5 from option tray 1", Model::B,
     [](DRIVER_DEVMODE& d) { d.dmpNup = 1; d.dmPaperSize = 11; d.dmDefaultSource = 273; },
     30, 782, 0, 0, "O", 0, {"3008 !"}, nullptr},
    {"poster sheet postcard from the base tray", Model::A, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; },
     64, 1967, 43, 0, "O", 1, {"3007 1072 1072 ?"}, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; }},
    // A staple position is stored, then re-evaluated: the engine's staple table has A4 portrait
    // stapled with kind 2 at corner 2, so the kind or the edge is switched to that.
    {"a staple position: kind 1 at corner 2", Model::A, nullptr, 27, 614, 0x0102, 0, "", 1, {},
     [](DRIVER_DEVMODE& d) { d.dmpStaple = 1; d.dmpStapleKind = 2; d.dmpStapleEdge = 2; d.dmpStapleEdgeGroup = 1; }},
    {"a staple position: kind 2 on the left", Model::A, nullptr, 27, 614, 0x0205, 0, "", 1, {},
     [](DRIVER_DEVMODE& d) { d.dmpStaple = 1; d.dmpStapleKind = 2; d.dmpStapleEdge = 2; d.dmpStapleEdgeGroup = 2; }},
    // On two sides the sheet is turned over: A4 portrait takes kind 2 at corner 1.
    {"two-sided on with staples re-evaluates them", Model::A,
     [](DRIVER_DEVMODE& d) { d.dmpStaple = 1; d.dmpStapleKind = 1; d.dmpStapleEdge = 2; },
     28, 660, 0, 0, "", 1, {}, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; d.dmpStapleKind = 2; d.dmpStapleEdge = 1; }},
    {"no staple position", Model::A, nullptr, 27, 614, 0, 0, "", 1, {}, nullptr},
    // ---- Controls without a rule, and other pages ----------------------------------------------------------
    {"a control without a rule", Model::A, nullptr, 16, 4242, 0, 0, "", 1, {}, nullptr},
    {"a page without a leave rule", Model::A, nullptr, 19, kLeave, 0, 0, "", 1, {}, nullptr},
    {"the finisher page of other models", Model::A, nullptr, 27, kLeave, 0, 0, "", 1, {}, nullptr},
};
// clang-format on

TEST(SettingsCheckTest, EveryRuleAsksWarnsAndChangesAsTheTableSays) {
  // One sheet per model is shared by that model's rows. The reset_devmode at each row keeps one
  // row's changes from reaching the next.
  for (const Model model : {Model::A, Model::B}) {
    CheckSheet sheet(model);
    for (const Row& row : kRows) {
      // Rows for the other model are skipped here and run on that model's own sheet.
      if (row.model != model) continue;
      SCOPED_TRACE(row.what);
      sheet.reset_devmode();
      if (row.given != nullptr) row.given(sheet.devmode());
      // The expected copy is taken after given and before the call, so only the row's changes may
      // differ afterwards.
      DRIVER_DEVMODE expected = sheet.devmode();
      if (row.changes != nullptr) row.changes(expected);
      // -1 is neither TRUE nor FALSE, so a check that never ran inside answering cannot satisfy a
      // row expecting 0 or 1.
      BOOL result = -1;
      // Runs the call with the row's answers scripted into the message box platform. It returns
      // the boxes shown and how many scripted answers were left unused.
      const auto shown = ui_test::answering(row.answers, [&] {
        // The page, control, value and extra of the row go through unchanged; the context carries
        // the sheet's DEVMODE that the check reads and edits.
        result = CheckSettingCombination(nullptr, sheet.context, row.page, row.control, row.value, row.extra);
      });
      EXPECT_EQ(result, row.result);
      // The order of boxes counts: in the overlay page row, 3136 must come before 3042.
      EXPECT_EQ(shown.messages, row.messages);
      // Left-over answers mean the check showed fewer boxes than the row scripts, for instance a
      // Cancel that ended the call early.
      EXPECT_EQ(shown.unanswered, 0u);
      // A byte comparison of the whole struct, so any member changed by the check but missing from
      // changes fails the row. differences names the members that differ.
      EXPECT_EQ(std::memcmp(&expected, &sheet.devmode(), sizeof expected), 0)
          << ui_test::differences(expected, sheet.devmode());
    }
  }
}

// The sheet's caption and owner go to every box.
TEST(SettingsCheckTest, MessagesAreCaptionedWithTheDeviceName) {
  // The same call as the "copies 0" row, which shows exactly one box.
  CheckSheet sheet(Model::A);
  // The journal outlives single calls, so its size is taken first and only the one new entry is
  // examined.
  const auto before = winplat::testing::message_box_journal().size();
  ui_test::answering("O", [&] { CheckSettingCombination(nullptr, sheet.context, 16, kLeave, 0, 117); });
  const auto journal = winplat::testing::message_box_journal();
  ASSERT_EQ(journal.size(), before + 1);
  EXPECT_EQ(journal.back().caption, sheet.machine.printer);
}

// ---- The watermark entry on the edit dialog's OK ----------------------------------------------------

TEST(SettingsCheckTest, TheWatermarkEntryIsCheckedForRangesTextAndCommas) {
  // Each case edits a default entry named "Draft" with text "DRAFT". The check is then called for
  // page 38, or 39 when only the bitmap kind is set, with control 1 and the entry's address as
  // value.
  CheckSheet sheet(Model::A);
  struct Case {
    const char* what;
    BYTE kinds;  // the edit dialog's kind flags: bit 0 text, bit 1 bitmap
    void (*edit)(WatermarkEntry&);
    BOOL result;
    std::vector<std::string> messages;
  };
  // The first failing test decides the case: a 483 mm offset shows only the range box, though the
  // name also holds a comma. Copying "a,b" overwrites only the first three characters of "Draft",
  // leaving "a,bft", and "x," turns "DRAFT" into "x,AFT". The expected range numbers differ
  // between untiled and tiled entries.
  const Case cases[] = {
      {"in range", 1, [](WatermarkEntry&) {}, 1, {}},
      {"offset 483 mm, before the comma is looked at", 1,
       [](WatermarkEntry& e) { e.weOffsetX = 483; std::u16string(u"a,b").copy(e.weName, 3); }, 0,
       {"3198 -482 482 -19 0 19 0 -482 482 -19 0 19 0 !"}},
      {"offset -483 mm down", 1, [](WatermarkEntry& e) { e.weOffsetY = -483; }, 0,
       {"3198 -482 482 -19 0 19 0 -482 482 -19 0 19 0 !"}},
      {"a tiled gap of 101 mm", 1, [](WatermarkEntry& e) { e.weRepeat = 1; e.weTileGapY = 101; }, 0,
       {"3198 0 100 0 0 4 0 0 100 0 0 4 0 !"}},
      {"tiled: the offsets are not looked at", 1, [](WatermarkEntry& e) { e.weRepeat = 1; e.weOffsetX = 900; }, 1, {}},
      {"a comma in the name", 1, [](WatermarkEntry& e) { std::u16string(u"a,b").copy(e.weName, 3); }, 0, {"3051 !"}},
      {"a comma in the text", 1, [](WatermarkEntry& e) { std::u16string(u"x,").copy(e.weText, 2); }, 0, {"3051 !"}},
      {"a text watermark with neither name nor text", 1, [](WatermarkEntry& e) { e.weName[0] = e.weText[0] = 0; }, 0,
       {"3050 !"}},
      {"a text watermark with a name only", 1, [](WatermarkEntry& e) { e.weText[0] = 0; }, 1, {}},
      {"a bitmap watermark without a file", 2, [](WatermarkEntry& e) { e.weText[0] = 0; }, 0, {"3050 !"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Value-initialised, so each member a case does not set is zero, and the copied texts keep the
    // terminator after them.
    WatermarkEntry entry{};
    std::u16string(u"Draft").copy(entry.weName, 5);
    std::u16string(u"DRAFT").copy(entry.weText, 5);
    c.edit(entry);
    // The kind flags are read from the context, not from the entry, so they are set again before
    // each call as the cases differ.
    sheet.context->scWatermarkEditMode = c.kinds;
    BOOL result = -1;
    // Scripts exactly one OK per box the case expects, so a passing case gets no answers at all.
    const auto shown = ui_test::answering(std::string(c.messages.size(), 'O'), [&] {
      result = CheckSettingCombination(nullptr, sheet.context, c.kinds == 2 ? 39 : 38, 1,
                                       reinterpret_cast<INT_PTR>(&entry), 0);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(shown.messages, c.messages);
  }
}

// ---- The user paper size --------------------------------------------------------------------------------

TEST(SettingsCheckTest, TheUserPaperSizeKeepsEachValueInRangeAndShowsTheSixteenLimits) {
  // The format shows hundredths with two digits ("%02d").
  const std::string limits = "3038 148 0 457 2 5 83 18 00 90 0 304 8 3 55 12 00 !";
  // Each case gives the control passed, the length and width passed as value and extra, the
  // expected result and the values stored afterwards.
  struct Case {
    int control;
    INT length;
    INT width;
    BOOL result;
    INT stored_length;  // what the settings block holds afterwards (it starts at 2000 x 1000)
    INT stored_width;
  };
  // The passing cases fix the bounds: length 1480 to 4572 and width 900 to 3048, since 1479, 4573,
  // 899 and 3049 each fail. A value in range is stored even when its partner fails. With 253,
  // length 1480 is stored while width 899 leaves 1000; with 254, width 900 is stored while length
  // 1479 leaves 2000.
  const Case cases[] = {
      {1, 1480, 900, 1, 1480, 900},    {1, 4572, 3048, 1, 4572, 3048}, {253, 1480, 899, 0, 1480, 1000},
      {254, 1479, 900, 0, 2000, 900}, {1, 4573, 3049, 0, 2000, 1000},
  };
  // Both models are expected to show the same sixteen-number limits text.
  for (const Model model : {Model::A, Model::B}) {
    CheckSheet sheet(model);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.length) + " x " + std::to_string(c.width));
      // Both values are put back to 2000 x 1000 before each case, so a value the check refuses to
      // store shows up as unchanged.
      sheet.context->scSettings->sbCustomLength = 2000;
      sheet.context->scSettings->sbCustomWidth = 1000;
      BOOL result = -1;
      // A failing case gets one OK for its single limits box; a passing case scripts none.
      const auto shown = ui_test::answering(c.result ? "" : "O", [&] {
        result = CheckSettingCombination(nullptr, sheet.context, 18, c.control, c.length, c.width);
      });
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(shown.messages, c.result ? std::vector<std::string>{} : std::vector<std::string>{limits});
      EXPECT_EQ(sheet.context->scSettings->sbCustomLength, c.stored_length);
      EXPECT_EQ(sheet.context->scSettings->sbCustomWidth, c.stored_width);
    }
  }
}

// ---- The duplex unit of the Option page --------------------------------------------------------------------

TEST(SettingsCheckTest, ARemovedDuplexUnitTurnsTwoSidedPrintingOff) {
  // The base and current dmpSourceOption differ only in bit 0x01: it is set in the base and clear
  // now, which the check treats as the unit removed.
  CheckSheet sheet(Model::A);
  sheet.context->scBaseDevMode.dmpSourceOption = 0x81;
  sheet.context->scBaseDevMode.dmpDuplex = 1;
  sheet.devmode().dmpSourceOption = 0x80;
  sheet.devmode().dmpDuplex = 1;
  // The check still returns 1 while it shows 3174 and clears dmpDuplex.
  auto shown = ui_test::answering("O", [&] { EXPECT_EQ(CheckSettingCombination(nullptr, sheet.context, 19, 317, 0, 0), 1); });
  EXPECT_EQ(shown.messages, std::vector<std::string>{"3174 !"});
  EXPECT_EQ(sheet.devmode().dmpDuplex, 0);
  // Installed again: a notice only.
  sheet.context->scBaseDevMode.dmpSourceOption = 0x80;
  // Bit 0x01 now appears only in the current DEVMODE. dmpDuplex is already 0 from the step above,
  // and the check shows 3172 alone.
  sheet.devmode().dmpSourceOption = 0x81;
  shown = ui_test::answering("O", [&] { EXPECT_EQ(CheckSettingCombination(nullptr, sheet.context, 19, 317, 0, 0), 1); });
  EXPECT_EQ(shown.messages, std::vector<std::string>{"3172 !"});
  // No change of the unit: nothing to say.
  sheet.devmode().dmpSourceOption = 0x80;
  // Base and current agree at 0x80, so no box is shown and no answer is scripted.
  shown = ui_test::answering("", [&] { EXPECT_EQ(CheckSettingCombination(nullptr, sheet.context, 19, 317, 0, 0), 1); });
  EXPECT_TRUE(shown.messages.empty());
}

// ---- Poster magnification -------------------------------------------------------------------------------

TEST(SettingsCheckTest, PosterMagnificationAssemblesTheSheetsLessTheOverlaps) {
  // Each case gives a sheet count, a poster orientation, the expected dmpAssembledHeight (c) and
  // dmpAssembledWidth (d), and the expected percentage.
  struct Case {
    BYTE sheets;
    SHORT orientation;
    SHORT c;  // assembled width and height for sheets of W 4000 by H 6000 dots, overlap 354 dots
    SHORT d;
    SHORT percent;  // for a source page of 4000 by 6000 dots
  };
  // Sheets overlap by 354 dots, so n sheets along one side span n × side − (n − 1) × 354. Two
  // sheets in orientation 1 give 4000 by 2 × 6000 − 354 = 11646, and orientation 2 turns that into
  // 7646 by 6000. Eight sheets lie 2 by 4 or 4 by 2, nine 3 by 3 and sixteen 4 by 4. With 0 sheets
  // the expected sizes equal the source size 1234 by 2345.
  const Case cases[] = {
      {2, 1, 4000, 11646, 100}, {2, 2, 7646, 6000, 100},   {4, 1, 7646, 11646, 191},
      {8, 1, 7646, 22938, 191}, {8, 2, 14938, 11646, 194}, {9, 1, 11292, 17292, 282},
      {16, 1, 14938, 22938, 373}, {0, 1, 1234, 2345, 30},
  };
  for (const Case& c : cases) {
    // Labels a case as sheets × 10 + orientation, for example 82 for eight sheets in orientation
    // 2.
    SCOPED_TRACE(static_cast<int>(c.sheets) * 10 + c.orientation);
    DRIVER_DEVMODE d{};
    d.dmPrintQuality = 600;
    d.dmpPosterOverlap = 15;  // 600 x 15 x 10 / 254 = 354 dots
    d.dmpPoster = c.sheets;
    d.dmpPosterOrientation = c.orientation;
    // Only indices 2 and 3 of the sheet and source sizes are set; the other elements stay zero
    // from the value-initialisation.
    d.dmpPosterSheetSize[2] = 4000;
    d.dmpPosterSheetSize[3] = 6000;
    d.dmpPosterSourceSize[2] = 1234;
    d.dmpPosterSourceSize[3] = 2345;
    d.dmpSourceImageHeight = 4000;  // byte 256
    d.dmpSourceImageWidth = 6000;   // byte 258
    // The call returns the percentage and also writes the assembled height and width into the
    // DEVMODE checked below.
    EXPECT_EQ(ComputePosterMagnification(&d), c.percent);
    EXPECT_EQ(d.dmpAssembledHeight, c.c);  // byte 270
    EXPECT_EQ(d.dmpAssembledWidth, c.d);   // byte 272
  }
  // A source page without an imageable size is not divided by: 100 %.
  DRIVER_DEVMODE d{};
  // The fresh DEVMODE leaves the source image height and width at 0.
  d.dmPrintQuality = 600;
  d.dmpPoster = 4;
  d.dmpPosterSheetSize[2] = 4000;
  d.dmpPosterSheetSize[3] = 6000;
  EXPECT_EQ(ComputePosterMagnification(&d), 100);
  // A negative height is treated the same as a zero one, so the result is still 100.
  d.dmpSourceImageHeight = -5;
  d.dmpSourceImageWidth = 6000;
  EXPECT_EQ(ComputePosterMagnification(&d), 100);
}

// ---- The formats of the language library ------------------------------------------------------------

// Every formatted message's text carries exactly the conversions its caller passes.
TEST(SettingsCheckTest, TheFormattedMessagesTakeTheArgumentsTheirCallersPass) {
  ui_test::UiMachine english(Model::A);
  auto module = ui_test::make_module(Model::A);
  struct Format {
    UINT id;
    const char* conversions;
  };
  // Each entry lists the conversion letters expected, in order. Their counts match the numbers in
  // the expected boxes above: 3038's sixteen match the paper-size limits, 3198's twelve match the
  // watermark ranges, and 3015's two match "3015 28 296 % !".
  const Format formats[] = {
      {3005, "ss"}, {3007, "ss"}, {3013, "dd"}, {3014, "ddd"}, {3015, "dd"}, {3037, "dd"},
      {3038, "dddddddddddddddd"}, {3186, "dd"}, {3187, "ddd"}, {3191, "dd"}, {3192, "ddd"}, {3196, "dd"},
      {3198, "dddddddddddd"},
  };
  for (const Format& f : formats) {
    // Zeroed so that a string which fails to load reads as empty, and its id then fails the
    // comparison.
    WCHAR text[1024] = {0};
    // Loaded from the language library of the model A module, with room for 1024 characters.
    LoadStringW(reinterpret_cast<HINSTANCE>(module->language_library), f.id, reinterpret_cast<LPWSTR>(text), 1024);
    std::string found;
    // After each '%' the width digits are skipped, as in "%02d", and the letter that follows is
    // recorded. "%%" is a literal percent and records nothing; the loop's ++i then steps past its
    // second '%'.
    for (int i = 0; text[i] != 0; ++i) {
      if (text[i] != u'%') continue;
      ++i;
      while (text[i] >= u'0' && text[i] <= u'9') ++i;
      if (text[i] == u'%') continue;
      found += static_cast<char>(text[i]);
    }
    // Streams the id so a mismatch names the message it came from.
    EXPECT_EQ(found, f.conversions) << f.id;
  }
}

}  // namespace

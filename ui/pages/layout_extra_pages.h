// The poster, booklet, header-stamp and page-rotation pages: each edits its own private DEVMODE members,
// asking the central check before every change.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

// Dialog template numbers of the four pages, one after another from 64; the N-up page's template
// is 30 in its own file.
inline constexpr int kPosterTemplate = 64;
inline constexpr int kBookletTemplate = 65;
inline constexpr int kStampTemplate = 66;
inline constexpr int kRotationTemplate = 67;

// Poster page controls.
inline constexpr int kPosterOff = 1700;
inline constexpr int kPosterOn = 1701;
// The ids 1702 through 1705 are consecutive, so kPosterSixteen closes the run that kPosterTwo
// opens, one button for each sheet count.
inline constexpr int kPosterTwo = 1702;  // to 1705: 2, 4, 9 and 16 sheets
inline constexpr int kPosterSixteen = 1705;
inline constexpr int kPosterMode64 = 1706;
inline constexpr int kPosterScaleText = 1708;
inline constexpr int kPosterCounts = 1709;
inline constexpr int kPosterMagnification = 1710;
inline constexpr int kPosterSourcePaper = 1711;
inline constexpr int kPosterMillimetres = 1714;
inline constexpr int kPosterInches = 1715;
// Each edit's Spin takes the next id (1716/1717, 1719/1720, 1722/1723, 1726/1727), the same
// pairing show_spin_value and format_spin_into_edit are handed.
inline constexpr int kPosterSourceLengthEdit = 1716;
inline constexpr int kPosterSourceLengthSpin = 1717;
inline constexpr int kPosterSourceWidthEdit = 1719;
inline constexpr int kPosterSourceWidthSpin = 1720;
inline constexpr int kPosterOverlapEdit = 1722;
inline constexpr int kPosterOverlapSpin = 1723;
inline constexpr int kPosterSecondOverlapEdit = 1726;
inline constexpr int kPosterSecondOverlapSpin = 1727;
// These three ids lie outside the 17xx run of the other poster controls, so a range that covers
// 1700 to 1727 does not reach them.
inline constexpr int kPosterLayouts = 1959;
inline constexpr int kPosterSheetPaper = 1967;
inline constexpr int kPosterDefaults = 1971;

// Booklet page controls.
inline constexpr int kBookletOff = 1750;
inline constexpr int kBookletOn = 1751;
inline constexpr int kBookletAllPicture = 1753;
inline constexpr int kBookletOnePicture = 1754;
inline constexpr int kBookletFourPicture = 1755;
inline constexpr int kBookletBundleAll = 1756;
inline constexpr int kBookletBundleOne = 1757;
inline constexpr int kBookletBundleFour = 1758;
inline constexpr int kBooklet967 = 1759;
inline constexpr int kBookletEdgePicture = 1761;
// The four edge buttons run 1762 to 1765 in the order left, right, top, bottom, so the bottom edge
// is kBookletEdgeLeft + 3.
inline constexpr int kBookletEdgeLeft = 1762;  // to 1765: left, right, top, bottom
inline constexpr int kBookletGutterOn = 1766;
inline constexpr int kBookletMillimetres = 1768;
inline constexpr int kBookletInches = 1769;
// The gutter's edit and Spin pair as id and id + 1, like the poster's.
inline constexpr int kBookletGutterEdit = 1771;
inline constexpr int kBookletGutterSpin = 1772;
inline constexpr int kBookletPaper = 1775;
inline constexpr int kBookletDefaults = 1776;
// Its number 1730 lies inside the poster's range of ids, so a new poster control must not take it.
inline constexpr int kExtensionBox = 1730;

// Stamp dialog controls.
inline constexpr int kStampDate = 1800;
inline constexpr int kStampUser = 1801;
inline constexpr int kStampPosition = 1803;
inline constexpr int kStampDefaults = 1804;
inline constexpr int kStampDateText = 1807;
inline constexpr int kStampUserText = 1808;
inline constexpr int kStampHelp = 1809;

// Rotation page controls.
inline constexpr int kRotationBit1 = 1850;
inline constexpr int kRotationOn = 1851;
inline constexpr int kRotationBit2Clear = 1852;
inline constexpr int kRotationBit2Set = 1853;
inline constexpr int kBindTableFirst = 1855;
inline constexpr int kBindTableSecond = 1856;
inline constexpr int kRotationDefaults = 1857;

// Each takes the page's window and the sheet's shared context, as UpdateNupPage does.
void UpdatePosterPage(HWND page, SheetContext* context);
// An item of the poster's layout list: its picture above its caption.
void DrawPosterLayoutItem(const DRAWITEMSTRUCT* item, SheetContext* context);
void UpdateBookletPage(HWND page, SheetContext* context);
void UpdateRotationPage(HWND page, SheetContext* context);

// What the Output, Duplex, Scaling, N-up and poster pages share: the end of every refresh (watermark
// preview, page preview and summary, lock-down), how a page names a paper, the list of papers a
// job can be fed on with the two small pictures beside it, and the Spins' numbers in their edits.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

#include <cstddef>
#include <functional>

// The watermark list's entry the DEVMODE chooses; NULL when the index lies past the list.
WatermarkEntry* current_watermark_entry(SheetContext* context);
// The watermark preview's scale for the chosen entry and the watermark switch.
void refresh_watermark_preview(SheetContext* context);
// The tail of a page's refresh: watermark preview, preview and summary into summaryId (the
// preview is summaryId - 2), then the lock-down.
void refresh_preview_and_lock(HWND page, SheetContext* context, int summaryId);
// The preview and summary alone, after a change that needs no full refresh.
void refresh_preview(HWND page, SheetContext* context, int summaryId);

// A paper as the pages name it: its name from the paper list (or the output-paper list), string
// 1604 and its size from the size-naming list; the postcard as string 4008 alone.
enum class PaperList { Job, Output };
void PaperDisplayText(SheetContext* context, int paperId, PaperList list, WCHAR* out, std::size_t capacity);
// Fills a drop-down list with the model's output papers (item data: the paper id) and selects
// the one equal to selected, else the first.
void FillOutputPaperList(HWND combo, SheetContext* context, int selected);
// The paper chosen in such a list; -1 when none is.
int ChosenOutputPaper(HWND combo);
// Enables or disables the controls first..last; the two small pictures take the enabled or
// disabled name (strings 3703/3704 and 3705/3706, without the language code) and repaint.
void EnableTargetGroup(HMODULE languageLibrary, HWND page, int first, int last, int documentPicture,
                       int printerPicture, BOOL enable);

// A Spin and its edit: buddy and number format, range and value, and the formatted value as the
// edit's text.
void show_spin_value(HWND page, int spinId, int editId, UINT format, int minimum, int maximum, int value);
// The number in the Spin's edit, parsed in the Spin's format (-1 when it holds none).
INT parsed_spin_value(HWND page, int spinId);
// The Spin's own value, formatted into its edit.
void format_spin_into_edit(HWND page, int spinId, int editId);

// A number the settings follow while the person types it into a Spin's edit (the Duplex margins,
// the Scaling zoom): a number within the box's limits is taken at once, one outside them (or none)
// puts back what the settings held when the edit took the focus, so that no prefix of what is
// typed ("30" on the way to "300") stays behind. That value is kept with the edit.
bool typed_by_person(LPARAM editNotification);
void remember_value_before_typing(HWND page, int editId, int value);
int value_before_typing(HWND page, int editId);

// One item of a list of layout pictures (the N-up and poster layouts): the colours of its state
// (grey when disabled, highlighted when selected), the caption centred below the middle, then the
// picture, which draw_picture puts into the item's rectangle; the colours are put back, and the
// focus rectangle drawn when the item has the focus.
void DrawPictureListItem(const DRAWITEMSTRUCT* item, const WCHAR* caption,
                         const std::function<void(HDC dc, const RECT& rect)>& draw_picture);

// The user's watermark lists: one list per language of the user interface, kept as rows of
// comma-separated fields in the watermark list ini and in settings files.
#pragma once

#include "ui/sheet_context.h"

#include <dlgctl/watermark_entry.h>

#include <winplat/types.h>

inline constexpr WORD kMaxWatermarkEntries = 32;

// Reads the list of the sheet's language from path into a new zero-filled block of max entries
// (freed with FreeRecord); *count receives the number of entries. NULL when the block cannot be
// had.
WatermarkEntry* ReadWatermarkList(SheetContext* context, const WCHAR* path, WORD* count, WORD max);
// Writes count entries of list as the list of the sheet's language into path, replacing the
// rows that were there. flag is not used.
void WriteWatermarkList(SheetContext* context, const WatermarkEntry* list, const WORD* count, const WCHAR* path,
                        int flag);
// Adds to target, for every language, the source's entries that target lacks (by kind and name).
void MergeWatermarkLists(const WCHAR* target, const WCHAR* source);

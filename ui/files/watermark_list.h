// The user's watermark list in the watermark list ini (and in settings files): one list of
// WatermarkEntry rows per language of the user interface, read into a block of the sheet context,
// written back at apply, reordered, shortened, and merged between two files of the same section
// layout.
#pragma once

#include "ui/context/sheet_context.h"

#include <dlgctl/watermark_entry.h>
#include <winplat/types.h>

inline constexpr WORD kMaxWatermarks = 32;
inline constexpr WORD kMaxWatermarkEntries = kMaxWatermarks;
// Room for the longest row the writer makes (every text at its limit, every number at its
// widest), so that a bitmap entry's long path never cuts off the fields behind it.
inline constexpr int kWatermarkRowCapacity = 600;

// The row a reader takes for a missing key: fields 1 to 14 only.
inline constexpr WCHAR kFallbackWatermarkRow[] = u"0,No Entry,No Entry,No Entry,0,0,0,255,100,999,0,0,0,0";

// Fills an entry from one stored row (nineteen comma-separated fields, each cut at its length
// limit). Values the pages and the renderer index with are brought into range: a colour index
// or an anchor above 6 and a frame above 3 become 0, tile gaps are kept within 0..100 mm.
void ParseWatermarkRow(const WCHAR* row, WatermarkEntry* entry);
// The row of an entry, terminated within capacity characters.
void FormatWatermarkRow(const WatermarkEntry* entry, WCHAR* row, int capacity);

// NULL when there is no memory for the list, or (with a count of 0) when other processes kept
// replacing the file while it was read.
WatermarkEntry* ReadWatermarkList(SheetContext* context, const WCHAR* path, WORD* count, WORD max);
// FALSE when a write failed (the writes stop at the first one that fails).
BOOL WriteWatermarkList(SheetContext* context, const WatermarkEntry* list, const WORD* count, const WCHAR* path,
                        int flag);
// The list written whole into the file at path: its other sections kept, the file as it was
// when a write fails (FALSE).
BOOL StoreWatermarkList(SheetContext* context, const WatermarkEntry* list, const WORD* count, const WCHAR* path);
void MoveWatermarkToTop(WatermarkEntry* list, WORD count, BYTE* index);
// 1 when entry index existed and was removed; 0 (nothing changed) when index >= count.
int DeleteWatermark(WORD index, WORD* count, WatermarkEntry* list, WORD max);
// FALSE when a write into the target failed.
BOOL MergeWatermarkLists(const WCHAR* target, const WCHAR* source);

// The path of the list ini: the settings folder and the descriptor's file name.
bool watermark_list_path(const SheetContext* context, WCHAR (&path)[MAX_PATH]);
// Reads the sheet's list from the list ini into the context (when it holds none yet), and keeps
// the DEVMODE's watermark index within it: an index past the list turns the watermark off and
// points it at entry 0. Points scCurWatermark at the chosen entry. False when no block could be
// had.
bool LoadSheetWatermarkList(SheetContext* context);

// Page rendering at page end: the band walk that turns a page's store into QUMO-C
// commands, with the printer-side caches of defined objects, fill patterns and fonts.
//
// The printer keeps what the renderer downloads (objects, patterns, fonts and glyphs) in
// its own memory. The renderer estimates what each resource takes there, empties a cache
// in the printer when its budget would be exceeded, and starts a new generation of that
// cache on this side, so that everything stamped with an older generation is sent again
// when next needed. It also mirrors the printer's drawing state (colours, pen, clip and
// pattern selection) and sends a state command only when a value changes.
#pragma once

#include <winplat/types.h>

#include "grback/memory/channel.h"
#include "grback/drawing/font_store.h"
#include "grback/page/page_store.h"

namespace pdl {

// The highest object id handed out before the object cache is emptied; a clip and its
// object take at most two more (the printer knows ids 1 to 65,532).
constexpr WORD kLastObjectIdBeforeReset = 65531;
// The highest pattern slot of the printer's pattern cache.
constexpr WORD kLastPatternSlot = 253;

// Renders the page held by table into the channel, band by band from the top, and ends
// with the command that deletes the page's patterns (the caller writes the page end).
// fonts is the job's font store; text objects are skipped when it is NULL or closed.
//
// The object and pattern caches belong to the page (the table carries their generations,
// budgets and memory in use); the font cache belongs to the job and keeps its downloads
// from page to page. Every cache is emptied at most once for one object: an object, its
// clip or a text object's new glyphs that reach a budget by themselves are sent after that
// one reset, beyond the budget, rather than emptying the cache again and again.
//
// Returns the channel's status: DL_OK, or the failure that stopped the walk after the band
// in which it happened (DL_ERR_WRITE for a failed write or read-back of spilled data).
// When the status is already nonzero nothing is written and it is returned; a table that
// is not built gives DL_ERR_PARAM (not stored).
SHORT render_page(Channel& channel, BandTable& table, FontStore* fonts);

}  // namespace pdl

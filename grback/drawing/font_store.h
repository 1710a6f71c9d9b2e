// Font store of a printer-stream context: one font record per distinct font key
// and one glyph record per character code, kept for the whole job, with every
// glyph bitmap turned into the printer's orientation and run-coded once, when
// it is cached. The renderer downloads from here what a page's text needs; the
// text operations look fonts up here.
//
// The store takes from its owner the output channel (the dsf spill file, the
// general pool for the coding buffer, the sticky status) and the font budget
// when it is opened, and the page's orientation index with every lookup.
#pragma once

#include "grback/memory/data_list.h"
#include "grback/memory/pool.h"

#include <pdlgen/dlapi.h>
#include <winplat/types.h>

#include <cstddef>

namespace pdl {

struct Channel;

constexpr int kFontHashBuckets = 257;
constexpr int kGlyphBuckets = 1024;
constexpr int kFontKeyWords = 11;  // font kind, key words 1 to 10
constexpr DWORD kFaceNameSize = DL_FACE_NAME_SIZE;

// Key words by position.
constexpr int kKeyFontKind = 0;
constexpr int kKeyFontNumber = 1;
constexpr int kKeyAngle = 5;
constexpr int kKeyHeight = 7;
constexpr int kKeyWidth = 8;
constexpr int kKeyBoldWidening = 9;
constexpr int kKeyOrientation = 10;

// A glyph whose cost is above this, or above a third of the font budget, marks
// its font for images: its text is drawn glyph by glyph instead of from the
// printer's font cache.
constexpr DWORD kMarkForImagesCost = 32768;
// Largest run-coded glyph the glyph download can announce in its 16-bit length.
constexpr DWORD kMaxDownloadedGlyphData = 0xFFFF;

// The eleven key words and the face name (empty for resident fonts), as the
// font store and the text operations build them.
struct FontKey {
  WORD words[kFontKeyWords];
  CHAR face_name[kFaceNameSize + 1];  // always terminated
};

struct GlyphRecord {
  DWORD cost;
  WORD generation;  // font generation of the last download; 0 for never
  WORD code;
  BYTE marker;  // always 1: the first operand of the glyph download
  SHORT reference_x;
  SHORT reference_y;
  SHORT ascent;
  WORD cell_width;
  WORD cell_height;
  WORD bitmap_width;  // 0 for resident fonts
  WORD bitmap_height;
  WORD bold_widening;  // kept, not sent
  DWORD data_length;   // run-coded bytes
  DataBlock* data;     // the run list, in the font store's blocks
  GlyphRecord* next;   // in its bucket, newest first
};

struct FontRecord {
  WORD font_id;            // 1, 2, ... in order of creation within the store
  WORD generation;         // 0: not in the printer
  DWORD cost;              // always kFontRecordCost
  WORD marked_for_images;  // 1 when a glyph is too large for the printer's font
                           // cache
  WORD rotation;           // tenths of a degree: 0, 900, 1800 or 2700
  FontKey key;
  GlyphRecord* glyphs[kGlyphBuckets];  // by code modulo 1,024
  FontRecord* next;                    // in its hash bucket, newest first
};

struct FontStore {
  WORD open;
  // Pool keys are the addresses of these members, unique while the store stays
  // put.
  PoolKey record_pool;  // font and glyph records, and the block records of glyph
                        // data
  PoolKey glyph_pool;   // glyph data; full at 16 blocks, then the dsf file takes it
  WORD last_font_id;
  DWORD font_budget;
  DWORD memory_in_use;                    // printer memory of the fonts and glyphs downloaded
  WORD generation;                        // font generation, 1 at open
  FontRecord* buckets[kFontHashBuckets];  // newest first
  // From the owner.
  Channel* channel;
  DWORD glyph_block_size;
  BlockTarget glyph_data;
  // The font find_font found last, tried first: a string's glyphs come one call each, all of
  // one font. Null when none, or once the font may have gone.
  mutable FontRecord* last_found;
};

// Opens the store for a job: registers the record pool (1 MB blocks, at most
// 1,024) and the glyph-data pool (glyph_block_size bytes a block, at most 16;
// tests pass small blocks to reach the dsf file quickly) and starts empty with
// generation 1. When the owner's status is nonzero it is returned and nothing
// is done; an open store is kept as it is (a page spool's inner store is opened
// at creation and its job started at replay). A pool that cannot be registered
// gives DL_ERR_NOMEM, stored as the status, with nothing left registered. The
// store must be zero-filled or closed, and must not move while open.
SHORT font_store_open(FontStore& store, Channel& channel, DWORD font_budget, DWORD glyph_block_size = kPoolBlockSize);
// Releases both pools, so every record and the glyph data in memory go at once,
// closes and deletes the dsf file when it was created, and marks the store
// closed. Returns the owner's status (DL_OK for a store that was never opened).
SHORT font_store_close(FontStore& store);
// Closes and opens the store again with the same owner, budget and block size;
// the printer is not told. DL_OK, or DL_ERR_NOMEM when the store cannot be
// opened again.
SHORT font_store_flush(FontStore& store);

// Puts the back end's part into the caller's key: the orientation word, and the
// font number (kinds 0 and 2) or the face name (kind 1) cleared.
void prepare_font_key(DLFONTGLYPH& glyph, WORD orientation);
// The key of a prepared record, with the face name cut to 32 bytes and
// terminated.
FontKey make_font_key(const DLFONTGLYPH& glyph);
// The 16-bit sum of the key words plus every byte of the face name, modulo 257.
WORD hash_font_key(const FontKey& key);
// The first font whose key words and face name equal the key; NULL when none
// does.
FontRecord* find_font(const FontStore& store, const FontKey& key);
// The newest glyph record of the code; NULL when there is none.
GlyphRecord* find_glyph(const FontRecord* font, WORD code);

// The font's rotation in tenths of a degree: the page's turn plus the text's
// angle when that is a multiple of 90 degrees.
WORD font_rotation(WORD orientation, SHORT angle);

// DlFontQuery: prepares the key, and when the font and the glyph are held
// writes the glyph's cell width into the record and returns true. False for a
// failed context, a closed store, a missing font or glyph.
bool font_query(FontStore& store, DLFONTGLYPH& glyph, WORD orientation);
// DlFontCache: stores the glyph, creating its font when it is new. Returns the
// status: DL_OK; DL_ERR_NOMEM (stored) when memory runs out; DL_ERR_WRITE
// (stored by the spill) when the dsf file cannot be written. DL_ERR_PARAM, not
// stored, refuses a glyph that can never print: an unknown font kind, a closed
// store, a missing bitmap, one the run list
// cannot describe, or a downloaded-by-number glyph whose coded data is too long
// for the glyph download. Whatever the failure, nothing of the glyph (nor a
// font created for it) stays behind.
SHORT font_cache(FontStore& store, DLFONTGLYPH& glyph, WORD orientation);

// Starts the next font generation; at 0xFFFF every font and glyph record goes
// back to generation 0 (not in the printer) and the generation becomes 1.
void advance_font_generation(FontStore& store);

enum class FontCacheCheck {
  Fits,
  Emptied,  // the printer's fonts were deleted and a new generation begun
};
// The font-cost check of the renderer before it downloads a font or a glyph of
// the given cost: when the memory in use plus the cost reaches the budget,
// deletes every font in the printer (font select 0, mode 1), starts the next
// generation and counts only the cost. Returns the channel's status.
SHORT charge_font_cost(FontStore& store, DWORD cost, FontCacheCheck& check);

}  // namespace pdl

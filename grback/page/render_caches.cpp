// The printer-side caches of the renderer: defined objects and fill patterns (per page)
// and fonts with their glyphs (per job), with their memory accounting and generations.
//
// A cache is emptied when the resource in hand would take its memory in use to the
// budget. That can only make room once for one object: if the object (with its clip), or
// a text object's new glyphs, reach the budget by themselves, emptying again would find
// the same and never end. So every cache is emptied at most once for one object, and what
// still does not fit is sent beyond the budget; the next object's check then empties it.
#include <cstdint>
#include <cstring>

#include "grback/coders/commands.h"
#include "grback/page/object_costs.h"
#include "grback/memory/pool.h"
#include "grback/page/render.h"
#include "grback/page/render_steps.h"

namespace pdl {

namespace {

DWORD add_saturating(DWORD a, DWORD b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(sum);
}

// The bytes of a whole data list in one piece, for data the renderer must look at rather
// than pass on: a pattern's coded bytes, a text object's character codes. Spilled blocks
// are read back; a list of several blocks is gathered into the general pool.
class ListBytes {
 public:
  ListBytes(Channel& ch, Store store, const DataBlock* list) : list_(list) {
    if (list == nullptr) {
      readable_ = true;
      return;
    }
    if (list->next == nullptr) {
      length_ = list->length;
      if (length_ == 0) {
        readable_ = true;
        return;
      }
      single_copy_ = read_block(ch, store, list);
      bytes_ = single_copy_;
      readable_ = bytes_ != nullptr;
      return;
    }
    const DWORD total = list_length(list);
    if (total == 0xFFFFFFFFu) {
      return;
    }
    length_ = total;
    if (total == 0) {
      readable_ = true;
      return;
    }
    gathered_ = static_cast<BYTE*>(pool_allocate(ch.general_pool, total));
    if (gathered_ == nullptr) {
      return;
    }
    DWORD at = 0;
    for (const DataBlock* block = list; block != nullptr; block = block->next) {
      if (block->length == 0) {
        continue;
      }
      BYTE* copy = read_block(ch, store, block);
      if (copy == nullptr) {
        return;
      }
      std::memcpy(gathered_ + at, copy, block->length);
      free_block_copy(block, copy);
      at += block->length;
    }
    bytes_ = gathered_;
    readable_ = true;
  }
  ~ListBytes() {
    if (single_copy_ != nullptr) {
      free_block_copy(list_, single_copy_);
    }
    if (gathered_ != nullptr) {
      pool_free(gathered_);
    }
  }
  ListBytes(const ListBytes&) = delete;
  ListBytes& operator=(const ListBytes&) = delete;

  bool readable() const { return readable_; }
  const BYTE* bytes() const { return bytes_; }
  DWORD length() const { return length_; }

 private:
  const DataBlock* list_;
  BYTE* single_copy_ = nullptr;
  BYTE* gathered_ = nullptr;
  const BYTE* bytes_ = nullptr;
  DWORD length_ = 0;
  bool readable_ = false;
};

// ---- Pattern cache --------------------------------------------------------------------

void empty_pattern_cache(RenderContext& rc) {
  BandTable& table = rc.table;
  write_pattern_select(rc.channel, 0, SelectMode::DeleteAll);
  table.pattern_memory = 0;
  table.render.next_pattern_slot = 1;
  if (table.pattern_generation == 0xFFFF) {
    for (PatternRecord* record = table.patterns; record != nullptr; record = record->next) {
      record->generation = 0;
    }
    table.pattern_generation = 1;
  } else {
    ++table.pattern_generation;
  }
  // The selection state is kept: the printer keeps its selected slot and origin across the
  // delete, and a pattern downloaded into that slot is the one selected.
}

// Sends the pattern into the next slot. A pattern whose spilled bytes cannot be read back
// gets slot 0 (objects then select no pattern) and is not counted.
SHORT send_pattern(RenderContext& rc, PatternRecord& pattern) {
  BandTable& table = rc.table;
  pattern.slot = table.render.next_pattern_slot++;
  ListBytes coded(rc.channel, Store::Page, pattern.coded);
  if (!coded.readable() || coded.length() != pattern.coded_length) {
    pattern.slot = 0;
    table.pattern_memory = table.pattern_memory >= pattern.cost ? table.pattern_memory - pattern.cost : 0;
    return *rc.channel.status;
  }
  return write_download_pattern(rc.channel, static_cast<BYTE>(pattern.slot), pattern.colour_flag, pattern.size,
                                coded.bytes(), coded.length());
}

// ---- Font cache -----------------------------------------------------------------------

// The font-cost check, emptying the printer's fonts at most once for the object in hand.
SHORT charge_font(RenderContext& rc, DWORD cost, bool& emptied) {
  emptied = false;
  FontStore& store = *rc.fonts;
  if (rc.font_cache_emptied) {
    store.memory_in_use = add_saturating(store.memory_in_use, cost);
    return *rc.channel.status;
  }
  FontCacheCheck check = FontCacheCheck::Fits;
  const SHORT status = charge_font_cost(store, cost, check);
  if (check == FontCacheCheck::Emptied) {
    emptied = true;
    rc.font_cache_emptied = true;
  }
  return status;
}

SHORT define_font(RenderContext& rc, const ObjectNode& node, const FontRecord& font) {
  if (node.kind == ObjectKind::DownloadedText) {
    return write_define_downloaded_font(rc.channel, font.rotation, font.font_id);
  }
  const ResidentFontDefinition definition{font.key.words[kKeyFontNumber], font.rotation, font.key.words[kKeyHeight],
                                          font.key.words[kKeyWidth], font.font_id};
  return write_define_resident_font(rc.channel, definition);
}

SHORT send_glyph(RenderContext& rc, const ObjectNode& node, const GlyphRecord& glyph) {
  if (node.kind == ObjectKind::DownloadedText) {
    const GlyphDownload download{glyph.code,       glyph.reference_x, glyph.reference_y,  glyph.ascent,
                                 glyph.cell_width, glyph.cell_height, glyph.bitmap_width, glyph.bitmap_height};
    return write_download_glyph(rc.channel, download, glyph.data);
  }
  const ResidentGlyphMetrics metrics{glyph.code,   glyph.reference_x, glyph.reference_y,
                                     glyph.ascent, glyph.cell_width,  glyph.cell_height};
  return write_resident_glyph_metrics(rc.channel, metrics);
}

enum class GlyphPass { Done, Restart };

// One pass over the object's characters: the font's definition when the printer does not
// hold it, then every glyph it lacks, after one font select.
GlyphPass send_missing_glyphs(RenderContext& rc, const ObjectNode& node, const ListBytes& codes, bool& emptied) {
  FontStore& store = *rc.fonts;
  FontRecord& font = *node.font;
  bool emptied_here = false;
  if (font.generation != store.generation) {
    charge_font(rc, font.cost, emptied_here);
    emptied = emptied || emptied_here;
    define_font(rc, node, font);
    font.generation = store.generation;
  }
  bool selected = false;
  const BYTE* bytes = codes.bytes();
  const DWORD length = codes.readable() ? codes.length() : 0;
  for (DWORD at = 0; at + 1 < length && *rc.channel.status == DL_OK; at += 2) {
    const WORD code = static_cast<WORD>((bytes[at] << 8) | bytes[at + 1]);
    GlyphRecord* glyph = find_glyph(&font, code);
    if (glyph == nullptr || glyph->generation == store.generation) {
      continue;
    }
    charge_font(rc, glyph->cost, emptied_here);
    if (emptied_here) {
      emptied = true;
      return GlyphPass::Restart;
    }
    if (!selected) {
      write_font_select(rc.channel, font.font_id, SelectMode::Select);
      selected = true;
    }
    send_glyph(rc, node, *glyph);
    glyph->generation = store.generation;
  }
  return GlyphPass::Done;
}

}  // namespace

// ---- Object cache ---------------------------------------------------------------------

SHORT empty_object_cache(RenderContext& rc) {
  if (rc.object_cache_emptied) {
    return *rc.channel.status;
  }
  BandTable& table = rc.table;
  write_delete_all_objects(rc.channel);
  table.object_memory = 0;
  table.render.next_object_id = 1;
  if (table.object_generation == 0xFFFFFFFFu) {
    reset_generation_stamps(table);
    table.object_generation = 1;
  } else {
    ++table.object_generation;
  }
  // Defining objects in the printer goes with its pen, which the delete forgets.
  table.render.pen_valid = 0;
  rc.object_cache_emptied = true;
  return *rc.channel.status;
}

SHORT charge_object_cost(RenderContext& rc, DWORD cost, CostKind kind, bool& emptied) {
  BandTable& table = rc.table;
  emptied = false;
  const std::uint64_t sum = std::uint64_t{table.object_memory} + cost;
  if (sum < table.object_budget || rc.object_cache_emptied) {
    table.object_memory = add_saturating(table.object_memory, cost);
    return *rc.channel.status;
  }
  empty_object_cache(rc);
  // A clip is defined right after the reset, so its cost stays counted; an object starts
  // again with its clip.
  table.object_memory = kind == CostKind::Clip ? cost : 0;
  emptied = true;
  return *rc.channel.status;
}

// ---- Patterns -------------------------------------------------------------------------

SHORT download_pattern(RenderContext& rc, PatternRecord& pattern, bool& emptied) {
  BandTable& table = rc.table;
  emptied = false;
  if (pattern.generation == table.pattern_generation) {
    return *rc.channel.status;
  }
  const std::uint64_t sum = std::uint64_t{table.pattern_memory} + pattern.cost;
  if (table.render.next_pattern_slot > kLastPatternSlot || sum >= table.pattern_budget) {
    empty_pattern_cache(rc);
    emptied = true;
  }
  table.pattern_memory = add_saturating(table.pattern_memory, pattern.cost);
  pattern.generation = table.pattern_generation;
  return send_pattern(rc, pattern);
}

// ---- Fonts and glyphs -----------------------------------------------------------------

SHORT download_glyphs(RenderContext& rc, const ObjectNode& node, bool& emptied) {
  emptied = false;
  // Codes that cannot be read back download no glyphs for this object; its font is still
  // defined, since the text command selects it.
  ListBytes codes(rc.channel, Store::Page, node.data);
  // The pass starts again with the font on top of the cost of the glyph that emptied the
  // cache, which the reset left in use: that glyph is counted twice, erring on the side of
  // the printer's memory.
  while (send_missing_glyphs(rc, node, codes, emptied) == GlyphPass::Restart) {
  }
  return *rc.channel.status;
}

}  // namespace pdl

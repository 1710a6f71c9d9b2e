// Font store: opening and closing it with its pools and spill file, the hashed
// font records and their glyph buckets, caching a glyph with its run-coded
// bitmap, and the font generation and budget of the printer's font cache.
//
// A glyph is stored whole or not at all. Its bitmap is checked before anything
// is made, and it is linked into its font only once its data is coded; when
// coding fails the data is given back and a font made for this glyph alone is
// unlinked again, so a refused or failed call leaves the store as it found it.
#include "grback/drawing/font_store.h"

#include "grback/memory/channel.h"
#include "grback/coders/commands.h"
#include "grback/coders/glyph_coder.h"
#include "grback/page/object_costs.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace pdl {

namespace {

constexpr DWORD kResidentGlyphCost = 36;
constexpr WORD kHighestOrientation = 3;
constexpr WORD kLastFontId = 0xFFFF;

PoolKey key_of(const PoolKey& member) { return reinterpret_cast<PoolKey>(&member); }

void store_status(FontStore& store, SHORT status) {
  if (*store.channel->status == DL_OK) {
    *store.channel->status = status;
  }
}

// The text's angle in 0..359 degrees (the key keeps the angle as given).
int normalised_angle(SHORT angle) {
  const int degrees = angle % 360;
  return degrees < 0 ? degrees + 360 : degrees;
}

bool same_key(const FontKey& a, const FontKey& b) {
  return std::memcmp(a.words, b.words, sizeof a.words) == 0 && std::strcmp(a.face_name, b.face_name) == 0;
}

// Reference point of a glyph for its font's rotation: the corner of the cell
// (resident fonts) or of the bitmap that the printer places at the character's
// origin.
void place_reference(GlyphRecord& record, WORD rotation, SHORT x, SHORT y, WORD width, WORD height) {
  const int right = x + width - 1;
  const int bottom = y + height - 1;
  switch (rotation) {
    case 900:
      record.reference_x = static_cast<SHORT>(right);
      record.reference_y = y;
      break;
    case 1800:
      record.reference_x = static_cast<SHORT>(right);
      record.reference_y = static_cast<SHORT>(bottom);
      break;
    case 2700:
      record.reference_x = x;
      record.reference_y = static_cast<SHORT>(bottom);
      break;
    default:
      record.reference_x = x;
      record.reference_y = y;
      break;
  }
}

FontRecord* create_font(FontStore& store, const FontKey& key, WORD rotation) {
  if (store.last_font_id == kLastFontId) {
    return nullptr;  // the printer could not tell a further font from font 1
  }
  void* memory = pool_allocate(store.record_pool, sizeof(FontRecord));
  if (memory == nullptr) {
    return nullptr;
  }
  auto* font = new (memory) FontRecord{};
  font->key = key;
  font->font_id = ++store.last_font_id;
  font->cost = kFontRecordCost;
  font->rotation = rotation;
  FontRecord*& bucket = store.buckets[hash_font_key(key)];
  font->next = bucket;
  bucket = font;
  return font;
}

// Takes back the font that create_font just made (still the head of its
// bucket).
void remove_new_font(FontStore& store, FontRecord* font) {
  FontRecord*& bucket = store.buckets[hash_font_key(font->key)];
  bucket = font->next;
  if (store.last_found == font) {
    store.last_found = nullptr;
  }
  --store.last_font_id;
  pool_free(font);
}

void reset_generations(FontStore& store) {
  for (FontRecord* head : store.buckets) {
    for (FontRecord* font = head; font != nullptr; font = font->next) {
      font->generation = 0;
      for (GlyphRecord* glyph_head : font->glyphs) {
        for (GlyphRecord* glyph = glyph_head; glyph != nullptr; glyph = glyph->next) {
          glyph->generation = 0;
        }
      }
    }
  }
}

}  // namespace

// ---- Exported to the rest of the back end
// ---------------------------------------------

SHORT font_store_open(FontStore& store, Channel& channel, DWORD font_budget, DWORD glyph_block_size) {
  if (channel.status == nullptr) {
    return DL_ERR_PARAM;
  }
  if (*channel.status != DL_OK) {
    return *channel.status;
  }
  if (store.open != 0) {
    return DL_OK;
  }
  store = FontStore{};
  store.channel = &channel;
  store.font_budget = font_budget;
  store.glyph_block_size = glyph_block_size;
  store.record_pool = key_of(store.record_pool);
  store.glyph_pool = key_of(store.glyph_pool);
  store.glyph_data = BlockTarget{&channel, Store::Font, store.record_pool, store.glyph_pool};
  if (!pool_register(store.record_pool, kPoolBlockSize, kPoolBlockLimit)) {
    store_status(store, DL_ERR_NOMEM);
    return DL_ERR_NOMEM;
  }
  if (!pool_register(store.glyph_pool, glyph_block_size, kDataPoolBlockLimit)) {
    pool_release(store.record_pool);
    store_status(store, DL_ERR_NOMEM);
    return DL_ERR_NOMEM;
  }
  store.open = 1;
  store.last_font_id = 0;
  store.memory_in_use = 0;
  store.generation = 1;
  return DL_OK;
}

SHORT font_store_close(FontStore& store) {
  if (store.channel == nullptr) {
    return DL_OK;
  }
  if (store.open != 0) {
    pool_release(store.record_pool);
    pool_release(store.glyph_pool);
    discard_spill_file(*store.channel, Store::Font);
    // Nothing may point into the released pools any more.
    for (FontRecord*& bucket : store.buckets) {
      bucket = nullptr;
    }
    store.last_found = nullptr;
    store.open = 0;
  }
  return *store.channel->status;
}

SHORT font_store_flush(FontStore& store) {
  if (store.channel == nullptr) {
    return DL_OK;
  }
  Channel& channel = *store.channel;
  const DWORD budget = store.font_budget;
  const DWORD block_size = store.glyph_block_size;
  font_store_close(store);
  return font_store_open(store, channel, budget, block_size) == DL_ERR_NOMEM ? DL_ERR_NOMEM : DL_OK;
}

void prepare_font_key(DLFONTGLYPH& glyph, WORD orientation) {
  glyph.wOrientation = orientation;
  if (glyph.wFontKind == DL_FONT_RESIDENT) {
    glyph.szFaceName[0] = 0;
  } else {
    glyph.wFontNumber = 0;
  }
}

FontKey make_font_key(const DLFONTGLYPH& glyph) {
  FontKey key{};
  const WORD words[kFontKeyWords] = {glyph.wFontKind,
                                     glyph.wFontNumber,
                                     glyph.wBoldSimulation,
                                     glyph.wWeight,
                                     glyph.wCharSet,
                                     static_cast<WORD>(glyph.sAngle),
                                     static_cast<WORD>(glyph.sWeightValue),
                                     glyph.wHeight,
                                     glyph.wWidth,
                                     glyph.wBoldWidening,
                                     glyph.wOrientation};
  std::memcpy(key.words, words, sizeof key.words);
  // The name may fill all 32 bytes with no terminator of its own.
  for (DWORD i = 0; i < kFaceNameSize && glyph.szFaceName[i] != 0; ++i) {
    key.face_name[i] = glyph.szFaceName[i];
  }
  return key;
}

WORD hash_font_key(const FontKey& key) {
  WORD word_sum = 0;
  for (WORD word : key.words) {
    word_sum = static_cast<WORD>(word_sum + word);
  }
  DWORD sum = word_sum;
  for (DWORD i = 0; i < kFaceNameSize && key.face_name[i] != 0; ++i) {
    sum += static_cast<BYTE>(key.face_name[i]);
  }
  return static_cast<WORD>(sum % kFontHashBuckets);
}

FontRecord* find_font(const FontStore& store, const FontKey& key) {
  if (store.open == 0) {
    return nullptr;
  }
  // Keys made alike are alike to the last byte of the name's field.
  const FontRecord* last = store.last_found;
  if (last != nullptr && std::memcmp(last->key.words, key.words, sizeof key.words) == 0 &&
      std::memcmp(last->key.face_name, key.face_name, sizeof key.face_name) == 0) {
    return store.last_found;
  }
  for (FontRecord* font = store.buckets[hash_font_key(key)]; font != nullptr; font = font->next) {
    if (same_key(font->key, key)) {
      store.last_found = font;
      return font;
    }
  }
  return nullptr;
}

GlyphRecord* find_glyph(const FontRecord* font, WORD code) {
  if (font == nullptr) {
    return nullptr;
  }
  for (GlyphRecord* glyph = font->glyphs[code % kGlyphBuckets]; glyph != nullptr; glyph = glyph->next) {
    if (glyph->code == code) {
      return glyph;
    }
  }
  return nullptr;
}

WORD font_rotation(WORD orientation, SHORT angle) {
  const int angle_degrees = normalised_angle(angle);
  int degrees = (orientation % 4) * 90;
  if (angle_degrees % 90 == 0) {
    degrees += angle_degrees;
  }
  return static_cast<WORD>(degrees % 360 * 10);
}

bool font_query(FontStore& store, DLFONTGLYPH& glyph, WORD orientation) {
  if (store.channel == nullptr || *store.channel->status != DL_OK || store.open == 0) {
    return false;
  }
  prepare_font_key(glyph, orientation);
  const GlyphRecord* record = find_glyph(find_font(store, make_font_key(glyph)), glyph.wCode);
  if (record == nullptr) {
    return false;
  }
  glyph.wCellWidth = record->cell_width;
  return true;
}

SHORT font_cache(FontStore& store, DLFONTGLYPH& glyph, WORD orientation) {
  if (store.channel == nullptr) {
    return DL_ERR_PARAM;
  }
  if (*store.channel->status != DL_OK) {
    return *store.channel->status;
  }
  if (store.open == 0 || glyph.wFontKind > DL_FONT_BY_NUMBER || orientation > kHighestOrientation) {
    return DL_ERR_PARAM;
  }
  prepare_font_key(glyph, orientation);

  // The bitmap as the coder reads it: for angles of 90 and 270 degrees the
  // caller's sizes come exchanged. Rows are whole bytes, (width + 7) / 8 of
  // them, whatever the width.
  const bool resident = glyph.wFontKind == DL_FONT_RESIDENT;
  const int angle = normalised_angle(glyph.sAngle);
  const bool exchange = !resident && (angle == 90 || angle == 270);
  const GlyphBitmap bitmap{glyph.pBitmap, exchange ? glyph.wBitmapHeight : glyph.wBitmapWidth,
                           exchange ? glyph.wBitmapWidth : glyph.wBitmapHeight};
  const bool has_bits = (bitmap.width + 7) / 8 * bitmap.height != 0;
  if (!resident && has_bits && bitmap.bits == nullptr) {
    return DL_ERR_PARAM;
  }

  const FontKey key = make_font_key(glyph);
  FontRecord* font = find_font(store, key);
  FontRecord* created = nullptr;
  if (font == nullptr) {
    created = create_font(store, key, font_rotation(orientation, glyph.sAngle));
    if (created == nullptr) {
      store_status(store, DL_ERR_NOMEM);
      return *store.channel->status;
    }
    font = created;
  }
  auto fail = [&](SHORT status) {
    if (created != nullptr) {
      remove_new_font(store, created);
    }
    if (status == DL_ERR_PARAM) {
      return status;  // a refused glyph does not stop the job
    }
    store_status(store, status);
    return *store.channel->status;
  };

  void* memory = pool_allocate(store.record_pool, sizeof(GlyphRecord));
  if (memory == nullptr) {
    return fail(DL_ERR_NOMEM);
  }
  auto* record = new (memory) GlyphRecord{};
  record->code = glyph.wCode;
  record->marker = 1;
  record->ascent = glyph.sAscent;
  record->cell_width = glyph.wCellWidth;
  record->cell_height = glyph.wCellHeight;
  record->bold_widening = glyph.wBoldWidening;

  if (resident) {
    record->cost = kResidentGlyphCost;
    place_reference(*record, font->rotation, glyph.sOffsetX, glyph.sOffsetY, glyph.wCellWidth, glyph.wCellHeight);
  } else {
    record->bitmap_width = glyph.wBitmapWidth;
    record->bitmap_height = glyph.wBitmapHeight;
    const auto baseline = static_cast<SHORT>(glyph.sAscent - glyph.sOffsetY);
    place_reference(*record, font->rotation, glyph.sOffsetX, baseline, glyph.wBitmapWidth, glyph.wBitmapHeight);

    if (has_bits) {
      switch (code_glyph(store.glyph_data, bitmap, static_cast<WORD>(orientation * 900), record->data,
                         record->data_length)) {
        case GlyphCoding::Coded:
          break;
        case GlyphCoding::NoMemory:
          pool_free(record);
          return fail(DL_ERR_NOMEM);
        case GlyphCoding::WriteFailed:
          pool_free(record);
          return fail(DL_ERR_WRITE);
        case GlyphCoding::NotCodable:
          pool_free(record);
          return fail(DL_ERR_PARAM);
      }
    }
    // A font downloaded by number keeps using the printer's font cache whatever
    // its glyphs' sizes, so a glyph whose data the download cannot announce
    // would never print right. A font named by face draws such a glyph as
    // images instead.
    if (glyph.wFontKind == DL_FONT_BY_NUMBER && record->data_length > kMaxDownloadedGlyphData) {
      discard_glyph_data(record->data);
      pool_free(record);
      return fail(DL_ERR_PARAM);
    }
    record->cost = glyph_cost(record->data_length);
    if (record->cost > kMarkForImagesCost || record->cost > store.font_budget / 3) {
      font->marked_for_images = 1;
    }
    if (exchange) {
      glyph.wBitmapWidth = bitmap.width;
      glyph.wBitmapHeight = bitmap.height;
    }
  }

  // A code stored twice gets two records; lookups find the newer one.
  GlyphRecord*& bucket = font->glyphs[record->code % kGlyphBuckets];
  record->next = bucket;
  bucket = record;
  return DL_OK;
}

void advance_font_generation(FontStore& store) {
  if (store.generation == 0xFFFF) {
    reset_generations(store);
    store.generation = 1;
  } else {
    ++store.generation;
  }
}

SHORT charge_font_cost(FontStore& store, DWORD cost, FontCacheCheck& check) {
  check = FontCacheCheck::Fits;
  if (store.channel == nullptr) {
    return DL_ERR_PARAM;
  }
  const std::uint64_t sum = std::uint64_t{store.memory_in_use} + cost;
  if (sum < store.font_budget) {
    store.memory_in_use = static_cast<DWORD>(sum);
    return *store.channel->status;
  }
  check = FontCacheCheck::Emptied;
  store.memory_in_use = cost;
  advance_font_generation(store);
  return write_font_select(*store.channel, 0, SelectMode::DeleteAll);
}

}  // namespace pdl

// Page store: building and releasing the band table, object nodes, attaching objects to
// bands, and clip objects with their sharing test.
//
// Nothing of a page is freed one record at a time except what a failing drawing call
// gives back, so every operation here either stores all of what it was asked to or leaves
// the table exactly as it found it: a node that is half linked into the bands could not be
// given back without leaving links to freed memory behind.
#include "grback/page/page_store.h"

#include "grback/memory/channel.h"
#include "grback/page/object_costs.h"
#include "grback/drawing/orientation.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace pdl {

namespace {

constexpr WORD kHighestOrientation = 3;

PoolKey key_of(const PoolKey& member) { return reinterpret_cast<PoolKey>(&member); }

// Offset of a record that follows another in one allocation, aligned for any type.
constexpr std::size_t aligned(std::size_t n) {
  constexpr std::size_t a = alignof(std::max_align_t);
  return (n + a - 1) / a * a;
}

constexpr std::size_t attributes_size(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Shape:
    case ObjectKind::Spans:
      return sizeof(ShapeAttributes);
    case ObjectKind::DownloadedText:
    case ObjectKind::ResidentText:
      return sizeof(TextAttributes);
    case ObjectKind::Image:
      return sizeof(ImageAttributes);
  }
  return 0;
}

bool is_known_kind(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Shape:
    case ObjectKind::DownloadedText:
    case ObjectKind::ResidentText:
    case ObjectKind::Spans:
    case ObjectKind::Image:
      return true;
  }
  return false;
}

void release_pools(BandTable& table) {
  pool_release(key_of(table.node_pool));
  pool_release(key_of(table.object_data_pool));
  pool_release(key_of(table.image_data_pool));
}

// Stored type, cost and point value of a clip; false for a type that is not a clip.
bool describe_clip(WORD type_word, WORD count, WORD& type, DWORD& cost, WORD& point_value) {
  switch (type_word & 0xFF) {
    case kClipRectangle:
      type = kClipRectangle;
      cost = kRectangleCost;
      point_value = 2;
      return true;
    case kClipPolygon:
    case kClipCurve:
      // A figure without points would tell the printer of 65,536 points that never come.
      if (count == 0) {
        return false;
      }
      // Only the fill-rule bit travels with the type: the renderer knows no other.
      type = static_cast<WORD>((type_word & 0xFF) | (type_word & kClipSecondFillRule));
      cost = (type_word & 0xFF) == kClipPolygon ? polygon_cost(count) : path_cost(count);
      point_value = static_cast<WORD>(count - 1);
      return true;
    default:
      return false;
  }
}

bool same_box(const ClipBox& a, const ClipBox& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The sharing test: the clip's stored bytes, read back from the spill file when they were
// spilled, against the new ones. Bytes that cannot be read count as different.
bool same_data(BandTable& table, const ClipObject& clip, const BYTE* data, DWORD length) {
  if (length == 0) {
    return clip.data == nullptr || clip.data->length == 0;
  }
  const DataBlock* block = clip.data;
  if (block == nullptr || block->next != nullptr || block->length != length) {
    return false;
  }
  BYTE* stored = read_block(*table.channel, Store::Page, block);
  if (stored == nullptr) {
    return false;
  }
  const bool same = std::memcmp(stored, data, length) == 0;
  free_block_copy(block, stored);
  return same;
}

// Makes a clip object for data that is not stored yet and pushes it onto the clip list.
ClipObject* push_clip(BandTable& table, WORD type, DWORD cost, WORD point_value, const BYTE* data, DWORD length,
                      const ClipBox& box) {
  auto* clip = static_cast<ClipObject*>(pool_allocate(table.node_pool, sizeof(ClipObject)));
  if (clip == nullptr) {
    return nullptr;
  }
  DataBlock* list = nullptr;
  if (append_block(table.object_data, data, length, list) == nullptr) {
    pool_free(clip);
    return nullptr;
  }
  *clip = ClipObject{};
  clip->type = type;
  clip->cost = cost;
  clip->data_length = length;
  clip->data = list;
  clip->point_value = point_value;
  clip->box = box;
  clip->next = table.clips;
  table.clips = clip;
  return clip;
}

void put_be16(BYTE* p, SHORT v) {
  p[0] = static_cast<BYTE>(static_cast<WORD>(v) >> 8);
  p[1] = static_cast<BYTE>(v);
}

}  // namespace

// ---- Exported to the rest of the back end ---------------------------------------------

SHORT band_table_build(BandTable& table, Channel& channel, const PageGeometry& geometry, DWORD object_budget,
                       DWORD pattern_budget, DWORD data_block_size) {
  // A table still built is released first, as a rebuild discards the page's objects.
  band_table_release(table);
  table = BandTable{};
  table.channel = &channel;
  if (geometry.band_height <= 0 || geometry.orientation > kHighestOrientation) {
    return DL_ERR_PARAM;
  }
  table.orientation = geometry.orientation;
  table.page_width = geometry.page_width;
  table.page_height = geometry.page_height;
  table.band_height = geometry.band_height;
  table.page_length = geometry.page_length;
  table.object_generation = 1;
  table.pattern_generation = 1;
  table.object_budget = object_budget;
  table.pattern_budget = pattern_budget;
  table.node_pool = key_of(table.node_pool);
  table.object_data_pool = key_of(table.object_data_pool);
  table.image_data_pool = key_of(table.image_data_pool);
  table.object_data = BlockTarget{&channel, Store::Page, table.node_pool, table.object_data_pool};
  table.image_data = BlockTarget{&channel, Store::Page, table.node_pool, table.image_data_pool};

  if (!pool_register(table.node_pool, kPoolBlockSize, kPoolBlockLimit) ||
      !pool_register(table.object_data_pool, data_block_size, kDataPoolBlockLimit) ||
      !pool_register(table.image_data_pool, data_block_size, kDataPoolBlockLimit)) {
    release_pools(table);
    return DL_ERR_NOMEM;
  }

  // A page of no length asks for no bands, which counts as a failed allocation.
  if (geometry.page_length > 0) {
    table.band_count = static_cast<DWORD>(
        (std::int64_t{geometry.page_length} + geometry.band_height - 1) / geometry.band_height);
    const std::size_t bytes = sizeof(Band) * table.band_count;
    if (bytes <= 0xFFFFFFFFu) {
      table.bands = static_cast<Band*>(pool_allocate(table.node_pool, static_cast<DWORD>(bytes)));
    }
  }
  if (table.bands == nullptr) {
    release_pools(table);
    table.band_count = 0;
    return DL_ERR_NOMEM;
  }
  std::memset(static_cast<void*>(table.bands), 0, sizeof(Band) * table.band_count);
  return DL_OK;
}

void band_table_release(BandTable& table) {
  if (table.channel == nullptr) {
    return;
  }
  release_pools(table);
  discard_spill_file(*table.channel, Store::Page);
  table.bands = nullptr;
  table.band_count = 0;
  table.objects = nullptr;
  table.clips = nullptr;
  table.patterns = nullptr;
  table.span_object = nullptr;
  table.object_count = 0;
}

ObjectNode* new_node(BandTable& table, ObjectKind kind) {
  if (table.bands == nullptr || !is_known_kind(kind)) {
    return nullptr;
  }
  const std::size_t attributes_at = aligned(sizeof(ObjectNode));
  const std::size_t lists_at = aligned(attributes_at + attributes_size(kind));
  const std::size_t size = kind == ObjectKind::Image ? lists_at + sizeof(ImageLists) : attributes_at + attributes_size(kind);
  auto* bytes = static_cast<BYTE*>(pool_allocate(table.node_pool, static_cast<DWORD>(size)));
  if (bytes == nullptr) {
    return nullptr;
  }
  // Pool memory is zero only when its block is new.
  std::memset(bytes, 0, size);
  auto* node = new (bytes) ObjectNode{};
  node->kind = kind;
  node->attributes = bytes + attributes_at;
  if (kind == ObjectKind::Image) {
    node->image = new (bytes + lists_at) ImageLists{};
  } else {
    node->data = nullptr;
  }
  return node;
}

void discard_node(ObjectNode* node) {
  if (node == nullptr) {
    return;
  }
  if (node->kind == ObjectKind::Image) {
    if (node->image != nullptr) {
      discard_list(node->image->colour_table);
      discard_list(node->image->image_data);
    }
  } else {
    discard_list(node->data);
  }
  pool_free(node);
}

SHORT attach_object(BandTable& table, ObjectNode* node, LONG first_y, LONG last_y) {
  if (node == nullptr || table.bands == nullptr) {
    return DL_ERR_PARAM;
  }
  const LONG first_band = first_y < 0 ? 0 : first_y / table.band_height;
  LONG last_band = last_y / table.band_height;
  if (last_band > static_cast<LONG>(table.band_count) - 1) {
    last_band = static_cast<LONG>(table.band_count) - 1;
  }

  // Every link is taken before any is used, so that running out of memory part of the way
  // leaves no band pointing at a node its caller is about to give back.
  BandLink* links = nullptr;
  for (LONG band = first_band; band <= last_band; ++band) {
    auto* link = static_cast<BandLink*>(pool_allocate(table.node_pool, sizeof(BandLink)));
    if (link == nullptr) {
      while (links != nullptr) {
        BandLink* next = links->next;
        pool_free(links);
        links = next;
      }
      return DL_ERR_NOMEM;
    }
    link->node = node;
    link->next = links;
    links = link;
  }

  if (table.object_count != 0xFFFFFFFFu) {
    ++table.object_count;
  }
  node->next = table.objects;
  table.objects = node;
  // The links were gathered last band first.
  for (LONG band = last_band; band >= first_band; --band) {
    BandLink* link = links;
    links = links->next;
    link->next = nullptr;
    Band& b = table.bands[band];
    if (b.last == nullptr) {
      b.first = link;
    } else {
      b.last->next = link;
    }
    b.last = link;
    ++b.link_count;
  }
  return DL_OK;
}

void detach_last_object(BandTable& table, ObjectNode* node) {
  if (node == nullptr || table.objects != node) {
    return;
  }
  table.objects = node->next;
  node->next = nullptr;
  if (table.object_count != 0 && table.object_count != 0xFFFFFFFFu) {
    --table.object_count;
  }
  for (DWORD band = 0; band < table.band_count; ++band) {
    Band& b = table.bands[band];
    if (b.last == nullptr || b.last->node != node) {
      continue;
    }
    BandLink* link = b.last;
    if (b.first == link) {
      b.first = nullptr;
      b.last = nullptr;
    } else {
      BandLink* before = b.first;
      while (before->next != link) {
        before = before->next;
      }
      before->next = nullptr;
      b.last = before;
    }
    --b.link_count;
    pool_free(link);
  }
}

DWORD clip_cost(WORD type_word, WORD count) {
  WORD type = 0;
  DWORD cost = 0;
  WORD point_value = 0;
  return describe_clip(type_word, count, type, cost, point_value) ? cost : 0;
}

ClipObject* new_clip(BandTable& table, WORD type_word, WORD count, const BYTE* data, DWORD length, const ClipBox& box) {
  WORD type = 0;
  DWORD cost = 0;
  WORD point_value = 0;
  if (table.bands == nullptr || !describe_clip(type_word, count, type, cost, point_value) ||
      (data == nullptr && length != 0)) {
    return nullptr;
  }
  // Only the most recent clip is compared: a region repeated call after call is what
  // sharing is for, and a search of every clip would cost more than it saves.
  ClipObject* recent = table.clips;
  if (recent != nullptr && recent->type == type && recent->data_length == length &&
      recent->point_value == point_value && same_box(recent->box, box) && recent->cost == cost &&
      same_data(table, *recent, data, length)) {
    return recent;
  }
  return push_clip(table, type, cost, point_value, data, length, box);
}

void clamp_to_page(const BandTable& table, DLRECT* rect) {
  if (rect->left < 0) {
    rect->left = 0;
  }
  if (rect->top < 0) {
    rect->top = 0;
  }
  if (rect->right > table.page_width) {
    rect->right = table.page_width;
  }
  if (rect->bottom > table.page_height) {
    rect->bottom = table.page_height;
  }
}

ClipObject* new_rectangle_clip(BandTable& table, DLRECT* rect) {
  if (table.bands == nullptr || rect == nullptr ||
      (rect->left == 0 && rect->top == 0 && rect->right == 0 && rect->bottom == 0)) {
    return nullptr;
  }
  clamp_to_page(table, rect);
  const Orientation orientation{table.orientation, table.page_width, table.page_height};
  const Rect16 turned = turn_rect_to_16(orientation, Rect32{rect->left, rect->top, rect->right - 1, rect->bottom - 1});
  BYTE data[8];
  put_be16(data + 0, turned.left);
  put_be16(data + 2, turned.top);
  put_be16(data + 4, turned.right);
  put_be16(data + 6, turned.bottom);
  const ClipBox box{turned.left, turned.top, turned.right, turned.bottom};
  return push_clip(table, kClipRectangle, kRectangleCost, 2, data, sizeof(data), box);
}

void reset_generation_stamps(BandTable& table) {
  for (ObjectNode* node = table.objects; node != nullptr; node = node->next) {
    node->generation = 0;
  }
  for (ClipObject* clip = table.clips; clip != nullptr; clip = clip->next) {
    clip->generation = 0;
  }
}

}  // namespace pdl

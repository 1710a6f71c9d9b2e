// Page store: the band table of a page with its object nodes, clip objects and band lists,
// from the drawing calls that fill it to the page end that renders and releases it.
//
// Drawing calls arrive in any order over the whole page, but the printer takes the page
// band by band; every object is stored once and linked into each band it touches. All of
// a page's records come from three pools that are released together with the table.
#pragma once

#include "grback/memory/data_list.h"
#include "grback/memory/pool.h"

#include <pdlgen/dlapi.h>
#include <winplat/types.h>

#include <cstddef>

namespace pdl {

struct Channel;
struct PatternRecord;  // fill patterns of the page
struct SpanObject;     // the scan-line span object open on the page
struct FontRecord;     // font store of the job

enum class ObjectKind : WORD {
  Shape = 1,
  DownloadedText = 2,  // text in a downloaded font
  ResidentText = 3,    // text in a printer-resident font
  Spans = 4,           // drawn at once, never kept by the printer
  Image = 6,
};

// Attribute record of shapes (kind 1) and spans (kind 4).
struct ShapeAttributes {
  BYTE flags;  // bit 0: pen attributes present, bit 1: brush attributes present
  BYTE unused1;
  BYTE drawing_mode;
  BYTE raster_operation;
  DWORD colour1;
  DWORD colour2;
  DWORD miter_limit;
  WORD line_width;
  WORD unused2;
  DWORD dash_mask;
  BYTE cap;
  BYTE join;
  BYTE pen_reserved;
  BYTE pattern_origin_x;
  BYTE pattern_origin_y;
  BYTE unused3;
  SHORT point_value;  // number of points minus 1
  BYTE paint_code;
  BYTE closed;
  WORD shape_code;
};
static_assert(sizeof(ShapeAttributes) == 36);
static_assert(offsetof(ShapeAttributes, colour1) == 4 && offsetof(ShapeAttributes, dash_mask) == 20);
static_assert(offsetof(ShapeAttributes, point_value) == 30 && offsetof(ShapeAttributes, shape_code) == 34);

constexpr BYTE kAttributesPen = 0x01;
constexpr BYTE kAttributesBrush = 0x02;

// Attribute record of text (kinds 2 and 3).
struct TextAttributes {
  BYTE flags;
  BYTE unused;
  BYTE drawing_mode;
  BYTE raster_operation;
  DWORD colour1;
  DWORD colour2;
  SHORT reference_x;  // printer's orientation
  SHORT reference_y;
};
static_assert(sizeof(TextAttributes) == 16);

// Attribute record of images (kind 6), filled by the image operations.
struct ImageAttributes {
  WORD flags;  // 2 when the colours come from the brush
  BYTE drawing_mode;
  BYTE raster_operation;
  DWORD colour1;
  DWORD colour2;
  BYTE pattern_origin_x;
  BYTE pattern_origin_y;
  BYTE format;
  BYTE unused;
  SHORT destination_x;
  SHORT destination_y;
  SHORT destination_width;
  SHORT destination_height;
  SHORT source_x0;
  SHORT source_y0;
  SHORT source_width;
  SHORT source_height;
};
static_assert(sizeof(ImageAttributes) == 32);

// The two lists of an image object, which follow its attribute record.
struct ImageLists {
  DataBlock* colour_table;
  DataBlock* image_data;
};

struct ClipObject;

struct ObjectNode {
  WORD object_id;     // id in the printer; 0 until rendered
  DWORD generation;   // object generation of the last definition; 0 for never
  DWORD cost;         // estimated printer memory
  ObjectKind kind;
  WORD reserved;
  DWORD data_length;  // bytes of the character codes, span data, image data or shape data
  void* attributes;   // the attribute record, in the node's own allocation
  union {
    DataBlock* data;     // kinds 1 to 4
    ImageLists* image;   // kind 6, in the node's own allocation
  };
  ClipObject* clip;
  PatternRecord* pattern;
  FontRecord* font;   // kinds 2 and 3
  ObjectNode* next;   // all-objects list
};

inline ShapeAttributes* shape_attributes(ObjectNode* node) { return static_cast<ShapeAttributes*>(node->attributes); }
inline TextAttributes* text_attributes(ObjectNode* node) { return static_cast<TextAttributes*>(node->attributes); }
inline ImageAttributes* image_attributes(ObjectNode* node) { return static_cast<ImageAttributes*>(node->attributes); }

// Clip types; polygons and curved paths carry the second fill rule in bit 8.
constexpr WORD kClipRectangle = 1;
constexpr WORD kClipPolygon = 2;
constexpr WORD kClipCurve = 3;
constexpr WORD kClipSecondFillRule = 0x100;

// Inclusive bounds in the printer's orientation.
struct ClipBox {
  SHORT left;
  SHORT top;
  SHORT right;
  SHORT bottom;
};

struct ClipObject {
  WORD object_id;
  DWORD generation;
  DWORD cost;
  WORD type;          // 1, 2, 3, 0x102, 0x103
  DWORD data_length;  // 32 bits: a polygon or path of many points passes 65,535 bytes
  DataBlock* data;    // one block, in the object data
  WORD point_value;   // 2 for a rectangle, otherwise the number of points minus 1
  ClipBox box;
  ClipObject* next;   // clip list, most recent first
};

struct BandLink {
  ObjectNode* node;
  BandLink* next;
};

struct Band {
  DWORD link_count;
  BandLink* first;
  BandLink* last;
};

// What the renderer knows of the printer's state while it walks the page's bands.
struct RenderState {
  WORD next_object_id;
  WORD current_clip_id;  // 0: no clip active
  WORD colour_valid;
  BYTE drawing_mode;
  BYTE raster_operation;
  DWORD colour1;
  DWORD colour2;
  WORD pen_valid;
  WORD line_width;
  DWORD dash_mask;
  BYTE pen_reserved;
  BYTE cap;
  BYTE join;
  DWORD miter_limit;
  WORD pattern_valid;
  WORD selected_slot;
  BYTE pattern_origin_x;
  BYTE pattern_origin_y;
  WORD next_pattern_slot;
};

// Geometry of a page: the orientation index (0 none, 1 90, 2 180, 3 270 degrees), the page
// width and height as the graphics driver sees it (for turning coordinates), the band
// height and the page length in the printer's orientation.
struct PageGeometry {
  WORD orientation;
  LONG page_width;
  LONG page_height;
  LONG band_height;
  LONG page_length;
};

struct BandTable {
  Channel* channel;  // the owner's: spill files, status, general pool, work directory
  WORD orientation;
  LONG page_width;
  LONG page_height;
  LONG band_height;
  LONG page_length;
  DWORD band_count;
  Band* bands;  // NULL while no table is built
  DWORD object_count;  // stops at 0xFFFFFFFF
  ObjectNode* objects;  // all objects, most recent first
  ClipObject* clips;    // most recent first
  DWORD object_generation;
  DWORD object_budget;
  DWORD object_memory;
  WORD pattern_generation;
  PatternRecord* patterns;
  DWORD pattern_budget;
  DWORD pattern_memory;
  RenderState render;
  // Pool keys are the addresses of these members, unique while the table stays put.
  PoolKey node_pool;
  PoolKey object_data_pool;
  PoolKey image_data_pool;
  BlockTarget object_data;  // where shape, clip, text, span and pattern bytes go
  BlockTarget image_data;   // where image data and colour tables go
  SpanObject* span_object;  // open between DlBeginNscan and DlEndNscan, in the node pool
};

// Builds the table for a page: registers the node pool (1 MB blocks, at most 1,024) and
// the two data pools (data_block_size bytes each, at most 16 blocks; tests pass small
// blocks to reach the spill file quickly), and allocates the bands zero-filled. Returns
// DL_OK; DL_ERR_NOMEM when a pool or the bands cannot be had, also for a page length of 0
// or less; DL_ERR_PARAM for a band height of 0 or less or an orientation above 3. On
// failure nothing stays registered. The table must be zero-filled or one built before (a
// table still built is released first), and must not move while it is built.
SHORT band_table_build(BandTable& table, Channel& channel, const PageGeometry& geometry, DWORD object_budget,
                       DWORD pattern_budget, DWORD data_block_size = kPoolBlockSize);
// Releases the three pools, so every node, clip, pattern record, link and block of the
// page goes at once, and closes and deletes the page-store spill file when it is open.
// Safe on a table that was never built or is already released.
void band_table_release(BandTable& table);

// A node with its attribute record (and for images its empty pair of lists), all zero.
// NULL for another kind or when memory runs out.
ObjectNode* new_node(BandTable& table, ObjectKind kind);
// Gives back a node that is not attached: its data list (both for images) and the node.
void discard_node(ObjectNode* node);
// Counts the node, puts it on the all-objects list and links it at the tail of every band
// from first y to last y (printer's orientation; a negative first y is taken as 0 and the
// last band is clamped to the page). DL_ERR_NOMEM when a link cannot be had, and then the
// table is as it was before the call.
SHORT attach_object(BandTable& table, ObjectNode* node, LONG first_y, LONG last_y);

// Takes back the object attached last, when a call that stores several objects cannot
// store them all: its links at the tails of its bands, its place at the head of the
// all-objects list and its count. Nothing happens for any other node.
void detach_last_object(BandTable& table, ObjectNode* node);

// A clip object of type 1, 2 or 3 (low byte of type_word; bit 8 for the second fill rule
// of types 2 and 3) with count points and its data. The most recent clip is returned
// instead when it is the same clip. NULL for an unknown type, a polygon or path without
// points, missing data, or when memory or the spill file fails.
ClipObject* new_clip(BandTable& table, WORD type_word, WORD count, const BYTE* data, DWORD length, const ClipBox& box);
// Clamps a rectangle (right and bottom exclusive) to the page; what is left may be empty.
void clamp_to_page(const BandTable& table, DLRECT* rect);
// The bounds clip of a span object: the rectangle clamped to the page (written back into
// rect; the caller sees that something of the page is left), turned into the printer's orientation and pushed as a rectangle clip without the
// sharing test. NULL for a NULL or all-zero rectangle or when memory runs out.
ClipObject* new_rectangle_clip(BandTable& table, DLRECT* rect);

// Forgets every node's and clip's definition in the printer (the object generation wrapped).
void reset_generation_stamps(BandTable& table);

// Outline or fill of a shape, as the vector operations classify it.
enum class PaintClass : BYTE {
  Outline = 0,
  Fill = 1,
  FillAndOutline = 2,    // one colour for both
  FillThenOutline = 3,   // two colours: stored as a fill and an outline object
  Nothing = 4,
};

// The attribute record of a shape object.
void build_shape_attributes(ShapeAttributes& record, WORD shape_code, SHORT point_value, const DLPEN* pen,
                            const DLBRUSH* brush, const DLATTRIB& attrib, PaintClass paint_class, BYTE closed);
// The attribute record of a spans object or a pixel: the pen and the brush are taken
// whenever they are given.
void build_spans_attributes(ShapeAttributes& record, const DLPEN* pen, const DLBRUSH* brush, const DLATTRIB& attrib);
// The attribute record of a text object; the reference point is turned into the printer's
// orientation.
void build_text_attributes(TextAttributes& record, const BandTable& table, const DLATTRIB& attrib, LONG x, LONG y);

// The cost of a clip of the given type with count points (0 for an unknown type).
DWORD clip_cost(WORD type_word, WORD count);

}  // namespace pdl

// The steps of the band walk shared between the renderer's files: the printer's drawing
// state (render_state.cpp) and the three printer-side caches (render_caches.cpp).
#pragma once

#include <winplat/types.h>

#include "grback/memory/channel.h"
#include "grback/drawing/font_store.h"
#include "grback/page/page_store.h"
#include "grback/drawing/patterns.h"

namespace pdl {

// What one rendering of a page works with, and what the walk knows of the object in hand.
struct RenderContext {
  Channel& channel;
  BandTable& table;
  FontStore* fonts;
  // Set once a cache has been emptied for the object in hand. A second reset could not
  // make room, since what the cache holds then is the object's own, so later checks for
  // the same object only count the cost.
  bool object_cache_emptied;
  bool font_cache_emptied;
};

// Colour state values of the render state's valid word.
constexpr WORD kColoursUnknown = 0;
constexpr WORD kColoursKnown = 1;
// Drawing mode and raster operation sent, colours not (an image without a brush set them).
constexpr WORD kColoursModeOnly = 2;

// ---- Drawing state (render_state.cpp) ------------------------------------------------------
// Drawing mode, raster operation and colours of a shape, spans, text or image with a brush.
SHORT write_colour_state(RenderContext& rc, BYTE drawing_mode, BYTE raster_operation, DWORD colour1, DWORD colour2);
// Drawing mode and raster operation of an image without a brush.
SHORT write_image_colour_state(RenderContext& rc, BYTE drawing_mode, BYTE raster_operation);
// Line width, dash, reserved byte, cap and join of a shape that carries a pen.
SHORT write_pen_state(RenderContext& rc, const ShapeAttributes& attributes);
// The pattern of the object (or none) with the pattern origin.
SHORT write_pattern_selection(RenderContext& rc, const PatternRecord* pattern, BYTE origin_x, BYTE origin_y);

// ---- Caches (render_caches.cpp) ----------------------------------------------------------
// Deletes every object in the printer and starts the next object generation, unless the
// cache was already emptied for the object in hand.
SHORT empty_object_cache(RenderContext& rc);
// The object-cost check of a definition or a clip: counts the cost, or empties the cache
// when it would reach the budget (then only a clip's own cost stays counted) and reports
// it through emptied.
enum class CostKind { Object, Clip };
SHORT charge_object_cost(RenderContext& rc, DWORD cost, CostKind kind, bool& emptied);
// Downloads the pattern unless the printer holds it in this generation; emptied tells
// that the pattern cache had to be emptied for it.
SHORT download_pattern(RenderContext& rc, PatternRecord& pattern, bool& emptied);
// Downloads the font of a text object and the glyphs of its characters that the printer
// does not hold; emptied tells that the font cache was emptied on the way.
SHORT download_glyphs(RenderContext& rc, const ObjectNode& node, bool& emptied);

}  // namespace pdl

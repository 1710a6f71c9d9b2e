// The printer's drawing state as the renderer mirrors it: colours with drawing mode and
// raster operation, the pen, and the pattern selection, each sent only when it changes.
#include "grback/coders/commands.h"
#include "grback/page/render_steps.h"

namespace pdl {

// Each value is compared with the mirrored render state and written only when it differs, or
// always while the colours are unknown. Afterwards the mirror holds every argument and is marked
// fully known, so a second call with the same arguments writes nothing.
SHORT write_colour_state(RenderContext& rc, BYTE drawing_mode, BYTE raster_operation, DWORD colour1, DWORD colour2) {
  Channel& ch = rc.channel;
  RenderState& state = rc.table.render;
  const bool known = state.colour_valid != kColoursUnknown;
  if (!known || state.drawing_mode != drawing_mode) {
    write_drawing_mode(ch, drawing_mode);
  }
  if (!known || state.raster_operation != raster_operation) {
    write_raster_operation(ch, raster_operation);
  }
  // After an image without a brush the printer's colours are whatever they were, so they
  // go out whatever the stored pair says.
  if (state.colour_valid != kColoursKnown || state.colour1 != colour1 || state.colour2 != colour2) {
    write_colours(ch, colour1, colour2);
  }
  state.drawing_mode = drawing_mode;
  state.raster_operation = raster_operation;
  state.colour1 = colour1;
  state.colour2 = colour2;
  state.colour_valid = kColoursKnown;
  return *ch.status;
}

// Only the mode and raster operation are mirrored here. When the state is already known or
// mode-only, its validity word is left as it is, so colours sent earlier stay counted as known.
SHORT write_image_colour_state(RenderContext& rc, BYTE drawing_mode, BYTE raster_operation) {
  Channel& ch = rc.channel;
  RenderState& state = rc.table.render;
  if (state.colour_valid == kColoursUnknown) {
    write_drawing_mode(ch, drawing_mode);
    write_raster_operation(ch, raster_operation);
    // These colours are never compared while the state is mode-only, because write_colour_state
    // sends the colours for any state other than fully known.
    state.colour1 = 0;
    state.colour2 = 0xFFFFFFFF;
    state.colour_valid = kColoursModeOnly;
  } else {
    if (state.drawing_mode != drawing_mode) {
      write_drawing_mode(ch, drawing_mode);
    }
    if (state.raster_operation != raster_operation) {
      write_raster_operation(ch, raster_operation);
    }
  }
  state.drawing_mode = drawing_mode;
  state.raster_operation = raster_operation;
  return *ch.status;
}

// When the attributes carry no pen flag, the mirror is left untouched and nothing is written.
// pen_valid is cleared when the object cache is emptied, so the next pen after a reset sends every
// command.
SHORT write_pen_state(RenderContext& rc, const ShapeAttributes& attributes) {
  Channel& ch = rc.channel;
  RenderState& state = rc.table.render;
  if ((attributes.flags & kAttributesPen) == 0) {
    return *ch.status;
  }
  const bool known = state.pen_valid != 0;
  if (!known || state.line_width != attributes.line_width || state.dash_mask != attributes.dash_mask) {
    write_line_width_dash(ch, attributes.line_width, attributes.dash_mask);
  }
  if (!known || state.pen_reserved != attributes.pen_reserved) {
    write_pen_reserved(ch, attributes.pen_reserved);
  }
  if (!known || state.cap != attributes.cap) {
    write_line_cap(ch, attributes.cap);
  }
  // The miter limit matters to the printer only for miter joins.
  constexpr BYTE kMiterJoin = 2;
  // For example, join 2 kept with a limit changing from 10 to 4 sends the join again; with join 1
  // the new limit is only stored.
  if (!known || state.join != attributes.join ||
      (attributes.join == kMiterJoin && state.miter_limit != attributes.miter_limit)) {
    write_line_join(ch, attributes.join, attributes.miter_limit);
  }
  state.line_width = attributes.line_width;
  state.dash_mask = attributes.dash_mask;
  state.pen_reserved = attributes.pen_reserved;
  state.cap = attributes.cap;
  state.join = attributes.join;
  state.miter_limit = attributes.miter_limit;
  state.pen_valid = 1;
  return *ch.status;
}

// On the first call, a select always goes out, for the pattern's slot or for slot 0. Later calls
// compare the slot and the origin separately, so a new origin with the same pattern sends only the
// origin.
SHORT write_pattern_selection(RenderContext& rc, const PatternRecord* pattern, BYTE origin_x, BYTE origin_y) {
  Channel& ch = rc.channel;
  RenderState& state = rc.table.render;
  if (state.pattern_valid == 0) {
    if (pattern != nullptr) {
      write_pattern_select(ch, static_cast<BYTE>(pattern->slot), SelectMode::Select);
      write_pattern_origin(ch, origin_x, origin_y);
      state.selected_slot = pattern->slot;
      state.pattern_origin_x = origin_x;
      state.pattern_origin_y = origin_y;
    } else {
      write_pattern_select(ch, 0, SelectMode::Select);
      state.selected_slot = 0;
      state.pattern_origin_x = 0;
      state.pattern_origin_y = 0;
    }
    state.pattern_valid = 1;
    return *ch.status;
  }
  if (pattern != nullptr) {
    if (state.selected_slot != pattern->slot) {
      write_pattern_select(ch, static_cast<BYTE>(pattern->slot), SelectMode::Select);
      state.selected_slot = pattern->slot;
    }
    if (state.pattern_origin_x != origin_x || state.pattern_origin_y != origin_y) {
      write_pattern_origin(ch, origin_x, origin_y);
      state.pattern_origin_x = origin_x;
      state.pattern_origin_y = origin_y;
    }
  } else if (state.selected_slot != 0) {
    write_pattern_select(ch, 0, SelectMode::Select);
    state.selected_slot = 0;
    state.pattern_origin_x = 0;
    state.pattern_origin_y = 0;
  }
  return *ch.status;
}

}  // namespace pdl

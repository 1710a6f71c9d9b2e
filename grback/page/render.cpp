// The band walk of page rendering: for every band from the top, every object linked into
// it in drawing order, with its downloads, clip, definition and execution.
//
// Shapes and text are defined once per object generation (a define command wrapping the
// shape or text command, drawn with the state current at that moment) and executed by id
// in every band they touch; spans and images are drawn at once. A definition that finds
// the object cache full empties it and starts the object again with its clip, since the
// clip went with the cache; that happens at most once for one object.
#include "grback/page/render.h"

#include "grback/coders/commands.h"
#include "grback/page/render_steps.h"

namespace pdl {

namespace {

// Paint codes of clip shapes: clip with the first or the second fill rule.
constexpr BYTE kClipRectanglePaint = 3;
constexpr BYTE kClipFirstRulePaint = 5;
constexpr BYTE kClipSecondRulePaint = 6;
constexpr BYTE kClosedFigure = 1;

enum class ShapeCommand { None, Rectangle, Polygon, CurvedPath };

ShapeCommand shape_command(WORD shape_code) {
  switch (shape_code) {
    case 1:
    case 17:
      return ShapeCommand::Rectangle;
    case 2:
    case 3:
    case 4:
      return ShapeCommand::Polygon;
    case 5:
    case 6:
    case 21:
    case 37:
    case 53:
    case 69:
      return ShapeCommand::CurvedPath;
    default:
      return ShapeCommand::None;
  }
}

bool is_known_clip(WORD type) {
  switch (type) {
    case kClipRectangle:
    case kClipPolygon:
    case kClipCurve:
    case kClipPolygon | kClipSecondFillRule:
    case kClipCurve | kClipSecondFillRule:
      return true;
    default:
      return false;
  }
}

SHORT write_clip_shape(Channel& ch, const ClipObject& clip) {
  const BYTE paint = (clip.type & kClipSecondFillRule) != 0 ? kClipSecondRulePaint : kClipFirstRulePaint;
  switch (clip.type & 0xFF) {
    case kClipRectangle:
      return write_rectangle(ch, kClipRectanglePaint, clip.data);
    case kClipPolygon:
      return write_polygon(ch, paint, kClosedFigure, clip.point_value, clip.data);
    default:
      return write_curved_path(ch, paint, kClosedFigure, clip.data);
  }
}

// Makes the object's clip current in the printer (defining it when the printer does not
// hold it), or turns the clip off for an object without one.
SHORT select_clip(RenderContext& rc, ClipObject* clip) {
  Channel& ch = rc.channel;
  BandTable& table = rc.table;
  RenderState& state = table.render;
  if (clip == nullptr) {
    if (state.current_clip_id != 0) {
      write_clip_off(ch);
      state.current_clip_id = 0;
    }
    return *ch.status;
  }
  if (clip->generation == table.object_generation) {
    if (state.current_clip_id != clip->object_id) {
      write_execute_object(ch, clip->object_id);
    }
    state.current_clip_id = clip->object_id;
    return *ch.status;
  }
  bool emptied = false;
  charge_object_cost(rc, clip->cost, CostKind::Clip, emptied);
  clip->generation = table.object_generation;
  clip->object_id = state.next_object_id++;
  state.current_clip_id = clip->object_id;
  write_define_object(ch, clip->object_id);
  write_clip_shape(ch, *clip);
  return write_execute_object(ch, clip->object_id);
}

SHORT write_shape(Channel& ch, const ObjectNode& node, const ShapeAttributes& attributes) {
  switch (shape_command(attributes.shape_code)) {
    case ShapeCommand::Rectangle:
      return write_rectangle(ch, attributes.paint_code, node.data);
    case ShapeCommand::Polygon:
      return write_polygon(ch, attributes.paint_code, attributes.closed, static_cast<WORD>(attributes.point_value),
                           node.data);
    case ShapeCommand::CurvedPath:
      return write_curved_path(ch, attributes.paint_code, attributes.closed, node.data);
    case ShapeCommand::None:
      break;
  }
  return *ch.status;
}

SHORT write_text(Channel& ch, const ObjectNode& node, const TextAttributes& attributes) {
  const bool one_character = node.data_length == 2;
  if (node.kind == ObjectKind::DownloadedText) {
    return one_character ? write_downloaded_character(ch, attributes.reference_x, attributes.reference_y, node.data)
                         : write_downloaded_string(ch, attributes.reference_x, attributes.reference_y, node.data);
  }
  return one_character ? write_resident_character(ch, attributes.reference_x, attributes.reference_y, node.data)
                       : write_resident_string(ch, attributes.reference_x, attributes.reference_y, node.data);
}

enum class Definition { Defined, CacheEmptied };

// Defines a shape or text object under the next id, with the state it is drawn with.
Definition define_object(RenderContext& rc, ObjectNode& node) {
  Channel& ch = rc.channel;
  BandTable& table = rc.table;
  bool emptied = false;
  charge_object_cost(rc, node.cost, CostKind::Object, emptied);
  if (emptied) {
    return Definition::CacheEmptied;
  }
  if (node.kind == ObjectKind::Shape) {
    const ShapeAttributes& attributes = *shape_attributes(&node);
    write_colour_state(rc, attributes.drawing_mode, attributes.raster_operation, attributes.colour1,
                       attributes.colour2);
    if ((attributes.flags & kAttributesBrush) != 0) {
      write_pattern_selection(rc, node.pattern, attributes.pattern_origin_x, attributes.pattern_origin_y);
    }
  } else {
    const TextAttributes& attributes = *text_attributes(&node);
    write_colour_state(rc, attributes.drawing_mode, attributes.raster_operation, attributes.colour1,
                       attributes.colour2);
    write_font_select(ch, node.font->font_id, SelectMode::Select);
  }
  node.generation = table.object_generation;
  node.object_id = table.render.next_object_id++;
  write_define_object(ch, node.object_id);
  if (node.kind == ObjectKind::Shape) {
    write_shape(ch, node, *shape_attributes(&node));
  } else {
    write_text(ch, node, *text_attributes(&node));
  }
  return Definition::Defined;
}

// Shapes and text: the clip, the definition when the printer does not hold the object in
// this generation, and the execution.
SHORT render_defined_object(RenderContext& rc, ObjectNode& node, ClipObject* clip) {
  for (;;) {
    select_clip(rc, clip);
    if (node.generation == rc.table.object_generation) {
      break;
    }
    if (node.kind == ObjectKind::Shape) {
      write_pen_state(rc, *shape_attributes(&node));
    }
    if (define_object(rc, node) == Definition::Defined) {
      break;
    }
    // The cache was emptied, and with it the clip: both are defined again. The cache is
    // not emptied a second time for this object, so this runs at most twice.
  }
  return write_execute_object(rc.channel, node.object_id);
}

SHORT render_spans(RenderContext& rc, ObjectNode& node, ClipObject* clip) {
  select_clip(rc, clip);
  const ShapeAttributes& attributes = *shape_attributes(&node);
  write_colour_state(rc, attributes.drawing_mode, attributes.raster_operation, attributes.colour1, attributes.colour2);
  if ((attributes.flags & kAttributesBrush) != 0) {
    write_pattern_selection(rc, node.pattern, attributes.pattern_origin_x, attributes.pattern_origin_y);
  }
  return write_spans(rc.channel, node.data);
}

SHORT render_image(RenderContext& rc, ObjectNode& node, ClipObject* clip) {
  select_clip(rc, clip);
  const ImageAttributes& attributes = *image_attributes(&node);
  if ((attributes.flags & kAttributesBrush) != 0) {
    write_colour_state(rc, attributes.drawing_mode, attributes.raster_operation, attributes.colour1,
                       attributes.colour2);
    write_pattern_selection(rc, node.pattern, attributes.pattern_origin_x, attributes.pattern_origin_y);
  } else {
    write_image_colour_state(rc, attributes.drawing_mode, attributes.raster_operation);
  }
  const ImageHeader header{attributes.source_x0,
                           attributes.source_y0,
                           static_cast<WORD>(attributes.source_width),
                           static_cast<WORD>(attributes.source_height),
                           attributes.destination_x,
                           attributes.destination_y,
                           static_cast<WORD>(attributes.destination_width),
                           static_cast<WORD>(attributes.destination_height),
                           attributes.format};
  const ImageLists* lists = node.image;
  return write_image(rc.channel, header, lists != nullptr ? lists->colour_table : nullptr,
                     lists != nullptr ? lists->image_data : nullptr);
}

// Objects the printer could not be told of are left out whole: a define command must be
// followed by a shape or text command, or the printer would take the next command as the
// object.
bool can_render(const RenderContext& rc, ObjectNode& node) {
  switch (node.kind) {
    case ObjectKind::Shape:
      return shape_command(shape_attributes(&node)->shape_code) != ShapeCommand::None;
    case ObjectKind::DownloadedText:
    case ObjectKind::ResidentText:
      return node.font != nullptr && rc.fonts != nullptr && rc.fonts->open != 0;
    case ObjectKind::Spans:
    case ObjectKind::Image:
      return true;
  }
  return false;
}

SHORT render_link(RenderContext& rc, ObjectNode& node) {
  rc.object_cache_emptied = false;
  rc.font_cache_emptied = false;
  if (!can_render(rc, node)) {
    return *rc.channel.status;
  }
  // A clip the printer has no shape for is left off, as if the object had none.
  ClipObject* const clip = node.clip != nullptr && is_known_clip(node.clip->type) ? node.clip : nullptr;

  // Downloads first: the printer's defined objects may refer to the fonts and patterns
  // that an emptied cache took away, so the object cache goes with them.
  const bool text = node.kind == ObjectKind::DownloadedText || node.kind == ObjectKind::ResidentText;
  bool emptied = false;
  if (text) {
    download_glyphs(rc, node, emptied);
    if (emptied) {
      empty_object_cache(rc);
    }
  }
  if (node.pattern != nullptr) {
    download_pattern(rc, *node.pattern, emptied);
    if (emptied) {
      empty_object_cache(rc);
    }
  }
  // A clip and the object take two ids at most; the printer knows ids up to 65,532.
  if (rc.table.render.next_object_id > kLastObjectIdBeforeReset) {
    empty_object_cache(rc);
  }

  switch (node.kind) {
    case ObjectKind::Spans:
      render_spans(rc, node, clip);
      break;
    case ObjectKind::Image:
      render_image(rc, node, clip);
      break;
    default:
      render_defined_object(rc, node, clip);
      break;
  }
  return *rc.channel.status;
}

void reset_render_state(RenderState& state) {
  state = RenderState{};
  state.next_object_id = 1;
  state.next_pattern_slot = 1;
}

}  // namespace

// ---- Exported to the page end -------------------------------------------------------------

SHORT render_page(Channel& channel, BandTable& table, FontStore* fonts) {
  if (*channel.status != DL_OK) {
    return *channel.status;
  }
  if (table.bands == nullptr) {
    return DL_ERR_PARAM;
  }
  RenderContext rc{channel, table, fonts, false, false};
  reset_render_state(table.render);

  for (DWORD band = 0; band < table.band_count; ++band) {
    // The printer forgets its clip at each band.
    table.render.current_clip_id = 0;
    // The links and their objects lie wherever the pool had room when the page was drawn: a
    // second walk runs kAhead links in front and asks for each link and its object, so that
    // they have arrived by the time they are written.
    constexpr int kAhead = 6;
    const BandLink* ahead = table.bands[band].first;
    for (int n = 0; n < kAhead && ahead != nullptr; ++n, ahead = ahead->next) {
      __builtin_prefetch(ahead->node);
      __builtin_prefetch(ahead->next);
    }
    for (BandLink* link = table.bands[band].first; link != nullptr && *channel.status == DL_OK; link = link->next) {
      if (ahead != nullptr) {
        __builtin_prefetch(ahead->node);
        __builtin_prefetch(ahead->next);
        ahead = ahead->next;
      }
      if (link->node != nullptr) {
        render_link(rc, *link->node);
      }
    }
    if (write_band_end(channel, static_cast<WORD>(band)) != DL_OK) {
      return *channel.status;
    }
  }
  return write_pattern_select(channel, 0, SelectMode::DeleteAll);
}

}  // namespace pdl

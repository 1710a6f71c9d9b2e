// Clip objects and path objects: what a drawing hook receives as CLIPOBJ and PATHOBJ, their
// enumeration, a clip's outline as a path, and the paths a driver builds itself.
//
// The engine keeps every object it hands out in a table keyed by the object's address, so a
// pointer the engine did not make (or made and freed) is recognised and left alone.
#include "eng/clip_path.h"

#include "eng/blit.h"

#include "gdi/gdi_objects.h"
#include "gdi/geometry.h"
#include "testing_control/fault_state.h"

#include <winplat/kernel.h>
#include <winplat/testing/engine.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace winplat::eng {

namespace {

// `bezier` runs parallel to `points`, one flag per point.
struct Figure {
  std::vector<POINTFIX> points;
  std::vector<bool> bezier;  // per point; the start point is never a Bezier point
  bool closed = false;
};

// `enum_figure` and `enum_point` are the cursor that PATHOBJ_bEnum advances and PATHOBJ_vEnumStart
// rewinds.
struct PathObject {
  PATHOBJ object{};
  std::vector<Figure> figures;
  bool ellipse = false;
  std::size_t enum_figure = 0;
  std::size_t enum_point = 0;
};

// `enumeration` is the list CLIPOBJ_cEnumStart builds and CLIPOBJ_bEnum hands out from `next`
// onwards.
struct ClipObject {
  CLIPOBJ object{};
  gdi::Region region;
  std::optional<std::vector<Figure>> source_figures;  // the path the clip was made from
  bool source_ellipse = false;
  bool driver_made = false;  // EngCreateClip: the driver's rclBounds is the region
  bool has_enumeration = false;
  std::vector<RECTL> enumeration;
  std::size_t next = 0;
};

// A plain mutex: find_path and find_clip take it themselves, so a caller must not hold it while
// calling them. `points_per_record` 0 means PATHOBJ_bEnum puts no limit on a record.
struct Tables {
  std::mutex mutex;
  std::map<const PATHOBJ*, std::unique_ptr<PathObject>> paths;
  std::map<const CLIPOBJ*, std::unique_ptr<ClipObject>> clips;
  testing::PathTally tally;
  ULONG points_per_record = 0;
};

Tables& tables() {
  static Tables t;
  return t;
}

// The lock covers only the lookup; the returned record is used after it is released.
PathObject* find_path(PATHOBJ* ppo) {
  Tables& t = tables();
  const std::lock_guard lock(t.mutex);
  const auto found = t.paths.find(ppo);
  return found == t.paths.end() ? nullptr : found->second.get();
}

ClipObject* find_clip(CLIPOBJ* pco) {
  Tables& t = tables();
  const std::lock_guard lock(t.mutex);
  const auto found = t.clips.find(pco);
  return found == t.clips.end() ? nullptr : found->second.get();
}

// A fault can fail the call before anything is allocated. `created` counts every path made,
// including those from make_path and CLIPOBJ_ppoGetPath.
PathObject* new_path() {
  if (faults::call_fails(testing::Fault::EngCreatePath)) return nullptr;
  auto path = std::make_unique<PathObject>();
  PathObject* raw = path.get();
  Tables& t = tables();
  const std::lock_guard lock(t.mutex);
  t.paths.emplace(&raw->object, std::move(path));
  ++t.tally.created;
  return raw;
}

// fl and cCurves after a change of the figures.
void update_path_header(PathObject& path) {
  ULONG curves = 0;
  bool beziers = false;
  bool integers = true;
  for (const Figure& figure : path.figures) {
    ULONG bezier_points = 0;
    for (std::size_t k = 1; k < figure.points.size(); ++k) {
      if (figure.bezier[k]) {
        ++bezier_points;
      } else {
        ++curves;
      }
    }
    curves += bezier_points / 3;  // Beziers are only ever added in threes
    beziers = beziers || bezier_points > 0;
    if (figure.closed && figure.points.size() > 1) ++curves;
    for (const POINTFIX& p : figure.points) integers = integers && (p.x & 15) == 0 && (p.y & 15) == 0;
  }
  path.object.cCurves = curves;
  path.object.fl = (beziers ? PO_BEZIERS : 0) | (path.ellipse ? PO_ELLIPSE : 0) | (integers ? PO_ALL_INTEGERS : 0);
}

ClipObject* new_clip() {
  if (faults::call_fails(testing::Fault::EngCreateClip)) return nullptr;
  auto clip = std::make_unique<ClipObject>();
  ClipObject* raw = clip.get();
  Tables& t = tables();
  const std::lock_guard lock(t.mutex);
  t.clips.emplace(&raw->object, std::move(clip));
  return raw;
}

// An empty overlap is normalised to the all-zero rectangle, which callers drop by testing left <
// right.
RECTL intersect(const RECTL& a, const RECTL& b) {
  RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) r = {0, 0, 0, 0};
  return r;
}

// Edges are inclusive, so a rectangle lies inside itself.
bool inside(const RECTL& inner, const RECTL& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

}  // namespace

// Zero or one rectangle gives FC_RECT, up to four FC_RECT4, more FC_COMPLEX. A primitive, even one
// given inverted, narrows rclBounds and is trivial when it lies within a one-rectangle region:
// region (0,0,100,100) and primitive (10,10,20,20) give DC_TRIVIAL with bounds (10,10,20,20).
// Without a primitive only the caller's `unclipped` allows DC_TRIVIAL.
CLIPOBJ* make_clip(const gdi::Region& area, const RECTL* primitive, ULONG uniq, bool unclipped) {
  ClipObject* clip = new_clip();
  if (clip == nullptr) return nullptr;
  clip->region = area;
  CLIPOBJ& object = clip->object;
  object.iUniq = uniq;
  object.iMode = TC_RECTANGLES;
  const std::size_t count = area.rects().size();
  object.iFComplexity = count <= 1 ? FC_RECT : count <= 4 ? FC_RECT4 : FC_COMPLEX;
  RECTL bounds = area.bounds();
  if (primitive != nullptr) {
    const RECTL normal{std::min(primitive->left, primitive->right), std::min(primitive->top, primitive->bottom),
                       std::max(primitive->left, primitive->right), std::max(primitive->top, primitive->bottom)};
    bounds = intersect(bounds, normal);
    object.iDComplexity = count == 1 && inside(normal, area.bounds()) ? DC_TRIVIAL : count <= 1 ? DC_RECT : DC_COMPLEX;
  } else {
    object.iDComplexity = count == 1 && unclipped ? DC_TRIVIAL : count <= 1 ? DC_RECT : DC_COMPLEX;
  }
  object.rclBounds = bounds;
  return &clip->object;
}

// Figures without points are dropped; each Bezier list is padded with false to the point count,
// and the start point is forced to a line point.
PATHOBJ* make_path(const gdi::DevicePath& path, bool ellipse) {
  PathObject* made = new_path();
  if (made == nullptr) return nullptr;
  for (const gdi::Subpath& sub : path) {
    if (sub.points.empty()) continue;
    made->figures.push_back({sub.points, sub.bezier, sub.closed});
    made->figures.back().bezier.resize(sub.points.size(), false);
    made->figures.back().bezier[0] = false;
  }
  made->ellipse = ellipse;
  update_path_header(*made);
  return &made->object;
}

void reset_path_state() {
  Tables& t = tables();
  const std::lock_guard lock(t.mutex);
  t.tally = {};
  t.points_per_record = 0;
}

unsigned live_path_count() {
  Tables& t = tables();
  const std::lock_guard lock(t.mutex);
  return static_cast<unsigned>(t.paths.size());
}

unsigned live_clip_count() {
  Tables& t = tables();
  const std::lock_guard lock(t.mutex);
  return static_cast<unsigned>(t.clips.size());
}

}  // namespace winplat::eng

namespace winplat::testing {

WINPLAT_EXPORT PathTally path_tally() {
  eng::Tables& t = eng::tables();
  const std::lock_guard lock(t.mutex);
  return t.tally;
}

WINPLAT_EXPORT void set_path_points_per_record(ULONG points) {
  eng::Tables& t = eng::tables();
  const std::lock_guard lock(t.mutex);
  t.points_per_record = points;
}

// A DC without its own clip counts as unclipped, which lets a one-rectangle area be DC_TRIVIAL.
WINPLAT_EXPORT CLIPOBJ* clip_for_dc(HDC hdc, const RECTL* primitive_bounds) {
  ULONG uniq = 0;
  const auto area = gdi::effective_region(hdc, &uniq);
  if (!area) return nullptr;
  const auto state = gdi::find_dc_state(hdc);
  return eng::make_clip(*area, primitive_bounds, uniq, !state->clip.has_value());
}

// A null list with a count of 0 is allowed and gives an empty region.
WINPLAT_EXPORT CLIPOBJ* clip_for_rects(const RECTL* rects, ULONG count, const RECTL* primitive_bounds, ULONG iUniq) {
  if (rects == nullptr && count != 0) return nullptr;
  return eng::make_clip(gdi::Region::from_rects({rects, count}), primitive_bounds, iUniq, false);
}

// The figures are copied, so later changes to the path do not reach the clip; from then on
// CLIPOBJ_ppoGetPath returns them instead of the region's outline.
WINPLAT_EXPORT bool set_clip_source_path(CLIPOBJ* clip, PATHOBJ* path) {
  eng::ClipObject* target = eng::find_clip(clip);
  eng::PathObject* source = eng::find_path(path);
  if (target == nullptr || source == nullptr) return false;
  target->source_figures = source->figures;
  target->source_ellipse = (path->fl & PO_ELLIPSE) != 0;
  return true;
}

WINPLAT_EXPORT HRGN region_from_path(PATHOBJ* path, int fill_mode) {
  eng::PathObject* source = eng::find_path(path);
  if (source == nullptr || (fill_mode != ALTERNATE && fill_mode != WINDING)) return nullptr;
  // The GDI's own path-to-region geometry, so figures and clip paths flatten alike.
  gdi::DevicePath device;
  for (const eng::Figure& figure : source->figures) device.push_back({figure.points, figure.bezier, figure.closed});
  auto region = gdi::region_of_path(device, fill_mode == WINDING ? gdi::FillRule::Winding : gdi::FillRule::Alternate);
  // Through the region calls, so the result is an ordinary region object.
  const HRGN result = CreateRectRgn(0, 0, 0, 0);
  const auto object = gdi::find_region(result);
  if (object == nullptr) return nullptr;
  object->region = std::move(region);
  return result;
}

WINPLAT_EXPORT CLIPOBJ* clip_for_region(HRGN hrgn, const RECTL* primitive_bounds, ULONG iUniq) {
  const auto region = gdi::find_region(hrgn);
  if (region == nullptr) return nullptr;
  return eng::make_clip(region->region, primitive_bounds, iUniq, false);
}

}  // namespace winplat::testing

// ---- Exports -------------------------------------------------------------------------------

using namespace winplat::eng;

// The old enumeration is dropped even when the type or direction is refused, leaving an empty list
// for CLIPOBJ_bEnum. Without bAll each rectangle is cut to rclBounds and empty ones are left out;
// a clip from EngCreateClip enumerates just its rclBounds.
extern "C" WINPLAT_EXPORT ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection,
                                                            ULONG cLimit) {
  ClipObject* clip = find_clip(pco);
  if (clip == nullptr) return 0;
  clip->has_enumeration = true;
  clip->enumeration.clear();
  clip->next = 0;
  if (iType != CT_RECTANGLES || iDirection > CD_ANY) return 0;
  const winplat::gdi::Region source =
      clip->driver_made ? winplat::gdi::Region::from_rect(pco->rclBounds) : clip->region;
  for (const RECTL& r : source.rects()) {
    if (bAll) {
      clip->enumeration.push_back(r);
      continue;
    }
    const RECTL cut = intersect(r, pco->rclBounds);
    if (cut.left < cut.right) clip->enumeration.push_back(cut);
  }
  // The list is in CD_RIGHTDOWN order; the other orders reverse the bands, the rectangles
  // inside each band, or both.
  std::vector<RECTL>& list = clip->enumeration;
  const bool up = iDirection == CD_RIGHTUP || iDirection == CD_LEFTUP;
  const bool left = iDirection == CD_LEFTDOWN || iDirection == CD_LEFTUP;
  // With bands [A B] and [C] below, CD_RIGHTUP reverses everything to C B A and then each band to
  // C A B; CD_LEFTDOWN reverses only inside bands, giving B A C; CD_LEFTUP keeps the full
  // reversal, C B A.
  if (up) std::reverse(list.begin(), list.end());  // bands reversed, and each band's order too
  if (up != left) {
    for (std::size_t i = 0; i < list.size();) {
      std::size_t j = i + 1;
      while (j < list.size() && list[j].top == list[i].top) ++j;
      std::reverse(list.begin() + static_cast<std::ptrdiff_t>(i), list.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
  const ULONG count = static_cast<ULONG>(list.size());
  // cLimit 0 means no limit; a list longer than cLimit reports 0xFFFFFFFF.
  return cLimit != 0 && count > cLimit ? 0xFFFFFFFF : count;
}

// TRUE while rectangles remain after this batch; the last batch returns FALSE but may still carry
// rectangles, so 5 rectangles with room for 2 come as 2 (TRUE), 2 (TRUE), 1 (FALSE). Without a
// prior CLIPOBJ_cEnumStart the default enumeration is started first.
extern "C" WINPLAT_EXPORT BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pv) {
  ClipObject* clip = find_clip(pco);
  if (clip == nullptr || pv == nullptr || cj < sizeof(ULONG)) return FALSE;
  if (!clip->has_enumeration) CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  auto* batch = reinterpret_cast<ENUMRECTS*>(pv);
  const std::size_t room = (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
  batch->c = 0;
  // A buffer with no room for a single rectangle returns FALSE with c set to 0.
  if (room == 0) return FALSE;
  const std::size_t take = std::min(room, clip->enumeration.size() - clip->next);
  RECTL* out = batch->arcl;  // the caller's buffer runs on past the declared single entry
  for (std::size_t k = 0; k < take; ++k) out[k] = clip->enumeration[clip->next + k];
  clip->next += take;
  batch->c = static_cast<ULONG>(take);
  return clip->next < clip->enumeration.size() ? TRUE : FALSE;
}

// Each call makes a new path, which the caller deletes with EngDeletePath. Without a source path,
// each outline ring of the region becomes a closed line figure in 28.4 fixed point, so (3, 5)
// becomes (48, 80).
extern "C" WINPLAT_EXPORT PATHOBJ* APIENTRY CLIPOBJ_ppoGetPath(CLIPOBJ* pco) {
  ClipObject* clip = find_clip(pco);
  if (clip == nullptr) return nullptr;
  PathObject* path = new_path();
  if (path == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (clip->source_figures) {
    path->figures = *clip->source_figures;
    path->ellipse = clip->source_ellipse;
    update_path_header(*path);
    return &path->object;
  }
  const winplat::gdi::Region source =
      clip->driver_made ? winplat::gdi::Region::from_rect(pco->rclBounds) : clip->region;
  for (const auto& ring : source.outline()) {
    Figure figure;
    for (const POINTL& p : ring) figure.points.push_back({p.x * 16, p.y * 16});
    figure.bezier.assign(figure.points.size(), false);
    figure.closed = true;
    path->figures.push_back(std::move(figure));
  }
  update_path_header(*path);
  return &path->object;
}

// rclBounds starts zeroed; the driver writes its own rectangle there, and enumeration and the path
// use it as the whole region.
extern "C" WINPLAT_EXPORT CLIPOBJ* APIENTRY EngCreateClip() {
  ClipObject* clip = new_clip();
  if (clip == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  clip->driver_made = true;
  clip->object.iDComplexity = DC_RECT;
  clip->object.iFComplexity = FC_RECT;
  clip->object.iMode = TC_RECTANGLES;
  return &clip->object;
}

// Unlike EngDeletePath, this is not counted in the tally; an unknown pointer is ignored.
extern "C" WINPLAT_EXPORT VOID APIENTRY EngDeleteClip(CLIPOBJ* pco) {
  Tables& t = tables();
  const std::lock_guard lock(t.mutex);
  t.clips.erase(pco);
}

extern "C" WINPLAT_EXPORT PATHOBJ* APIENTRY EngCreatePath() {
  PathObject* path = new_path();
  if (path == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  update_path_header(*path);
  return &path->object;
}

// Only a path that was really in the table counts as deleted.
extern "C" WINPLAT_EXPORT VOID APIENTRY EngDeletePath(PATHOBJ* ppo) {
  Tables& t = tables();
  const std::lock_guard lock(t.mutex);
  if (t.paths.erase(ppo) != 0) ++t.tally.deleted;
}

extern "C" WINPLAT_EXPORT VOID APIENTRY PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  PathObject* path = find_path(ppo);
  if (path == nullptr) return;
  path->enum_figure = 0;
  path->enum_point = 0;
}

// pptfx points into the figure's own storage, so a record is valid only until the path changes.
// With a limit of 3, a start plus 4 line points comes as 3 points with PD_BEGINSUBPATH, then 2
// with PD_ENDSUBPATH. Returns TRUE while figures remain after this record.
extern "C" WINPLAT_EXPORT BOOL APIENTRY PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  PathObject* path = find_path(ppo);
  if (path == nullptr || ppd == nullptr) return FALSE;
  *ppd = {0, 0, nullptr};
  if (path->enum_figure >= path->figures.size()) return FALSE;
  ULONG limit = 0;
  {
    Tables& t = tables();
    const std::lock_guard lock(t.mutex);
    // Read under the lock, which find_path has already released.
    limit = t.points_per_record;
  }
  Figure& figure = path->figures[path->enum_figure];
  const std::size_t size = figure.points.size();
  std::size_t start = path->enum_point;
  std::size_t end = start;
  FLONG flags = 0;
  if (start == 0) {
    flags |= PD_BEGINSUBPATH;
    end = 1;
  }
  // One run of lines or of Beziers, as far as the record's room allows.
  if (end < size) {
    const bool bezier = figure.bezier[end];
    std::size_t run_end = end;
    while (run_end < size && figure.bezier[run_end] == bezier) ++run_end;
    std::size_t room = run_end - end;
    if (limit != 0) {
      // A record never starts empty: one line point, or one curve's three points, at least.
      const std::size_t already = end - start;
      const std::size_t free = limit > already ? limit - already : 0;
      std::size_t cap = bezier ? free / 3 * 3 : free;
      // This lets a record go past the limit: with a limit of 2, a Bezier run first gets a record
      // of just the start point, then one of 3 points.
      if (cap == 0 && already == 0) cap = bezier ? 3 : 1;
      room = std::min(room, cap);
    }
    if (room > 0 && bezier) flags |= PD_BEZIERS;
    end += room;
  }
  if (end >= size) {
    flags |= PD_ENDSUBPATH;
    if (figure.closed) flags |= PD_CLOSEFIGURE;
    ++path->enum_figure;
    path->enum_point = 0;
  } else {
    path->enum_point = end;
  }
  ppd->flags = flags;
  ppd->count = static_cast<ULONG>(end - start);
  ppd->pptfx = figure.points.data() + start;
  return path->enum_figure < path->figures.size() ? TRUE : FALSE;
}

// An unknown or empty path gives the all-zero rectangle.
extern "C" WINPLAT_EXPORT VOID APIENTRY PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx) {
  PathObject* path = find_path(ppo);
  if (prectfx == nullptr) return;
  *prectfx = {0, 0, 0, 0};
  if (path == nullptr) return;
  bool first = true;
  for (const Figure& figure : path->figures) {
    for (const POINTFIX& p : figure.points) {
      if (first) {
        *prectfx = {p.x, p.y, p.x, p.y};
        first = false;
      }
      prectfx->xLeft = std::min(prectfx->xLeft, p.x);
      prectfx->yTop = std::min(prectfx->yTop, p.y);
      prectfx->xRight = std::max(prectfx->xRight, p.x);
      prectfx->yBottom = std::max(prectfx->yBottom, p.y);
    }
  }
}

// A figure holding only its start point is replaced, so of several moves in a row only the last
// stays.
extern "C" WINPLAT_EXPORT BOOL APIENTRY PATHOBJ_bMoveTo(PATHOBJ* ppo, POINTFIX ptfx) {
  PathObject* path = find_path(ppo);
  if (path == nullptr) return FALSE;
  if (!path->figures.empty() && path->figures.back().points.size() == 1) path->figures.pop_back();
  path->figures.push_back({{ptfx}, {false}, false});
  update_path_header(*path);
  return TRUE;
}

namespace {

// Fails without an open last figure, or for a Bezier count that is not a multiple of 3; a count of
// 0 changes nothing but still succeeds.
BOOL extend_figure(PATHOBJ* ppo, const POINTFIX* points, ULONG count, bool bezier) {
  PathObject* path = find_path(ppo);
  if (path == nullptr || points == nullptr || path->figures.empty() || path->figures.back().closed ||
      (bezier && count % 3 != 0)) {
    return FALSE;
  }
  Figure& figure = path->figures.back();
  figure.points.insert(figure.points.end(), points, points + count);
  figure.bezier.insert(figure.bezier.end(), count, bezier);
  update_path_header(*path);
  return TRUE;
}

}  // namespace

extern "C" WINPLAT_EXPORT BOOL APIENTRY PATHOBJ_bPolyLineTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
  return extend_figure(ppo, pptfx, cptfx, false);
}

extern "C" WINPLAT_EXPORT BOOL APIENTRY PATHOBJ_bPolyBezierTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
  return extend_figure(ppo, pptfx, cptfx, true);
}

// Closing stops further PATHOBJ_bPolyLineTo and PATHOBJ_bPolyBezierTo on the figure; a later
// PATHOBJ_bMoveTo starts a new one.
extern "C" WINPLAT_EXPORT BOOL APIENTRY PATHOBJ_bCloseFigure(PATHOBJ* ppo) {
  PathObject* path = find_path(ppo);
  if (path == nullptr || path->figures.empty()) return FALSE;
  path->figures.back().closed = true;
  update_path_header(*path);
  return TRUE;
}

// ---- The clip's rectangles for the engine's own composition -----------------------------------

namespace winplat::eng {

// nullopt means no limit, while an empty vector means nothing may be drawn, as for empty bounds.
// find_clip is called before the lock is taken, because the mutex is not recursive.
std::optional<std::vector<RECTL>> clip_rectangles(CLIPOBJ* pco) {
  if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) return std::nullopt;
  std::vector<RECTL> rects;
  const ClipObject* clip = find_clip(pco);
  if (pco->iDComplexity != DC_COMPLEX || clip == nullptr || clip->driver_made) {
    // A rectangle clip is its bounds; so is a complex one the engine did not make, whose
    // rectangles it cannot know.
    if (pco->rclBounds.left < pco->rclBounds.right && pco->rclBounds.top < pco->rclBounds.bottom) {
      rects.push_back(pco->rclBounds);
    }
    return rects;
  }
  Tables& t = tables();
  const std::lock_guard lock(t.mutex);
  for (const RECTL& r : clip->region.rects()) {
    const RECTL cut = intersect(r, pco->rclBounds);
    if (cut.left < cut.right) rects.push_back(cut);
  }
  return rects;
}

}  // namespace winplat::eng

// Page store: band table, object nodes and their band links, clip objects with the sharing
// test, attribute records, costs, and the release of a page with its spill file.
#include "grback/memory/channel.h"
#include "grback/page/object_costs.h"
#include "grback/page/page_store.h"
#include "grback/memory/pool.h"

#include <pdlgen/dlapi.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pdl {
namespace {

using winplat::testing::Fault;

// Passed to channel_setup as the job number.
constexpr DWORD kJobNumber = 0x123456;
// Used as the data block size for pages that must spill, so the object-data pool fills after few
// allocations and later blocks go to the spill file.
constexpr DWORD kSmallBlock = 512;
// Handed to band_table_build unchanged; the band-count test checks that the table stores it as
// given.
constexpr DWORD kObjectBudget = 100000;
constexpr DWORD kPatternBudget = 50000;

// A portrait page of length 6600 with 128-high bands, which gives ceil(6600 / 128) = 52 bands,
// numbered 0 to 51; several tests rely on that count.
PageGeometry portrait_page() { return PageGeometry{0, 4800, 6600, 128, 6600}; }

class PageStoreTest : public testing::Test {
 protected:
  // Pool state is reset before the channel is set up, so the descriptor count taken afterwards is
  // a baseline that later tests compare against after a release or a failed build.
  void SetUp() override {
    pool_reset_for_tests();
    // The channel's own address serves as its pool key, and status_ is the place where later
    // failures report a status, as DL_ERR_WRITE in the clip-storage test.
    ASSERT_EQ(channel_setup(channel_, &status_, reinterpret_cast<PoolKey>(&channel_), kJobNumber, nullptr, nullptr),
              DL_OK);
    baseline_descriptors_ = pool_descriptors_in_use();
  }
  // Injected faults are cleared first so that the release and teardown below cannot be hit by a
  // fault left over from a test.
  void TearDown() override {
    winplat::testing::clear_faults();
    // Release runs even when no table was built, and must come before the channel teardown because
    // releasing the page also resets the channel's page_spill state.
    band_table_release(table_);
    channel_teardown(channel_);
  }

  // ASSERT_EQ inside a void helper only returns from the helper, so a failed build does not stop
  // the calling test by itself.
  void build(const PageGeometry& geometry, DWORD data_block_size = kPoolBlockSize) {
    ASSERT_EQ(band_table_build(table_, channel_, geometry, kObjectBudget, kPatternBudget, data_block_size), DL_OK);
  }

  // The bands that hold a link to the node.
  std::vector<DWORD> bands_of(const ObjectNode* node) const {
    std::vector<DWORD> bands;
    for (DWORD b = 0; b < table_.band_count; ++b) {
      for (const BandLink* link = table_.bands[b].first; link != nullptr; link = link->next) {
        if (link->node == node) {
          bands.push_back(b);
        }
      }
    }
    return bands;
  }

  // Uses EXPECT rather than ASSERT, so a failed allocation or attach is reported but the test goes
  // on with whatever pointer came back.
  ObjectNode* attached_shape(LONG first_y, LONG last_y) {
    ObjectNode* node = new_node(table_, ObjectKind::Shape);
    EXPECT_NE(node, nullptr);
    EXPECT_EQ(attach_object(table_, node, first_y, last_y), DL_OK);
    return node;
  }

  // The spill file's path on the host, inside the test machine root, so tests can check that it
  // exists or is gone.
  std::filesystem::path spill_host_path() const {
    return root_.host_path_of(u"C:\\_qumoc\\dso23456.tmp");
  }

  // Fills the object-data pool so that every further block of the given size spills.
  void fill_object_data(DWORD length) {
    while (pool_allocate(table_.object_data_pool, length) != nullptr) {
    }
  }

  // Maps paths such as the spill file's to real host paths.
  winplat::testing::MachineRoot root_;
  // Receives error statuses from code that reports through the channel rather than through a
  // return value.
  SHORT status_ = DL_OK;
  Channel channel_{};
  // Value-initialised so that releasing a table that was never built is harmless.
  BandTable table_{};
  // Descriptor count right after channel setup; a page release or failed build must bring the
  // count back to this value.
  int baseline_descriptors_ = 0;
};

// ---- Band table -----------------------------------------------------------------------

TEST_F(PageStoreTest, BandCountIsThePageLengthRoundedUpToBands) {
  struct Case {
    LONG length;
    LONG band_height;
    DWORD bands;
  };
  const Case cases[] = {{6600, 128, 52}, {4800, 128, 38}, {128, 128, 1}, {129, 128, 2}, {1, 128, 1}, {7, 1, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " / " << c.band_height);
    // The same table_ is rebuilt for each case without a release, which also exercises rebuilding
    // over an existing page.
    build(PageGeometry{0, 100, c.length, c.band_height, c.length});
    EXPECT_EQ(table_.band_count, c.bands);
    for (DWORD b = 0; b < table_.band_count; ++b) {
      EXPECT_EQ(table_.bands[b].link_count, 0u);
      EXPECT_EQ(table_.bands[b].first, nullptr);
    }
    // Both generations start at 1, not 0, after a build.
    EXPECT_EQ(table_.object_generation, 1u);
    EXPECT_EQ(table_.pattern_generation, 1);
    EXPECT_EQ(table_.object_budget, kObjectBudget);
    EXPECT_EQ(table_.pattern_budget, kPatternBudget);
  }
}

// Each failing build must leave bands null and give back every pool descriptor it took.
TEST_F(PageStoreTest, BuildFailuresLeaveNoPoolBehind) {
  struct Case {
    const char* name;
    PageGeometry geometry;
    SHORT status;
  };
  // A length of 0 or below reports DL_ERR_NOMEM, while a zero band height or an orientation of 4
  // reports DL_ERR_PARAM.
  const Case cases[] = {
      {"page of length 0", {0, 100, 0, 128, 0}, DL_ERR_NOMEM},
      {"negative length", {0, 100, -5, 128, -5}, DL_ERR_NOMEM},
      {"band height 0", {0, 100, 6600, 0, 6600}, DL_ERR_PARAM},
      {"orientation 4", {4, 100, 6600, 128, 6600}, DL_ERR_PARAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(band_table_build(table_, channel_, c.geometry, kObjectBudget, kPatternBudget), c.status);
    EXPECT_EQ(table_.bands, nullptr);
    EXPECT_EQ(pool_descriptors_in_use(), baseline_descriptors_);
  }

  SCOPED_TRACE("no memory for the bands");
  // Fails the first GlobalAlloc, which is the allocation for the bands.
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 1);
  EXPECT_EQ(band_table_build(table_, channel_, portrait_page(), kObjectBudget, kPatternBudget), DL_ERR_NOMEM);
  EXPECT_EQ(pool_descriptors_in_use(), baseline_descriptors_);
  winplat::testing::clear_faults();

  SCOPED_TRACE("no descriptor for the second pool");
  // The vector's element addresses serve as distinct pool keys for filler registrations.
  std::vector<int> fillers(kPoolTableSize);
  int taken = 0;
  // Leaves exactly one free descriptor, so the first pool the build registers succeeds and the
  // second does not.
  while (pool_descriptors_in_use() < kPoolTableSize - 1) {
    ASSERT_TRUE(pool_register(reinterpret_cast<PoolKey>(&fillers[taken++]), 0, 0));
  }
  EXPECT_EQ(band_table_build(table_, channel_, portrait_page(), kObjectBudget, kPatternBudget), DL_ERR_NOMEM);
  // The count stays at one below capacity, which shows the build gave back the descriptor of its
  // first pool when the second failed.
  EXPECT_EQ(pool_descriptors_in_use(), kPoolTableSize - 1);
  // The fillers are released so that TearDown and later tests start with a free descriptor table.
  for (int i = 0; i < taken; ++i) {
    pool_release(reinterpret_cast<PoolKey>(&fillers[i]));
  }
}

// Building over a page that holds an object throws the old objects away instead of keeping them.
TEST_F(PageStoreTest, RebuildDiscardsThePage) {
  build(portrait_page());
  attached_shape(0, 10);
  build(portrait_page());
  EXPECT_EQ(table_.object_count, 0u);
  EXPECT_EQ(table_.objects, nullptr);
  EXPECT_EQ(table_.bands[0].link_count, 0u);
  // Only the new page's pool remains, with a single descriptor.
  EXPECT_EQ(pool_stats(table_.node_pool).descriptors, 1) << "the old page's pool is gone";
}

// ---- Object nodes and band links -----------------------------------------------------

TEST_F(PageStoreTest, NewNodeCarriesItsRecordsInOneAllocation) {
  build(portrait_page());
  const ObjectKind kinds[] = {ObjectKind::Shape, ObjectKind::DownloadedText, ObjectKind::ResidentText,
                              ObjectKind::Spans, ObjectKind::Image};
  for (ObjectKind kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    const int live = pool_stats(table_.node_pool).live_allocations;
    ObjectNode* node = new_node(table_, kind);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(pool_stats(table_.node_pool).live_allocations, live + 1);
    EXPECT_EQ(node->kind, kind);
    EXPECT_EQ(node->object_id, 0);
    EXPECT_EQ(node->generation, 0u);
    EXPECT_EQ(node->cost, 0u);
    EXPECT_EQ(node->data_length, 0u);
    EXPECT_EQ(node->clip, nullptr);
    EXPECT_EQ(node->pattern, nullptr);
    EXPECT_EQ(node->font, nullptr);
    EXPECT_EQ(node->next, nullptr);
    ASSERT_NE(node->attributes, nullptr);
    EXPECT_GT(static_cast<BYTE*>(node->attributes), reinterpret_cast<BYTE*>(node));
    if (kind == ObjectKind::Image) {
      ASSERT_NE(node->image, nullptr);
      EXPECT_GT(reinterpret_cast<BYTE*>(node->image), static_cast<BYTE*>(node->attributes));
      EXPECT_EQ(node->image->colour_table, nullptr);
      EXPECT_EQ(node->image->image_data, nullptr);
      // Reaches the format through the attributes record that image_attributes returns for the
      // node.
      EXPECT_EQ(image_attributes(node)->format, 0);
    } else {
      EXPECT_EQ(node->data, nullptr);
    }
    // Discarding brings the live count back, so the one allocation is the whole footprint of a
    // bare node.
    discard_node(node);
    EXPECT_EQ(pool_stats(table_.node_pool).live_allocations, live);
  }
  // new_node refuses these kind values and returns null.
  EXPECT_EQ(new_node(table_, static_cast<ObjectKind>(5)), nullptr);
  EXPECT_EQ(new_node(table_, static_cast<ObjectKind>(0)), nullptr);
  EXPECT_EQ(new_node(table_, static_cast<ObjectKind>(7)), nullptr);
}

// The freed chunk comes back for the next node, so new_node must clear what it takes: the cost and
// colour written before the discard read as zero afterwards.
TEST_F(PageStoreTest, NodeFromReusedMemoryStartsEmpty) {
  build(portrait_page());
  ObjectNode* first = new_node(table_, ObjectKind::DownloadedText);
  ASSERT_NE(first, nullptr);
  first->cost = 0xDEAD;
  text_attributes(first)->colour1 = 0xBEEF;
  discard_node(first);
  ObjectNode* second = new_node(table_, ObjectKind::DownloadedText);
  ASSERT_EQ(second, first) << "the freed chunk is taken again";
  EXPECT_EQ(second->cost, 0u);
  EXPECT_EQ(text_attributes(second)->colour1, 0u);
}

// A y value falls in band y / 128, clamped to 0 .. 51: 100 .. 300 gives 0 .. 2, 127 .. 128
// straddles bands 0 and 1, and 6500 .. 9000 starts in band 50 and is cut at band 51.
TEST_F(PageStoreTest, AttachLinksEveryBandTheObjectTouches) {
  build(portrait_page());
  struct Case {
    const char* name;
    LONG first_y;
    LONG last_y;
    std::vector<DWORD> bands;
  };
  // An object wholly below the page (7000 / 128 = 54) or with last above first gets no link at
  // all.
  const Case cases[] = {
      {"y 100 to 300", 100, 300, {0, 1, 2}},
      {"one dot", 128, 128, {1}},
      {"band edges", 127, 128, {0, 1}},
      {"negative first y", -50, 10, {0}},
      {"past the page end", 6500, 9000, {50, 51}},
      {"whole page and more", -1000, 100000, {}},  // filled in below
      {"wholly below the page", 7000, 7100, {}},
      {"last above first", 300, 100, {}},
  };
  // table_ is not rebuilt between cases, so object_count and the objects list build up across
  // them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD count = table_.object_count;
    ObjectNode* node = attached_shape(c.first_y, c.last_y);
    std::vector<DWORD> expected = c.bands;
    if (std::string(c.name) == "whole page and more") {
      // 52 is the portrait page's band count, so this object is linked into every band.
      for (DWORD b = 0; b < 52; ++b) {
        expected.push_back(b);
      }
    }
    EXPECT_EQ(bands_of(node), expected);
    // Counted and listed even when no band is touched.
    EXPECT_EQ(table_.object_count, count + 1);
    EXPECT_EQ(table_.objects, node);
  }
}

// Band 1 covers y 128 to 255 and all three objects touch it, so its list shows that links are
// added at the tail in attach order.
TEST_F(PageStoreTest, BandsKeepDrawingOrder) {
  build(portrait_page());
  ObjectNode* a = attached_shape(100, 300);
  ObjectNode* b = attached_shape(200, 200);
  ObjectNode* c = attached_shape(0, 130);
  const Band& band1 = table_.bands[1];
  ASSERT_EQ(band1.link_count, 3u);
  EXPECT_EQ(band1.first->node, a);
  EXPECT_EQ(band1.first->next->node, b);
  EXPECT_EQ(band1.first->next->next->node, c);
  EXPECT_EQ(band1.last->node, c);
  EXPECT_EQ(band1.last->next, nullptr);
  // The all-objects list is newest first.
  EXPECT_EQ(table_.objects, c);
  EXPECT_EQ(c->next, b);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(a->next, nullptr);
}

// The count saturates at 0xFFFFFFFF instead of wrapping to 0.
TEST_F(PageStoreTest, ObjectCountStopsAtItsLargestValue) {
  build(portrait_page());
  table_.object_count = 0xFFFFFFFEu;
  attached_shape(0, 0);
  EXPECT_EQ(table_.object_count, 0xFFFFFFFFu);
  attached_shape(0, 0);
  EXPECT_EQ(table_.object_count, 0xFFFFFFFFu);
}

// Both objects overlap bands 1 and 2, so taking the later one back must leave the earlier one as
// the tail of those bands.
TEST_F(PageStoreTest, TheLastObjectAttachedCanBeTakenBack) {
  build(portrait_page());
  ObjectNode* earlier = attached_shape(100, 300);  // bands 0 .. 2
  ObjectNode* last = attached_shape(200, 450);     // bands 1 .. 3
  // earlier is not the head of the objects list, so this call changes nothing.
  detach_last_object(table_, earlier);
  EXPECT_EQ(table_.objects, last) << "only the object attached last is taken back";

  detach_last_object(table_, last);
  EXPECT_EQ(bands_of(last), std::vector<DWORD>{});
  EXPECT_EQ(bands_of(earlier), (std::vector<DWORD>{0, 1, 2}));
  EXPECT_EQ(table_.objects, earlier);
  EXPECT_EQ(table_.object_count, 1u);
  for (DWORD b = 0; b <= 2; ++b) {
    EXPECT_EQ(table_.bands[b].link_count, 1u);
    EXPECT_EQ(table_.bands[b].last->node, earlier);
    EXPECT_EQ(table_.bands[b].last->next, nullptr);
  }
  // Band 3 held only the detached object, so its first and last are both null again.
  EXPECT_EQ(table_.bands[3].link_count, 0u);
  EXPECT_EQ(table_.bands[3].first, nullptr);
  EXPECT_EQ(table_.bands[3].last, nullptr);

  // The bands take further objects at their tails as before.
  ObjectNode* next = attached_shape(300, 400);
  EXPECT_EQ(bands_of(next), (std::vector<DWORD>{2, 3}));
  EXPECT_EQ(table_.bands[2].first->next->node, next);
}

TEST_F(PageStoreTest, AttachWithoutMemoryLeavesTheTableAsItWas) {
  build(portrait_page());
  // Takes bands 0 and 1, so a later object on bands 0 .. 2 shares band 0 and band 1 with it.
  ObjectNode* earlier = attached_shape(100, 200);
  ObjectNode* node = new_node(table_, ObjectKind::Shape);
  ASSERT_NE(node, nullptr);
  // Leave room in the node pool's block for exactly one link, so the second link of a
  // three-band object needs a new block, which the platform then refuses.
  const PoolStats stats = pool_stats(table_.node_pool);
  ASSERT_EQ(stats.blocks, 1);
  ASSERT_EQ(stats.free_chunks, 1);
  // The expression is two chunk headers, which the test takes to be one header plus one 16-byte
  // link.
  const DWORD link_chunk = 2 * kPoolChunkHeaderSize;  // header and a 16-byte link
  // An allocation uses its size plus one header, so asking for free_bytes minus link_chunk minus a
  // header leaves exactly link_chunk bytes free: room for the band 0 link and nothing more.
  ASSERT_NE(pool_allocate(table_.node_pool, stats.free_bytes - link_chunk - kPoolChunkHeaderSize), nullptr);
  ASSERT_EQ(pool_stats(table_.node_pool).free_bytes, link_chunk);

  // The band 1 link then needs a new block, and this fault makes that block's GlobalAlloc fail.
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 1);
  const int live = pool_stats(table_.node_pool).live_allocations;
  EXPECT_EQ(attach_object(table_, node, 100, 300), DL_ERR_NOMEM);
  // The band 0 link already taken must have been freed when the attach failed.
  EXPECT_EQ(pool_stats(table_.node_pool).live_allocations, live) << "links taken were not given back";
  EXPECT_EQ(table_.object_count, 1u);
  EXPECT_EQ(table_.objects, earlier);
  EXPECT_EQ(bands_of(node), std::vector<DWORD>{});
  EXPECT_EQ(table_.bands[1].link_count, 1u);
  EXPECT_EQ(table_.bands[2].link_count, 0u);
  // Band 0's tail still ends the list, so the freed link was unhooked as well as freed.
  EXPECT_EQ(table_.bands[0].last->next, nullptr);
  // The node was never attached, so discarding it is the caller's job after the failure.
  discard_node(node);

  winplat::testing::clear_faults();
  ObjectNode* again = attached_shape(100, 300);
  EXPECT_EQ(bands_of(again), (std::vector<DWORD>{0, 1, 2}));
}

TEST_F(PageStoreTest, DiscardNodeGivesBackItsLists) {
  build(portrait_page());
  // Counted before the nodes are made, so the final check shows that nodes and their appended
  // block lists gave back all they took from the node pool.
  const int records = pool_stats(table_.node_pool).live_allocations;
  const BYTE bytes[16] = {1, 2, 3};
  ObjectNode* image = new_node(table_, ObjectKind::Image);
  ASSERT_NE(image, nullptr);
  // The image gets a colour table of one block and image data of two blocks, and the shape gets
  // one data block, so each list type that discard_node frees is exercised.
  ASSERT_NE(append_block(table_.image_data, bytes, 6, image->image->colour_table), nullptr);
  ASSERT_NE(append_block(table_.image_data, bytes, 16, image->image->image_data), nullptr);
  ASSERT_NE(append_block(table_.image_data, bytes, 16, image->image->image_data), nullptr);
  ObjectNode* shape = new_node(table_, ObjectKind::Shape);
  ASSERT_NE(shape, nullptr);
  ASSERT_NE(append_block(table_.object_data, bytes, 8, shape->data), nullptr);
  discard_node(image);
  discard_node(shape);
  EXPECT_EQ(pool_stats(table_.node_pool).live_allocations, records);
}

// Both nodes and a clip are reset, including a stamp at the largest DWORD value.
TEST_F(PageStoreTest, ResetGenerationStampsForgetsEveryDefinition) {
  build(portrait_page());
  ObjectNode* a = attached_shape(0, 10);
  ObjectNode* b = attached_shape(0, 10);
  const BYTE rect[8] = {};
  ClipObject* clip = new_clip(table_, kClipRectangle, 2, rect, 8, ClipBox{0, 0, 0, 0});
  ASSERT_NE(clip, nullptr);
  a->generation = 7;
  b->generation = 0xFFFFFFFFu;
  clip->generation = 9;
  reset_generation_stamps(table_);
  EXPECT_EQ(a->generation, 0u);
  EXPECT_EQ(b->generation, 0u);
  EXPECT_EQ(clip->generation, 0u);
}

// ---- Clip objects -------------------------------------------------------------------

std::vector<BYTE> polygon_data(std::initializer_list<SHORT> coordinates) {
  std::vector<BYTE> data;
  for (SHORT v : coordinates) {
    data.push_back(static_cast<BYTE>(static_cast<WORD>(v) >> 8));
    data.push_back(static_cast<BYTE>(v));
  }
  return data;
}

// The low byte of the type word selects rectangle, polygon or curved path; bit 0x100, the second
// fill rule, is kept for polygons and paths but dropped for rectangles, and other high bits such
// as 0xF200 are dropped.
TEST_F(PageStoreTest, ClipTypesCostsAndPointValues) {
  build(portrait_page());
  struct Case {
    const char* name;
    WORD type_word;
    WORD count;
    WORD stored_type;
    DWORD cost;
    WORD point_value;
  };
  // The costs fit 124 plus 4 per point for rectangles and polygons (5 points give 144) and 132
  // plus 8 per point for curved paths (5 points give 172).
  const Case cases[] = {
      {"rectangle", 1, 2, 1, 132, 2},
      {"rectangle ignores the fill rule", 0x101, 2, 1, 132, 2},
      {"polygon", 2, 5, 2, 144, 4},
      {"polygon, second fill rule", 0x102, 5, 0x102, 144, 4},
      {"curved path", 3, 5, 3, 172, 4},
      {"curved path, second fill rule", 0x103, 5, 0x103, 172, 4},
      {"other bits dropped", 0xF202, 3, 2, 136, 2},
  };
  BYTE data[40] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Changing the first byte keeps each clip different from the head of the clip list, so none is
    // shared with the previous case.
    data[0]++;  // never the same as the clip before
    ClipObject* clip = new_clip(table_, c.type_word, c.count, data, 20, ClipBox{1, 2, 3, 4});
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->type, c.stored_type);
    EXPECT_EQ(clip->cost, c.cost);
    EXPECT_EQ(clip_cost(c.type_word, c.count), c.cost);
    EXPECT_EQ(clip->point_value, c.point_value);
    // The stored length is the length passed in, not one derived from the point count.
    EXPECT_EQ(clip->data_length, 20u);
    EXPECT_EQ(clip->object_id, 0);
    EXPECT_EQ(clip->generation, 0u);
    EXPECT_EQ(table_.clips, clip);
  }

  // A refused clip must leave no allocation behind in the node pool.
  const int clips = pool_stats(table_.node_pool).live_allocations;
  EXPECT_EQ(new_clip(table_, 0, 2, data, 8, ClipBox{}), nullptr) << "type 0";
  EXPECT_EQ(new_clip(table_, 4, 2, data, 8, ClipBox{}), nullptr) << "type 4";
  EXPECT_EQ(new_clip(table_, 2, 0, data, 0, ClipBox{}), nullptr) << "polygon without points";
  EXPECT_EQ(new_clip(table_, 3, 0, data, 2, ClipBox{}), nullptr) << "path without points";
  EXPECT_EQ(new_clip(table_, 2, 2, nullptr, 8, ClipBox{}), nullptr) << "no data";
  EXPECT_EQ(pool_stats(table_.node_pool).live_allocations, clips);
}

// A new clip is compared only with the head of the clip list: same type word, bytes and box return
// that clip instead of making a new one.
TEST_F(PageStoreTest, ClipIsSharedOnlyWithTheMostRecentClip) {
  build(portrait_page());
  const auto triangle = polygon_data({10, 10, 50, 10, 30, 40});
  const auto square = polygon_data({10, 10, 20, 20});
  const ClipBox box{10, 10, 50, 40};
  ClipObject* first = new_clip(table_, kClipPolygon, 3, triangle.data(), 12, box);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(new_clip(table_, kClipPolygon, 3, triangle.data(), 12, box), first);

  struct Case {
    const char* name;
    WORD type_word;
    std::vector<BYTE> data;
    ClipBox box;
  };
  auto changed = triangle;
  // Flips the lowest bit of the last byte, so only the final byte differs.
  changed[11] ^= 1;
  const Case different[] = {
      {"other fill rule", kClipPolygon | kClipSecondFillRule, triangle, box},
      {"one byte differs", kClipPolygon, changed, box},
      {"other bounding box", kClipPolygon, triangle, ClipBox{10, 10, 50, 41}},
      {"curve of the same bytes", kClipCurve, triangle, box},
  };
  for (const Case& c : different) {
    SCOPED_TRACE(c.name);
    // Each case starts on a fresh page so base is the head of the list when the other clip is
    // made.
    band_table_release(table_);
    build(portrait_page());
    ClipObject* base = new_clip(table_, kClipPolygon, 3, triangle.data(), 12, box);
    ClipObject* other = new_clip(table_, c.type_word, 3, c.data.data(), 12, c.box);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, base);
    EXPECT_EQ(table_.clips, other);
    // A new clip is pushed at the head, ahead of the one it was compared with.
    EXPECT_EQ(other->next, base);
  }

  // The clip list from the last loop iteration is still present here; the head is then a curve, so
  // a is a new clip.
  SCOPED_TRACE("the same polygon after another clip");
  ClipObject* a = new_clip(table_, kClipPolygon, 3, triangle.data(), 12, box);
  ClipObject* b = new_clip(table_, kClipPolygon, 2, square.data(), 8, ClipBox{10, 10, 20, 20});
  // b is now the head, so this identical triangle is not matched against a and becomes a third
  // clip.
  ClipObject* a_again = new_clip(table_, kClipPolygon, 3, triangle.data(), 12, box);
  ASSERT_NE(a_again, nullptr);
  EXPECT_NE(a_again, a);
  EXPECT_NE(a_again, b);
  EXPECT_EQ(table_.clips, a_again);
}

TEST_F(PageStoreTest, SpilledClipIsComparedAfterReadBack) {
  // With small blocks and the object-data pool full, the clip bytes are written to the spill file.
  build(portrait_page(), kSmallBlock);
  fill_object_data(12);
  const auto triangle = polygon_data({10, 10, 50, 10, 30, 40});
  const ClipBox box{10, 10, 50, 40};
  ClipObject* spilled = new_clip(table_, kClipPolygon, 3, triangle.data(), 12, box);
  ASSERT_NE(spilled, nullptr);
  ASSERT_EQ(spilled->data->in_file, 1);
  // The spilled bytes are read back for the comparison, so an identical clip is still shared.
  EXPECT_EQ(new_clip(table_, kClipPolygon, 3, triangle.data(), 12, box), spilled);

  auto changed = triangle;
  changed[0] ^= 0x80;
  ClipObject* other = new_clip(table_, kClipPolygon, 3, changed.data(), 12, box);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, spilled);

  // Bytes that cannot be read back count as different: a new clip, no status.
  winplat::testing::fail_nth_call(Fault::ReadFile, 1);
  ClipObject* unread = new_clip(table_, kClipPolygon, 3, changed.data(), 12, box);
  ASSERT_NE(unread, nullptr);
  EXPECT_NE(unread, other);
  EXPECT_EQ(status_, DL_OK);
  // Read-back buffers come from the channel's general pool, and none may remain after the
  // comparisons.
  EXPECT_EQ(pool_stats(channel_.general_pool).live_allocations, 0) << "read-back copies were not freed";
}

TEST_F(PageStoreTest, ClipWhoseDataCannotBeStoredIsNotKept) {
  build(portrait_page(), kSmallBlock);
  const auto square = polygon_data({10, 10, 20, 20});
  ClipObject* kept = new_clip(table_, kClipPolygon, 2, square.data(), 8, ClipBox{10, 10, 20, 20});
  ASSERT_NE(kept, nullptr);
  // The square clip was stored first, before the pool filled, so it stays in memory and heads the
  // list.
  fill_object_data(12);
  const int live = pool_stats(table_.node_pool).live_allocations;
  const auto triangle = polygon_data({10, 10, 50, 10, 30, 40});
  // The triangle must spill, and creating the spill file fails.
  winplat::testing::fail_nth_call(Fault::CreateFile, 1);
  EXPECT_EQ(new_clip(table_, kClipPolygon, 3, triangle.data(), 12, ClipBox{10, 10, 50, 40}), nullptr);
  // The failure is reported through the channel's status, while new_clip itself only returns null.
  EXPECT_EQ(status_, DL_ERR_WRITE);
  EXPECT_EQ(table_.clips, kept);
  // No node or record of the refused clip stays allocated.
  EXPECT_EQ(pool_stats(table_.node_pool).live_allocations, live);
}

TEST_F(PageStoreTest, LongClipKeepsItsWholeLength) {
  // A path of 10,000 points takes 70,002 bytes, more than 16 bits can count.
  build(portrait_page());
  const WORD points = 10000;
  // 7 bytes per point plus 2 gives 7 * 10000 + 2 = 70002 bytes, above the 65535 a WORD can hold.
  std::vector<BYTE> path(7u * points + 2, 0x11);
  ClipObject* clip = new_clip(table_, kClipCurve, points, path.data(), static_cast<DWORD>(path.size()), ClipBox{});
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->data_length, path.size());
  // list_length sums the blocks of the data list, so the data was stored in full and not cut to 16
  // bits.
  EXPECT_EQ(list_length(clip->data), path.size());
  // One byte differing near the end makes another clip.
  path.back() = 0x12;
  EXPECT_NE(new_clip(table_, kClipCurve, points, path.data(), static_cast<DWORD>(path.size()), ClipBox{}), clip);
}

TEST_F(PageStoreTest, RectangleClipIsClampedTurnedAndNeverShared) {
  // A page turned by 90 degrees: width 480, height 640 as the driver sees it.
  build(PageGeometry{1, 480, 640, 128, 480});
  DLRECT rect{-5, 10, 500, 700};
  // The rectangle is clamped in place to the page, 0 .. 480 by 0 .. 640, before it is turned.
  ClipObject* clip = new_rectangle_clip(table_, &rect);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 10);
  EXPECT_EQ(rect.right, 480);
  EXPECT_EQ(rect.bottom, 640);
  // (0, 10, 479, 639) turned by 90 degrees is (10, 0, 639, 479).
  EXPECT_EQ(clip->type, kClipRectangle);
  EXPECT_EQ(clip->cost, 132u);
  EXPECT_EQ(clip->point_value, 2);
  EXPECT_EQ(clip->box.left, 10);
  EXPECT_EQ(clip->box.top, 0);
  EXPECT_EQ(clip->box.right, 639);
  EXPECT_EQ(clip->box.bottom, 479);
  // The 8 stored bytes are checked against a fixed expected table.
  ASSERT_NE(clip->data, nullptr);
  ASSERT_EQ(clip->data->length, 8u);
  const BYTE expected[8] = {0x00, 0x0A, 0x00, 0x00, 0x02, 0x7F, 0x01, 0xDF};
  EXPECT_TRUE(std::equal(expected, expected + 8, clip->data->data));

  DLRECT same = rect;
  // Rectangle clips skip the sharing test, so an identical rectangle still makes a new clip.
  ClipObject* second = new_rectangle_clip(table_, &same);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, clip);
  EXPECT_EQ(table_.clips, second);

  DLRECT zero{0, 0, 0, 0};
  // Neither an all-zero rectangle nor a null pointer makes a clip, and the list head stays second.
  EXPECT_EQ(new_rectangle_clip(table_, &zero), nullptr);
  EXPECT_EQ(new_rectangle_clip(table_, nullptr), nullptr);
  EXPECT_EQ(table_.clips, second);
}

// ---- Attribute records ----------------------------------------------------------------

DLATTRIB attrib_of(SHORT rop2, BYTE mode, DWORD colour1, DWORD colour2) {
  DLATTRIB a{};
  a.sRop2 = rop2;
  a.bDrawMode = mode;
  a.dwColor1 = colour1;
  a.dwColor2 = colour2;
  return a;
}

// The paint code depends on the shape code and the paint class together; class 0 gives 0 for every
// listed shape code.
TEST_F(PageStoreTest, PaintCodeFollowsShapeCodeAndClass) {
  struct Case {
    WORD shape_code;
    BYTE codes[3];  // for classes 0, 1, 2
  };
  const Case cases[] = {
      {3, {0, 1, 3}},  {5, {0, 1, 3}},  {21, {0, 1, 3}}, {4, {0, 2, 4}}, {6, {0, 2, 4}},
      {37, {0, 2, 4}}, {53, {0, 2, 4}}, {69, {0, 2, 4}}, {1, {0, 1, 2}}, {2, {0, 1, 2}}, {17, {0, 1, 2}},
  };
  const DLATTRIB attrib = attrib_of(13, 1, 0, 0);
  for (const Case& c : cases) {
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(testing::Message() << "shape " << c.shape_code << " class " << k);
      ShapeAttributes record;
      // The class comes from casting k, and the point value and closed flag passed in are stored
      // unchanged.
      build_shape_attributes(record, c.shape_code, 4, nullptr, nullptr, attrib, static_cast<PaintClass>(k), 1);
      EXPECT_EQ(record.paint_code, c.codes[k]);
      EXPECT_EQ(record.shape_code, c.shape_code);
      EXPECT_EQ(record.point_value, 4);
      EXPECT_EQ(record.closed, 1);
    }
  }
}

TEST_F(PageStoreTest, ShapeAttributesTakePenAndBrushByClass) {
  DLPEN pen{};
  pen.wJoin = 2;
  pen.wCap = 1;
  pen.wWidth = 9;
  // Only the low byte 0x34 reaches pen_reserved.
  pen.wReserved = 0x1234;
  pen.dwMiterLimit = 0x500;
  pen.dwDashMask = 0xF0F0F0F0;
  pen.dwColor = 0x00112233;
  DLBRUSH solid{};
  solid.wKind = 0;
  // Only the low byte, 5, reaches pattern_origin_x.
  solid.wOriginX = 0x0105;
  solid.wOriginY = 7;
  solid.dwForeColor = 0x00445566;
  solid.dwBackColor = 0x00778899;
  DLBRUSH mono = solid;
  mono.wKind = 2;
  DLBRUSH colour = solid;
  colour.wKind = 3;
  const DLATTRIB attrib = attrib_of(13, 1, 0x00AAAAAA, 0x00BBBBBB);

  struct Case {
    const char* name;
    const DLPEN* pen;
    const DLBRUSH* brush;
    PaintClass paint_class;
    BYTE flags;
    DWORD colour1;
    DWORD colour2;
    BYTE drawing_mode;
  };
  // Pen colour is written first and brush foreground after it, so with both the brush colour wins;
  // a pattern of kind 2 also takes the background colour, and kind 3 keeps the attribute colours
  // and sets drawing mode 2.
  const Case cases[] = {
      {"outline takes the pen only", &pen, &solid, PaintClass::Outline, kAttributesPen, 0x00112233, 0x00BBBBBB, 1},
      {"fill takes the brush only", &pen, &solid, PaintClass::Fill, kAttributesBrush, 0x00445566, 0x00BBBBBB, 1},
      {"both, brush colour last", &pen, &solid, PaintClass::FillAndOutline, kAttributesPen | kAttributesBrush,
       0x00445566, 0x00BBBBBB, 1},
      {"monochrome pattern takes both colours", nullptr, &mono, PaintClass::Fill, kAttributesBrush, 0x00445566,
       0x00778899, 1},
      {"colour pattern sets the drawing mode", nullptr, &colour, PaintClass::Fill, kAttributesBrush, 0x00AAAAAA,
       0x00BBBBBB, 2},
      {"nothing", &pen, &solid, PaintClass::Nothing, 0, 0x00AAAAAA, 0x00BBBBBB, 1},
      {"no pen, no brush", nullptr, nullptr, PaintClass::FillAndOutline, 0, 0x00AAAAAA, 0x00BBBBBB, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeAttributes record;
    build_shape_attributes(record, 3, 2, c.pen, c.brush, attrib, c.paint_class, 1);
    EXPECT_EQ(record.flags, c.flags);
    EXPECT_EQ(record.colour1, c.colour1);
    EXPECT_EQ(record.colour2, c.colour2);
    EXPECT_EQ(record.drawing_mode, c.drawing_mode);
    // Raster operation 13, R2_COPYPEN, becomes 0xCC in every case.
    EXPECT_EQ(record.raster_operation, 0xCC);
    if (c.flags & kAttributesPen) {
      EXPECT_EQ(record.line_width, 9);
      EXPECT_EQ(record.miter_limit, 0x500u);
      EXPECT_EQ(record.dash_mask, 0xF0F0F0F0u);
      EXPECT_EQ(record.cap, 1);
      EXPECT_EQ(record.join, 2);
      EXPECT_EQ(record.pen_reserved, 0x34);
    } else {
      EXPECT_EQ(record.line_width, 0);
      EXPECT_EQ(record.dash_mask, 0u);
    }
    if (c.flags & kAttributesBrush) {
      EXPECT_EQ(record.pattern_origin_x, 5);
      EXPECT_EQ(record.pattern_origin_y, 7);
    } else {
      EXPECT_EQ(record.pattern_origin_x, 0);
    }
  }
}

// Spans attributes take both pen and brush with no paint class; the brush colours override the
// attribute colours, and the shape fields stay zero.
TEST_F(PageStoreTest, SpansAttributesTakeWhateverIsGiven) {
  DLPEN pen{};
  pen.wWidth = 3;
  pen.dwColor = 0x000000FF;
  DLBRUSH brush{};
  brush.wKind = 2;
  brush.dwForeColor = 0x0000FF00;
  brush.dwBackColor = 0x00FF0000;
  brush.wOriginX = 3;
  ShapeAttributes record;
  build_spans_attributes(record, &pen, &brush, attrib_of(1, 3, 5, 6));
  EXPECT_EQ(record.flags, kAttributesPen | kAttributesBrush);
  EXPECT_EQ(record.colour1, 0x0000FF00u);
  EXPECT_EQ(record.colour2, 0x00FF0000u);
  EXPECT_EQ(record.line_width, 3);
  EXPECT_EQ(record.pattern_origin_x, 3);
  EXPECT_EQ(record.raster_operation, 0x00);  // R2_BLACK
  EXPECT_EQ(record.drawing_mode, 3);
  EXPECT_EQ(record.shape_code, 0);
  EXPECT_EQ(record.point_value, 0);
  EXPECT_EQ(record.paint_code, 0);
  EXPECT_EQ(record.closed, 0);
}

TEST_F(PageStoreTest, TextAttributesTurnTheReferencePoint) {
  // Turned by 180 degrees, W 100, H 200: (10, 20) becomes (89, 179).
  build(PageGeometry{2, 100, 200, 64, 200});
  TextAttributes record;
  build_text_attributes(record, table_, attrib_of(16, 2, 0x123, 0x456), 10, 20);
  EXPECT_EQ(record.reference_x, 89);
  EXPECT_EQ(record.reference_y, 179);
  EXPECT_EQ(record.flags, 0);
  EXPECT_EQ(record.raster_operation, 0xFF);  // R2_WHITE
  EXPECT_EQ(record.drawing_mode, 2);
  EXPECT_EQ(record.colour1, 0x123u);
  EXPECT_EQ(record.colour2, 0x456u);
}

// ---- Costs ----------------------------------------------------------------------------

TEST(ObjectCostTest, CostsOfEveryResource) {
  struct Case {
    const char* name;
    DWORD cost;
    DWORD expected;
  };
  // Shape and clip costs agree for matching kinds; glyph costs are 36 plus 4 per started group of
  // 4 bytes (5 bytes give 44); and sums too large for 32 bits saturate at 0xFFFFFFFF.
  const Case cases[] = {
      {"rectangle", shape_cost(1, 2), 132},
      {"fill rectangle", shape_cost(17, 2), 132},
      {"polyline of 5", shape_cost(2, 5), 144},
      {"polygon of 5", shape_cost(3, 5), 144},
      {"polygon, other rule, of 5", shape_cost(4, 5), 144},
      {"path of 5", shape_cost(5, 5), 172},
      {"path shape 69 of 1", shape_cost(69, 1), 140},
      {"spans", shape_cost(0, 9), 0},
      {"text of 0", text_cost(0), 96},
      {"text of 1", text_cost(1), 96},
      {"text of 2", text_cost(2), 100},
      {"text of 5", text_cost(5), 108},
      {"text of 6", text_cost(6), 108},
      {"24-bit pattern", pattern_cost(PatternDepth::Colour), 4112},
      {"1-bit pattern", pattern_cost(PatternDepth::OneBit), 144},
      {"image strip 10 x 10", image_strip_cost(10, 10), 432},
      {"image strip too large for 32 bits", image_strip_cost(70000, 70000), 0xFFFFFFFF},
      {"font record", kFontRecordCost, 4116},
      {"glyph of 0", glyph_cost(0), 36},
      {"glyph of 1", glyph_cost(1), 40},
      {"glyph of 4", glyph_cost(4), 40},
      {"glyph of 5", glyph_cost(5), 44},
      {"glyph near 4 GB", glyph_cost(0xFFFFFFFF), 0xFFFFFFFF},
      {"rectangle clip", clip_cost(1, 2), 132},
      {"polygon clip of 3", clip_cost(0x102, 3), 136},
      {"curved clip of 3", clip_cost(3, 3), 156},
      {"unknown clip", clip_cost(9, 3), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.cost, c.expected) << c.name;
  }
}

// ---- Release ----------------------------------------------------------------------------

TEST_F(PageStoreTest, ReleaseFreesThePageAndDeletesTheSpillFile) {
  // Filling the pool makes the 64-byte block below spill, which creates the spill file.
  build(portrait_page(), kSmallBlock);
  fill_object_data(64);
  ObjectNode* node = new_node(table_, ObjectKind::Shape);
  ASSERT_NE(node, nullptr);
  const BYTE bytes[64] = {1};
  ASSERT_NE(append_block(table_.object_data, bytes, 64, node->data), nullptr);
  ASSERT_EQ(node->data->in_file, 1);
  ASSERT_EQ(attach_object(table_, node, 0, 6599), DL_OK);
  ASSERT_TRUE(std::filesystem::exists(spill_host_path()));
  // Keys are copied before release because the release clears the table's fields.
  const PoolKey keys[] = {table_.node_pool, table_.object_data_pool, table_.image_data_pool};

  // Release deletes the spill file, resets the channel's spill handle and offset, and gives back
  // all three pools' descriptors.
  band_table_release(table_);
  EXPECT_FALSE(std::filesystem::exists(spill_host_path()));
  EXPECT_EQ(channel_.page_spill.handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(channel_.page_spill.write_offset, 0u);
  for (PoolKey key : keys) {
    EXPECT_EQ(pool_stats(key).descriptors, 0);
  }
  EXPECT_EQ(pool_descriptors_in_use(), baseline_descriptors_);
  EXPECT_EQ(table_.bands, nullptr);
  // With bands null, new_node has no page and returns null.
  EXPECT_EQ(new_node(table_, ObjectKind::Shape), nullptr) << "no page to put it on";
  band_table_release(table_);  // a second release does nothing

  // The next page spills into a new file from its start.
  build(portrait_page(), kSmallBlock);
  fill_object_data(64);
  DataBlock* list = nullptr;
  ASSERT_NE(append_block(table_.object_data, bytes, 64, list), nullptr);
  EXPECT_EQ(list->offset, 0u);
  EXPECT_TRUE(std::filesystem::exists(spill_host_path()));
}

}  // namespace
}  // namespace pdl

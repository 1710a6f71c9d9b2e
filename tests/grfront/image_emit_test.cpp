// Image emission over the recording back end: batching of strips and its flushes, the clip
// loops and the mapping of clip pieces back onto source pixels, the emission record, thin
// bitmaps, and the reduction fast path's choices and fall-backs.
#include "blt_recorder.h"
#include "render_fixture.h"

#include "grfront/bitmaps/bitmap_reduce.h"
#include "grfront/bitmaps/image_emit.h"
#include "grfront/colour/colour_adjust.h"
#include "grfront/data/device_data_format.h"

#include "grback/entry/dispatch.h"

#include <winplat/spooler.h>
#include <winplat/testing/faults.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Attribute record every queued strip starts from; callers copy it into a local because ImageQueue
// and ImageEmit take a non-const pointer. Changing one field, as dwColor1 is changed further down,
// is enough to keep two adjacent strips apart.
constexpr DLATTRIB kCopy{13, 1, 0, 0, 0xFFFFFF, 0, 0};
// Raster operations handed through to the emitted record's dwRop; the fast-path cases show
// kSrcCopy can end as a pattern fill while kSrcInvert always stays an image.
constexpr DWORD kSrcCopy = 0x00CC0020;
constexpr DWORD kSrcInvert = 0x00660046;

// A device-independent bitmap built by hand: header, colour table and bottom-up rows.
struct Dib {
  // The 40-byte BITMAPINFOHEADER followed by 4-byte colour entries; description() points into this
  // buffer.
  std::vector<BYTE> info;
  // Pixel rows stored bottom-up, each `stride` bytes, so the last row in memory is the top row.
  std::vector<BYTE> bits;
  LONG width = 0;
  LONG height = 0;
  DWORD stride = 0;
  WORD bpp = 0;

  Dib(WORD depth, LONG w, LONG h, DWORD colours = 0) : width(w), height(h), bpp(depth) {
    // Rows are padded to a multiple of 32 bits: 4 pixels at 24 bits give (96 + 31) / 32 * 4 = 12
    // bytes, and 70 pixels at 1 bit also give 12.
    stride = ((static_cast<DWORD>(w) * depth + 31) / 32) * 4;
    // An explicit colour count wins; otherwise depths up to 8 get a full table (8 bits gives 256
    // entries, 1,064 bytes of description) and deeper images get none.
    const DWORD entries = colours != 0 ? colours : (depth <= 8 ? (1u << depth) : 0);
    info.assign(40 + 4 * entries, 0);
    // biClrUsed records only the explicit count, so it stays 0 when the table size comes from the
    // depth; biSizeImage is left 0.
    BITMAPINFOHEADER hdr{40, w, h, 1, depth, BI_RGB, 0, 0, 0, colours, 0};
    std::memcpy(info.data(), &hdr, sizeof hdr);
    bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
  }
  // The pointer is into `info`, so it stays valid only while `info` is not reassigned.
  BITMAPINFO* description() { return reinterpret_cast<BITMAPINFO*>(info.data()); }
  // Entries are laid out blue, green, red, reserved, the RGBQUAD order; the caller must keep i
  // below the number of entries allocated.
  void entry(int i, BYTE blue, BYTE green, BYTE red) {
    BYTE* e = info.data() + 40 + 4 * i;
    e[0] = blue, e[1] = green, e[2] = red, e[3] = 0;
  }
  // Row y counted from the top.
  BYTE* row(LONG y) { return bits.data() + static_cast<size_t>(height - 1 - y) * stride; }
  // Pixels are packed most significant bit first: x = 10 touches byte 1 with mask 0x20. Only
  // meaningful for 1-bit images.
  void set_bit(LONG x, LONG y, bool on) {
    BYTE& b = row(y)[x / 8];
    const BYTE m = static_cast<BYTE>(0x80 >> (x % 8));
    b = on ? static_cast<BYTE>(b | m) : static_cast<BYTE>(b & ~m);
  }
  // Three bytes per pixel in blue, green, red order; only meaningful for 24-bit images.
  void set_rgb(LONG x, LONG y, BYTE blue, BYTE green, BYTE red) {
    BYTE* p = row(y) + 3 * x;
    p[0] = blue, p[1] = green, p[2] = red;
  }
};

using blt_recorder::Blt;
// Every image the recording back end receives is appended here with its record, header, colour
// table, bits, clip, attributes and instance.
std::vector<Blt>& g_blts = blt_recorder::blts();

// Destination position and size first, then source position and size; sizes are WORD, so callers
// cast heights and widths down.
IMAGE_GEOMETRY geometry(LONG dx, LONG dy, WORD dw, WORD dh, LONG sx, LONG sy, WORD sw, WORD sh) {
  return IMAGE_GEOMETRY{dx, dy, dw, dh, sx, sy, sw, sh};
}

class ImageEmitTest : public RenderFixture {
 protected:
  // The recorder is emptied and installed in the back-end slot so every emitted image lands in
  // g_blts rather than in a real back end.
  void SetUp() override {
    RenderFixture::SetUp();
    g_blts.clear();
    ctx_.modules[kModuleSlotBackEnd].table = blt_recorder::table();
  }
  void TearDown() override {
    // A batch left pending or a reduction tile left allocated would otherwise survive into the
    // next test; both calls run before the base teardown because they still use pdev_.
    ImageDiscardPending(&ctx_, pdev_.get());
    ReduceStateFree(&ctx_, pdev_.get());
    RenderFixture::TearDown();
  }
  // The document's PDEV pointer is the user value the tests expect to find in each record's
  // ulUserData.
  ULONG_PTR user() const { return reinterpret_cast<ULONG_PTR>(pdev_.get()); }

  // A 24-bit strip 4 pixels wide whose every byte is `fill`.
  static Dib strip(WORD height, BYTE fill) {
    Dib d(24, 4, height);
    std::memset(d.bits.data(), fill, d.bits.size());
    return d;
  }
  // Every strip lands at x 50, unscaled, 4 wide and as high as the bitmap; the result is
  // ImageQueue's, which is 0 whenever it is checked here.
  LONG queue_strip(PDEV* pdev, Dib& d, LONG top) {
    DLATTRIB attrib = kCopy;
    const WORD h = static_cast<WORD>(d.height);
    return ImageQueue(&ctx_, pdev, reinterpret_cast<ULONG_PTR>(pdev), geometry(50, top, 4, h, 0, 0, 4, h),
                      d.description(), d.bits.data(), kSrcCopy, nullptr, &attrib, nullptr);
  }
};

// ---- Batching -------------------------------------------------------------------------------

TEST_F(ImageEmitTest, TwelveStripsTopToBottomBecomeElevenMergedThenOne) {
  // Twelve strips 100 high, each directly below the last, with fills 1 to 12 so each strip's bytes
  // can be told apart.
  data_.rendering_switches = rendering_switch::kImageBatching;
  std::vector<Dib> strips;
  for (int i = 0; i < 12; ++i) strips.push_back(strip(100, static_cast<BYTE>(i + 1)));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(queue_strip(pdev_.get(), strips[static_cast<size_t>(i)], 100 * i), 0);
  // The twelfth could not join (the batch was already 1,100 high): the batch went out.
  ASSERT_EQ(g_blts.size(), 1u);
  // The flush returns 0 and sends the twelfth strip, which had been kept as a new batch of its
  // own.
  EXPECT_EQ(ImageFlushPending(&ctx_, pdev_.get()), 0);
  ASSERT_EQ(g_blts.size(), 2u);

  const Blt& merged = g_blts[0];
  EXPECT_EQ(merged.info.lDstY, 0);
  EXPECT_EQ(merged.info.lDstX, 50);
  EXPECT_EQ(merged.info.dwDstHeight, 1100u);
  EXPECT_EQ(merged.info.dwSrcHeight, 1100u);
  EXPECT_EQ(merged.info.lSrcY, 0);
  EXPECT_EQ(merged.header.biHeight, 1100);
  EXPECT_EQ(merged.info.ulUserData, user());
  EXPECT_EQ(merged.clip, nullptr);
  // Bottom-up rows: the lowest strip (the eleventh) first, the top strip last.
  ASSERT_EQ(merged.bits.size(), 1100u * 12);
  // The eleventh strip (fill 11) sits lowest, so its rows come first; byte 1,200 starts the next
  // strip up, whose fill is 10.
  EXPECT_EQ(merged.bits.front(), 11);
  EXPECT_EQ(merged.bits[100 * 12], 10);
  EXPECT_EQ(merged.bits.back(), 1);

  // The lone strip starts where the merged eleven end: 11 × 100 = 1,100.
  EXPECT_EQ(g_blts[1].info.lDstY, 1100);
  EXPECT_EQ(g_blts[1].info.dwDstHeight, 100u);
  EXPECT_EQ(g_blts[1].bits.front(), 12);
  EXPECT_EQ(ctx_.pending_image, nullptr);
}

// A strip drawn directly above the pending one is added to the top of the batch rather than sent.
TEST_F(ImageEmitTest, StripAboveTheBatchJoinsAtItsTop) {
  data_.rendering_switches = rendering_switch::kImageBatching;
  Dib lower = strip(50, 1);
  Dib upper = strip(50, 2);
  queue_strip(pdev_.get(), lower, 300);
  queue_strip(pdev_.get(), upper, 250);
  EXPECT_TRUE(g_blts.empty());
  ImageFlushPending(&ctx_, pdev_.get());
  ASSERT_EQ(g_blts.size(), 1u);
  // The batch's top moves up to the new strip's top, 250, and its height becomes 50 + 50.
  EXPECT_EQ(g_blts[0].info.lDstY, 250);
  EXPECT_EQ(g_blts[0].info.dwDstHeight, 100u);
  EXPECT_EQ(g_blts[0].bits.front(), 1);  // the lower strip's rows come first
  EXPECT_EQ(g_blts[0].bits.back(), 2);
}

// Each case sends every strip as soon as it is queued and leaves nothing pending: strips one dot
// too high (128-high strips do merge further down), service switch bit 0x1 set, and batching off
// in the data file.
TEST_F(ImageEmitTest, StripsThatAreNotBatched) {
  struct Case {
    const char* name;
    DWORD switches;
    DWORD service;
    WORD height;
  };
  const Case cases[] = {
      {"129 dots high", rendering_switch::kImageBatching, 0, 129},
      {"service switch 0x1", rendering_switch::kImageBatching, 0x1, 100},
      {"data file without batching", 0, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_blts.clear();
    data_.rendering_switches = c.switches;
    // The service switches are set on every pass so that a case's value cannot carry over into the
    // next case.
    pdev_->devmode.dmpServiceSwitches = c.service;
    Dib a = strip(c.height, 1);
    Dib b = strip(c.height, 2);
    queue_strip(pdev_.get(), a, 0);
    EXPECT_EQ(g_blts.size(), 1u);
    queue_strip(pdev_.get(), b, c.height);
    EXPECT_EQ(g_blts.size(), 2u);
    EXPECT_EQ(ctx_.pending_image, nullptr);
  }
}

TEST_F(ImageEmitTest, StripsThatDifferDoNotMerge) {
  data_.rendering_switches = rendering_switch::kImageBatching;
  Dib a = strip(20, 1);
  Dib b = strip(20, 2);
  // Not adjacent: a gap of one dot.
  queue_strip(pdev_.get(), a, 0);
  // The first strip ends at 20, so a strip starting at 21 is not adjacent: the batch is sent and
  // the new strip is kept pending.
  queue_strip(pdev_.get(), b, 21);
  EXPECT_EQ(g_blts.size(), 1u);
  ImageFlushPending(&ctx_, pdev_.get());
  // Other attributes.
  g_blts.clear();
  // This strip is adjacent (0 to 20, then 20 to 40) but its attributes differ, so again only the
  // first goes out on the queue call.
  queue_strip(pdev_.get(), a, 0);
  DLATTRIB other = kCopy;
  other.dwColor1 = 0xFF;
  ImageQueue(&ctx_, pdev_.get(), user(), geometry(50, 20, 4, 20, 0, 0, 4, 20), b.description(), b.bits.data(),
             kSrcCopy, nullptr, &other, nullptr);
  EXPECT_EQ(g_blts.size(), 1u);
  ImageFlushPending(&ctx_, pdev_.get());
  EXPECT_EQ(g_blts.size(), 2u);
}

TEST_F(ImageEmitTest, AnotherPdevsStripFlushesTheBatchToItsOwner) {
  data_.rendering_switches = rendering_switch::kImageBatching;
  DLINSTANCE other_instance{};
  std::unique_ptr<PDEV> other = make_pdev(&other_instance);
  Dib a = strip(100, 1);
  Dib b = strip(100, 2);
  queue_strip(pdev_.get(), a, 0);
  queue_strip(other.get(), b, 100);  // would fit below, but belongs to another document
  ASSERT_EQ(g_blts.size(), 1u);
  // The batch goes to the instance of the document that queued it, not to the one whose strip
  // caused the flush.
  EXPECT_EQ(g_blts[0].instance, &instance_);
  EXPECT_EQ(g_blts[0].info.dwDstHeight, 100u);
  EXPECT_EQ(g_blts[0].info.ulUserData, user());

  // The first document ends: its flush call sends the other's batch to the other.
  ImageFlushPending(&ctx_, pdev_.get());
  ASSERT_EQ(g_blts.size(), 2u);
  EXPECT_EQ(g_blts[1].instance, &other_instance);
  EXPECT_EQ(g_blts[1].info.ulUserData, reinterpret_cast<ULONG_PTR>(other.get()));

  // A document's end discards only its own batch.
  queue_strip(other.get(), b, 0);
  // Discarding for a document that owns no batch leaves the other document's batch pending;
  // discarding for its owner drops it without sending, so the count stays 2.
  ImageDiscardPending(&ctx_, pdev_.get());
  EXPECT_NE(ctx_.pending_image, nullptr);
  ImageDiscardPending(&ctx_, other.get());
  EXPECT_EQ(ctx_.pending_image, nullptr);
  EXPECT_EQ(g_blts.size(), 2u);
}

// Strips of 200 x 128 pixels (76,800 bytes each, beyond the heap's pools), every byte telling
// its strip and place.
std::vector<Dib> large_strips(int count) {
  std::vector<Dib> strips;
  for (int i = 0; i < count; ++i) {
    Dib d(24, 200, 128);
    // Bytes follow k × 7 + i × 41 modulo 256, so each strip differs and a misplaced or repeated
    // row changes the comparison.
    for (size_t k = 0; k < d.bits.size(); ++k) d.bits[k] = static_cast<BYTE>(k * 7 + static_cast<size_t>(i) * 41);
    strips.push_back(std::move(d));
  }
  return strips;
}

// Each case draws 200 x 128 strips at the given tops and checks the merged image byte for byte
// against the strips stacked in page order.
TEST_F(ImageEmitTest, BatchedStripsKeepEveryRowInPlace) {
  data_.rendering_switches = rendering_switch::kImageBatching;
  struct Case {
    const char* name;
    std::vector<LONG> tops;      // in the order drawn
    size_t merged;               // strips in the first image sent
  };
  const Case cases[] = {
      {"top to bottom, the tenth after a full batch", {0, 128, 256, 384, 512, 640, 768, 896, 1024, 1152}, 9},
      {"bottom to top", {1024, 896, 768, 640}, 4},
      {"below, above, below, above", {512, 640, 384, 768, 256}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_blts.clear();
    std::vector<Dib> strips = large_strips(static_cast<int>(c.tops.size()));
    for (size_t i = 0; i < strips.size(); ++i) {
      DLATTRIB attrib = kCopy;
      ImageQueue(&ctx_, pdev_.get(), user(), geometry(0, c.tops[i], 200, 128, 0, 0, 200, 128),
                 strips[i].description(), strips[i].bits.data(), kSrcCopy, nullptr, &attrib, nullptr);
    }
    ImageFlushPending(&ctx_, pdev_.get());
    // Either every strip merged, or the merged run went out first and the last strip followed on
    // the flush.
    ASSERT_EQ(g_blts.size(), c.merged == strips.size() ? 1u : 2u);
    // The batch's rows bottom-up: the lowest strip's first.
    std::vector<size_t> order(c.merged);
    for (size_t i = 0; i < c.merged; ++i) order[i] = i;
    // Sorting by top, largest first, puts the lowest strip first, matching bottom-up rows; for
    // tops 512, 640, 384, 768, 256 the order is 768, 640, 512, 384, 256.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return c.tops[a] > c.tops[b]; });
    std::vector<BYTE> expected;
    for (size_t i : order) expected.insert(expected.end(), strips[i].bits.begin(), strips[i].bits.end());
    const Blt& batch = g_blts[0];
    // The batch's top is the highest strip's top: 256 in the alternating case, with a height of 5
    // × 128 = 640.
    EXPECT_EQ(batch.info.lDstY, c.tops[order.back()]);
    EXPECT_EQ(batch.info.dwDstHeight, 128u * c.merged);
    EXPECT_EQ(batch.header.biHeight, static_cast<LONG>(128 * c.merged));
    EXPECT_TRUE(batch.bits == expected);
    if (g_blts.size() == 2) {
      EXPECT_EQ(g_blts[1].info.lDstY, c.tops.back());
      EXPECT_TRUE(g_blts[1].bits == strips.back().bits);
    }
  }
}

TEST_F(ImageEmitTest, ARunOfStripsCopiesEachStripOnce) {
  // The batch takes room for the strips it may still take when the second one joins, rather
  // than a new block holding a copy of everything so far for every strip.
  data_.rendering_switches = rendering_switch::kImageBatching;
  std::vector<Dib> strips = large_strips(9);
  // The fault counters start from zero so only the allocations of these nine queue calls are
  // counted.
  winplat::testing::clear_faults();
  for (size_t i = 0; i < strips.size(); ++i) {
    DLATTRIB attrib = kCopy;
    ImageQueue(&ctx_, pdev_.get(), user(), geometry(0, 128 * static_cast<LONG>(i), 200, 128, 0, 0, 200, 128),
               strips[i].description(), strips[i].bits.data(), kSrcCopy, nullptr, &attrib, nullptr);
  }
  // The first strip's copy, then the batch's room.
  EXPECT_EQ(winplat::testing::call_count(winplat::testing::Fault::GlobalAlloc), 2u);
  EXPECT_TRUE(g_blts.empty());
  ImageFlushPending(&ctx_, pdev_.get());
  ASSERT_EQ(g_blts.size(), 1u);
  // Nine strips of 128 make 1,152 dots, all in one image.
  EXPECT_EQ(g_blts[0].info.dwDstHeight, 1152u);
}

TEST_F(ImageEmitTest, MergeWithoutMemorySendsTheBatchThenTheStrip) {
  data_.rendering_switches = rendering_switch::kImageBatching;
  std::vector<Dib> strips = large_strips(2);
  DLATTRIB attrib = kCopy;
  ImageQueue(&ctx_, pdev_.get(), user(), geometry(0, 0, 200, 128, 0, 0, 200, 128), strips[0].description(),
             strips[0].bits.data(), kSrcCopy, nullptr, &attrib, nullptr);
  // From here the counted GlobalAlloc calls fail, so the batch cannot take room for the second
  // strip.
  winplat::testing::fail_from_call(winplat::testing::Fault::GlobalAlloc, 1);
  ImageQueue(&ctx_, pdev_.get(), user(), geometry(0, 128, 200, 128, 0, 0, 200, 128), strips[1].description(),
             strips[1].bits.data(), kSrcCopy, nullptr, &attrib, nullptr);
  // Allocation is restored at once so the checks and the teardown run normally.
  winplat::testing::clear_faults();
  ASSERT_EQ(g_blts.size(), 2u);
  EXPECT_EQ(g_blts[0].info.lDstY, 0);
  EXPECT_TRUE(g_blts[0].bits == strips[0].bits);
  EXPECT_EQ(g_blts[1].info.lDstY, 128);
  EXPECT_TRUE(g_blts[1].bits == strips[1].bits);
  // After the failure nothing is left pending: each strip went out alone, in the order drawn.
  EXPECT_EQ(ctx_.pending_image, nullptr);
}

// A 64-bit FNV-1a digest.
std::uint64_t digest(const std::vector<BYTE>& bytes) {
  // The FNV-1a 64-bit offset basis; each byte is XORed in and then multiplied by the FNV prime,
  // wrapping modulo 2^64.
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (BYTE b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

TEST_F(ImageEmitTest, BatchedStripsPrintTheSameStream) {
  // Two runs of strips into the real back end: ten top to bottom (nine merged, then one) and
  // three bottom to top. The stream's digest was taken when batching copied the whole batch
  // for every strip; however the batch is kept, the printer must get the same bytes.
  constexpr char16_t kPrinter[] = u"Batch Stream";
  // The printer lives in the fixture's root, whose job bytes are read back once the document ends.
  root_.add_printer(kPrinter);
  std::u16string name = kPrinter;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  std::u16string document = u"strips";
  DOC_INFO_1W doc{document.data(), nullptr, nullptr};
  const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
  DWORD budgets[5] = {0x400000, 0x400000, 0x400000, 0x400000, 0};
  DLINITINFO init{DL_KIND_PRINTER, 5, budgets, printer, job, nullptr, nullptr};
  // A real back-end instance is set up on the spooled job, and a job and a page are started,
  // before any image can be drawn.
  DLINSTANCE* instance = DlInitialize(&init);
  ASSERT_NE(instance, nullptr);
  const DLJOBINFO job_info{0, 0, 0, 0, 0, 1, "strips", 0, 0, 0, nullptr};
  EXPECT_EQ(DlJobStart(instance, &job_info), DL_OK);
  DLPAGEINFO page{};
  page.sPageWidth = page.sPaperWidth = 200;
  // The page is 200 dots wide and 1,280 high with 128-dot bands, matching ten strips stacked top
  // to bottom.
  page.sPageHeight = page.sPaperHeight = 1280;
  page.sBandHeight = 128;
  page.wLayoutFlags = 1;
  page.wPaperId = 256;
  page.sMediaId = 1;
  page.wResolution = 600;
  page.sFeedDirection = 1;
  page.sColor = 2;
  page.sBitsPerPixel = 8;
  page.sSourceId = 7;
  EXPECT_EQ(DlPageStart(instance, &page), DL_OK);

  // This test alone swaps the recorder for the real back-end table and points the PDEV at the new
  // instance, so the images reach the printer stream.
  ctx_.modules[kModuleSlotBackEnd].table = pdl::module_table();
  pdev_->back_end = instance;
  pdev_->job.bits_per_color = 0x88;
  data_.rendering_switches = rendering_switch::kImageBatching;
  std::vector<Dib> strips = large_strips(13);
  // Ten tops run down the page; the last three climb back up from 1,024 and are drawn at x 40, so
  // they form their own batch rather than joining the tenth strip at x 0.
  const LONG tops[13] = {0, 128, 256, 384, 512, 640, 768, 896, 1024, 1152, 1024, 896, 768};
  for (size_t i = 0; i < 13; ++i) {
    DLATTRIB attrib{13, 2, 0, 0xFFFFFF, 0xFFFFFF, 0, 0};
    EXPECT_EQ(ImageQueue(&ctx_, pdev_.get(), user(), geometry(i < 10 ? 0 : 40, tops[i], 200, 128, 0, 0, 200, 128),
                         strips[i].description(), strips[i].bits.data(), kSrcCopy, nullptr, &attrib, nullptr),
              0);
  }
  // The pending batch must be flushed before the page ends, or its strips would be missing from
  // the page.
  ImageFlushPending(&ctx_, pdev_.get());
  EXPECT_EQ(DlPageEnd(instance, nullptr), DL_OK);
  EXPECT_EQ(DlJobEnd(instance, nullptr), DL_OK);
  // The instance is terminated before the document is ended and the printer closed, and only then
  // are the job's bytes read.
  DlTerminate(instance);
  EndDocPrinter(printer);
  ClosePrinter(printer);
  const std::vector<BYTE> stream = root_.job_bytes(kPrinter, job);
  EXPECT_EQ(stream.size(), 1020426u);
  EXPECT_EQ(digest(stream), 0xF0F255A444FB1BF4ull);
}

TEST_F(ImageEmitTest, AbortedJobSendsNothing) {
  data_.rendering_switches = rendering_switch::kImageBatching;
  Dib a = strip(10, 1);
  queue_strip(pdev_.get(), a, 0);
  // Once the PDEV is marked aborted, the flush drops the pending strip and a direct emit sends
  // nothing; both still return 0.
  pdev_->aborted = 1;
  EXPECT_EQ(ImageFlushPending(&ctx_, pdev_.get()), 0);
  DLATTRIB attrib = kCopy;
  EXPECT_EQ(ImageEmit(&ctx_, pdev_.get(), user(), geometry(0, 0, 4, 10, 0, 0, 4, 10), a.description(), a.bits.data(),
                      kSrcCopy, nullptr, &attrib, nullptr),
            0);
  EXPECT_TRUE(g_blts.empty());
  EXPECT_EQ(ctx_.pending_image, nullptr);
}

// ---- Sizes and the emission record ------------------------------------------------------

TEST(ImageSizesTest, DescriptionAndBitsSizes) {
  struct Case {
    WORD bpp;
    LONG width;
    LONG height;
    DWORD colours;
    DWORD description;
    DWORD bits;
  };
  // Worked sizes: 1 bit x 33 pads to 8 bytes a row, giving 16, with 40 + 2 × 4 = 48; 4 bits gives
  // 40 + 16 × 4 = 104; the 8-bit case counts a height of -3 as 3 rows of 8 and its 10 colours as
  // 40 + 40 = 80; from 16 bits on, the description is the header alone.
  const Case cases[] = {
      {1, 33, 2, 0, 48, 16},   {4, 3, 5, 0, 104, 20},   {8, 5, -3, 10, 80, 24},
      {16, 3, 2, 0, 40, 16},   {24, 5, 2, 0, 40, 32},   {32, 3, 1, 0, 40, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bpp) + " bits");
    BITMAPINFO info{};
    info.bmiHeader = {40, c.width, c.height, 1, c.bpp, BI_RGB, 0, 0, 0, c.colours, 0};
    DWORD description = 0;
    DWORD bits = 0;
    ImageSizes(&info, &description, &bits);
    EXPECT_EQ(description, c.description);
    EXPECT_EQ(bits, c.bits);
  }
}

TEST_F(ImageEmitTest, EmissionRecordCarriesTheCallersValues) {
  // This devmode value comes back as the record's wSmoothTolerance.
  pdev_->devmode.dmp1014 = 7;
  Dib palette(8, 6, 3);
  Dib direct(24, 6, 3);
  DLATTRIB attrib = kCopy;
  // The clip handle is only stored by the recorder, so any distinct value shows that it is passed
  // through unchanged.
  const HDLCLIP clip = reinterpret_cast<HDLCLIP>(0x55);
  ImageEmit(&ctx_, pdev_.get(), 0, geometry(10, 20, 12, 6, 1, 1, 5, 2), palette.description(), palette.bits.data(),
            kSrcCopy, nullptr, &attrib, clip);
  // The reduced variant's last two arguments become the scale numerator and denominator; the plain
  // emit leaves both 0.
  ImageEmitReduced(&ctx_, pdev_.get(), user(), geometry(10, 20, 12, 6, 1, 1, 5, 2), direct.description(),
                   direct.bits.data(), kSrcInvert, nullptr, &attrib, nullptr, 1, 2);
  ASSERT_EQ(g_blts.size(), 2u);
  const DLBITMAPINFO& a = g_blts[0].info;
  EXPECT_EQ(a.ulUserData, 0u);
  // The 8-bit image with a colour table gets the table callback, while the 24-bit one further down
  // gets the row callback.
  EXPECT_EQ(a.pfnRowCallback, &ColorTableCallback);
  EXPECT_EQ(a.dwRop, kSrcCopy);
  EXPECT_EQ(a.lSrcX, 1);
  EXPECT_EQ(a.lSrcY, 1);
  EXPECT_EQ(a.dwSrcWidth, 5u);
  EXPECT_EQ(a.dwSrcHeight, 2u);
  EXPECT_EQ(a.lDstX, 10);
  EXPECT_EQ(a.lDstY, 20);
  EXPECT_EQ(a.dwDstWidth, 12u);
  EXPECT_EQ(a.dwDstHeight, 6u);
  EXPECT_EQ(a.wScaleNumerator, 0);
  EXPECT_EQ(a.wScaleDenominator, 0);
  EXPECT_EQ(a.wSmoothTolerance, 7);
  EXPECT_EQ(a.wReserved, 0);
  EXPECT_EQ(g_blts[0].clip, clip);
  const DLBITMAPINFO& b = g_blts[1].info;
  EXPECT_EQ(b.pfnRowCallback, &ColorRowCallback);
  EXPECT_EQ(b.ulUserData, user());
  EXPECT_EQ(b.wScaleNumerator, 1);
  EXPECT_EQ(b.wScaleDenominator, 2);
}

TEST_F(ImageEmitTest, ThinBitmapsAreMarkedForTheCallOnly) {
  struct Case {
    DWORD switches;
    SHORT rotation;
    LONG width;
    LONG height;
    INT thin;
  };
  // With the switch on, a one-dot-wide column gives 1 at 0° and 180°, a one-dot-high row gives 2
  // at 90° and 270°, and everything else gives 0: a single dot, a row at 0°, a column at 90°, or
  // the switch off.
  const Case cases[] = {
      {rendering_switch::kThinMark, 0, 1, 300, 1},   {rendering_switch::kThinMark, 180, 1, 300, 1},
      {rendering_switch::kThinMark, 90, 300, 1, 2},  {rendering_switch::kThinMark, 270, 300, 1, 2},
      {rendering_switch::kThinMark, 0, 1, 1, 0},     {rendering_switch::kThinMark, 0, 300, 1, 0},
      {rendering_switch::kThinMark, 90, 1, 300, 0},  {0, 0, 1, 300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rotation) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    data_.rendering_switches = c.switches;
    pdev_->job.rotation = c.rotation;
    EXPECT_EQ(IsThinBitmap(&ctx_, pdev_.get(), c.width, c.height), c.thin);
  }

  data_.rendering_switches = rendering_switch::kThinMark;
  pdev_->job.rotation = 0;
  Dib line(24, 1, 300);
  DLATTRIB attrib = kCopy;
  // A 1 x 300 bitmap at rotation 0 is thin, so its emitted attributes get bit 0x10 added (0x3001
  // becomes 0x3011) while the caller's record keeps 0x3001.
  attrib.wImageMode = 0x3001;
  ImageEmit(&ctx_, pdev_.get(), user(), geometry(0, 0, 1, 300, 0, 0, 1, 300), line.description(), line.bits.data(),
            kSrcCopy, nullptr, &attrib, nullptr);
  ASSERT_EQ(g_blts.size(), 1u);
  EXPECT_EQ(g_blts[0].attrib.wImageMode, 0x3011);
  EXPECT_EQ(attrib.wImageMode, 0x3001);
}

// ---- Clip pieces ---------------------------------------------------------------------------

TEST(ImageMapClipRectTest, ThreePixelsStretchedToTenDots) {
  // Stretching 3 pixels over 10 dots puts dot d on pixel d × 3 / 10: dots 4, 5 and 6 give 12/10,
  // 15/10 and 18/10, all pixel 1, so the piece maps to source [1, 2) and its destination stays 104
  // to 107.
  const RECTL source = {0, 0, 3, 1};
  const RECTL destination = {100, 0, 110, 1};
  const RECTL piece = {104, 0, 107, 1};  // destination columns 4 to 6
  RECTL s{};
  RECTL d{};
  ImageMapClipRect(&source, &destination, &piece, &s, &d);
  EXPECT_EQ(s.left, 1);
  EXPECT_EQ(s.right, 2);
  EXPECT_EQ(d.left, 104);
  EXPECT_EQ(d.right, 107);
}

// Cutting a destination anywhere gives pieces that cover it from end to end: each piece's
// destination holds its part of the cut and starts and ends on the dots of its first and last
// source pixel; where both pieces show one source pixel they overlap exactly on its dots, and
// otherwise they meet without a gap.
TEST(ImageMapClipRectTest, PiecesMeetExactly) {
  // Every source width up to 9, every destination width up to 23 and every cut between them, with
  // offsets on both sides so negative coordinates are covered.
  for (LONG sw = 1; sw <= 9; ++sw) {
    for (LONG dw = 1; dw <= 23; ++dw) {
      for (LONG cut = 1; cut < dw; ++cut) {
        SCOPED_TRACE(std::to_string(sw) + " -> " + std::to_string(dw) + " cut at " + std::to_string(cut));
        const RECTL source = {5, 0, 5 + sw, 1};
        const RECTL destination = {-7, 0, -7 + dw, 1};
        const RECTL left = {-7, 0, -7 + cut, 1};
        const RECTL right = {-7 + cut, 0, -7 + dw, 1};
        RECTL ls{}, ld{}, rs{}, rd{};
        ImageMapClipRect(&source, &destination, &left, &ls, &ld);
        ImageMapClipRect(&source, &destination, &right, &rs, &rd);
        // The source pixel of destination dot d (offset from the left edge) is d * sw / dw.
        const auto pixel = [&](LONG dot) { return 5 + (dot + 7) * sw / dw; };
        // The outer edges of the two pieces stay on the destination's own edges.
        EXPECT_EQ(ld.left, -7);
        EXPECT_EQ(rd.right, -7 + dw);
        // A piece grows outward to whole pixels, never inward: the left piece ends at or after the
        // cut, and the right piece starts at or before it.
        EXPECT_GE(ld.right, left.right);
        EXPECT_LE(rd.left, right.left);
        EXPECT_EQ(pixel(ld.left), ls.left);
        EXPECT_EQ(pixel(ld.right - 1), ls.right - 1);
        EXPECT_EQ(pixel(rd.left), rs.left);
        EXPECT_EQ(pixel(rd.right - 1), rs.right - 1);
        // Whole pixels: the dot before a piece shows another pixel, and so does the dot after.
        if (rd.left > -7) {
          EXPECT_NE(pixel(rd.left - 1), rs.left);
        }
        if (ld.right < -7 + dw) {
          EXPECT_NE(pixel(ld.right), ls.right - 1);
        }
        // For example, 3 pixels on 10 dots cut at dot 5: pixel 1 covers dots 4 to 6, so the left
        // piece ends after dot 6 and the right one starts at dot 4, and they overlap on those
        // three dots.
        if (ls.right - 1 == rs.left) {
          EXPECT_LT(rd.left, ld.right);
        } else {
          EXPECT_EQ(ld.right, rd.left);
        }
      }
    }
  }
}

TEST_F(ImageEmitTest, RectangleClipSendsTheMappedPieceAndItsHandleOnlyWhenNeeded) {
  Dib image(24, 3, 1);
  DLATTRIB attrib = kCopy;
  CLIP_RECORD record{};
  record.kind = clip_kind::kRectangle;
  record.handle = reinterpret_cast<HDLCLIP>(0x77);

  // Containing the whole destination: unclipped.
  record.bounds = RECTL{90, -5, 200, 10};
  ImageClipLoop(&ctx_, pdev_.get(), user(), geometry(100, 0, 10, 1, 0, 0, 3, 1), image.description(),
                image.bits.data(), kSrcCopy, nullptr, &attrib, &record);
  // Columns 5 and 6 only: source column 1 covers columns 4 to 6, so the clip must cut it.
  record.bounds = RECTL{105, 0, 107, 1};
  ImageClipLoop(&ctx_, pdev_.get(), user(), geometry(100, 0, 10, 1, 0, 0, 3, 1), image.description(),
                image.bits.data(), kSrcCopy, nullptr, &attrib, &record);
  // Outside the destination: nothing.
  record.bounds = RECTL{0, 0, 50, 1};
  ImageClipLoop(&ctx_, pdev_.get(), user(), geometry(100, 0, 10, 1, 0, 0, 3, 1), image.description(),
                image.bits.data(), kSrcCopy, nullptr, &attrib, &record);

  ASSERT_EQ(g_blts.size(), 2u);
  EXPECT_EQ(g_blts[0].clip, nullptr);
  EXPECT_EQ(g_blts[0].info.dwSrcWidth, 3u);
  EXPECT_EQ(g_blts[0].info.dwDstWidth, 10u);
  // The handle is attached only to the piece the clip actually cuts.
  EXPECT_EQ(g_blts[1].clip, record.handle);
  EXPECT_EQ(g_blts[1].info.lSrcX, 1);
  EXPECT_EQ(g_blts[1].info.dwSrcWidth, 1u);
  EXPECT_EQ(g_blts[1].info.lDstX, 104);
  EXPECT_EQ(g_blts[1].info.dwDstWidth, 3u);
}

TEST_F(ImageEmitTest, ImageLargerThanItsCellIsReducedToTheCell) {
  // Imposition is turned on by the fixture, so the image is placed into the first cell of the
  // sheet.
  impose();
  Dib image(24, 400, 400);
  for (LONG y = 0; y < 400; ++y) {
    // Blue follows x and green follows y, so each pixel of the image is distinct.
    for (LONG x = 0; x < 400; ++x) image.set_rgb(x, y, static_cast<BYTE>(x), static_cast<BYTE>(y), 0);
  }
  DLATTRIB attrib = kCopy;
  EXPECT_EQ(ImageEmit(&ctx_, pdev_.get(), user(), geometry(0, 0, 400, 400, 0, 0, 400, 400), image.description(),
                      image.bits.data(), kSrcCopy, nullptr, &attrib, nullptr),
            DL_OK);
  ASSERT_EQ(g_blts.size(), 1u);
  const Blt& b = g_blts[0];
  // 400 dots at 0.36 into the first cell, which starts at (783, 9).
  EXPECT_EQ(b.info.lDstX, 783);
  EXPECT_EQ(b.info.lDstY, 9);
  EXPECT_EQ(b.info.dwDstWidth, 144u);
  EXPECT_EQ(b.info.dwDstHeight, 144u);
  // Source and header shrink to 144 as well, so the bits sent are already reduced to the cell's
  // size rather than left to be scaled.
  EXPECT_EQ(b.info.dwSrcWidth, 144u);
  EXPECT_EQ(b.info.dwSrcHeight, 144u);
  EXPECT_EQ(b.header.biWidth, 144);
  EXPECT_EQ(b.header.biHeight, 144);
  EXPECT_NE(b.clip, nullptr);  // the cell's own clip
  // The caller's description is given back as it was.
  EXPECT_EQ(image.description()->bmiHeader.biWidth, 400);
  EXPECT_EQ(image.description()->bmiHeader.biHeight, 400);
}

// ---- The reduction fast path -------------------------------------------------------------

class FastPathTest : public ImageEmitTest {
 protected:
  void SetUp() override {
    // Each fast-path test starts with the switch on and a reduction tile allocated;
    // ReduceStateCreate returns 1 on success.
    ImageEmitTest::SetUp();
    data_.rendering_switches = rendering_switch::kReduceFastPath;
    ASSERT_EQ(ReduceStateCreate(&ctx_, pdev_.get()), 1);
    ASSERT_NE(pdev_->reduce_tile, nullptr);
  }
  // A 1-bit bitmap whose pixel (x, y) is f(x, y); entry 0 white, entry 1 black.
  template <typename F>
  static Dib mono(LONG w, LONG h, F f) {
    Dib d(1, w, h);
    d.entry(0, 0xFF, 0xFF, 0xFF);
    d.entry(1, 0x00, 0x00, 0x00);
    for (LONG y = 0; y < h; ++y) {
      for (LONG x = 0; x < w; ++x) d.set_bit(x, y, f(x, y));
    }
    return d;
  }
  // The motif is checked on x and y from 0 to 63, and callers reduce coordinates modulo 64 so it
  // repeats every 64 pixels in both directions.
  static bool motif(LONG x, LONG y) { return ((x * 7 + y * 3) % 64) < 17 || (x % 64 == 5); }
  // Draws the bitmap unscaled, with its top-left corner at the given page dot and the given raster
  // operation.
  LONG emit(Dib& d, LONG left, LONG top, DWORD rop) {
    DLATTRIB attrib = kCopy;
    const WORD w = static_cast<WORD>(d.width);
    const WORD h = static_cast<WORD>(d.height);
    return ImageEmit(&ctx_, pdev_.get(), user(), geometry(left, top, w, h, 0, 0, w, h), d.description(),
                     d.bits.data(), rop, nullptr, &attrib, nullptr);
  }
  bool tile_bit(LONG x, LONG y) const {
    // The tile is 64 x 64 with rows of 8 bytes, most significant bit first: (10, 2) reads byte 17,
    // bit 5.
    return ((pdev_->reduce_tile[y * 8 + x / 8] >> (7 - x % 8)) & 1) != 0;
  }
};

TEST_F(FastPathTest, RepeatingMonochromeBecomesOnePatternFill) {
  Dib d = mono(256, 256, [](LONG x, LONG y) { return motif(x % 64, y % 64); });
  // The image is 256 x 256, four motifs each way, placed at (128, 64); it comes out as one fill
  // over the same rectangle and no image at all.
  EXPECT_EQ(emit(d, 128, 64, kSrcCopy), 0);
  EXPECT_TRUE(g_blts.empty());
  const auto fills = dl_recorder::of(DL_SLOT_FILLRECT);
  ASSERT_EQ(fills.size(), 1u);
  const dl_recorder::Call& f = fills[0];
  EXPECT_EQ(f.rect.left, 128);
  EXPECT_EQ(f.rect.top, 64);
  EXPECT_EQ(f.rect.right, 384);
  EXPECT_EQ(f.rect.bottom, 320);
  ASSERT_TRUE(f.has_brush);
  EXPECT_EQ(f.brush.wKind, 3);
  EXPECT_EQ(f.brush.wPatternSize, 64);
  EXPECT_EQ(f.brush.wBitsPerDot, 1);
  // The brush's foreground is colour entry 1 and its background entry 0, both read from the
  // bitmap's own table.
  EXPECT_EQ(f.brush.dwForeColor, 0x000000u);  // entry 1
  EXPECT_EQ(f.brush.dwBackColor, 0xFFFFFFu);  // entry 0
  EXPECT_EQ(f.attrib.sRop2, 13);
  EXPECT_EQ(f.attrib.bDrawMode, 2);
  EXPECT_EQ(f.attrib.wImageMode, 1);
  // Both 128 and 64 are multiples of 64, so the tile's phase is zero and it matches the motif dot
  // for dot.
  for (LONG y = 0; y < 64; ++y) {
    for (LONG x = 0; x < 64; ++x) ASSERT_EQ(tile_bit(x, y), motif(x, y)) << x << "," << y;
  }
}

TEST_F(FastPathTest, TileFollowsThePagePhase) {
  Dib d = mono(256, 256, [](LONG x, LONG y) { return motif(x % 64, y % 64); });
  // At x 74 the phase is 74 mod 64 = 10, so tile column 0 shows motif column 54 and tile row 0
  // shows motif row 61.
  EXPECT_EQ(emit(d, 64 + 10, 3, kSrcCopy), 0);
  ASSERT_EQ(dl_recorder::of(DL_SLOT_FILLRECT).size(), 1u);
  // Page dot (x, y) shows image pixel (x - 74, y - 3).
  for (LONG y = 0; y < 64; ++y) {
    for (LONG x = 0; x < 64; ++x) {
      ASSERT_EQ(tile_bit(x, y), motif(((x - 10) % 64 + 64) % 64, ((y - 3) % 64 + 64) % 64)) << x << "," << y;
    }
  }
}

TEST_F(FastPathTest, RopsOfTheFill) {
  struct Case {
    DWORD rop;
    SHORT rop2;
  };
  // The first five raster operations become fills with the paired rop2 value; a pairing of 0 marks
  // kSrcInvert, which stays an image.
  const Case cases[] = {{0x00000042, 1}, {0x008800C6, 9}, {kSrcCopy, 13}, {0x00EE0086, 15}, {0x00FF0062, 16},
                        {kSrcInvert, 0}};
  Dib d = mono(64, 64, motif);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rop);
    dl_recorder::reset();
    g_blts.clear();
    emit(d, 0, 0, c.rop);
    if (c.rop2 == 0) {
      EXPECT_EQ(g_blts.size(), 1u);
      EXPECT_TRUE(dl_recorder::of(DL_SLOT_FILLRECT).empty());
    } else {
      ASSERT_EQ(dl_recorder::of(DL_SLOT_FILLRECT).size(), 1u);
      EXPECT_EQ(dl_recorder::of(DL_SLOT_FILLRECT)[0].attrib.sRop2, c.rop2);
    }
  }
}

TEST_F(FastPathTest, ContentThatDoesNotRepeatStaysAnImage) {
  struct Case {
    const char* name;
    LONG size;
    bool (*pixel)(LONG, LONG);
  };
  const Case cases[] = {
      // Narrower than 128: a fill would print the first 64 columns twice.
      {"100 x 100, columns", 100, [](LONG x, LONG y) { return x < 70 && motif(x, y); }},
      // Columns repeat but rows do not.
      {"200 x 200, rows", 200, [](LONG x, LONG y) { return y < 100 && motif(x % 64, y); }},
      {"200 x 200, one dot", 200, [](LONG x, LONG y) { return x == 150 && y == 150; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dl_recorder::reset();
    g_blts.clear();
    Dib d = mono(c.size, c.size, c.pixel);
    emit(d, 0, 0, kSrcCopy);
    EXPECT_TRUE(dl_recorder::of(DL_SLOT_FILLRECT).empty());
    EXPECT_EQ(g_blts.size(), 1u);
  }
}

TEST_F(FastPathTest, NarrowPieceAtTheEndOfItsBufferReadsNoFurther) {
  // 8 x 8: one byte of pixels in a 4-byte row; the top row is the last in memory.
  Dib d = mono(8, 8, [](LONG x, LONG y) { return (x + y) % 3 == 0; });
  // The buffer is trimmed to its 32 bytes, so the top row is the last thing in memory.
  d.bits.shrink_to_fit();
  EXPECT_EQ(emit(d, 0, 0, kSrcCopy), 0);
  // Even this small image becomes a fill.
  ASSERT_EQ(dl_recorder::of(DL_SLOT_FILLRECT).size(), 1u);
  for (LONG y = 0; y < 8; ++y) {
    // The 8 real columns keep the pattern.
    for (LONG x = 0; x < 8; ++x) ASSERT_EQ(tile_bit(x, y), (x + y) % 3 == 0);
    // Padding bits of the row, then pixels past the row's end, read as set.
    for (LONG x = 32; x < 64; ++x) ASSERT_TRUE(tile_bit(x, y));
  }
}

TEST_F(FastPathTest, OnlyUnscaledPiecesWithTheSwitchAndATile) {
  Dib d = mono(64, 64, motif);
  DLATTRIB attrib = kCopy;
  ImageEmit(&ctx_, pdev_.get(), user(), geometry(0, 0, 128, 128, 0, 0, 64, 64), d.description(), d.bits.data(),
            kSrcCopy, nullptr, &attrib, nullptr);
  // The pieces are, in order: scaled 64 to 128, the switch off, the job setting dmp1012[1] turning
  // it on, and no tile after ReduceStateFree; only the third becomes a fill.
  data_.rendering_switches = 0;
  emit(d, 0, 0, kSrcCopy);
  pdev_->devmode.dmp1012[1] = 1;  // the job's setting turns it on as well
  emit(d, 0, 0, kSrcCopy);
  ReduceStateFree(&ctx_, pdev_.get());
  emit(d, 0, 0, kSrcCopy);
  EXPECT_EQ(dl_recorder::sequence(), "? ? fill ?");
}

// Two colours of a 24-bit piece, read blue, green, red.
struct Rgb {
  BYTE blue, green, red;
};

TEST_F(FastPathTest, TwoColourPieceBecomesAOneBitImage) {
  const Rgb red{0x00, 0x00, 0xFF};
  const Rgb blue{0xFF, 0x10, 0x00};
  Dib d(24, 70, 5);
  for (LONG y = 0; y < 5; ++y) {
    for (LONG x = 0; x < 70; ++x) {
      // (0, 0) gives 0, so it is red; any pixel where x × x + y is a multiple of 5 is red too.
      const Rgb c = (x * x + y) % 5 == 0 ? red : blue;
      d.set_rgb(x, y, c.blue, c.green, c.red);
    }
  }
  // Pixel (0, 0) is red: red is the first colour and sets its bits.
  DLATTRIB attrib = kCopy;
  // kSrcInvert keeps the pattern fill out of the way, so the two-colour reduction can be seen as
  // an image.
  ImageEmit(&ctx_, pdev_.get(), user(), geometry(9, 8, 70, 5, 0, 0, 70, 5), d.description(), d.bits.data(),
            kSrcInvert, nullptr, &attrib, nullptr);
  ASSERT_EQ(g_blts.size(), 1u);
  const Blt& b = g_blts[0];
  EXPECT_EQ(b.header.biBitCount, 1);
  EXPECT_EQ(b.header.biWidth, 70);
  EXPECT_EQ(b.header.biHeight, 5);
  EXPECT_EQ(b.header.biClrUsed, 2u);
  EXPECT_EQ(b.header.biSizeImage, 350u);
  EXPECT_EQ(b.info.pfnRowCallback, &ColorTableCallback);
  EXPECT_EQ(b.info.dwRop, kSrcInvert);
  EXPECT_EQ(b.info.lDstX, 9);
  EXPECT_EQ(b.info.lDstY, 8);
  ASSERT_EQ(b.table.size(), 2u);
  // Entry 0 the second colour, entry 1 the first, each as blue, green, red.
  EXPECT_EQ(b.table[0].rgbBlue, 0xFF);
  EXPECT_EQ(b.table[0].rgbGreen, 0x10);
  EXPECT_EQ(b.table[0].rgbRed, 0x00);
  EXPECT_EQ(b.table[1].rgbBlue, 0x00);
  EXPECT_EQ(b.table[1].rgbRed, 0xFF);
  // A 70-pixel 1-bit row pads to (70 + 31) / 32 × 4 = 12 bytes.
  const DWORD stride = 12;
  for (LONG y = 0; y < 5; ++y) {
    for (LONG x = 0; x < 70; ++x) {
      // Rows are bottom-up, so page row y is stored as row 4 - y.
      const BYTE byte = b.bits[static_cast<size_t>(4 - y) * stride + static_cast<size_t>(x / 8)];
      ASSERT_EQ((byte >> (7 - x % 8)) & 1, (x * x + y) % 5 == 0 ? 1 : 0) << x << "," << y;
    }
  }
}

TEST_F(FastPathTest, OneColourPieceHasEveryBitSet) {
  Dib d(24, 10, 3);
  for (LONG y = 0; y < 3; ++y) {
    for (LONG x = 0; x < 10; ++x) d.set_rgb(x, y, 1, 2, 3);
  }
  DLATTRIB attrib = kCopy;
  // All ten pixels share one colour, which becomes entry 1, so every pixel bit is set.
  ImageEmit(&ctx_, pdev_.get(), user(), geometry(0, 0, 10, 3, 0, 0, 10, 3), d.description(), d.bits.data(),
            kSrcInvert, nullptr, &attrib, nullptr);
  ASSERT_EQ(g_blts.size(), 1u);
  EXPECT_EQ(g_blts[0].header.biBitCount, 1);
  for (size_t row = 0; row < 3; ++row) {
    // A row is (10 + 31) / 32 × 4 = 4 bytes: the first byte holds pixels 0 to 7 and the top two
    // bits of the second byte hold pixels 8 and 9.
    EXPECT_EQ(g_blts[0].bits[row * 4], 0xFF);
    EXPECT_EQ(g_blts[0].bits[row * 4 + 1] & 0xC0, 0xC0);
  }
  EXPECT_EQ(g_blts[0].table[1].rgbBlue, 1);
  EXPECT_EQ(g_blts[0].table[1].rgbRed, 3);
}

TEST_F(FastPathTest, TwoColoursThatRepeatBecomeAFillAndAThirdColourKeepsTheImage) {
  Dib two(24, 16, 16);
  Dib three(24, 16, 16);
  for (LONG y = 0; y < 16; ++y) {
    for (LONG x = 0; x < 16; ++x) {
      const bool on = (x + y) % 2 == 0;
      two.set_rgb(x, y, on ? 0 : 255, on ? 0 : 255, on ? 0 : 255);
      // Only pixel (15, 15) differs, with its red channel set to 7; that third colour keeps the
      // piece a 24-bit image.
      three.set_rgb(x, y, on ? 0 : 255, on ? 0 : 255, x == 15 && y == 15 ? 7 : (on ? 0 : 255));
    }
  }
  DLATTRIB attrib = kCopy;
  ImageEmit(&ctx_, pdev_.get(), user(), geometry(0, 0, 16, 16, 0, 0, 16, 16), two.description(), two.bits.data(),
            kSrcCopy, nullptr, &attrib, nullptr);
  // The two-colour checkerboard under kSrcCopy ends as a single fill and sends no image.
  EXPECT_EQ(dl_recorder::sequence(), "fill");
  ImageEmit(&ctx_, pdev_.get(), user(), geometry(0, 0, 16, 16, 0, 0, 16, 16), three.description(),
            three.bits.data(), kSrcCopy, nullptr, &attrib, nullptr);
  ASSERT_EQ(g_blts.size(), 1u);
  EXPECT_EQ(g_blts[0].header.biBitCount, 24);
}

}  // namespace

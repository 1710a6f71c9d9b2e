// Colour matching over the rows of a 600-dpi A4 photographic page (4,960 × 7,016 pixels):
// the driver's own ICC engine through one of its destination tables, the system's colour
// management (one pixel per call, as the driver asks it, and whole rows), and Little CMS's
// cmsDoTransform on the same rows from sRGB to the printer's profile, the anchor. Reported in
// pixels per second; the engines see every pixel, with no cache in front. Then the colour row
// callback as the back end calls it, with the job's adjustment and the matching that document
// start makes (the own engine's image transform, or the system path), behind the image cache;
// and at neutral settings with the own engine, over the whole-job benchmark's photographs and
// over flat fills of the same sizes (sixteen colours worked out at once, eight, and one by one).
#include "grfront/colour/color_transforms.h"
#include "grfront/colour/colour_adjust.h"
#include "grfront/entry/heap.h"
#include "grfront/colour/icc_profile.h"
#include "grfront/colour/icm_system.h"
#include "grfront/entry/pdev.h"
#include "support/page_generator.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <winplat/icm.h>
#include <winplat/spooler.h>
#include <winplat/testing/cms.h>
#include <winplat/testing/machine.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const bench::Page& photo() {
  static const bench::Page page = bench::make_page(bench::PageKind::Photo, 1);
  return page;
}

Bytes built_profile(const char* name) {
  std::ifstream file(winplat::testing::built_profile_directory() / name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A working copy of the page's rows, so that every run translates the same input.
struct Rows {
  Rows() : page(photo()) {}
  void restore() { page = photo(); }
  bench::Page page;
};

void set_counters(benchmark::State& state, std::int64_t pixels_per_iteration) {
  state.SetItemsProcessed(state.iterations() * pixels_per_iteration);
  state.SetBytesProcessed(state.iterations() * pixels_per_iteration * 3);
}

// state.range(0): Little CMS's flags, 0 (its default) or cmsFLAGS_HIGHRESPRECALC (what the
// system path asks for with BEST_MODE).
void BM_LittleCmsDoTransform(benchmark::State& state) {
  const Bytes printer = built_profile("printer.icc");
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE output = cmsOpenProfileFromMem(printer.data(), static_cast<cmsUInt32Number>(printer.size()));
  cmsHTRANSFORM transform =
      cmsCreateTransform(srgb, TYPE_BGR_8, output, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                         static_cast<cmsUInt32Number>(state.range(0)));
  cmsCloseProfile(srgb);
  cmsCloseProfile(output);
  if (transform == nullptr) {
    state.SkipWithError("no Little CMS transform (are the profiles built?)");
    return;
  }
  const bench::Page& source = photo();
  Rows rows;
  for (auto _ : state) {
    for (int y = 0; y < source.height; ++y) {
      cmsDoTransform(transform, source.row(y), rows.page.row(y), static_cast<cmsUInt32Number>(source.width));
    }
    benchmark::ClobberMemory();
  }
  cmsDeleteTransform(transform);
  set_counters(state, static_cast<std::int64_t>(source.width) * source.height);
}

void BM_OwnEngine(benchmark::State& state) {
  const Bytes table = built_profile("q7nv61.icc");
  ICC_LUT* lut = IccProfileParse(table.data(), table.size());
  if (lut == nullptr) {
    state.SkipWithError("no destination table (are the profiles built?)");
    return;
  }
  const bench::Page& source = photo();
  Rows rows;
  for (auto _ : state) {
    for (int y = 0; y < source.height; ++y) {
      const std::uint8_t* in = source.row(y);
      std::uint8_t* out = rows.page.row(y);
      for (int x = 0; x < source.width; ++x, in += 3, out += 3) {
        // Pixels are blue, green, red; the engine takes red, green, blue.
        const BYTE rgb[3] = {in[2], in[1], in[0]};
        BYTE result[3];
        IccInterpolate(lut, rgb, result);
        out[0] = result[2];
        out[1] = result[1];
        out[2] = result[0];
      }
    }
    benchmark::ClobberMemory();
  }
  IccProfileFree(lut);
  set_counters(state, static_cast<std::int64_t>(source.width) * source.height);
}

// The system path needs a machine with the printer, its profile and the colour library.
class SystemPath {
 public:
  SystemPath() {
    heap_reset_for_tests();
    GfHeapStart(kDriverModuleVersion);
    winplat::testing::DriverPackage package = winplat::testing::driver_package(winplat::testing::DriverModel::A);
    root_.install_driver(package, u"Bench Printer");
    std::u16string name = u"Bench Printer";
    OpenPrinterW(name.data(), &pdev_.printer, nullptr);
    pdev_.devmode.dmpIcmIntent = 3;
    pdev_.color_management = IcmRecordCreate(name.c_str());
    started_ = IcmSystemStart(&pdev_) == 1 && pdev_.color_management->transform != nullptr;
  }
  ~SystemPath() {
    IcmSystemEnd(&pdev_);
    IcmRecordFree(pdev_.color_management);
    ClosePrinter(pdev_.printer);
  }
  bool started() const { return started_; }
  const ICM_RECORD* record() const { return pdev_.color_management; }

 private:
  winplat::testing::MachineRoot root_;
  PDEV pdev_{};
  bool started_ = false;
};

void BM_SystemPathPerPixel(benchmark::State& state) {
  SystemPath system;
  if (!system.started()) {
    state.SkipWithError("the system path did not start (is the driver built?)");
    return;
  }
  // Every 32nd row: one call per pixel costs too much for the whole page each run.
  const bench::Page& source = photo();
  Rows rows;
  std::int64_t pixels = 0;
  for (auto _ : state) {
    pixels = 0;
    for (int y = 0; y < source.height; y += 32) {
      const std::uint8_t* in = source.row(y);
      std::uint8_t* out = rows.page.row(y);
      for (int x = 0; x < source.width; ++x, in += 3, out += 3) IcmTranslateColor(system.record(), in, out, 0);
      pixels += source.width;
    }
    benchmark::ClobberMemory();
  }
  set_counters(state, pixels);
}

void BM_SystemPathPerRow(benchmark::State& state) {
  SystemPath system;
  if (!system.started()) {
    state.SkipWithError("the system path did not start (is the driver built?)");
    return;
  }
  const ICM_RECORD* record = system.record();
  const bench::Page& source = photo();
  Rows rows;
  for (auto _ : state) {
    for (int y = 0; y < source.height; ++y) {
      TranslateBitmapBits(record->transform, const_cast<std::uint8_t*>(source.row(y)), BM_RGBTRIPLETS,
                          static_cast<DWORD>(source.width), 1, 0, rows.page.row(y), BM_RGBTRIPLETS, 0, nullptr, 0);
    }
    benchmark::ClobberMemory();
  }
  set_counters(state, static_cast<std::int64_t>(source.width) * source.height);
}

// The row callback with an adjusted job and the matching that ColorTransformsStart makes. The
// translator is wrapped to count the colours that miss the cache.
enum class RowMatching { OwnEngine, System };

COLOR_TRANSLATOR g_wrapped{};
long long g_translations = 0;
INT WINAPI counting_translate(void* handle, DWORD colour, DWORD* out) {
  ++g_translations;
  return g_wrapped.translate(handle, colour, out);
}

class MatchedPdev {
 public:
  // counted: the translator is wrapped to count the colours that miss the cache (the wrapper
  // hides the own engine's transform, which the callback otherwise reaches directly).
  explicit MatchedPdev(RowMatching matching, bool neutral = false, bool counted = true) {
    heap_reset_for_tests();
    GfHeapStart(kDriverModuleVersion);
    root_.install_driver(winplat::testing::driver_package(winplat::testing::DriverModel::A), u"Bench Printer");
    pdev_.context = &context_;
    context_.device_data = &data_;
    JOB_SETTINGS& job = pdev_.job;
    job.color = 2;
    job.brightness = neutral ? 50 : 60;
    job.contrast = neutral ? 50 : 55;
    job.saturation = neutral ? 50 : 60;
    job.intensity[0] = neutral ? 50 : 52;
    job.intensity[1] = 50;
    job.intensity[2] = neutral ? 50 : 47;
    job.true_gray = 64;
    pdev_.color_management = IcmRecordCreate(u"Bench Printer");
    pdev_.devmode.dmpColorMatchingModeImage = 1;
    if (matching == RowMatching::OwnEngine) {
      const std::u16string folder = root_.driver_directory();
      source_ = folder + u"q7srgb.icc";
      image_ = folder + u"q7nn61.icc";
      pdev_.color_matching_system = 1;
      pdev_.profile_paths[0] = source_.data();
      pdev_.profile_paths[1 + kColorTransformImage] = image_.data();
    } else {
      pdev_.color_matching_system = 0;
      pdev_.icm_method = 3;
      pdev_.devmode.dmICMMethod = 3;
      pdev_.devmode.dmpIcmIntent = 3;
    }
    ColorStateInit(&context_, &pdev_);
    pdev_.color.processing = 1;
    ColorTransformsStart(&pdev_);
    COLOR_TRANSLATOR& used = matching == RowMatching::OwnEngine ? pdev_.color.matching.own[kColorTransformImage]
                                                                : pdev_.color.matching.system;
    started_ = used.translate != nullptr;
    if (started_ && counted) {
      g_wrapped = used;
      used.translate = counting_translate;
    }
  }
  ~MatchedPdev() {
    ColorTransformsEnd(&pdev_);
    ColorStateFree(&context_, &pdev_);
    IcmRecordFree(pdev_.color_management);
    for (LPWSTR& path : pdev_.profile_paths) path = nullptr;
  }
  MatchedPdev(const MatchedPdev&) = delete;
  MatchedPdev& operator=(const MatchedPdev&) = delete;

  bool started() const { return started_; }
  PDEV* pdev() { return &pdev_; }
  DRIVER_CONTEXT* context() { return &context_; }

 private:
  winplat::testing::MachineRoot root_;
  DeviceData data_{};
  DRIVER_CONTEXT context_{};
  PDEV pdev_{};
  std::u16string source_;
  std::u16string image_;
  bool started_ = false;
};

void run_matched_rows(benchmark::State& state, RowMatching matching) {
  MatchedPdev matched(matching);
  if (!matched.started()) {
    state.SkipWithError("no transform was made (are the driver and its profiles built?)");
    return;
  }
  const bench::Page& source = photo();
  std::vector<BYTE> row(source.stride);
  std::int64_t pixels = 0;
  g_translations = 0;
  for (auto _ : state) {
    // A document per page: the caches start empty.
    ColorStateReset(matched.context(), matched.pdev());
    for (int y = 0; y < source.height; ++y) {
      std::memcpy(row.data(), source.row(y), source.stride);
      ColorRowCallback(reinterpret_cast<ULONG_PTR>(matched.pdev()), reinterpret_cast<ULONG_PTR>(row.data()),
                       static_cast<ULONG_PTR>(source.width), 24, 0);
      benchmark::DoNotOptimize(row.data());
    }
    pixels += static_cast<std::int64_t>(source.width) * source.height;
  }
  set_counters(state, static_cast<std::int64_t>(source.width) * source.height);
  state.counters["cache_hits"] = 1.0 - static_cast<double>(g_translations) / static_cast<double>(pixels);
}

void BM_RowCallbackAdjustedOwnEngine(benchmark::State& state) { run_matched_rows(state, RowMatching::OwnEngine); }
void BM_RowCallbackAdjustedSystemPath(benchmark::State& state) { run_matched_rows(state, RowMatching::System); }

// The whole-job benchmark's image path: four 1,600 x 1,100 photographs at the printer's
// default settings (every adjustment neutral) through the own engine's image transform, with
// that job's image mode word (block codec, image cache B); the caches are emptied once per
// run of the four, a document. The translator is not wrapped, so no cache_hits here.
void run_neutral_rows(benchmark::State& state) {
  MatchedPdev matched(RowMatching::OwnEngine, true, false);
  if (!matched.started()) {
    state.SkipWithError("no transform was made (are the driver and its profiles built?)");
    return;
  }
  constexpr int kWidth = 1600;
  constexpr int kHeight = 1100;
  constexpr int kPhotos = 4;
  constexpr ULONG_PTR kImageMode = 0x3100;
  static const std::vector<Bytes> photographs = [] {
    std::vector<Bytes> all;
    for (int seed = 1; seed <= kPhotos; ++seed) {
      const bench::PageGenerator generator(bench::PageKind::Photo, static_cast<std::uint64_t>(seed), kWidth, kHeight);
      Bytes bits(generator.row_bytes() * kHeight);
      for (int y = 0; y < kHeight; ++y) generator.fill_row(y, bits.data() + generator.row_bytes() * static_cast<std::size_t>(y));
      all.push_back(std::move(bits));
    }
    return all;
  }();
  // The same sizes in flat fills, as a chart or a drawing copied into a bitmap has them: bands
  // of a dozen colours, each 100 pixels wide and 50 high.
  static const std::vector<Bytes> fills = [] {
    const std::size_t row_bytes = (3 * std::size_t{kWidth} + 3) & ~std::size_t{3};
    std::vector<Bytes> all;
    for (int picture = 0; picture < kPhotos; ++picture) {
      Bytes bits(row_bytes * kHeight);
      for (int y = 0; y < kHeight; ++y) {
        BYTE* out = bits.data() + row_bytes * static_cast<std::size_t>(y);
        for (int x = 0; x < kWidth; ++x, out += 3) {
          const unsigned band = static_cast<unsigned>((x / 100 + y / 50 + picture) % 12 + 1);
          const std::uint32_t colour = 0x9E3779B9u * band;
          std::memcpy(out, &colour, 3);
        }
      }
      all.push_back(std::move(bits));
    }
    return all;
  }();
  const std::vector<Bytes>& photos = state.range(1) == 0 ? photographs : fills;
  const std::size_t stride = photos[0].size() / kHeight;
  Bytes row(stride);
  for (auto _ : state) {
    ColorStateReset(matched.context(), matched.pdev());
    for (const Bytes& photo_bits : photos) {
      for (int y = 0; y < kHeight; ++y) {
        std::memcpy(row.data(), photo_bits.data() + stride * static_cast<std::size_t>(y), stride);
        ColorRowCallback(reinterpret_cast<ULONG_PTR>(matched.pdev()), reinterpret_cast<ULONG_PTR>(row.data()), kWidth,
                         24, kImageMode);
        benchmark::DoNotOptimize(row.data());
      }
    }
  }
  set_counters(state, std::int64_t{kWidth} * kHeight * kPhotos);
}

// state.range(0): the row callback's vector level, as color_row_vectors_for_tests takes it:
// 2 sixteen colours worked out at once, 1 eight, 0 one pixel at a time (as on a processor
// without the vector form). A level the processor lacks is skipped. state.range(1): 0 the
// photographs, 1 flat fills of the same sizes.
void BM_RowCallbackNeutralOwnEngine(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  if (color_row_vectors_for_tests(level) != level) {
    state.SkipWithError("this processor lacks the vector level");
  } else {
    run_neutral_rows(state);
  }
  color_row_vectors_for_tests(2);
}

}  // namespace

BENCHMARK(BM_LittleCmsDoTransform)->Arg(0)->Arg(cmsFLAGS_HIGHRESPRECALC)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OwnEngine)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SystemPathPerPixel)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SystemPathPerRow)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RowCallbackAdjustedOwnEngine)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RowCallbackAdjustedSystemPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RowCallbackNeutralOwnEngine)
    ->ArgNames({"level", "flat"})
    ->ArgsProduct({{2, 1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

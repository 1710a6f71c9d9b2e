// The driver's own ICC engine: which profiles it takes (a table of well-formed, refused and
// damaged profiles, every one read under AddressSanitizer), the interpolation's nodes and its
// six paths through a cell, and its results beside Little CMS's evaluation of the same table.
#include "grfront/colour/icc_profile.h"

#include "fixtures/icc_fixture.h"
#include "grfront/colour/icc_interpolate.h"

#include <winplat/files.h>
#include <winplat/testing/cms.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

namespace {

using Bytes = IccFixture::Bytes;
using icc::signature;

struct LutDeleter {
  void operator()(ICC_LUT* lut) const { IccProfileFree(lut); }
};
using LutPtr = std::unique_ptr<ICC_LUT, LutDeleter>;

LutPtr parse(const Bytes& bytes) {
  // A copy of exactly the profile's size, so that any read past its end is caught.
  auto copy = std::make_unique<BYTE[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return LutPtr(IccProfileParse(copy.get(), bytes.size()));
}

void smooth(int i, int j, int k, std::uint8_t out[3]) {
  out[0] = static_cast<std::uint8_t>(std::min(255, i * 12 + j * 2 + k));
  out[1] = static_cast<std::uint8_t>(std::min(255, 200 - i * 3 + j * 4));
  out[2] = static_cast<std::uint8_t>(std::min(255, 30 + k * 13));
}

void constant(int, int, int, std::uint8_t out[3]) { out[0] = out[1] = out[2] = 128; }

// ---- Which profiles are taken -----------------------------------------------------------------

struct AcceptCase {
  const char* name;
  Bytes profile;
  bool accepted;
  IccForm form;
};

std::vector<AcceptCase> accept_cases() {
  std::vector<AcceptCase> cases;
  const auto table = [](IccFixture::TableOptions options) { return IccFixture::table_profile(smooth, options); };
  cases.push_back({"table17", table({}), true, IccForm::Table});
  cases.push_back({"table9", table({.grid = 9}), true, IccForm::Table});
  cases.push_back({"table2", table({.grid = 2}), true, IccForm::Table});
  cases.push_back({"table18", table({.grid = 18}), false, IccForm::Table});
  cases.push_back({"fourOutputs", table({.outputs = 4}), false, IccForm::Table});
  cases.push_back({"tableUnderXyzWithMatrixTags",
                   table({.connection_space = signature("XYZ "), .with_matrix_tags = true}), false, IccForm::Table});
  cases.push_back({"badInputRamp", table({.bad_input_ramp = true}), false, IccForm::Table});
  cases.push_back({"badOutputRamp", table({.bad_output_ramp = true}), false, IccForm::Table});
  cases.push_back({"lut16Type", table({.type = signature("mft2")}), false, IccForm::Table});
  cases.push_back({"matrix", IccFixture::matrix_profile(), true, IccForm::Matrix});
  cases.push_back({"matrixWithoutBlueCurve", IccFixture::matrix_profile(signature("bTRC")), false, IccForm::Matrix});
  cases.push_back({"labWithoutTable",
                   [] {
                     Bytes p = IccFixture::matrix_profile();
                     IccFixture::put_be32(p, 20, signature("Lab "));
                     return p;
                   }(),
                   false, IccForm::Matrix});

  const Bytes good = table({});
  const int b2a0 = IccFixture::tag_index(good, signature("B2A0"));
  const std::size_t entry = 132 + 12 * static_cast<std::size_t>(b2a0);
  Bytes shorter_than_table(good.begin(), good.begin() + 131);
  cases.push_back({"shorterThanTagTable", shorter_than_table, false, IccForm::Table});
  Bytes count_past_end = good;
  IccFixture::put_be32(count_past_end, 128, 0x10000000);
  cases.push_back({"tagCountPastEnd", count_past_end, false, IccForm::Table});
  Bytes offset_past_end = good;
  IccFixture::put_be32(offset_past_end, entry + 4, static_cast<std::uint32_t>(good.size()));
  cases.push_back({"tableOffsetPastEnd", offset_past_end, false, IccForm::Table});
  Bytes size_past_end = good;
  IccFixture::put_be32(size_past_end, entry + 8, static_cast<std::uint32_t>(good.size()));
  cases.push_back({"tableSizePastEnd", size_past_end, false, IccForm::Table});
  // The tag lies inside the file but says it is shorter than its tables: the output tables
  // would be read beyond the tag.
  Bytes tag_too_short = good;
  IccFixture::put_be32(tag_too_short, entry + 8, IccFixture::be32(good, entry + 8) - 256);
  cases.push_back({"tableTagShorterThanItsTables", tag_too_short, false, IccForm::Table});
  return cases;
}

TEST(IccProfileParse, TakesTheProfilesItCanUseAndRefusesTheRest) {
  for (const AcceptCase& c : accept_cases()) {
    SCOPED_TRACE(c.name);
    const LutPtr lut = parse(c.profile);
    ASSERT_EQ(lut != nullptr, c.accepted);
    if (lut != nullptr) {
      EXPECT_EQ(lut->form, c.form);
    }
  }
}

TEST(IccProfileParse, WellFormedFixturesAreProfilesToLittleCms) {
  for (const AcceptCase& c : accept_cases()) {
    if (!c.accepted) continue;
    SCOPED_TRACE(c.name);
    cmsHPROFILE profile = cmsOpenProfileFromMem(c.profile.data(), static_cast<cmsUInt32Number>(c.profile.size()));
    ASSERT_NE(profile, nullptr);
    cmsCloseProfile(profile);
  }
}

TEST(IccProfileParse, ProfilesCutShortAreRefusedWhereverTheyEnd) {
  for (const Bytes& whole : {IccFixture::table_profile(smooth), IccFixture::matrix_profile()}) {
    std::vector<std::size_t> ends = IccFixture::boundaries(whole);
    // The tags the engine needs come last in both, so a cut anywhere before the end of the last
    // tag takes away something it needs.
    const std::size_t last_used = *std::max_element(ends.begin(), ends.end());
    for (std::size_t at = 0; at < whole.size(); at += 97) ends.push_back(at);
    for (const std::size_t end : ends) {
      for (const std::size_t cut : {end - 1, end, end + 1}) {
        if (cut == 0 || cut >= last_used) continue;
        SCOPED_TRACE("cut at " + std::to_string(cut));
        EXPECT_EQ(parse(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))), nullptr);
      }
    }
  }
}

TEST(IccProfileParse, ATableOfFewerPointsFillsEveryNode) {
  // Nine points of 128 everywhere: every one of the 17 × 17 × 17 nodes is 128, none left at 0.
  const LutPtr lut = parse(IccFixture::table_profile(constant, {.grid = 9}));
  ASSERT_NE(lut, nullptr);
  for (int channel = 0; channel < 3; ++channel) {
    for (int n = 0; n < kIccTableBytes; ++n) ASSERT_EQ(lut->tables[channel][n], 128) << channel << " " << n;
  }
  // Two points of a ramp: the node at level 128 (node 8) lies halfway.
  const LutPtr ramp = parse(IccFixture::table_profile(
      [](int i, int, int, std::uint8_t out[3]) { out[0] = out[1] = out[2] = i == 0 ? 0 : 255; }, {.grid = 2}));
  ASSERT_NE(ramp, nullptr);
  EXPECT_EQ(ramp->tables[0][8 * 289], 128);
  EXPECT_EQ(ramp->tables[0][16 * 289], 255);
}

// ---- Files and transforms ---------------------------------------------------------------------

class IccFiles : public ::testing::Test {
 protected:
  std::u16string write(const std::u16string& name, const Bytes& bytes) {
    const std::u16string path = u"C:\\" + name;
    std::ofstream out(root_.host_path_of(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  winplat::testing::MachineRoot root_;
};

TEST_F(IccFiles, OpensProfilesFromTheirFiles) {
  const std::u16string table = write(u"table.icc", IccFixture::table_profile(smooth));
  LutPtr lut(IccProfileOpen(table.c_str()));
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(lut->grid_points, 17u);
  EXPECT_EQ(LutPtr(IccProfileOpen(u"C:\\missing.icc")), nullptr);
  const std::u16string empty = write(u"empty.icc", {});
  EXPECT_EQ(LutPtr(IccProfileOpen(empty.c_str())), nullptr);
  // A path the ANSI form cannot hold (over 255 characters) is not opened.
  EXPECT_EQ(LutPtr(IccProfileOpen((u"C:\\" + std::u16string(253, u'a') + u".icc").c_str())), nullptr);
}

TEST_F(IccFiles, TransformsFromAMatrixSourceThroughTheDestinationsTable) {
  const std::u16string source = write(u"source.icc", IccFixture::matrix_profile());
  const std::u16string destination = write(u"table.icc", IccFixture::table_profile(smooth));
  ICC_TRANSFORM* transform = IccTransformCreate(source.c_str(), destination.c_str());
  ASSERT_NE(transform, nullptr);
  BYTE out[4] = {0, 0, 0, 0xEE};
  // 0x00BBGGRR: red 255 is node 16 of the red axis, green 0 node 0, blue 16 node 1.
  EXPECT_EQ(IccTransformColor(transform, 0x001000FF, out), 1);
  EXPECT_EQ(out[0], 16 * 12 + 0 + 1);
  EXPECT_EQ(out[1], 200 - 16 * 3);
  EXPECT_EQ(out[2], 30 + 13);
  EXPECT_EQ(out[3], 0xEE);  // only three bytes are written
  EXPECT_EQ(IccTransformDelete(transform), 0);
}

// The image path's translation through the transform's packed nodes gives what
// IccTransformColor gives: every edge level of each axis against every other, and random
// colours, over a table of random nodes (steep steps both ways) and a smooth one.
TEST_F(IccFiles, PackedNodesTranslateAsTheTransformDoes) {
  std::mt19937 random(3);
  std::vector<std::uint8_t> nodes(3 * kIccTableBytes);
  for (std::uint8_t& v : nodes) v = static_cast<std::uint8_t>(random() % 256);
  const IccFixture::NodeFunction noisy = [&nodes](int i, int j, int k, std::uint8_t out[3]) {
    std::memcpy(out, &nodes[3 * static_cast<std::size_t>(i * 289 + j * 17 + k)], 3);
  };
  const std::u16string source = write(u"source.icc", IccFixture::matrix_profile());
  for (const IccFixture::NodeFunction& table : {noisy, IccFixture::NodeFunction(smooth)}) {
    const std::u16string destination = write(u"table.icc", IccFixture::table_profile(table));
    ICC_TRANSFORM* transform = IccTransformCreate(source.c_str(), destination.c_str());
    ASSERT_NE(transform, nullptr);
    const auto general = [transform](DWORD colour) {
      BYTE out[3];
      IccTransformColor(transform, colour, out);
      return DWORD{out[0]} | DWORD{out[1]} << 8 | DWORD{out[2]} << 16;
    };
    const BYTE edges[] = {0, 1, 15, 16, 17, 127, 128, 239, 240, 241, 250, 254, 255};
    for (BYTE r : edges) {
      for (BYTE g : edges) {
        for (BYTE b : edges) {
          const DWORD colour = DWORD{r} | DWORD{g} << 8 | DWORD{b} << 16;
          ASSERT_EQ(IccTranslateInline(transform, colour), general(colour)) << std::hex << colour;
        }
      }
    }
    for (int n = 0; n < 200000; ++n) {
      const DWORD colour = random() & 0xFFFFFF;
      ASSERT_EQ(IccTranslateInline(transform, colour), general(colour)) << std::hex << colour;
    }
    IccTransformDelete(transform);
  }
}

TEST_F(IccFiles, RefusesTransformsWithoutATableToTranslateThrough) {
  const std::u16string matrix = write(u"source.icc", IccFixture::matrix_profile());
  const std::u16string table = write(u"table.icc", IccFixture::table_profile(smooth));
  const std::u16string bad = write(u"bad.icc", IccFixture::table_profile(smooth, {.grid = 18}));
  // A matrix profile as destination has no table: every colour would come out black.
  EXPECT_EQ(IccTransformCreate(matrix.c_str(), matrix.c_str()), nullptr);
  EXPECT_EQ(IccTransformCreate(bad.c_str(), table.c_str()), nullptr);
  EXPECT_EQ(IccTransformCreate(matrix.c_str(), bad.c_str()), nullptr);
}

// ---- Interpolation ----------------------------------------------------------------------------

// A lut whose tables are filled in the test.
struct TestLut {
  TestLut() {
    for (int c = 0; c < 3; ++c) {
      storage[c].assign(kIccTableBytes, 0);
      lut.tables[c] = storage[c].data();
    }
    lut.grid_points = 17;
    lut.form = IccForm::Table;
  }
  void set(int i, int j, int k, BYTE value) {
    for (auto& table : storage) table[i * 289 + j * 17 + k] = value;
  }
  BYTE at(BYTE r, BYTE g, BYTE b) const {
    const BYTE in[3] = {r, g, b};
    BYTE out[3];
    IccInterpolate(&lut, in, out);
    return out[0];
  }
  ICC_LUT lut{};
  std::vector<BYTE> storage[3];
};

TEST(IccInterpolate, InputsLandOnTheirNodes) {
  TestLut t;
  // Along red: node n holds 8 n, the last node 255.
  for (int i = 0; i < 17; ++i) t.set(i, 0, 0, static_cast<BYTE>(i == 16 ? 255 : 8 * i));
  EXPECT_EQ(t.at(0, 0, 0), 0);
  EXPECT_EQ(t.at(16, 0, 0), 8);
  EXPECT_EQ(t.at(240, 0, 0), 120);  // node 15
  EXPECT_EQ(t.at(255, 0, 0), 255);  // node 16
  // 241: the last cell's fraction 1, 120 + (135 + 8) / 16.
  EXPECT_EQ(t.at(241, 0, 0), 128);
  // 239: cell 14, fraction 15: 112 + (8 × 15 + 8) / 16.
  EXPECT_EQ(t.at(239, 0, 0), 120);
}

TEST(IccInterpolate, EachOrderOfTheFractionsTakesItsOwnPath) {
  TestLut t;
  t.set(0, 0, 0, 10);
  t.set(1, 0, 0, 200);
  t.set(0, 1, 0, 40);
  t.set(0, 0, 1, 90);
  t.set(1, 1, 0, 20);
  t.set(1, 0, 1, 250);
  t.set(0, 1, 1, 130);
  t.set(1, 1, 1, 60);
  struct Case {
    const char* path;
    BYTE r, g, b;
    BYTE expected;
  };
  // Expected values by hand from V000 and three steps (d × f + 8) / 16 along the path.
  const Case cases[] = {
      {"blue, green, red", 2, 5, 9, 60},  {"blue, red, green", 5, 2, 9, 82},  {"red, blue, green", 9, 2, 5, 110},
      {"red, green, blue", 9, 5, 2, 67},  {"green, red, blue", 5, 9, 2, 27},  {"green, blue, red", 2, 9, 5, 47},
      {"grey: red, green, blue", 7, 7, 7, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(t.at(c.r, c.g, c.b), c.expected);
  }
}

// An independent evaluation of the same cell: the tetrahedron's barycentric weights in
// floating point. The engine rounds each of its three steps, so it may differ by a few levels.
double reference(const TestLut& t, int r, int g, int b) {
  const auto node = [](int v) { return v == 255 ? 16 : v >= 240 ? 15 : v >> 4; };
  const auto part = [](int v) { return v == 255 ? 0.0 : v >= 240 ? (v - 240) / 16.0 : (v & 15) / 16.0; };
  const int ci[3] = {node(r), node(g), node(b)};
  const double f[3] = {part(r), part(g), part(b)};
  // Walk from the cell's corner along the axes in order of falling fraction.
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&f](int a, int b2) { return f[a] > f[b2]; });
  int corner[3] = {ci[0], ci[1], ci[2]};
  const auto value = [&t](const int at[3]) {
    return static_cast<double>(t.storage[0][std::min(at[0], 16) * 289 + std::min(at[1], 16) * 17 + std::min(at[2], 16)]);
  };
  double result = value(corner) * (1 - f[order[0]]);
  for (int s = 0; s < 3; ++s) {
    ++corner[order[s]];
    const double weight = f[order[s]] - (s < 2 ? f[order[s + 1]] : 0.0);
    result += value(corner) * weight;
  }
  return result;
}

TEST(IccInterpolate, AgreesWithATetrahedralReferenceOverRandomTables) {
  std::mt19937 random(17);
  TestLut t;
  for (BYTE& v : t.storage[0]) v = static_cast<BYTE>(random() % 256);
  std::uniform_int_distribution<int> level(0, 254);
  for (int n = 0; n < 20000; ++n) {
    const int r = level(random), g = level(random), b = level(random);
    const double expected = reference(t, r, g, b);
    ASSERT_NEAR(t.at(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)), expected, 4.5)
        << r << " " << g << " " << b;
  }
}

// ---- Beside Little CMS ------------------------------------------------------------------------

TEST(IccInterpolate, MatchesLittleCmsOnTheToolsTables) {
  for (const char* name : {"q7nv31.icc", "q7tn64.icc", "q7ov32.icc"}) {
    SCOPED_TRACE(name);
    std::ifstream file(winplat::testing::built_profile_directory() / name, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    const LutPtr lut = parse(bytes);
    ASSERT_NE(lut, nullptr);
    const std::unique_ptr<void, decltype(&cmsCloseProfile)> profile(
        cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())), &cmsCloseProfile);
    ASSERT_NE(profile, nullptr);
    auto* pipeline = static_cast<cmsPipeline*>(cmsReadTag(profile.get(), cmsSigBToA0Tag));
    ASSERT_NE(pipeline, nullptr);
    const auto little_cms = [pipeline](int r, int g, int b, int channel) {
      const cmsUInt16Number in[3] = {static_cast<cmsUInt16Number>(r * 257), static_cast<cmsUInt16Number>(g * 257),
                                     static_cast<cmsUInt16Number>(b * 257)};
      cmsUInt16Number out[3];
      cmsPipelineEval16(in, out, pipeline);
      return (out[channel] + 128) / 257;
    };
    // The lookup table's own bytes, read from the file: node (i, j, k), channel c.
    const std::size_t table_at = IccFixture::be32(bytes, 132 + 12 * IccFixture::tag_index(bytes, cmsSigBToA0Tag) + 4) +
                                 48 + 3 * 256;
    const auto node = [&bytes, table_at](int i, int j, int k, int channel) {
      return bytes[table_at + (static_cast<std::size_t>(i) * 289 + j * 17 + k) * 3 + channel];
    };
    for (const int r : {0, 240, 255}) {
      for (const int g : {0, 240, 255}) {
        for (const int b : {0, 240, 255}) {
          const BYTE in[3] = {static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)};
          BYTE out[3];
          IccInterpolate(lut.get(), in, out);
          const auto index = [](int v) { return v == 255 ? 16 : v / 16; };
          for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(out[c], node(index(r), index(g), index(b), c)) << r << " " << g << " " << b;
            // Little CMS places its nodes evenly over 0..255, so only 0 and 255 are nodes to both.
            if (r != 240 && g != 240 && b != 240) {
              EXPECT_EQ(out[c], little_cms(r, g, b, c));
            }
          }
        }
      }
    }
    for (int r = 0; r < 256; r += 5) {
      for (int g = 0; g < 256; g += 7) {
        for (int b = 0; b < 256; b += 11) {
          const BYTE in[3] = {static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)};
          BYTE out[3];
          IccInterpolate(lut.get(), in, out);
          // The engine's last cell spans 15 levels where Little CMS's spans 15.9: on the steep
          // last cell of a high-contrast table the two may part by 3.
          for (int c = 0; c < 3; ++c) ASSERT_NEAR(out[c], little_cms(r, g, b, c), 3) << r << " " << g << " " << b;
        }
      }
    }
  }
}

}  // namespace

/*
 * Turns a text description into ICC profile bytes. parse_profile_set splits the text into
 * ProfileDescription records, one per non-blank line, checking names, kinds and settings.
 * build_profile then dispatches on the kind to one of three builders, each filling a
 * ProfileWriter. Source profiles are matrix and gamma only, table profiles sample model_forward
 * into one B2A0 lut8, and output profiles also use the colour engine to convert between sRGB and
 * Lab and sample both directions of the model. The shared colour model applies saturation around a
 * weighted grey, a power curve for tone, then contrast around 128.
 */
#include "profile_set.h"

#include "icc_writer.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace icc {

namespace {

// 17 points per axis give 17³ = 4913 lookup nodes per lut8.
constexpr std::uint8_t kGrid = 17;

// The sRGB primaries adapted to D50, as matrix profiles carry them.
constexpr Xyz kRed{0.4361, 0.2225, 0.0139};
constexpr Xyz kGreen{0.3851, 0.7169, 0.0971};
constexpr Xyz kBlue{0.1431, 0.0606, 0.7141};

// Keeps channel values in the 0..255 byte range; every model step and table entry passes through
// it.
double clamp_channel(double value) { return std::clamp(value, 0.0, 255.0); }

// Rounds half away from zero after clamping: 127.5 becomes 128, -3 becomes 0 and 300 becomes 255.
std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::lround(clamp_channel(value))); }

// The copy gives strtod a terminated string; the value is accepted only if the whole text was used
// and it is finite, so "1.5x", "" and "inf" are refused.
bool parse_number(std::string_view text, double& out) {
  const std::string copy(text);
  char* end = nullptr;
  out = std::strtod(copy.c_str(), &end);
  return !copy.empty() && end == copy.c_str() + copy.size() && std::isfinite(out);
}

// Parses one NAME=VALUE word into settings, checking in order the '=', the number, the name,
// whether the kind takes it, and its range; the first failure sets error and leaves the setting
// unchanged.
bool parse_setting(std::string_view word, ProfileKind kind, ModelSettings& settings, std::string& error) {
  const auto equals = word.find('=');
  if (equals == std::string_view::npos) {
    error = "expected NAME=VALUE, found '" + std::string(word) + "'";
    return false;
  }
  const std::string_view name = word.substr(0, equals);
  double value = 0;
  if (!parse_number(word.substr(equals + 1), value)) {
    error = "'" + std::string(name) + "' needs a number";
    return false;
  }
  // Points at the field to set, or null for an unknown name.
  double* field = name == "gamma"        ? &settings.gamma
                  : name == "tone"       ? &settings.tone
                  : name == "saturation" ? &settings.saturation
                  : name == "contrast"   ? &settings.contrast
                                         : nullptr;
  if (field == nullptr) {
    error = "unknown setting '" + std::string(name) + "'";
    return false;
  }
  // A setting the kind does not use would be dropped without a word.
  if ((kind == ProfileKind::Source) != (field == &settings.gamma)) {
    error = kind == ProfileKind::Source ? "a source profile takes gamma only"
                                        : "'" + std::string(name) + "' is a setting of source profiles only";
    return false;
  }
  // Every value divides or is a power: it must be positive and of a sensible size.
  if (value < 0.1 || value > 10.0) {
    error = "'" + std::string(name) + "' must lie between 0.1 and 10";
    return false;
  }
  *field = value;
  return true;
}

// The colour engine's profile and transform handles are void pointers, so these deleters let
// unique_ptr release them; unique_ptr skips the deleter for null.
struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

// Converts between sRGB (0..1) and Lab with the colour engine.
class LabConverter {
 public:
  // Makes the engine's built-in sRGB and Lab profiles and a transform in each direction; the
  // profiles are closed when this returns, and only the transforms are kept.
  bool open(std::string& error) {
    ProfilePtr srgb(cmsCreate_sRGBProfile());
    ProfilePtr lab(cmsCreateLab4Profile(nullptr));
    if (!srgb || !lab) {
      error = "the colour engine cannot make its sRGB and Lab profiles";
      return false;
    }
    // Both directions use relative colorimetric intent on doubles, with caching and optimisation
    // of the transform turned off.
    to_lab_.reset(cmsCreateTransform(srgb.get(), TYPE_RGB_DBL, lab.get(), TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                     cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
    to_rgb_.reset(cmsCreateTransform(lab.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                     cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
    if (!to_lab_ || !to_rgb_) {
      error = "the colour engine cannot convert between sRGB and Lab";
      return false;
    }
    return true;
  }
  // Converts one pixel per call; RGB is 0..1 per channel, and Lab has L in 0..100.
  void rgb_to_lab(const double rgb[3], double lab[3]) const { cmsDoTransform(to_lab_.get(), rgb, lab, 1); }
  void lab_to_rgb(const double lab[3], double rgb[3]) const { cmsDoTransform(to_rgb_.get(), lab, rgb, 1); }

 private:
  TransformPtr to_lab_;
  TransformPtr to_rgb_;
};

// Node c of a 17-point axis as the driver's engine places it: 16 × c, the last one 255.
double driver_node_level(int c) { return std::min(16.0 * c, 255.0); }
// Node c as the ICC places it: evenly over 0..255.
double icc_node_level(int c) { return c * 255.0 / (kGrid - 1); }

template <typename Sample>
Lut8 sample_lut(Sample sample) {
  Lut8 lut = Lut8::identity(3, 3, kGrid);
  std::size_t at = 0;
  for (int i = 0; i < kGrid; ++i) {
    for (int j = 0; j < kGrid; ++j) {
      for (int k = 0; k < kGrid; ++k) {
        std::uint8_t out[3];
        sample(i, j, k, out);
        for (const std::uint8_t value : out) lut.table[at++] = value;
      }
    }
  }
  return lut;
}

// Every profile starts with these three tags in this order; the description text is built from the
// file name.
void add_common_tags(ProfileWriter& writer, const ProfileDescription& description) {
  writer.add_description(signature("desc"), "QUMO-C " + description.file_name);
  writer.add_text(signature("cprt"), "No copyright, use freely");
  writer.add_xyz(signature("wtpt"), kD50);
}

// A monitor-class profile from RGB to XYZ, with the three primaries as matrix columns and the same
// gamma curve on each channel; tone, saturation and contrast do not apply.
std::vector<std::uint8_t> source_profile(const ProfileDescription& description) {
  ProfileWriter writer(signature("mntr"), signature("RGB "), signature("XYZ "));
  add_common_tags(writer, description);
  writer.add_xyz(signature("rXYZ"), kRed);
  writer.add_xyz(signature("gXYZ"), kGreen);
  writer.add_xyz(signature("bXYZ"), kBlue);
  for (const std::uint32_t tag : {signature("rTRC"), signature("gTRC"), signature("bTRC")}) {
    writer.add_gamma(tag, description.settings.gamma);
  }
  return writer.bytes();
}

// RGB to RGB with only a B2A0 table: each node is taken at the driver's levels, run through
// model_forward and stored as device bytes, so node 1 reads 16 rather than the even 15.94.
std::vector<std::uint8_t> table_profile(const ProfileDescription& description) {
  ProfileWriter writer(signature("prtr"), signature("RGB "), signature("RGB "));
  add_common_tags(writer, description);
  const Lut8 lut = sample_lut([&](int i, int j, int k, std::uint8_t out[3]) {
    const double in[3] = {driver_node_level(i), driver_node_level(j), driver_node_level(k)};
    double device[3];
    model_forward(description.settings, in, device);
    for (int c = 0; c < 3; ++c) out[c] = to_byte(device[c]);
  });
  writer.add_lut8(signature("B2A0"), lut);
  return writer.bytes();
}

// Fails only if the colour engine cannot make its converter; otherwise out is replaced with the
// profile.
bool output_profile(const ProfileDescription& description, std::vector<std::uint8_t>& out, std::string& error) {
  LabConverter lab;
  if (!lab.open(error)) return false;
  ProfileWriter writer(signature("prtr"), signature("RGB "), signature("Lab "));
  add_common_tags(writer, description);
  // Device to Lab: the model undone, then sRGB to Lab, in the 8-bit Lab encoding of lut8
  // tables (L × 255 / 100, a and b + 128).
  const Lut8 to_lab = sample_lut([&](int i, int j, int k, std::uint8_t result[3]) {
    const double device[3] = {icc_node_level(i), icc_node_level(j), icc_node_level(k)};
    double rgb[3];
    model_inverse(description.settings, device, rgb);
    // The inverse model gives 0..255 values, which are clamped and scaled to the 0..1 range the
    // converter expects.
    const double unit[3] = {clamp_channel(rgb[0]) / 255, clamp_channel(rgb[1]) / 255, clamp_channel(rgb[2]) / 255};
    double value[3];
    lab.rgb_to_lab(unit, value);
    // L = 50 gives 127.5, stored as 128, and a = -20 gives 108.
    result[0] = to_byte(value[0] * 255.0 / 100.0);
    result[1] = to_byte(value[1] + 128.0);
    result[2] = to_byte(value[2] + 128.0);
  });
  const Lut8 to_device = sample_lut([&](int i, int j, int k, std::uint8_t result[3]) {
    // The reverse of that encoding: node 8 is L = 50, a = -0.5, b = -0.5.
    const double value[3] = {icc_node_level(i) * 100.0 / 255.0, icc_node_level(j) - 128.0, icc_node_level(k) - 128.0};
    double unit[3];
    lab.lab_to_rgb(value, unit);
    // Lab values outside sRGB give RGB outside 0..1, which is clamped here before the model.
    const double rgb[3] = {clamp_channel(unit[0] * 255), clamp_channel(unit[1] * 255), clamp_channel(unit[2] * 255)};
    double device[3];
    model_forward(description.settings, rgb, device);
    for (int c = 0; c < 3; ++c) result[c] = to_byte(device[c]);
  });
  // Tags are added in this order, so A2B0 precedes B2A0 in both the tag table and the data.
  writer.add_lut8(signature("A2B0"), to_lab);
  writer.add_lut8(signature("B2A0"), to_device);
  out = writer.bytes();
  return true;
}

}  // namespace

// Clears out first, so on failure it holds the profiles parsed before the bad line. Every physical
// line counts toward the number, blank and comment lines included, so errors and
// ProfileDescription::line point at the file's real lines.
bool parse_profile_set(std::string_view text, std::vector<ProfileDescription>& out, std::string& error) {
  out.clear();
  std::istringstream lines{std::string(text)};
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Everything from '#' on is dropped, so a '#' inside a name ends that name.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string name;
    std::string kind;
    // Lines that are empty after comment removal are skipped.
    if (!(words >> name)) continue;
    const auto fail = [&](const std::string& message) {
      error = "line " + std::to_string(number) + ": " + message;
      return false;
    };
    if (!(words >> kind)) return fail("'" + name + "' needs a kind (source, table or output)");
    ProfileDescription description;
    description.file_name = name;
    description.line = number;
    if (kind == "source") {
      description.kind = ProfileKind::Source;
    } else if (kind == "table") {
      description.kind = ProfileKind::Table;
    } else if (kind == "output") {
      description.kind = ProfileKind::Output;
    } else {
      return fail("unknown kind '" + kind + "'");
    }
    // Checked after the kind, so a line with both a bad kind and a bad name reports the kind.
    if (name.find_first_of("/\\") != std::string::npos || name.size() > 63 || name == "." || name == "..") {
      return fail("'" + name + "' must be a plain file name of at most 63 characters");
    }
    for (const ProfileDescription& earlier : out) {
      if (earlier.file_name == name) return fail("'" + name + "' is described twice");
    }
    std::string word;
    std::string message;
    std::vector<std::string> given;
    while (words >> word) {
      // The part before '=', or the whole word if there is none, so a repeat is caught even when
      // its value is invalid.
      const std::string name = word.substr(0, word.find('='));
      if (std::find(given.begin(), given.end(), name) != given.end()) return fail("'" + name + "' given twice");
      given.push_back(name);
      if (!parse_setting(word, description.kind, description.settings, message)) return fail(message);
    }
    out.push_back(description);
  }
  // A file of only blank and comment lines is refused.
  if (out.empty()) {
    error = "the description names no profile";
    return false;
  }
  return true;
}

void model_forward(const ModelSettings& s, const double in[3], double out[3]) {
  // The weights sum to 1, so for a neutral colour grey equals each channel.
  const double grey = 0.30 * in[0] + 0.59 * in[1] + 0.11 * in[2];
  for (int c = 0; c < 3; ++c) {
    // Saturation scales the distance from grey: with saturation 2, input (255, 0, 0) has grey
    // 76.5, giving 433.5 and -76.5, which are clamped to 255 and 0.
    const double saturated = clamp_channel(grey + s.saturation * (in[c] - grey));
    // Tone is a power on the 0..1 scale: 0 and 255 stay fixed, and tone 2 maps 128 to about 64.25.
    const double toned = 255.0 * std::pow(saturated / 255.0, s.tone);
    // Contrast scales around 128, so 128 never moves.
    out[c] = clamp_channel(128.0 + s.contrast * (toned - 128.0));
  }
}

// Undoes the forward steps in reverse order: contrast, then tone with 1/tone, then saturation.
// Values cut off by a forward clamp are not recovered.
void model_inverse(const ModelSettings& s, const double in[3], double out[3]) {
  double toned[3];
  for (int c = 0; c < 3; ++c) {
    const double uncontrasted = clamp_channel(128.0 + (in[c] - 128.0) / s.contrast);
    toned[c] = 255.0 * std::pow(uncontrasted / 255.0, 1.0 / s.tone);
  }
  // The saturation step keeps the grey of the colour, so the grey is known from its result.
  const double grey = 0.30 * toned[0] + 0.59 * toned[1] + 0.11 * toned[2];
  for (int c = 0; c < 3; ++c) out[c] = clamp_channel(grey + (toned[c] - grey) / s.saturation);
}

// The source and table kinds always succeed, and only the output kind can set error; the final
// return is reached only for a kind value outside the three.
bool build_profile(const ProfileDescription& description, std::vector<std::uint8_t>& out, std::string& error) {
  switch (description.kind) {
    case ProfileKind::Source:
      out = source_profile(description);
      return true;
    case ProfileKind::Table:
      out = table_profile(description);
      return true;
    case ProfileKind::Output:
      return output_profile(description, out, error);
  }
  return false;
}

}  // namespace icc

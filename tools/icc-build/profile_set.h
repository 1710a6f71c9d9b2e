// The driver's profile set as a readable description: one line per profile with its file
// name, its kind and the settings of the small colour model it is sampled from.
//
//   source  a matrix and gamma profile ("XYZ " connection space): the colour space of the
//           application's colours
//   table   a destination profile of the driver's own colour matching: "RGB " connection
//           space and one B2A0 lut8 table of 17 grid points with identity input and output
//           tables, sampled from the model
//   output  an RGB output profile (class 'prtr', "Lab " connection space, A2B0 and B2A0 lut8
//           tables) for the system's colour management
//
// The model turns an sRGB colour into the printer's colour: a saturation step around the
// colour's grey, a tone curve (a power) and a contrast step around mid grey.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace icc {

enum class ProfileKind { Source, Table, Output };

struct ModelSettings {
  double gamma = 2.2;       // source profiles: the curve of each channel
  double tone = 1.0;        // power of the tone curve
  double saturation = 1.0;  // 1 keeps the colour
  double contrast = 1.0;    // 1 keeps the colour
};

struct ProfileDescription {
  std::string file_name;
  ProfileKind kind = ProfileKind::Table;
  ModelSettings settings;
  int line = 0;
};

// Parses a description; false with a message naming the line on a refused input.
bool parse_profile_set(std::string_view text, std::vector<ProfileDescription>& out, std::string& error);

// The model: an sRGB colour (0..255 per channel) to the printer's colour, and back.
void model_forward(const ModelSettings& settings, const double in[3], double out[3]);
void model_inverse(const ModelSettings& settings, const double in[3], double out[3]);

// The profile's bytes; false with a message when the colour engine cannot sample it.
bool build_profile(const ProfileDescription& description, std::vector<std::uint8_t>& out, std::string& error);

}  // namespace icc

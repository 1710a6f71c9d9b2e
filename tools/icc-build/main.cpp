// qumoc-icc-build: writes the driver's ICC profiles from their readable description.
// Exit status: 0 done, 1 the description is refused, 2 usage errors and files that cannot be
// read or written.
#include "profile_set.h"

#include "tool_io.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kProgram = "qumoc-icc-build";

constexpr const char* kUsage =
    "usage: qumoc-icc-build DESCRIPTION FOLDER\n"
    "       qumoc-icc-build --help\n"
    "  writes every profile that DESCRIPTION names into FOLDER (which must exist).\n"
    "  DESCRIPTION has one line per profile: FILE KIND [NAME=VALUE ...], where KIND is\n"
    "    source  a matrix and gamma profile (setting: gamma)\n"
    "    table   a destination profile with one B2A0 lut8 table of 17 grid points\n"
    "    output  an RGB printer profile with A2B0 and B2A0 tables\n"
    "  and the settings of tables and printer profiles are tone, saturation and contrast\n"
    "  (1 keeps the colour). '#' starts a comment.\n"
    "Exit status: 0 done, 1 the description is refused, 2 usage errors and files that\n"
    "cannot be read or written.\n";

// Prints the message and the full usage to standard error and gives the usage exit status.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n%s", kProgram, message.c_str(), kUsage);
  return tool_io::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name, so args[0] is the description and args[1] the folder.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // --help anywhere wins over every other argument, even unknown options.
  for (const std::string_view arg : args) {
    if (tool_io::is_help(arg)) {
      tool_io::Output out(kProgram);
      out.write(kUsage);
      // If the usage cannot be written out, the status is 2 instead of 0.
      return out.finish() ? tool_io::kExitDone : tool_io::kExitUsage;
    }
  }
  for (const std::string_view arg : args) {
    // A lone "-" is not taken as an option and counts as an ordinary argument.
    if (arg.size() > 1 && arg[0] == '-') return usage_error("unknown option '" + std::string(arg) + "'");
  }
  if (args.size() != 2) return usage_error("expected a description and a folder");

  // argv[1] is the same string as args[0]; a read failure gives status 2.
  const auto text = tool_io::read_file(kProgram, argv[1]);
  if (!text) return tool_io::kExitUsage;
  // unended_last_line gives the number of the last line when it lacks a line end and 0 otherwise,
  // so any non-zero value refuses the file with status 1.
  if (const std::size_t line = tool_io::unended_last_line(*text)) {
    std::fprintf(stderr, "%s: %s: line %zu: the last line has no line end (is the file cut short?)\n", kProgram,
                 argv[1], line);
    return tool_io::kExitFailed;
  }
  std::vector<icc::ProfileDescription> profiles;
  std::string error;
  // The file's bytes are viewed as characters without a copy.
  if (!icc::parse_profile_set(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), profiles,
                              error)) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, argv[1], error.c_str());
    return tool_io::kExitFailed;
  }
  // Every profile is made before any is written, so a refused description leaves no files.
  std::vector<std::vector<std::uint8_t>> built(profiles.size());
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    if (!icc::build_profile(profiles[i], built[i], error)) {
      // Build errors carry the line number on which the profile was described.
      std::fprintf(stderr, "%s: %s: line %d: %s\n", kProgram, argv[1], profiles[i].line, error.c_str());
      return tool_io::kExitFailed;
    }
  }
  const std::string folder(args[1]);
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    // File names were checked to hold no slash or backslash, so each file lands directly inside
    // the folder.
    const std::string path = folder + "/" + profiles[i].file_name;
    // A write failure stops at once with status 2; files already written stay where they are.
    if (!tool_io::write_file(kProgram, path.c_str(), built[i])) return tool_io::kExitUsage;
  }
  return tool_io::kExitDone;
}

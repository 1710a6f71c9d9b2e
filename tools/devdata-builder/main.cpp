// qumoc-devdata: builds a device data file from its readable description, or describes a
// file. Exit status: 0 on success, 1 when the input is refused, 2 for usage or file errors.
#include "description.h"

#include "tool_io.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Prefix of every message the tool writes.
constexpr const char* kProgram = "qumoc-devdata";

constexpr const char* kUsage =
    "usage: qumoc-devdata build DESCRIPTION FILE\n"
    "       qumoc-devdata dump FILE [DESCRIPTION]\n"
    "       qumoc-devdata --help\n"
    "  build  writes the device data file that DESCRIPTION describes\n"
    "  dump   writes the description of FILE (to standard output without DESCRIPTION);\n"
    "         building that description gives FILE again, byte for byte\n"
    "Exit status: 0 done, 1 the description or file is refused, 2 usage errors and files\n"
    "that cannot be read or written.\n";

// Writes the message and then the usage text to standard error, and returns the usage exit status.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n%s", kProgram, message.c_str(), kUsage);
  return tool_io::kExitUsage;
}

// Help goes to standard output. If that output cannot be finished, the status is the usage/file
// error.
int help() {
  tool_io::Output out(kProgram);
  out.write(kUsage);
  return out.finish() ? tool_io::kExitDone : tool_io::kExitUsage;
}

int build(const char* description_path, const char* file_path) {
  const std::optional<std::vector<std::uint8_t>> text = tool_io::read_file(kProgram, description_path);
  if (!text) return tool_io::kExitUsage;
  // A nonzero result is the line number of a last line with no line end, and the description is
  // refused with status 1 before it is parsed.
  if (const std::size_t line = tool_io::unended_last_line(*text)) {
    std::fprintf(stderr, "%s: %s: line %zu: the last line has no line end (is the file cut short?)\n", kProgram,
                 description_path, line);
    return tool_io::kExitFailed;
  }
  devdata::Description description;
  std::string error;
  std::vector<BYTE> file;
  const std::string_view view(reinterpret_cast<const char*>(text->data()), text->size());
  // Building runs only if parsing succeeded. Either step fills error, which is reported with the
  // description's path.
  if (!devdata::parse_description(view, description, error) || !devdata::build_device_data(description, file, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, description_path, error.c_str());
    return tool_io::kExitFailed;
  }
  return tool_io::write_file(kProgram, file_path, file) ? tool_io::kExitDone : tool_io::kExitUsage;
}

int dump(const char* file_path, const char* description_path) {
  const std::optional<std::vector<std::uint8_t>> bytes = tool_io::read_file(kProgram, file_path);
  if (!bytes) return tool_io::kExitUsage;
  devdata::Description description;
  std::string error;
  std::string note;
  if (!devdata::describe_device_data(*bytes, description, error, &note)) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, file_path, error.c_str());
    return tool_io::kExitFailed;
  }
  // The note goes to standard error but does not change the exit status.
  if (!note.empty()) std::fprintf(stderr, "%s: %s: %s\n", kProgram, file_path, note.c_str());
  const std::string text = devdata::format_description(description);
  // Without a description path the text goes to standard output.
  if (description_path == nullptr) {
    tool_io::Output out(kProgram);
    out.write(text);
    return out.finish() ? tool_io::kExitDone : tool_io::kExitUsage;
  }
  return tool_io::write_file(kProgram, description_path, text) ? tool_io::kExitDone : tool_io::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // Help anywhere among the arguments wins over every other check.
  for (const std::string_view arg : args) {
    if (tool_io::is_help(arg)) return help();
  }
  for (const std::string_view arg : args) {
    // Any other word starting with a dash is refused as an option. A lone "-" passes as an
    // operand.
    if (arg.size() > 1 && arg[0] == '-') return usage_error("unknown option '" + std::string(arg) + "'");
  }
  if (args.empty()) return usage_error("no command given");
  const std::string_view command = args[0];
  if (command == "build") {
    if (args.size() != 3) return usage_error("build takes a description and a file");
    // args starts at argv[1], so argv[2] and argv[3] are args[1] and args[2].
    return build(argv[2], argv[3]);
  }
  if (command == "dump") {
    if (args.size() != 2 && args.size() != 3) return usage_error("dump takes a file and at most a description");
    return dump(argv[2], args.size() == 3 ? argv[3] : nullptr);
  }
  return usage_error("unknown command '" + std::string(command) + "'");
}

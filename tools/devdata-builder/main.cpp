// qumoc-devdata: builds a device data file from its readable description, or describes a
// file. Exit status: 0 on success, 1 when the input is refused, 2 for usage or file errors.
#include "description.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: qumoc-devdata build DESCRIPTION FILE\n"
    "       qumoc-devdata dump FILE [DESCRIPTION]\n"
    "  build  writes the device data file that DESCRIPTION describes\n"
    "  dump   writes the description of FILE (to standard output without DESCRIPTION);\n"
    "         building that description gives FILE again, byte for byte\n";

bool read_file(const char* path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

bool write_file(const char* path, const void* bytes, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  return static_cast<bool>(file.flush());
}

int build(const char* description_path, const char* file_path) {
  std::string text;
  if (!read_file(description_path, text)) {
    std::fprintf(stderr, "qumoc-devdata: cannot read %s\n", description_path);
    return kExitUsage;
  }
  devdata::Description description;
  std::string error;
  std::vector<BYTE> file;
  if (!devdata::parse_description(text, description, error) || !devdata::build_device_data(description, file, error)) {
    std::fprintf(stderr, "qumoc-devdata: %s: %s\n", description_path, error.c_str());
    return kExitRefused;
  }
  if (!write_file(file_path, file.data(), file.size())) {
    std::fprintf(stderr, "qumoc-devdata: cannot write %s\n", file_path);
    return kExitUsage;
  }
  return kExitDone;
}

int dump(const char* file_path, const char* description_path) {
  std::string bytes;
  if (!read_file(file_path, bytes)) {
    std::fprintf(stderr, "qumoc-devdata: cannot read %s\n", file_path);
    return kExitUsage;
  }
  devdata::Description description;
  std::string error;
  std::string note;
  if (!devdata::describe_device_data(std::vector<BYTE>(bytes.begin(), bytes.end()), description, error, &note)) {
    std::fprintf(stderr, "qumoc-devdata: %s: %s\n", file_path, error.c_str());
    return kExitRefused;
  }
  if (!note.empty()) std::fprintf(stderr, "qumoc-devdata: %s: %s\n", file_path, note.c_str());
  const std::string text = devdata::format_description(description);
  if (description_path == nullptr) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitDone : kExitUsage;
  }
  if (!write_file(description_path, text.data(), text.size())) {
    std::fprintf(stderr, "qumoc-devdata: cannot write %s\n", description_path);
    return kExitUsage;
  }
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "build" && argc == 4) return build(argv[2], argv[3]);
  if (command == "dump" && (argc == 3 || argc == 4)) return dump(argv[2], argc == 4 ? argv[3] : nullptr);
  std::fputs(kUsage, command == "--help" ? stdout : stderr);
  return command == "--help" ? kExitDone : kExitUsage;
}

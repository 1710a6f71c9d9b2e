// Fuzzes the mapping of OS paths and printer names into a machine root: whatever the name,
// the result must stay inside the root, below its drive or spool folder, in lower case,
// with no component that climbs out.
#include <winplat/testing/control.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool stays_inside(const std::filesystem::path& root, const std::filesystem::path& mapped) {
  auto root_part = root.begin();
  auto mapped_part = mapped.begin();
  for (; root_part != root.end(); ++root_part, ++mapped_part) {
    if (mapped_part == mapped.end() || *mapped_part != *root_part) return false;
  }
  for (; mapped_part != mapped.end(); ++mapped_part) {
    const std::string name = mapped_part->string();
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
      if (c >= 'A' && c <= 'Z') return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1200) return 0;
  const std::filesystem::path root = "/fuzz-root";
  std::u16string text;
  for (std::size_t i = 1; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

  if (data[0] % 2 == 0) {
    const auto mapped = winplat::testing::host_path_in_root(root, text);
    if (mapped && !stays_inside(root, *mapped)) std::abort();
  } else {
    const auto folder = winplat::testing::printer_folder_in_root(root, text);
    if (folder && (!stays_inside(root, *folder) || folder->parent_path() != root / ".spool" / "printers")) {
      std::abort();
    }
  }
  return 0;
}

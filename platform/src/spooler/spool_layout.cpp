// The spooler's files in the machine root.
#include "spooler/spool_layout.h"

#include "common/text.h"
#include "root/machine.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace winplat::spooler {

namespace {

// The OS's limit on a printer name, and the characters it refuses in one.
constexpr std::size_t longest_printer_name = 220;

std::string folder_name_of(const std::string& lower_name) {
  // Escape what a host file name cannot hold, and a leading dot, so that every printer
  // name maps to one plain folder.
  std::string out;
  for (std::size_t i = 0; i < lower_name.size(); ++i) {
    const char c = lower_name[i];
    if (c == '%') {
      out += "%25";
    } else if (c == '/') {
      out += "%2f";
    } else if (c == '.' && i == 0) {
      out += "%2e";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> printer_folder(const std::filesystem::path& host_root, std::u16string_view name) {
  if (name.empty() || name.size() > longest_printer_name) return std::nullopt;
  if (name.find_first_of(u"\\,") != std::u16string_view::npos) return std::nullopt;
  if (std::any_of(name.begin(), name.end(), [](char16_t c) { return c < 0x20; })) return std::nullopt;
  const auto lower = text::to_utf8_strict(text::to_lower(name));
  if (!lower) return std::nullopt;
  return host_root / root::spool_folder_name / "printers" / folder_name_of(*lower);
}

std::filesystem::path job_file(const std::filesystem::path& folder, DWORD job_id) {
  return folder / "jobs" / (std::to_string(job_id) + ".spl");
}

std::filesystem::path job_info_file(const std::filesystem::path& folder, DWORD job_id) {
  return folder / "jobs" / (std::to_string(job_id) + ".info");
}

std::vector<DWORD> job_ids(const std::filesystem::path& folder) {
  std::vector<DWORD> ids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "jobs", error)) {
    const auto& path = entry.path();
    const std::string stem = path.stem().string();
    if (path.extension() != ".spl" || stem.empty() || stem.size() > 9 ||
        stem.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    ids.push_back(static_cast<DWORD>(std::stoul(stem)));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

DWORD take_job_id(const std::filesystem::path& folder) {
  const std::string text = read_text_file(folder / "next_job");
  DWORD id = 1;
  if (!text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789\n") == std::string::npos) {
    id = static_cast<DWORD>(std::stoul(text));
    if (id == 0) id = 1;
  }
  if (!write_text_file(folder / "next_job", std::to_string(id + 1) + "\n")) return 0;
  return id;
}

bool write_text_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

std::string read_text_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace winplat::spooler

// The spooler's files in the machine root.
#include "spooler/spool_layout.h"

#include "common/text.h"
#include "files/names_beside.h"
#include "root/machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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
    } else if (c == '\\') {
      out += "%5c";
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
  // A connection to a shared printer is named \\server\printer; no other name holds a backslash.
  const std::size_t server_end = name.starts_with(u"\\\\") ? name.find(u'\\', 2) : std::u16string_view::npos;
  const bool connection = server_end != std::u16string_view::npos && server_end > 2 && server_end + 1 < name.size();
  const std::u16string_view plain = connection ? name.substr(server_end + 1) : name;
  if (plain.find_first_of(u"\\,") != std::u16string_view::npos || name.find(u',') != std::u16string_view::npos) {
    return std::nullopt;
  }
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

namespace {

// Job ids are what StartDoc returns, a positive int.
constexpr DWORD kLastJobId = 0x7FFFFFFF;
// Ids whose file exists already (left by a root older than the machine-wide counter) are
// passed by; this many in a row means the printer's folder is unusable.
constexpr int kIdsTried = 4096;

DWORD next_job_id(DWORD id) { return id >= kLastJobId ? 1 : id + 1; }

// The counter's text: decimal digits, perhaps a line end. 1 when it holds nothing usable.
DWORD read_counter(int descriptor) {
  char text[16] = {};
  const ssize_t got = ::pread(descriptor, text, sizeof text - 1, 0);
  DWORD id = 0;
  for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
    id = id * 10 + static_cast<DWORD>(text[i] - '0');
    if (id > kLastJobId) return 1;
  }
  return id == 0 ? 1 : id;
}

bool write_counter(int descriptor, DWORD id) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%u\n", static_cast<unsigned>(id));
  return ::pwrite(descriptor, text, static_cast<size_t>(length), 0) == length && ::ftruncate(descriptor, length) == 0;
}

}  // namespace

NewJob create_job(const std::filesystem::path& folder) {
  // <root>/.spool/printers/<name>: the counter lives in .spool, for every printer alike.
  const auto counter = folder.parent_path().parent_path() / "next_job";
  const MachineLock lock(counter);
  if (!lock.held()) return {};
  NewJob job;
  DWORD id = read_counter(lock.descriptor());
  for (int tried = 0; tried < kIdsTried; ++tried, id = next_job_id(id)) {
    const int descriptor = ::open(job_file(folder, id).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      job = {id, descriptor};
      break;
    }
    if (errno != EEXIST) break;
  }
  if (job.id != 0 && !write_counter(lock.descriptor(), next_job_id(job.id))) {
    ::close(job.descriptor);
    ::unlink(job_file(folder, job.id).c_str());
    job = {};
  }
  return job;
}

bool write_text_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

bool replace_text_file(const std::filesystem::path& file, const std::string& text) {
  // The name beside is held as every writer's beside a file: two processes never write into
  // one, and what a killed writer left goes with the next, whoever runs it, as these files are
  // the platform's own.
  files::HostNameBeside beside(files::Keeper::Platform);
  if (!beside.claim(file)) return false;
  const std::filesystem::path& temporary = beside.name();
  std::error_code error;
  if (beside.write_whole(text.data(), text.size())) {
    std::filesystem::rename(temporary, file, error);
    if (!error) return true;
  }
  std::filesystem::remove(temporary, error);
  return false;
}

MachineLock::MachineLock(const std::filesystem::path& file)
    : descriptor_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
  if (descriptor_ < 0) return;
  int locked = ::flock(descriptor_, LOCK_EX);
  while (locked != 0 && errno == EINTR) locked = ::flock(descriptor_, LOCK_EX);
  held_ = locked == 0;
}

MachineLock::~MachineLock() {
  // Closing the last descriptor of the open file gives the lock back.
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::string read_text_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace winplat::spooler

// Ini files on disk: finding them, turning their bytes into lines and back, and replacing a
// file whole, so that a failed write (a full disk, an injected fault) leaves the old file.
#include "security/file_access.h"
#include "ini/profile_file.h"
#include "ini/profile_lines.h"

#include "files/names_beside.h"
#include "files/path.h"
#include "root/machine.h"
#include "testing_control/fault_state.h"

#include <winplat/kernel.h>
#include <winplat/nls.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>

namespace winplat::ini {

namespace {

// Ini files are small; anything larger is not one, and is refused rather than loaded.
constexpr std::uintmax_t largest_profile = 16u << 20;

bool is_separator(WCHAR c) { return c == u'\\' || c == u'/'; }

// The OS path of a profile: names that are not full paths live in the Windows directory.
std::optional<std::u16string> profile_path_of(const WCHAR* file_name) {
  std::u16string name;
  for (std::size_t i = 0; file_name[i] != 0; ++i) {
    if (i >= MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return std::nullopt;
    }
    name += file_name[i];
  }
  const bool full = (name.size() >= 2 && name[1] == u':') || (!name.empty() && is_separator(name[0]));
  if (full) return name;
  const auto* machine = root::current_machine();
  if (machine == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  return machine->windows_directory + u"\\" + name;
}

void split_lines(std::u16string_view text, std::vector<std::u16string>& lines) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
}

std::u16string decode_utf16(std::span<const BYTE> bytes, bool big_endian) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<char16_t>(bytes[i]);
    const auto second = static_cast<char16_t>(bytes[i + 1]);
    text += big_endian ? static_cast<char16_t>((first << 8) | second) : static_cast<char16_t>(first | (second << 8));
  }
  return text;
}

// The characters of the bytes 0..0x7F where they stand alone, and the bytes of the characters
// 0..0x7F, for one code page. In every code page a byte below 0x80 is never a lead byte, so it
// decodes alone wherever a character starts, and characters convert one at a time; the table
// spares a conversion call for each of the common characters.
struct AsciiTable {
  UINT code_page = 0;
  bool usable[0x80] = {};
  WCHAR wide[0x80] = {};
  bool encodable[0x80] = {};
  BYTE narrow[0x80] = {};
};

const AsciiTable& ascii_table() {
  thread_local AsciiTable table;
  const UINT code_page = GetACP();
  if (table.code_page == code_page && code_page != 0) return table;
  table.code_page = code_page;
  for (int byte = 0; byte < 0x80; ++byte) {
    const CHAR single = static_cast<CHAR>(byte);
    WCHAR wide[2] = {};
    table.usable[byte] = !IsDBCSLeadByteEx(code_page, static_cast<BYTE>(byte)) &&
                         MultiByteToWideChar(CP_ACP, 0, &single, 1, wide, 2) == 1;
    table.wide[byte] = wide[0];
    const WCHAR unit = static_cast<WCHAR>(byte);
    CHAR bytes[4] = {};
    table.encodable[byte] = WideCharToMultiByte(CP_ACP, 0, &unit, 1, bytes, 4, nullptr, nullptr) == 1;
    table.narrow[byte] = static_cast<BYTE>(bytes[0]);
  }
  return table;
}

void append_converted(std::span<const BYTE> bytes, std::u16string& text) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return;
  const auto* multi = reinterpret_cast<const CHAR*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, multi, size, nullptr, 0);
  if (units <= 0) return;
  const std::size_t at = text.size();
  text.resize(at + static_cast<std::size_t>(units));
  MultiByteToWideChar(CP_ACP, 0, multi, size, text.data() + at, units);
}

// The text of ANSI bytes as one conversion of them all would give it, at a fraction of the
// cost. Characters below 0x80 come from the table; from any other byte up to and including the
// next line end the bytes go to the conversion together, since a lead byte's trail may be below
// 0x80. A line end is never part of a longer character (no code page has trail bytes that low,
// and a broken sequence gives up only its first byte), so a conversion may start behind it.
std::u16string decode_ansi(std::span<const BYTE> bytes) {
  // A plain character is one unit for one byte, so room for as many units as bytes is taken at
  // once; a conversion that gives more units than it took bytes grows it.
  std::u16string text;
  text.reserve(bytes.size());
  const AsciiTable& table = ascii_table();
  std::size_t at = 0;
  while (at < bytes.size()) {
    const BYTE byte = bytes[at];
    if (byte < 0x80 && table.usable[byte]) {
      text.push_back(table.wide[byte]);
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    if (end < bytes.size()) ++end;
    append_converted(bytes.subspan(at, end - at), text);
    at = end;
  }
  return text;
}

void append_encoded(std::u16string_view text, std::vector<BYTE>& bytes) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return;
  const int units = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return;
  const std::size_t at = bytes.size();
  bytes.resize(at + static_cast<std::size_t>(size));
  WideCharToMultiByte(CP_ACP, 0, text.data(), units, reinterpret_cast<CHAR*>(bytes.data() + at), size, nullptr,
                      nullptr);
}

// The bytes one conversion of the whole text would give: characters below 0x80 from the table,
// every run of others converted together (a surrogate pair is never split, both its halves
// being above 0x80).
std::vector<BYTE> encode_ansi(const std::u16string& text) {
  std::vector<BYTE> bytes;
  bytes.reserve(text.size());
  const AsciiTable& table = ascii_table();
  std::size_t at = 0;
  while (at < text.size()) {
    const char16_t unit = text[at];
    if (unit < 0x80 && table.encodable[unit]) {
      bytes.push_back(table.narrow[unit]);
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    while (end < text.size() && (text[end] >= 0x80 || !table.encodable[text[end]])) ++end;
    append_encoded(std::u16string_view(text).substr(at, end - at), bytes);
    at = end;
  }
  return bytes;
}

// ---- The readers' cache ----------------------------------------------------------------------
//
// Callers read many keys of one file, one call each; parsing the file on every call made
// reading a file grow with the square of its size. A parsed file is kept and handed to the calls
// that follow while the file's stamp (device, inode, size, times of change) is what it was.
//
// A stamp alone cannot show a change made within one tick of the clock the file system stamps
// with: a file rewritten with as many bytes in the same tick keeps its stamp. So while a file's
// last change is that recent, its bytes are kept too and compared on every use; once the clock
// is well past the change, any further write must give a new stamp, and the bytes go.

// Far more than one tick of any file-system clock the machine roots live on.
constexpr std::int64_t settle_nanoseconds = 200'000'000;
// Files up to this size are kept, at most this many of them.
constexpr std::uintmax_t largest_cached_profile = 4u << 20;
constexpr std::size_t most_cached_profiles = 8;

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  std::int64_t changed = 0;   // nanoseconds
  bool operator==(const FileStamp&) const = default;
};

std::int64_t nanoseconds_of(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t now_in_nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds_of(now);
}

struct CachedProfile {
  std::filesystem::path host;
  FileStamp stamp;
  UINT code_page = 0;  // ANSI files decode by the code page in force when read
  std::shared_ptr<const ParsedProfile> parsed;
  std::vector<BYTE> bytes;  // kept while the stamp may hide a change
  bool settled = false;
  std::uint64_t last_use = 0;
};

struct ProfileCache {
  std::mutex lock;
  std::vector<CachedProfile> entries;
  std::uint64_t uses = 0;
};

ProfileCache& profile_cache() {
  static auto* cache = new ProfileCache();  // never destroyed: readers may run at exit
  return *cache;
}

// The bytes of the file open on the descriptor, from its start.
bool read_bytes(int descriptor, std::uintmax_t size, std::vector<BYTE>& bytes) {
  // A file that changed size since it was looked at is read to its end as it now stands.
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = ::pread(descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return true;
}

void forget_profile(const std::filesystem::path& host) {
  auto& cache = profile_cache();
  const std::lock_guard guard(cache.lock);
  std::erase_if(cache.entries, [&host](const CachedProfile& entry) { return entry.host == host; });
}

// The parsed text of the regular file at host, open on the descriptor (or, with none, opened when
// its text must be read), from the cache when it still holds.
std::shared_ptr<const ParsedProfile> parsed_file(const std::filesystem::path& host, int descriptor,
                                                 const FileStamp& stamp) {
  auto& cache = profile_cache();
  const UINT code_page = GetACP();
  const std::int64_t now = now_in_nanoseconds();
  // Every write moves the modification time, so it alone tells whether a rewrite of the same
  // size could still hide behind an unchanged stamp (the change time moves with other things too).
  const bool settled = stamp.modified + settle_nanoseconds < now;
  const std::lock_guard guard(cache.lock);
  auto entry = std::find_if(cache.entries.begin(), cache.entries.end(),
                            [&host](const CachedProfile& cached) { return cached.host == host; });
  const bool same = entry != cache.entries.end() && entry->stamp == stamp && entry->code_page == code_page;
  if (same && entry->settled) {
    entry->last_use = ++cache.uses;
    return entry->parsed;
  }

  std::vector<BYTE> bytes;
  if (descriptor >= 0) {
    if (!read_bytes(descriptor, static_cast<std::uintmax_t>(stamp.size), bytes)) return nullptr;
  } else {
    // Opened only now that its text is needed: a text the cache still holds costs no open.
    const int opened = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return nullptr;
    const bool read = read_bytes(opened, static_cast<std::uintmax_t>(stamp.size), bytes);
    ::close(opened);
    if (!read) return nullptr;
  }
  std::shared_ptr<const ParsedProfile> parsed;
  if (same && entry->bytes == bytes) {
    parsed = entry->parsed;
  } else {
    parsed = std::make_shared<const ParsedProfile>(decode_profile(bytes));
  }
  if (bytes.size() > largest_cached_profile) {
    if (entry != cache.entries.end()) cache.entries.erase(entry);
    return parsed;
  }
  if (entry == cache.entries.end()) {
    if (cache.entries.size() >= most_cached_profiles) {
      entry = std::min_element(cache.entries.begin(), cache.entries.end(),
                               [](const CachedProfile& a, const CachedProfile& b) { return a.last_use < b.last_use; });
    } else {
      entry = cache.entries.emplace(cache.entries.end());
    }
  }
  entry->host = host;
  entry->stamp = stamp;
  entry->code_page = code_page;
  entry->parsed = parsed;
  entry->settled = settled;
  entry->bytes = settled ? std::vector<BYTE>() : std::move(bytes);
  entry->last_use = ++cache.uses;
  return parsed;
}

}  // namespace

ProfileText decode_profile(std::span<const BYTE> bytes) {
  ProfileText text;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    text.form = TextForm::Utf16LittleEndian;
    split_lines(decode_utf16(bytes.subspan(2), false), text.lines);
  } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    text.form = TextForm::Utf16BigEndian;
    split_lines(decode_utf16(bytes.subspan(2), true), text.lines);
  } else {
    split_lines(decode_ansi(bytes), text.lines);
  }
  return text;
}

std::vector<BYTE> encode_profile(const ProfileText& text) {
  std::u16string joined;
  for (const auto& line : text.lines) {
    joined += line;
    joined += u"\r\n";
  }
  if (text.form == TextForm::Ansi) return encode_ansi(joined);

  const bool big_endian = text.form == TextForm::Utf16BigEndian;
  std::vector<BYTE> bytes;
  bytes.reserve(2 + joined.size() * 2);
  bytes.push_back(big_endian ? 0xFE : 0xFF);
  bytes.push_back(big_endian ? 0xFF : 0xFE);
  for (const char16_t unit : joined) {
    const auto low = static_cast<BYTE>(unit & 0xFF);
    const auto high = static_cast<BYTE>(unit >> 8);
    bytes.push_back(big_endian ? high : low);
    bytes.push_back(big_endian ? low : high);
  }
  return bytes;
}

namespace {

// The host path of a profile's name, or nothing with the last error set.
std::optional<files::MappedPath> profile_host_of(const WCHAR* file_name) {
  if (file_name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  const auto os_path = profile_path_of(file_name);
  if (!os_path) return std::nullopt;
  return files::map_path(os_path->c_str());
}

}  // namespace

std::optional<ReadProfile> read_profile(const WCHAR* file_name) {
  const auto mapped = profile_host_of(file_name);
  if (!mapped) return std::nullopt;

  static const auto empty = std::make_shared<const ParsedProfile>(ProfileText{});
  if (!security::rights_enforced()) {
    // Every check passes: the file is looked at and read from the cache while it holds.
    struct stat status {};
    if (::stat(mapped->host.c_str(), &status) != 0) return ReadProfile{mapped->host, false, empty, {}};
    if (!S_ISREG(status.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return std::nullopt;
    }
    if (static_cast<std::uintmax_t>(status.st_size) > largest_profile) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return std::nullopt;
    }
    const FileStamp stamp{status.st_dev, status.st_ino, status.st_size, nanoseconds_of(status.st_mtim),
                          nanoseconds_of(status.st_ctim)};
    auto parsed = parsed_file(mapped->host, -1, stamp);
    if (parsed == nullptr) {
      SetLastError(ERROR_ACCESS_DENIED);
      return std::nullopt;
    }
    return ReadProfile{mapped->host, true, std::move(parsed), status};
  }
  // The file is opened, its right to be read checked on the file that was opened, and its text
  // read from it with no lock held, so that the text is that of the file whose rights were checked.
  // Without waiting for a writer, should a pipe stand under the name.
  constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  for (int attempt = 0; attempt <= security::opened_check_attempts; ++attempt) {
    int descriptor = ::open(mapped->host.c_str(), flags);
    if (descriptor < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return ReadProfile{mapped->host, false, empty, {}};
      SetLastError(ERROR_ACCESS_DENIED);
      return std::nullopt;
    }
    const auto fail = [&descriptor](DWORD error) {
      ::close(descriptor);
      SetLastError(error);
      return std::nullopt;
    };
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return fail(ERROR_ACCESS_DENIED);
    // The profile calls open the file to read it, and so need the right to read it.
    const int opened = descriptor;
    const auto checked = security::check_opened(mapped->host, descriptor, flags,
                                                [&] { return security::may_read_file(mapped->host); });
    if (checked == security::OpenedCheck::Replaced) {
      ::close(descriptor);
      continue;
    }
    if (checked == security::OpenedCheck::Refused) return fail(GetLastError());
    // The file checked was opened anew where its name had been replaced.
    if (descriptor != opened && (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
      return fail(ERROR_ACCESS_DENIED);
    }
    if (static_cast<std::uintmax_t>(status.st_size) > largest_profile) return fail(ERROR_NOT_ENOUGH_MEMORY);
    const FileStamp stamp{status.st_dev, status.st_ino, status.st_size, nanoseconds_of(status.st_mtim),
                          nanoseconds_of(status.st_ctim)};
    auto parsed = parsed_file(mapped->host, descriptor, stamp);
    ::close(descriptor);
    if (parsed == nullptr) {
      SetLastError(ERROR_ACCESS_DENIED);
      return std::nullopt;
    }
    return ReadProfile{mapped->host, true, std::move(parsed), status};
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return std::nullopt;
}

namespace {

// How often a rewrite reads the file again that another writer replaced meanwhile; each time it
// is read again, another writer's rewrite was placed.
constexpr int rewrite_attempts = 256;

enum class Placed { Yes, Failed, Replaced };

// Whether the name still holds the file as it was read: the same file (held open, so no other
// file can have its inode number), neither written nor changed since; or, where none was read,
// still none.
bool holds_as_read(const std::filesystem::path& host, const struct stat* read) {
  // Looked at as the readers look at it, through a link to what it leads to.
  struct stat now {};
  if (::stat(host.c_str(), &now) != 0) return read == nullptr && errno == ENOENT;
  return read != nullptr && now.st_dev == read->st_dev && now.st_ino == read->st_ino &&
         now.st_size == read->st_size && nanoseconds_of(now.st_mtim) == nanoseconds_of(read->st_mtim) &&
         nanoseconds_of(now.st_ctim) == nanoseconds_of(read->st_ctim);
}

// Writes the lines beside the file, with no lock held, and puts them in its place while the name
// holds the file as it was read (`read`; none for a file that was missing).
Placed save_profile(const std::filesystem::path& host, const ProfileText& text, const struct stat* read) {
  // Whatever happens below, the next read looks at the file afresh.
  forget_profile(host);
  if (faults::call_fails(testing::Fault::WriteFile)) {
    SetLastError(ERROR_WRITE_FAULT);
    return Placed::Failed;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(host.parent_path(), error)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return Placed::Failed;
  }
  if (!security::may_write_file(host)) return Placed::Failed;
  if (read != nullptr && !security::may_change_file(host)) return Placed::Failed;
  const std::vector<BYTE> bytes = encode_profile(text);

  // Only the bytes that lengthen the file take space on the simulated disk.
  const std::uintmax_t old_size = read != nullptr ? static_cast<std::uintmax_t>(read->st_size) : 0;
  if (bytes.size() > old_size && !faults::take_disk_space(bytes.size() - old_size)) {
    SetLastError(ERROR_DISK_FULL);
    return Placed::Failed;
  }
  const auto give_back = [&] {
    if (bytes.size() > old_size) faults::return_disk_space(bytes.size() - old_size);
  };
  // The new file is written under a name beside the file that this writer holds, as every writer
  // beside a file holds its name: two processes writing one file never write one temporary, and
  // what a killed writer left goes with the next.
  files::HostNameBeside beside;
  if (!beside.claim(host)) {
    give_back();
    return Placed::Failed;
  }
  const std::filesystem::path& temporary = beside.name();
  if (!beside.write_whole(bytes.data(), bytes.size())) {
    std::filesystem::remove(temporary, error);
    give_back();
    SetLastError(ERROR_WRITE_FAULT);
    return Placed::Failed;
  }
  faults::pause_if_asked(testing::PausePoint::RewritingProfile);
  // The rewrite takes the name in one step with what is kept for it, checked again there: a file
  // made read-only since is not replaced, and one made anew starts with nothing kept. A file
  // replaced, removed or written since it was read is read again rather than lost.
  DWORD refused = ERROR_SUCCESS;
  bool replaced = false;
  const bool placed = security::change_name(host, [&] {
    if (!holds_as_read(host, read)) {
      replaced = true;
      return false;
    }
    if (read != nullptr && !security::may_change_file(host)) {
      refused = GetLastError();
      return false;
    }
    std::filesystem::rename(temporary, host, error);
    return !error;
  });
  if (!placed) {
    std::filesystem::remove(temporary, error);
    give_back();
    if (replaced) return Placed::Replaced;
    SetLastError(refused != ERROR_SUCCESS ? refused : ERROR_ACCESS_DENIED);
    return Placed::Failed;
  }
  if (bytes.size() < old_size) faults::return_disk_space(old_size - bytes.size());
  return Placed::Yes;
}

}  // namespace

bool rewrite_profile(const WCHAR* file_name, const std::function<bool(std::vector<std::u16string>& lines)>& edit) {
  const auto mapped = profile_host_of(file_name);
  if (!mapped) return false;
  for (int attempt = 0; attempt < rewrite_attempts; ++attempt) {
    // The file is held open from before it is read until its rewrite takes its place, so that the
    // number the host tells it by stays its own meanwhile: a read that is not of the file held (one
    // replaced, made or removed in between) is made again.
    const int held = ::open(mapped->host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const auto close_held = [held] {
      if (held >= 0) ::close(held);
    };
    struct stat opened {};
    const bool holds = held >= 0 && ::fstat(held, &opened) == 0;
    const auto read = read_profile(file_name);
    if (!read) {
      close_held();
      return false;
    }
    if (read->exists != holds || (holds && (opened.st_dev != read->status.st_dev ||
                                            opened.st_ino != read->status.st_ino))) {
      close_held();
      continue;
    }
    ProfileText text = read->parsed->text;
    if (!edit(text.lines)) {
      close_held();
      return true;
    }
    const Placed placed = save_profile(read->host, text, read->exists ? &read->status : nullptr);
    close_held();
    if (placed != Placed::Replaced) return placed == Placed::Yes;
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return false;
}

}  // namespace winplat::ini

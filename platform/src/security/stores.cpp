// The stores of access lists and marks every process of a machine shares, and the changes of a
// file's name that take its list and marks with it.
//
// Lists live in <root>/.security/dacls, one UTF-8 line per entry:
// "<host path relative to the root><TAB><type><TAB><flags hex><TAB><mask hex><TAB><SID bytes hex>";
// marks in <root>/.security/marks, "<path><TAB><marks hex>" lines. Every process reads both
// whole for each check, so they are changed under a lock between processes and written whole
// beside, then renamed.
//
// A file renamed, or a copy put under a name, takes entries with it in both stores, and neither the
// host's rename nor the two stores change in one step together. So the stores as they are to be are
// written first beside the stores (dacls.next, marks.next), then a note of which file is to stand
// under which name (.security/move, the file told by its host identity, which a rename keeps, and by a
// tag kept on the file itself, which no file made later has, though the host may give it a removed
// file's inode number), then the host changes, then the staged stores take the stores' places and the
// note goes. Whoever takes the lock and finds a note finishes the change when the file stands under
// its new name and undoes it otherwise; a check that finds one unfinished reads the staged stores
// while the file stands there, so that no check sees the file under a name without its entries.
#include "security/stores.h"

#include "files/names_beside.h"
#include "spooler/spool_layout.h"
#include "testing_control/fault_state.h"

#include <winplat/kernel.h>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>

namespace winplat::security::stores {

namespace {

using testing::StoreStep;

std::filesystem::path lists_file(const std::filesystem::path& root) { return root / ".security" / "dacls"; }
std::filesystem::path marks_file(const std::filesystem::path& root) { return root / ".security" / "marks"; }
std::filesystem::path note_file(const std::filesystem::path& root) { return root / ".security" / "move"; }

// The name of the tag a noted file keeps among its extended attributes.
constexpr const char* tag_attribute = "user.winplat.move";

std::filesystem::path staged(const std::filesystem::path& store) {
  auto file = store;
  file += ".next";
  return file;
}

// Held by this thread: its nested changes and looks take no lock and settle nothing. A look
// holds the lock shared, and no change can be made within it.
thread_local int lock_depth = 0;
thread_local bool held_shared = false;

std::filesystem::path lock_file(const std::filesystem::path& root) { return root / ".security" / "lock"; }

// What a StoresLock is taken for.
enum class Hold { Look, Change };

// The two bytes of the lock file the lock is made of: the room, which looks hold shared and a
// change alone, and the gate before it, which every look and change passes one at a time. The
// host grants a shared hold whenever only shared holds stand, whatever waits beside them, so
// looks of many processes that overlap would never leave the room to a change; at the gate, a
// change waiting for the room keeps every later look and change out, and so waits only for the
// looks that were in when it came. A look that finds a change in the room waits for it at the
// gate, where it stands before the next change.
constexpr off_t gate_byte = 0;
constexpr off_t room_byte = 1;

// The host's open-file-description locks on the stores' lock file: they stand between the opens
// of one process as between processes, and closing the descriptor gives them back, so a killed
// process holds nothing.
class StoresLock {
 public:
  StoresLock(const std::filesystem::path& root, Hold hold) {
    descriptor_ = ::open(lock_file(root).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor_ < 0 && errno == ENOENT) {
      std::error_code ignored;
      std::filesystem::create_directories(root / ".security", ignored);
      descriptor_ = ::open(lock_file(root).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    if (descriptor_ < 0) return;
    held_ = take(gate_byte, F_WRLCK) && take(room_byte, hold == Hold::Look ? F_RDLCK : F_WRLCK) &&
            set(gate_byte, F_UNLCK, F_OFD_SETLK);
  }
  ~StoresLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  StoresLock(const StoresLock&) = delete;
  StoresLock& operator=(const StoresLock&) = delete;

  bool held() const { return held_; }

 private:
  bool set(off_t byte, short type, int command) const {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    return ::fcntl(descriptor_, command, &range) == 0;
  }

  bool take(off_t byte, short type) {
    // A test may ask to be told when a process is to wait here.
    if (faults::telling_waits_for_stores()) {
      if (set(byte, type, F_OFD_SETLK)) return true;
      faults::tell_waiting_for_stores();
    }
    bool taken = set(byte, type, F_OFD_SETLKW);
    while (!taken && errno == EINTR) taken = set(byte, type, F_OFD_SETLKW);
    return taken;
  }

  int descriptor_ = -1;
  bool held_ = false;
};

// The file's text, or nothing where it cannot be opened; what could be read where reading fails.
// Every check reads the stores, so this is the plain host read.
std::optional<std::string> read_if_present(const std::filesystem::path& file) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  std::string text;
  struct stat status {};
  text.resize(::fstat(descriptor, &status) == 0 && status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1
                                                                       : 4096);
  std::size_t done = 0;
  for (;;) {
    if (done == text.size()) text.resize(text.size() * 2);
    const ssize_t got = ::read(descriptor, text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(descriptor);
  text.resize(done);
  return text;
}

// The lines of a store's text as std::getline gives them: split at line feeds, with no line after
// the last one.
template <typename Visit>
void for_each_line(std::string_view text, const Visit& visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    visit(text.substr(start, end - start));
    start = end + 1;
  }
}

// A field read as std::strtoul reads it from the field alone.
unsigned long hex_field(std::string_view field) {
  char small[32];
  if (field.size() < sizeof small) {
    field.copy(small, field.size());
    small[field.size()] = 0;
    return std::strtoul(small, nullptr, 16);
  }
  return std::strtoul(std::string(field).c_str(), nullptr, 16);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hex(std::uint64_t value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

// A whole field of hex digits, or nothing.
std::optional<std::uint64_t> parse_hex(const std::string& field) {
  if (field.empty() || field.size() > 16) return std::nullopt;
  char* end = nullptr;
  const auto value = std::strtoull(field.c_str(), &end, 16);
  if (end != field.c_str() + field.size()) return std::nullopt;
  return value;
}

std::vector<std::string> split_tabs(const std::string& line, std::size_t at_most) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (fields.size() + 1 < at_most) {
    const auto tab = line.find('\t', start);
    if (tab == std::string::npos) break;
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

ListStore parse_lists(const std::string& text) {
  ListStore lists;
  for_each_line(text, [&lists](std::string_view line) {
    // The fields between tabs, as std::getline splits them: none after a last tab.
    std::array<std::string_view, 7> fields;
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < fields.size()) {
      const std::size_t tab = line.find('\t', start);
      fields[count++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (count > 0 && fields[count - 1].empty()) --count;
    if (count != 5 || fields[4].size() % 2 != 0 || fields[4].size() < 16) return;
    AccessEntry entry;
    entry.type = static_cast<BYTE>(hex_field(fields[1]));
    entry.flags = static_cast<BYTE>(hex_field(fields[2]));
    entry.mask = static_cast<DWORD>(hex_field(fields[3]));
    entry.sid.reserve(fields[4].size() / 2);
    for (std::size_t i = 0; i < fields[4].size(); i += 2) {
      const int high = hex_digit(fields[4][i]);
      const int low = hex_digit(fields[4][i + 1]);
      entry.sid.push_back(high >= 0 && low >= 0 ? static_cast<BYTE>(high * 16 + low)
                                                : static_cast<BYTE>(hex_field(fields[4].substr(i, 2))));
    }
    // A SID: revision 1, at most 15 parts, and exactly as long as its count of parts says.
    if (entry.sid[0] != 1 || entry.sid[1] > 15 || 8 + 4 * static_cast<std::size_t>(entry.sid[1]) != entry.sid.size()) {
      return;
    }
    lists.emplace(std::string(fields[0]), std::move(entry));
  });
  return lists;
}

std::string lists_text(const ListStore& lists) {
  std::string text;
  for (const auto& [key, entry] : lists) {
    std::string sid;
    for (const BYTE b : entry.sid) {
      static constexpr char digits[] = "0123456789abcdef";
      sid += digits[b >> 4];
      sid += digits[b & 15];
    }
    text += key + "\t" + hex(entry.type) + "\t" + hex(entry.flags) + "\t" + hex(entry.mask) + "\t" + sid + "\n";
  }
  return text;
}

MarkStore parse_marks(const std::string& text) {
  MarkStore marks;
  for_each_line(text, [&marks](std::string_view line) {
    const auto tab = line.rfind('\t');
    if (tab == std::string_view::npos) return;
    marks[std::string(line.substr(0, tab))] = static_cast<DWORD>(hex_field(line.substr(tab + 1)));
  });
  return marks;
}

std::string marks_text(const MarkStore& marks) {
  std::string text;
  for (const auto& [key, mask] : marks) text += key + "\t" + hex(mask) + "\n";
  return text;
}

// The note: "to<TAB>device<TAB>inode<TAB>born<TAB>key", and "beside<TAB>key",
// "from<TAB>device<TAB>inode<TAB>born<TAB>key" and "tag<TAB>tag" where the note has them. Keys
// come last, whole.
std::string note_text(const MoveNote& note) {
  const auto file_line = [](const char* tag, const FileIdentity& file, const std::string& key) {
    return std::string(tag) + "\t" + hex(file.device) + "\t" + hex(file.inode) + "\t" +
           hex(static_cast<std::uint64_t>(file.born)) + "\t" + key + "\n";
  };
  std::string text = file_line("to", note.file, note.name);
  if (!note.beside.empty()) text += "beside\t" + note.beside + "\n";
  if (!note.source.empty()) text += file_line("from", note.source_file, note.source);
  if (!note.tag.empty()) text += "tag\t" + note.tag + "\n";
  return text;
}

// A note that does not read whole is one no change can be finished by.
std::optional<MoveNote> parse_note(const std::string& text) {
  MoveNote note;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto fields = split_tabs(line, 5);
    if (fields.size() == 2 && fields[0] == "beside") {
      note.beside = fields[1];
      continue;
    }
    if (fields.size() == 2 && fields[0] == "tag") {
      note.tag = fields[1];
      continue;
    }
    if (fields.size() != 5 || fields[4].empty()) return std::nullopt;
    const auto device = parse_hex(fields[1]);
    const auto inode = parse_hex(fields[2]);
    const auto born = parse_hex(fields[3]);
    if (!device || !inode || !born) return std::nullopt;
    const FileIdentity file{*device, *inode, static_cast<std::int64_t>(*born)};
    if (fields[0] == "to") {
      note.name = fields[4];
      note.file = file;
    } else if (fields[0] == "from") {
      note.source = fields[4];
      note.source_file = file;
    } else {
      return std::nullopt;
    }
  }
  if (note.name.empty()) return std::nullopt;
  return note;
}

std::string tag_of(const std::filesystem::path& host) {
  char value[64];
  const ssize_t size = ::lgetxattr(host.c_str(), tag_attribute, value, sizeof value);
  return size > 0 ? std::string(value, static_cast<std::size_t>(size)) : std::string();
}

// Whether the noted file stands there: its identity, and its tag where the note has one.
bool stands_at(const std::filesystem::path& host, const FileIdentity& file, const std::string& tag) {
  const auto found = identity_at(host);
  return found && *found == file && (tag.empty() || tag_of(host) == tag);
}

// Whether the noted change is done on the host: its file stands under its new name.
bool arrived(const std::filesystem::path& root, const std::optional<MoveNote>& note) {
  return note && stands_at(root / note->name, note->file, note->tag);
}

void remove_if_standing(const std::filesystem::path& host, const FileIdentity& file, const std::string& tag) {
  if (stands_at(host, file, tag)) ::unlink(host.c_str());
}

void remove_staged(const std::filesystem::path& root) {
  std::error_code ignored;
  std::filesystem::remove(staged(lists_file(root)), ignored);
  std::filesystem::remove(staged(marks_file(root)), ignored);
}

bool place_staged(const std::filesystem::path& store, StoreStep step) {
  std::error_code error;
  if (!std::filesystem::exists(staged(store), error)) return true;
  if (faults::step_fails(step)) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  std::filesystem::rename(staged(store), store, error);
  if (error) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  faults::step_done(step);
  return true;
}

// Under the lock: finishes the change a note tells of when its file stands under its new name,
// and undoes it otherwise. Each part can be done again, so a process that dies here leaves a
// note the next one finishes. False when the stores could not be put in place (the note stays).
bool settle(const std::filesystem::path& root) {
  const auto text = read_if_present(note_file(root));
  if (!text) return true;
  const auto note = parse_note(*text);
  const bool done = arrived(root, note);
  if (done) {
    if (!note->source.empty()) remove_if_standing(root / note->source, note->source_file, note->tag);
    if (!place_staged(lists_file(root), StoreStep::ListsPlaced) ||
        !place_staged(marks_file(root), StoreStep::MarksPlaced)) {
      return false;
    }
  } else {
    remove_staged(root);
  }
  if (note && !note->beside.empty()) {
    remove_if_standing(root / note->beside, note->file, note->tag);
    // The killed writer's hold on that name goes too.
    const std::string stem = note->name + ".~";
    if (note->beside.starts_with(stem)) {
      files::remove_what_dead_writer_left(root / note->name, std::string_view(note->beside).substr(stem.size()));
    }
  }
  std::error_code error;
  std::filesystem::remove(note_file(root), error);
  if (error) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  // Once no note tells of it, the tag has done its work.
  if (done && !note->tag.empty()) ::lremovexattr((root / note->name).c_str(), tag_attribute);
  return true;
}

// The text of a store as checks are to see it. A change left half done is finished first where
// this thread can take the lock; while it stands unfinished (its process is still at it, or
// finishing failed), its staged store counts once its file stands under its new name.
std::string current_text(const std::filesystem::path& root, const std::filesystem::path& store) {
  std::error_code error;
  if (std::filesystem::exists(note_file(root), error)) {
    if (lock_depth == 0) change_stores(root, [] { return true; });
    if (const auto text = read_if_present(note_file(root)); text && arrived(root, parse_note(*text))) {
      if (auto staged_text = read_if_present(staged(store))) return *staged_text;
    }
  }
  return read_if_present(store).value_or(std::string());
}

}  // namespace

std::string tag_files(const std::vector<std::filesystem::path>& files) {
  std::uint64_t random[2] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {};
  const std::string tag = hex(random[0]) + "-" + hex(random[1]);
  for (const auto& file : files) {
    if (::lsetxattr(file.c_str(), tag_attribute, tag.data(), tag.size(), 0) != 0) return {};
  }
  return tag;
}

std::string key_of(const std::filesystem::path& root, const std::filesystem::path& host) {
  std::string key = host.lexically_normal().lexically_relative(root).generic_string();
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

bool is_below(const std::string& folder, const std::string& key) {
  if (folder.empty() || folder == ".") return !key.empty() && key != ".";
  return key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 && key[folder.size()] == '/';
}

ListStore read_lists(const std::filesystem::path& root) { return parse_lists(current_text(root, lists_file(root))); }

MarkStore read_marks(const std::filesystem::path& root) { return parse_marks(current_text(root, marks_file(root))); }

bool write_lists(const std::filesystem::path& root, const ListStore& lists) {
  return spooler::replace_text_file(lists_file(root), lists_text(lists));
}

bool write_marks(const std::filesystem::path& root, const MarkStore& marks) {
  return spooler::replace_text_file(marks_file(root), marks_text(marks));
}

bool change_stores(const std::filesystem::path& root, const std::function<bool()>& change) {
  if (lock_depth > 0) {
    // A shared hold is no licence to change: the look that holds it must end first.
    if (held_shared) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    return change();
  }
  const StoresLock lock(root, Hold::Change);
  if (!lock.held()) return false;
  ++lock_depth;
  const bool changed = settle(root) && change();
  --lock_depth;
  return changed;
}

bool look_at_stores(const std::filesystem::path& root, const std::function<bool()>& look) {
  if (lock_depth > 0) return look();
  // A change its process left half done is finished or undone first, which takes the lock alone.
  std::error_code error;
  if (std::filesystem::exists(note_file(root), error)) change_stores(root, [] { return true; });
  const StoresLock lock(root, Hold::Look);
  if (!lock.held()) return false;
  ++lock_depth;
  held_shared = true;
  const bool answered = look();
  held_shared = false;
  --lock_depth;
  return answered;
}

bool change_with_host(const std::filesystem::path& root, const MoveNote& note, const ListStore* lists,
                      const MarkStore* marks, const std::function<bool()>& host_step) {
  return change_stores(root, [&] {
    if (lists == nullptr && marks == nullptr) return host_step();
    const auto undo = [&root] {
      std::error_code ignored;
      std::filesystem::remove(note_file(root), ignored);
      remove_staged(root);
    };
    const auto fail = [&undo](DWORD error) {
      undo();
      SetLastError(error);
      return false;
    };
    // Staged stores without a note are a change whose process died before noting it.
    remove_staged(root);
    if (faults::step_fails(StoreStep::Staged) ||
        (lists != nullptr && !spooler::replace_text_file(staged(lists_file(root)), lists_text(*lists))) ||
        (marks != nullptr && !spooler::replace_text_file(staged(marks_file(root)), marks_text(*marks)))) {
      return fail(ERROR_WRITE_FAULT);
    }
    faults::step_done(StoreStep::Staged);
    if (faults::step_fails(StoreStep::Recorded) || !spooler::replace_text_file(note_file(root), note_text(note))) {
      return fail(ERROR_WRITE_FAULT);
    }
    faults::step_done(StoreStep::Recorded);
    if (faults::step_fails(StoreStep::HostChanged)) return fail(ERROR_WRITE_FAULT);
    if (!host_step()) return fail(GetLastError());
    faults::step_done(StoreStep::HostChanged);
    // The file stands under its new name, so the change is made. Stores that cannot be put in
    // place now stay staged, and count, until a later change of the stores puts them there.
    const DWORD error = GetLastError();
    settle(root);
    SetLastError(error);
    return true;
  });
}

}  // namespace winplat::security::stores

namespace winplat::security {

std::optional<FileIdentity> identity_at(const std::filesystem::path& host) {
  struct statx status {};
  if (::statx(AT_FDCWD, host.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &status) != 0) return std::nullopt;
  // The device as stat() gives it, so that an identity compares with a handle's.
  FileIdentity file{static_cast<std::uint64_t>(makedev(status.stx_dev_major, status.stx_dev_minor)), status.stx_ino, 0};
  if ((status.stx_mask & STATX_BTIME) != 0) {
    file.born = static_cast<std::int64_t>(status.stx_btime.tv_sec) * 1'000'000'000 + status.stx_btime.tv_nsec;
  }
  return file;
}

}  // namespace winplat::security

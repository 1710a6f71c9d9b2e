// Counting a machine root's file opens and writes with inotify, one watch per folder.
#include <winplat/testing/file_opens.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace winplat::testing {

unsigned FileAccessCounts::total_opens() const {
  unsigned total = 0;
  for (const auto& [path, count] : opens) total += count;
  return total;
}

unsigned FileAccessCounts::opens_of(const std::string& relative) const {
  const auto found = opens.find(relative);
  return found != opens.end() ? found->second : 0;
}

unsigned FileAccessCounts::writes_of(const std::string& relative) const {
  const auto found = writes.find(relative);
  return found != writes.end() ? found->second : 0;
}

FileAccessWatch::FileAccessWatch(const std::filesystem::path& host_root) : root_(host_root) {
  descriptor_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (descriptor_ < 0) return;
  watch_folder(root_);
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root_, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) watch_folder(it->path());
  }
  take();  // the folders this walk opened
}

FileAccessWatch::~FileAccessWatch() {
  if (descriptor_ >= 0) close(descriptor_);
}

void FileAccessWatch::watch_folder(const std::filesystem::path& folder) {
  // The closes are watched too, though not counted: the host merges an event with the one before
  // it when they are the same and still unread, and a close between two opens keeps them apart.
  const int id = inotify_add_watch(descriptor_, folder.c_str(),
                                   IN_OPEN | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
  if (id < 0) return;
  const std::string relative = folder.lexically_relative(root_).generic_string();
  folders_[id] = relative == "." ? "" : relative + "/";
}

FileAccessCounts FileAccessWatch::take() {
  FileAccessCounts counts;
  if (descriptor_ < 0) return counts;
  alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t length = read(descriptor_, buffer.data(), buffer.size());
    if (length <= 0) break;
    for (ssize_t at = 0; at < length;) {
      inotify_event event{};
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* name = buffer.data() + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      // A folder's own events come twice, once by name from its parent's watch and once without
      // a name from its own; only the first counts.
      const auto folder = folders_.find(event.wd);
      if (folder == folders_.end() || event.len == 0) continue;
      std::string path = folder->second + std::string(name);
      if ((event.mask & IN_ISDIR) != 0) {
        if ((event.mask & IN_CREATE) != 0) watch_folder(root_ / path);
        path += "/";
      }
      if ((event.mask & IN_OPEN) != 0) ++counts.opens[path];
      if ((event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) ++counts.writes[path];
    }
  }
  return counts;
}

}  // namespace winplat::testing

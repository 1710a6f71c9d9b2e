// Names beside a file on the host, each held by a lock file in the platform's own folder of the
// machine root (see names_beside.cpp): the one claim of every writer that puts a file of its own
// next to the file it replaces.
#pragma once

#include <winplat/types.h>

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace winplat::files {

// Whose file the names are beside, which decides who takes back what a dead writer left there: a
// person's file (a document, an ini), whose leftovers go only where the caller may delete them, or
// the platform's own bookkeeping (the stores, the registry, printer data), whose leftovers go
// whatever the caller's rights, since no user could ever remove them through a call.
enum class Keeper { Person, Platform };

// Who makes the file under a name: the claim itself, as a new empty file only its holder has
// (the platform's writers, which write into it), or the holder, which makes it anew after the
// claim (the system's writers, with CREATE_NEW).
enum class Made { ByClaim, ByHolder };

// Hex digits of a name's token: 32 random bits, so that taking the names beside a file in advance
// would mean making billions of files.
inline constexpr std::size_t kNameTokenDigits = 8;

// A name beside a host file, "<file>.~<token>" with a random token of its own, held from claim
// until release (or the process's end) through a host lock on the token's lock file, which the
// claim made before the name where no call of a user reaches.
class HostNameBeside {
 public:
  explicit HostNameBeside(Keeper keeper = Keeper::Person) : keeper_(keeper) {}
  ~HostNameBeside() { release(); }
  HostNameBeside(const HostNameBeside&) = delete;
  HostNameBeside& operator=(const HostNameBeside&) = delete;

  // Takes a new name that nothing stands under. False with the last error set when none was taken
  // (ERROR_PATH_NOT_FOUND without the folder, else the host's error).
  bool claim(const std::filesystem::path& file, Made made = Made::ByClaim);
  const std::filesystem::path& name() const { return name_; }
  // The token of the name held ("<file>.~<token>").
  const std::string& token() const { return token_; }
  // Writes the bytes into the new file the claim made under the name (Made::ByClaim), through
  // the claim's own open of it, and closes it. False with the last error set when they were not
  // all written (the file stays under the name for the writer to remove).
  bool write_whole(const void* bytes, std::size_t size);
  // Gives the name up, with the file the claim made under it where that still stands there, then
  // removes what dead writers left beside the file; keeps the last error.
  void release();

 private:
  Keeper keeper_;
  std::filesystem::path file_;
  std::filesystem::path name_;
  std::filesystem::path lock_;
  std::string token_;
  int lock_descriptor_ = -1;
  // The file the claim made under the name (Made::ByClaim), as the host tells it, open for
  // writing until written or released.
  dev_t made_device_ = 0;
  ino_t made_inode_ = 0;
  int made_descriptor_ = -1;
};

// Removes what dead writers left under the names beside the file, and their lock files: only
// under a lock file a writer made and no writer holds. What a living writer holds stays, and so
// does every file beside it that merely looks like a name of one. Runs with no lock of the
// stores held but the moment of each removal, and looks only at the file's writers' locks.
void remove_what_dead_writers_left(const std::filesystem::path& file, Keeper keeper = Keeper::Person);
// The same for one writer's name, "<file>.~<token>", once its writer is gone.
void remove_what_dead_writer_left(const std::filesystem::path& file, std::string_view token,
                                  Keeper keeper = Keeper::Person);

}  // namespace winplat::files

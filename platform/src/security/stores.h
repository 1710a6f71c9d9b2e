// The machine's two stores of what the platform keeps for a path, the access lists and the marks,
// and the changes of a file's name that take both with the file (see stores.cpp).
#pragma once

#include "security/file_access.h"

#include <winplat/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace winplat::security::stores {

// Both stores, keyed by the host path relative to the root ("c/shared/a.ini").
using ListStore = std::multimap<std::string, AccessEntry>;
using MarkStore = std::map<std::string, DWORD>;

std::string key_of(const std::filesystem::path& root, const std::filesystem::path& host);
// Whether `key` names a path inside the folder `folder` names.
bool is_below(const std::string& folder, const std::string& key);

// The stores as every check is to see them.
ListStore read_lists(const std::filesystem::path& root);
MarkStore read_marks(const std::filesystem::path& root);
// Each written whole beside and renamed into place; only under change_stores.
bool write_lists(const std::filesystem::path& root, const ListStore& lists);
bool write_marks(const std::filesystem::path& root, const MarkStore& marks);

// Runs change(), which reads the stores afresh, changes them and writes them back, while no other
// process of the machine changes either (a change read before another's was written would write
// the older store back and lose it). A change of a name that a process left half done is finished
// or undone first. Nested calls in one thread share the lock. False when the lock could not be
// had, that change could not be finished, or change() failed.
bool change_stores(const std::filesystem::path& root, const std::function<bool()>& change);

// Runs look(), which reads the stores and looks at names on the host without changing either,
// while no process of the machine changes a name, a list or a mark; the looks of other processes
// go on meanwhile. Within it, change_stores fails. Nested in a change or a look, look() runs at
// once. False when the lock could not be had, or look()'s answer.
bool look_at_stores(const std::filesystem::path& root, const std::function<bool()>& look);

// What a change of a name brings about: a file that is to stand under a name once the host has
// changed, renamed there or a copy made under a name of its own beside it and renamed or linked
// there. When a copy stands in for its source on another drive, the source is removed.
struct MoveNote {
  std::string name;    // key
  FileIdentity file;
  std::string beside;  // key of the copy's own name; empty for a rename
  std::string source;  // key of a source to remove once the copy stands; empty for none
  FileIdentity source_file;
  std::string tag;     // kept on the file and the source too; empty where the host keeps none
};

// Gives each file at these host paths one fresh tag, kept on the file itself, so that a noted
// file is told apart from any other the host may give its inode number to. The tag, or empty
// where one of them could not keep it.
std::string tag_files(const std::vector<std::filesystem::path>& files);

// Under the lock: host_step() brings about what `note` tells, and the stores become `lists` and
// `marks` with it (nullptr: that store stays as it is), as one step for every process: one that
// dies at any point leaves the file under its old name with the stores as they were, or under its
// new name with them as given. False, nothing changed, when the stores could not be prepared or
// host_step() failed (its last error kept).
bool change_with_host(const std::filesystem::path& root, const MoveNote& note, const ListStore* lists,
                      const MarkStore* marks, const std::function<bool()>& host_step);

}  // namespace winplat::security::stores

// An ini file as lines of text: where it lives, how its bytes become lines and back, and
// how a changed file replaces the old one.
#pragma once

#include <winplat/types.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace winplat::ini {

// The form a file was found in, which a write keeps.
enum class TextForm { Ansi, Utf16LittleEndian, Utf16BigEndian };

struct ProfileText {
  TextForm form = TextForm::Ansi;
  std::vector<std::u16string> lines;  // without their line ends
};

// Lines of a file's bytes: UTF-16 after a byte-order mark, else the ANSI code page. Lines
// end at CR LF, LF or a lone CR.
ProfileText decode_profile(std::span<const BYTE> bytes);

// The bytes of the lines in the given form, each line ended by CR LF; UTF-16 with its mark.
std::vector<BYTE> encode_profile(const ProfileText& text);

// Rewrites the file whole with the lines edit() makes of its lines (a missing file's are none);
// edit() answers false where they stay as they are, and nothing is written. The file is read and
// the new text written beside it with no lock held; the new text then takes the file's place in a
// short step with the stores locked, only while the name still holds the file that was read, as
// it was read (otherwise it is read and edited again). False with the last error set.
bool rewrite_profile(const WCHAR* file_name, const std::function<bool(std::vector<std::u16string>& lines)>& edit);

struct ParsedProfile;

// A file as the readers see it: parsed once and shared by the calls that follow for as long as
// the file stays as it was (a missing file reads as an empty one with exists false). A name
// without a drive or a leading backslash is a file of the Windows directory. Nothing is
// returned, with the last error set, for a name the platform refuses, a folder, or a file too
// large to be an ini file.
struct ReadProfile {
  std::filesystem::path host;
  bool exists = false;
  std::shared_ptr<const ParsedProfile> parsed;
  struct stat status {};  // of the file read, where it exists
};
std::optional<ReadProfile> read_profile(const WCHAR* file_name);

}  // namespace winplat::ini

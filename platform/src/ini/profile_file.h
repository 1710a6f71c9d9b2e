// An ini file as lines of text: where it lives, how its bytes become lines and back, and
// how a changed file replaces the old one.
#pragma once

#include <winplat/types.h>

#include <filesystem>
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

struct ProfileFile {
  std::filesystem::path host;
  bool exists = false;
  ProfileText text;
};

// Finds and reads a profile file. A name without a drive or a leading backslash is a file of
// the Windows directory. A missing file loads as an empty one with exists false; nothing is
// returned (and the last error set) for a name the platform refuses, a folder, or a file too
// large to be an ini file.
std::optional<ProfileFile> load_profile(const WCHAR* file_name);

// Replaces the file with the lines, whole or not at all. False with the last error set.
bool save_profile(const ProfileFile& file);

struct ParsedProfile;

// A file as the readers see it: parsed once and shared by the calls that follow for as long as
// the file stays as it was (a missing file reads as an empty one with exists false). Nothing is
// returned, with the last error set, where load_profile returns nothing.
struct ReadProfile {
  std::filesystem::path host;
  bool exists = false;
  std::shared_ptr<const ParsedProfile> parsed;
};
std::optional<ReadProfile> read_profile(const WCHAR* file_name);

}  // namespace winplat::ini

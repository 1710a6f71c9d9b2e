#include "module_sources.h"

#include "dialogs.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

namespace rescomp {

namespace {

using ResourceKey = std::tuple<Key, Key, std::uint16_t>;

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && lower(text.substr(text.size() - suffix.size())) == suffix;
}

std::string_view as_text(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The string blocks of one language's strings.
void add_string_blocks(std::vector<Resource>& out, std::uint16_t language,
                       const std::map<std::uint16_t, std::u16string>& strings) {
  std::map<std::uint16_t, std::array<const std::u16string*, 16>> blocks;
  for (const auto& [id, text] : strings) {
    blocks[static_cast<std::uint16_t>(id >> 4)][id & 15] = &text;
  }
  for (const auto& [index, block] : blocks) {
    Resource resource{Key::of_id(rt_string), Key::of_id(static_cast<std::uint16_t>(index + 1)), language, {}};
    for (const auto* text : block) {
      const std::size_t length = text == nullptr ? 0 : text->size();
      resource.bytes.push_back(static_cast<std::uint8_t>(length));
      resource.bytes.push_back(static_cast<std::uint8_t>(length >> 8));
      for (std::size_t i = 0; i < length; ++i) {
        resource.bytes.push_back(static_cast<std::uint8_t>((*text)[i]));
        resource.bytes.push_back(static_cast<std::uint8_t>((*text)[i] >> 8));
      }
    }
    out.push_back(std::move(resource));
  }
}

// The sixteen strings of a block; nothing when its bytes are not exactly sixteen entries.
std::optional<std::array<std::u16string, 16>> decode_block(const Bytes& bytes) {
  std::array<std::u16string, 16> texts;
  std::size_t at = 0;
  for (auto& text : texts) {
    if (at + 2 > bytes.size()) return std::nullopt;
    const std::size_t length = bytes[at] | bytes[at + 1] << 8;
    at += 2;
    if (at + 2 * length > bytes.size()) return std::nullopt;
    for (std::size_t i = 0; i < length; ++i, at += 2) text += static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
  }
  if (at != bytes.size()) return std::nullopt;
  return texts;
}

template <typename Line>
void for_each_line(const SourceFile& source, Line&& line) {
  std::uint16_t language = default_language;
  const auto lines = split_lines(as_text(source.bytes));
  for (std::size_t number = 0; number < lines.size(); ++number) {
    try {
      if (is_blank_or_comment(lines[number])) continue;
      if (const auto header = parse_language_header(lines[number])) {
        language = *header;
        continue;
      }
      line(tokenize(lines[number]), language);
    } catch (const SourceError& error) {
      throw SourceError(source.path + ":" + std::to_string(number + 1) + ": " + error.what());
    }
  }
}

std::string file_name_of(const Token& token) {
  if (token.quoted) return utf8_of(token.value);
  return token.text;
}

struct PendingGroup {
  Key name;
  std::uint16_t language;
  bool icon;
  IconGroup group;
};

}  // namespace

std::vector<Resource> compile_sources(const std::vector<SourceFile>& sources, const FileReader& read_file) {
  std::vector<Resource> resources;
  std::map<std::uint16_t, std::map<std::uint16_t, std::u16string>> strings;
  std::vector<PendingGroup> groups;
  for (const auto& source : sources) {
    const std::string name = lower(base_name(source.path));
    if (!ends_with(name, ".dlg") && name != "strings.txt" && name != "pictures.txt" && name != "data.txt") {
      throw SourceError(source.path + ": not a source kind rescomp reads (*.dlg, strings.txt, pictures.txt, data.txt)");
    }
    // Every line of a source ends with a line end: a last line without one is the sign of a
    // file cut short, which may still read as a smaller, wrong resource.
    if (!source.bytes.empty() && source.bytes.back() != '\n') {
      const auto lines = 1 + std::count(source.bytes.begin(), source.bytes.end(), '\n');
      throw SourceError(source.path + ":" + std::to_string(lines) +
                        ": the last line has no line end (is the file cut short?)");
    }
    if (ends_with(name, ".dlg")) {
      const Dialog dialog = parse_dialog(as_text(source.bytes), source.path);
      resources.push_back(Resource{Key::of_id(rt_dialog), dialog.name, dialog.language, encode_dialog(dialog)});
    } else if (name == "strings.txt") {
      for_each_line(source, [&](const std::vector<Token>& tokens, std::uint16_t language) {
        if (tokens.size() != 2 || tokens[0].quoted || !tokens[1].quoted) throw SourceError("a string line reads: ID \"text\"");
        const auto id = parse_number(tokens[0].text);
        if (!id || *id < 0 || *id > 0xFFFF) throw SourceError("a string id is 0 to 65535: " + tokens[0].text);
        if (tokens[1].value.empty()) throw SourceError("an empty text is no string; leave the line out");
        if (tokens[1].value.size() > 0xFFFF) throw SourceError("a string of more than 65535 characters");
        if (!strings[language].emplace(static_cast<std::uint16_t>(*id), tokens[1].value).second) {
          throw SourceError("string " + tokens[0].text + " twice in one language");
        }
      });
    } else if (name == "pictures.txt") {
      for_each_line(source, [&](const std::vector<Token>& tokens, std::uint16_t language) {
        if (tokens.size() != 3 || tokens[0].quoted) throw SourceError("a picture line reads: KIND NAME FILE");
        const std::string& kind = tokens[0].text;
        const Key key = parse_key(tokens[1]);
        const std::string file = file_name_of(tokens[2]);
        if (kind == "bitmap") {
          const bool png = ends_with(file, ".png");
          if (!png && !ends_with(file, ".bmp")) throw SourceError("a bitmap is a .bmp or a .png file: " + file);
          const Bytes bytes = read_file(source.path, file);
          Bytes dib = png ? dib_from_png(bytes) : dib_from_bmp(bytes);
          resources.push_back(Resource{Key::of_id(rt_bitmap), key, language, std::move(dib)});
        } else if (kind == "icon" || kind == "cursor") {
          groups.push_back(PendingGroup{key, language, kind == "icon", group_from_file(read_file(source.path, file), kind == "icon")});
        } else {
          throw SourceError("a picture is a bitmap, an icon or a cursor, not " + kind);
        }
      });
    } else {
      for_each_line(source, [&](const std::vector<Token>& tokens, std::uint16_t language) {
        if (tokens.size() != 3) throw SourceError("a data line reads: TYPE NAME FILE");
        const Key type = !tokens[0].quoted && tokens[0].text == "RCDATA" ? Key::of_id(rt_rcdata) : parse_key(tokens[0]);
        resources.push_back(Resource{type, parse_key(tokens[1]), language, read_file(source.path, file_name_of(tokens[2]))});
      });
    }
  }
  for (const auto& [language, table] : strings) add_string_blocks(resources, language, table);

  // Images get the ids no other image of their type holds, in the order of the sources.
  std::set<std::uint16_t> used[2];
  for (const auto& resource : resources) {
    if (resource.type == Key::of_id(rt_icon) && resource.name.is_id) used[0].insert(resource.name.id);
    if (resource.type == Key::of_id(rt_cursor) && resource.name.is_id) used[1].insert(resource.name.id);
  }
  std::uint16_t next[2] = {1, 1};
  for (auto& pending : groups) {
    const int kind = pending.icon ? 0 : 1;
    std::vector<std::uint16_t> ids;
    for (auto& image : pending.group.images) {
      while (used[kind].count(next[kind]) != 0) ++next[kind];
      if (next[kind] == 0) throw SourceError("more than 65535 icon or cursor images");
      ids.push_back(next[kind]);
      resources.push_back(Resource{Key::of_id(pending.icon ? rt_icon : rt_cursor), Key::of_id(next[kind]),
                                   pending.language, std::move(image)});
      ++next[kind];
    }
    resources.push_back(Resource{Key::of_id(pending.icon ? rt_group_icon : rt_group_cursor), pending.name,
                                 pending.language, group_directory(pending.group, pending.icon, ids)});
  }

  std::sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
  });
  for (std::size_t i = 1; i < resources.size(); ++i) {
    const auto& a = resources[i - 1];
    const auto& b = resources[i];
    if (a.type == b.type && a.name == b.name && a.language == b.language) {
      throw SourceError("two resources of type " + format_key(a.type) + " named " + format_key(a.name) +
                        " in language " + format_language(a.language));
    }
  }
  return resources;
}

std::string emit_cpp(const std::vector<Resource>& resources) {
  std::string out =
      "// Generated by rescomp from the module's resource sources; do not edit.\n"
      "#include <winplat/resources.h>\n\n"
      "namespace {\n\n";
  auto name_array = [&](const std::string& symbol, const std::u16string& name) {
    out += "constexpr WCHAR " + symbol + "[] = {";
    for (const char16_t c : name) out += std::to_string(static_cast<unsigned>(c)) + ", ";
    out += "0};\n";
  };
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const auto& resource = resources[i];
    const std::string index = std::to_string(i);
    // Resource data is read in place as WORDs and DWORDs, so it is aligned as the OS maps it.
    out += "alignas(4) constexpr BYTE data" + index + "[] = {";
    if (resource.bytes.empty()) out += "0";
    for (std::size_t b = 0; b < resource.bytes.size(); ++b) {
      if (b % 24 == 0) out += "\n   ";
      out += " " + std::to_string(resource.bytes[b]) + ",";
    }
    out += "};\n";
    if (!resource.type.is_id) name_array("type" + index, resource.type.name);
    if (!resource.name.is_id) name_array("name" + index, resource.name.name);
  }
  out += "\n";
  if (!resources.empty()) {
    out += "constexpr WINPLAT_RESOURCE_ENTRY entries[] = {\n";
    for (std::size_t i = 0; i < resources.size(); ++i) {
      const auto& r = resources[i];
      const std::string index = std::to_string(i);
      out += "    {" + (r.type.is_id ? std::string("nullptr") : "type" + index) + ", " +
             std::to_string(r.type.is_id ? r.type.id : 0) + ", " +
             (r.name.is_id ? std::string("nullptr") : "name" + index) + ", " +
             std::to_string(r.name.is_id ? r.name.id : 0) + ", " + format_language(r.language) + ", data" + index +
             ", " + std::to_string(r.bytes.size()) + "},\n";
    }
    out += "};\n\n";
  }
  // Protected: exported for the loader, yet bound inside the module, so that a program that
  // exports a directory of its own never stands in for a library's.
  out += "}  // namespace\n\n"
         "extern \"C\" __attribute__((visibility(\"protected\"))) const WINPLAT_RESOURCE_DIRECTORY winplat_resource_directory = {\n"
         "    WINPLAT_RESOURCE_DIRECTORY_VERSION, " +
         std::to_string(resources.size()) + ", " + (resources.empty() ? "nullptr" : "entries") + "};\n";
  return out;
}

// ---- Dump ----------------------------------------------------------------------------------

namespace {

std::string file_stem(const Key& key) {
  if (key.is_id) return std::to_string(key.id);
  std::string stem;
  for (const char c : lower(utf8_of(key.name))) {
    stem += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ? c : '_';
  }
  return stem;
}

std::string language_suffix(std::uint16_t language) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, ".%04x", static_cast<unsigned>(language));
  return buffer;
}

class Names {
 public:
  std::string take(std::string stem, const std::string& extension) {
    std::string name = stem + extension;
    for (int n = 2; !used_.insert(name).second; ++n) name = stem + "-" + std::to_string(n) + extension;
    return name;
  }

 private:
  std::set<std::string> used_;
};

struct ManifestLine {
  std::uint16_t language;
  Key type;
  Key name;
  std::string text;
};

std::string write_manifest(std::vector<ManifestLine> lines) {
  std::sort(lines.begin(), lines.end(), [](const ManifestLine& a, const ManifestLine& b) {
    return std::tie(a.language, a.type, a.name) < std::tie(b.language, b.type, b.name);
  });
  std::string out;
  std::optional<std::uint16_t> language;
  for (const auto& line : lines) {
    if (language != line.language) {
      if (language) out += "\n";
      out += "[lang " + format_language(line.language) + "]\n";
      language = line.language;
    }
    out += line.text + "\n";
  }
  return out;
}

}  // namespace

std::vector<OutputFile> dump_sources(const std::vector<Resource>& resources) {
  std::map<ResourceKey, const Resource*> by_key;
  std::map<std::pair<Key, Key>, int> languages;  // how many languages each resource has
  for (const auto& r : resources) {
    by_key[{r.type, r.name, r.language}] = &r;
    ++languages[{r.type, r.name}];
  }
  auto stem_of = [&](const Resource& r) {
    return file_stem(r.name) + (languages[{r.type, r.name}] > 1 ? language_suffix(r.language) : "");
  };

  std::vector<OutputFile> files;
  Names names;
  names.take("strings", ".txt");
  names.take("pictures", ".txt");
  names.take("data", ".txt");
  std::map<std::uint16_t, std::map<std::uint16_t, std::u16string>> strings;
  std::vector<ManifestLine> pictures;
  std::vector<ManifestLine> data;
  std::set<const Resource*> done;

  for (const auto& [key, resource] : by_key) {
    const Resource& r = *resource;
    if (r.type == Key::of_id(rt_string) && r.name.is_id) {
      const auto texts = decode_block(r.bytes);
      // A block without a single string would not come back from strings.txt.
      if (!texts || std::all_of(texts->begin(), texts->end(), [](const auto& t) { return t.empty(); })) continue;
      const auto base = static_cast<std::uint16_t>((r.name.id - 1) << 4);
      for (unsigned i = 0; i < 16; ++i) {
        if (!(*texts)[i].empty()) strings[r.language][static_cast<std::uint16_t>(base + i)] = (*texts)[i];
      }
      done.insert(&r);
    } else if (r.type == Key::of_id(rt_dialog)) {
      auto dialog = decode_dialog(r.bytes);
      if (!dialog || encode_dialog(*dialog) != r.bytes) continue;
      dialog->name = r.name;
      dialog->language = r.language;
      const std::string text = format_dialog(*dialog);
      files.push_back(OutputFile{names.take(stem_of(r), ".dlg"), bytes_of(text), true});
      done.insert(&r);
    } else if (r.type == Key::of_id(rt_bitmap)) {
      const auto bmp = bmp_from_dib(r.bytes);
      if (!bmp) continue;
      try {
        if (dib_from_bmp(*bmp) != r.bytes) continue;
      } catch (const SourceError&) {
        continue;
      }
      const std::string file = names.take(stem_of(r), ".bmp");
      pictures.push_back(ManifestLine{r.language, r.type, r.name, "bitmap " + format_key(r.name) + " " + file});
      files.push_back(OutputFile{file, *bmp, false});
      done.insert(&r);
    } else if (r.type == Key::of_id(rt_group_icon) || r.type == Key::of_id(rt_group_cursor)) {
      const bool icon = r.type == Key::of_id(rt_group_icon);
      const Key image_type = Key::of_id(icon ? rt_icon : rt_cursor);
      std::vector<const Resource*> images;
      const auto file = file_from_group(r.bytes, icon, [&](std::uint16_t id) -> const Bytes* {
        const auto found = by_key.find({image_type, Key::of_id(id), r.language});
        if (found == by_key.end()) return nullptr;
        images.push_back(found->second);
        return &found->second->bytes;
      });
      if (!file) continue;
      // The file must give back this very group and these images.
      try {
        const IconGroup group = group_from_file(*file, icon);
        std::vector<std::uint16_t> ids;
        bool same = group.images.size() == images.size();
        for (std::size_t i = 0; same && i < images.size(); ++i) {
          ids.push_back(images[i]->name.id);
          same = group.images[i] == images[i]->bytes;
        }
        if (!same || group_directory(group, icon, ids) != r.bytes) continue;
      } catch (const SourceError&) {
        continue;
      }
      const std::string name = names.take(stem_of(r), icon ? ".ico" : ".cur");
      pictures.push_back(ManifestLine{r.language, r.type, r.name,
                                      std::string(icon ? "icon " : "cursor ") + format_key(r.name) + " " + name});
      files.push_back(OutputFile{name, *file, false});
      done.insert(&r);
      done.insert(images.begin(), images.end());
    }
  }
  // What has no readable form is kept as it is.
  for (const auto& [key, resource] : by_key) {
    const Resource& r = *resource;
    if (done.count(&r) != 0) continue;
    // A type of one's own named RCDATA is quoted, so as not to be read as the type RCDATA.
    const std::string type = r.type == Key::of_id(rt_rcdata) ? "RCDATA"
                             : r.type == Key::of_name(u"RCDATA") ? "\"RCDATA\""
                                                                : format_key(r.type);
    const std::string type_stem = r.type == Key::of_id(rt_rcdata) ? "rcdata" : file_stem(r.type);
    const std::string file = names.take(type_stem + "." + stem_of(r), ".bin");
    data.push_back(ManifestLine{r.language, r.type, r.name, type + " " + format_key(r.name) + " " + file});
    files.push_back(OutputFile{file, r.bytes, false});
  }

  std::string strings_text;
  for (const auto& [language, table] : strings) {
    if (!strings_text.empty()) strings_text += "\n";
    strings_text += "[lang " + format_language(language) + "]\n";
    for (const auto& [id, text] : table) strings_text += std::to_string(id) + " " + quote(text) + "\n";
  }
  if (!strings_text.empty()) files.push_back(OutputFile{"strings.txt", bytes_of(strings_text), true});
  if (!pictures.empty()) files.push_back(OutputFile{"pictures.txt", bytes_of(write_manifest(pictures)), true});
  if (!data.empty()) files.push_back(OutputFile{"data.txt", bytes_of(write_manifest(data)), true});
  std::sort(files.begin(), files.end(), [](const OutputFile& a, const OutputFile& b) { return a.name < b.name; });
  return files;
}

}  // namespace rescomp

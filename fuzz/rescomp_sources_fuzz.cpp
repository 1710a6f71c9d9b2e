// The resource compiler's source parsers: a source of one kind (first byte) from the text up
// to the first NUL, with the bytes after it as every file a manifest names (so the BMP, PNG,
// ICO and CUR readers see them too). Whatever compiles must dump into sources that compile
// into the same dump again.
#include "module_sources.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace {

std::vector<rescomp::OutputFile> round(const std::vector<rescomp::Resource>& resources) {
  return rescomp::dump_sources(resources);
}

bool same(const std::vector<rescomp::OutputFile>& a, const std::vector<rescomp::OutputFile>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].bytes != b[i].bytes) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const kinds[] = {"in/t.dlg", "in/strings.txt", "in/pictures.txt", "in/data.txt"};
  const std::uint8_t* end = data + size;
  const std::uint8_t* text_end = data + 1;
  while (text_end < end && *text_end != 0) ++text_end;
  const rescomp::Bytes text(data + 1, text_end);
  const rescomp::Bytes file(text_end < end ? text_end + 1 : end, end);

  std::vector<rescomp::Resource> resources;
  try {
    resources = rescomp::compile_sources({{kinds[data[0] % 4], text}},
                                         [&](const std::string&, const std::string&) { return file; });
  } catch (const rescomp::SourceError&) {
    return 0;
  }
  (void)rescomp::emit_cpp(resources);

  const auto first = round(resources);
  std::map<std::string, rescomp::Bytes> files;
  std::vector<rescomp::SourceFile> sources;
  for (const auto& output : first) {
    files[output.name] = output.bytes;
    if (output.text) sources.push_back({"dump/" + output.name, output.bytes});
  }
  std::vector<rescomp::Resource> again;
  try {
    again = rescomp::compile_sources(sources, [&](const std::string&, const std::string& name) {
      const auto found = files.find(name);
      if (found == files.end()) throw rescomp::SourceError("the dump names a file it did not write: " + name);
      return found->second;
    });
  } catch (const rescomp::SourceError&) {
    __builtin_trap();  // a dump that does not compile
  }
  if (!same(first, round(again))) __builtin_trap();
  return 0;
}

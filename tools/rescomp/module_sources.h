// A module's resources and the readable sources they come from and go back to.
//
// Sources, told apart by their file names:
//   *.dlg          one dialog template (dialogs.h)
//   strings.txt    [lang 0x0809] headers, then lines ID "text" (string tables)
//   pictures.txt   [lang ...] headers, then lines: bitmap NAME FILE (.bmp or .png),
//                  icon NAME FILE (.ico), cursor NAME FILE (.cur)
//   data.txt       [lang ...] headers, then lines TYPE NAME FILE: the file's bytes as they
//                  are; TYPE is RCDATA, a number, or a name of a type of one's own
// Lines before any header are in 0x0409. Files named in a manifest are found beside it, or
// in one of the include folders.
#pragma once

#include "pictures.h"
#include "syntax.h"

#include <functional>
#include <string>
#include <vector>

namespace rescomp {

struct SourceFile {
  std::string path;
  Bytes bytes;
};

// Reads a file a manifest names (relative to the manifest at manifest_path); throws
// SourceError when it cannot.
using FileReader = std::function<Bytes(const std::string& manifest_path, const std::string& name)>;

// The resources of the sources, sorted by type, name and language. Throws SourceError.
std::vector<Resource> compile_sources(const std::vector<SourceFile>& sources, const FileReader& read_file);

// The C++ source that carries the resources as the module's resource directory.
std::string emit_cpp(const std::vector<Resource>& resources);

// The sources of a module's resources: strings.txt, a .dlg per template, pictures.txt with
// .bmp, .ico and .cur files, data.txt with .bin files. Whatever would not come back the same
// from a readable form (an unreadable template, a string block with stray bytes) is kept as
// raw data, so that compiling the dump always gives the same resources.
struct OutputFile {
  std::string name;
  Bytes bytes;
  bool text = false;
};
std::vector<OutputFile> dump_sources(const std::vector<Resource>& resources);

}  // namespace rescomp

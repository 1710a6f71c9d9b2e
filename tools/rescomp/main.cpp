// rescomp: compiles a module's readable resource sources into the C++ source of its resource
// directory, and dumps any built module's resources back into sources.
#include "module_sources.h"

#include "tool_io.h"

#include <winplat/resources.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// Every diagnostic begins with this name, and it is passed to each tool_io helper that reports
// errors.
constexpr const char* program = "rescomp";

constexpr const char* usage_text =
    "usage: rescomp [-I DIR]... [--depfile FILE] -o OUTPUT.cpp SOURCE...\n"
    "       rescomp --dump MODULE [-o DIR]\n"
    "\n"
    "Compiles resource sources into the C++ source of a module's resource directory\n"
    "(winplat_resource_directory). Sources: *.dlg (one dialog template each), strings.txt,\n"
    "pictures.txt (bitmaps from .bmp or .png, icons from .ico, cursors from .cur) and data.txt\n"
    "(raw data of any type); files the manifests name are looked for beside them, then in\n"
    "each -I folder. --depfile writes the files read, for the build.\n"
    "\n"
    "--dump reads a built module's resources and writes them back as sources into DIR, or\n"
    "prints the text sources when no DIR is given.\n"
    "\n"
    "Exit status: 0 done, 1 a source or module with errors, 2 usage errors and files that\n"
    "cannot be read or written.\n";

// Prints the message and then the whole usage text to stderr, and returns the usage exit status,
// so a caller can write `return usage_error(...)`.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n%s", program, message.c_str(), usage_text);
  return tool_io::kExitUsage;
}

// A file that cannot be read ends the run with exit status 2, unlike a mistake inside one.
struct UnreadableFile {};

std::string make_depfile(const std::string& output, const std::set<std::string>& inputs) {
  auto escape = [](const std::string& path) {
    std::string out;
    for (const char c : path) {
      if (c == ' ' || c == '#' || c == '\\') out += '\\';
      if (c == '$') out += '$';
      out += c;
    }
    return out;
  };
  std::string text = escape(output) + ":";
  for (const auto& input : inputs) text += " \\\n  " + escape(input);
  return text + "\n";
}

// Every source is read before any is compiled, so a missing source stops the run with status 2
// before anything is parsed. Each file actually read is recorded as an absolute, normalized path
// for the depfile.
int compile(const std::vector<std::string>& sources, const std::vector<std::string>& include_dirs,
            const std::string& output, const std::string& depfile) {
  std::set<std::string> inputs;
  std::vector<rescomp::SourceFile> files;
  for (const auto& path : sources) {
    auto bytes = tool_io::read_file(program, path.c_str());
    if (!bytes) return tool_io::kExitUsage;
    inputs.insert(std::filesystem::absolute(path).lexically_normal().string());
    files.push_back({path, std::move(*bytes)});
  }
  // An absolute name is tried as it is. A relative one is tried beside the manifest first, then in
  // each -I folder in the order given, and the first regular file wins. For example, "app.ico"
  // named in res/pictures.txt with -I icons tries res/app.ico, then icons/app.ico.
  const rescomp::FileReader reader = [&](const std::string& manifest, const std::string& name) -> rescomp::Bytes {
    std::vector<std::filesystem::path> candidates;
    const std::filesystem::path named(name);
    if (named.is_absolute()) {
      candidates.push_back(named);
    } else {
      candidates.push_back(std::filesystem::path(manifest).parent_path() / named);
      for (const auto& dir : include_dirs) candidates.push_back(std::filesystem::path(dir) / named);
    }
    for (const auto& candidate : candidates) {
      std::error_code error;
      // The error_code form makes a candidate that cannot be examined count as absent instead of
      // throwing.
      if (!std::filesystem::is_regular_file(candidate, error)) continue;
      auto bytes = tool_io::read_file(program, candidate.c_str());
      // UnreadableFile is not a SourceError, so it passes through the per-line rewrapping in
      // compile_sources and reaches the catch below, which gives status 2.
      if (!bytes) throw UnreadableFile{};
      // Only files actually found are listed; candidates that were missing are not.
      inputs.insert(std::filesystem::absolute(candidate).lexically_normal().string());
      return std::move(*bytes);
    }
    // Thrown from inside a manifest line, so compile_sources prefixes it with the manifest path
    // and line number.
    throw rescomp::SourceError("cannot find " + name);
  };
  std::vector<rescomp::Resource> resources;
  try {
    resources = rescomp::compile_sources(files, reader);
  } catch (const rescomp::SourceError& error) {
    std::fprintf(stderr, "%s: %s\n", program, error.what());
    return tool_io::kExitFailed;
  } catch (const UnreadableFile&) {
    return tool_io::kExitUsage;
  }
  // The output is written first; a depfile failure after that removes it again.
  if (!tool_io::write_file(program, output.c_str(), rescomp::emit_cpp(resources))) return tool_io::kExitUsage;
  if (!depfile.empty() && !tool_io::write_file(program, depfile.c_str(), make_depfile(output, inputs))) {
    // An output without its list of inputs would look up to date to the build.
    std::remove(output.c_str());
    return tool_io::kExitUsage;
  }
  return tool_io::kExitDone;
}

// The resources of a built module, read through its exported directory.
std::optional<std::vector<rescomp::Resource>> read_module(const std::string& path) {
  // A name without a slash would send dlopen searching the library path.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_LOCAL keeps the module's symbols from resolving later loads, and RTLD_LAZY binds its
  // functions only when called.
  void* module = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = ::dlerror();
    std::fprintf(stderr, "%s: cannot load %s: %s\n", program, path.c_str(), reason != nullptr ? reason : "?");
    return std::nullopt;
  }
  std::vector<rescomp::Resource> resources;
  link_map* own = nullptr;
  // dlsym on a handle also searches the module's dependencies. dladdr1 gives the link map of the
  // object that holds the symbol, and comparing it with the module's own means a directory found
  // in a linked library counts as none.
  void* symbol = ::dlsym(module, WINPLAT_RESOURCE_DIRECTORY_SYMBOL);
  Dl_info info{};
  void* owner = nullptr;
  if (symbol == nullptr || ::dlinfo(module, RTLD_DI_LINKMAP, &own) != 0 ||
      ::dladdr1(symbol, &info, &owner, RTLD_DL_LINKMAP) == 0 || owner != own) {
    // A module without resources has nothing to dump.
    ::dlclose(module);
    return resources;
  }
  const auto* directory = static_cast<const WINPLAT_RESOURCE_DIRECTORY*>(symbol);
  // The version is checked before any entry is read, since the entry layout may depend on it.
  if (directory->version != WINPLAT_RESOURCE_DIRECTORY_VERSION) {
    std::fprintf(stderr, "%s: %s: resource directory version %u is not read here\n", program, path.c_str(),
                 static_cast<unsigned>(directory->version));
    ::dlclose(module);
    return std::nullopt;
  }
  // A non-null name pointer makes a text key; otherwise the numeric id is used.
  auto key_of = [](const WCHAR* name, WORD id) {
    return name != nullptr ? rescomp::Key::of_name(std::u16string_view(name)) : rescomp::Key::of_id(id);
  };
  for (DWORD i = 0; i < directory->count; ++i) {
    const auto& entry = directory->entries[i];
    // The data is copied into a vector here because dlclose below may unmap the module's memory.
    resources.push_back(rescomp::Resource{key_of(entry.type_name, entry.type_id), key_of(entry.name, entry.name_id),
                                          entry.language, rescomp::Bytes(entry.data, entry.data + entry.size)});
  }
  ::dlclose(module);
  return resources;
}

// A module that cannot be read gives status 2. Without a folder, text files are printed under "==>
// name <==" headers, and binary ones only by name and size. With a folder, it is created if needed
// and every file is written, and the first failed write stops the run.
int dump(const std::string& module, const std::string& output_dir) {
  const auto resources = read_module(module);
  if (!resources) return tool_io::kExitUsage;
  const auto files = rescomp::dump_sources(*resources);
  if (output_dir.empty()) {
    tool_io::Output out(program);
    for (const auto& file : files) {
      if (file.text) {
        out.write("==> " + file.name + " <==\n");
        out.write(file.bytes);
      } else {
        out.write("==> " + file.name + " <== (" + std::to_string(file.bytes.size()) + " bytes)\n");
      }
    }
    return out.finish() ? tool_io::kExitDone : tool_io::kExitUsage;
  }
  std::error_code error;
  std::filesystem::create_directories(output_dir, error);
  if (error) {
    std::fprintf(stderr, "%s: cannot create %s: %s\n", program, output_dir.c_str(), error.message().c_str());
    return tool_io::kExitUsage;
  }
  for (const auto& file : files) {
    const std::string path = (std::filesystem::path(output_dir) / file.name).string();
    if (!tool_io::write_file(program, path.c_str(), file.bytes)) return tool_io::kExitUsage;
  }
  return tool_io::kExitDone;
}

}  // namespace

// Arguments are read in a single pass. A help flag prints the usage to stdout and returns at once,
// but a bad argument before it is reported first.
int main(int argc, char** argv) {
  std::vector<std::string> sources, include_dirs;
  std::string output, depfile, module;
  bool dumping = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Consumes the next argument by advancing i, so the loop does not read the value again as a
    // source.
    auto value = [&](const char* what) -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      (void)what;
      return std::string(argv[++i]);
    };
    if (tool_io::is_help(argument)) {
      tool_io::Output out(program);
      out.write(usage_text);
      return out.finish() ? tool_io::kExitDone : tool_io::kExitUsage;
    }
    if (argument == "-o" || argument == "-I" || argument == "--depfile" || argument == "--dump") {
      const auto given = value(argument.c_str());
      // An empty value such as -o "" is refused just like a missing one.
      if (!given || given->empty()) return usage_error(argument + " needs a value");
      if (argument == "-o") {
        if (!output.empty()) return usage_error("-o given twice");
        output = *given;
      } else if (argument == "-I") {
        // -I may repeat and keeps its order. A repeated --depfile keeps the last value, while a
        // repeated -o or --dump is an error.
        include_dirs.push_back(*given);
      } else if (argument == "--depfile") {
        depfile = *given;
      } else {
        if (dumping) return usage_error("--dump given twice");
        dumping = true;
        module = *given;
      }
    } else if (argument.size() > 1 && argument[0] == '-') {
      return usage_error("unknown option " + argument);
    } else {
      sources.push_back(argument);
    }
  }
  if (dumping) {
    // In dump mode, -o names the output folder, and an empty one means the text sources are
    // printed.
    if (!sources.empty() || !include_dirs.empty() || !depfile.empty()) {
      return usage_error("--dump takes a module and -o DIR only");
    }
    return dump(module, output);
  }
  if (output.empty()) return usage_error("no output (-o OUTPUT.cpp)");
  if (sources.empty()) return usage_error("no sources");
  return compile(sources, include_dirs, output, depfile);
}

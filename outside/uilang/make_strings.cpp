// Writes the string source (strings.txt for rescomp) of a language library from the names, the
// display names and the English texts: make_strings NAMES DISPLAY TEXTS OUTPUT (english|probe) CODE...
//
// Names and display names go under their plain ids. A text goes under (code | id) unless that id
// is taken already, so in a library with code 0 a name keeps its id; a display name instead yields
// its id to a text of the same id there.
//
// "english" stores each text under (code | id) for every code given; "probe" stores
// "[<code>:<id>]" instead, followed by the text's conversions (%d, %s ...), so that a format
// text still takes its arguments. An argument "-ID" among the codes leaves text ID out, as a
// library made before that text lacks it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::map<unsigned, std::string> read_table(const char* file) {
  std::map<unsigned, std::string> table;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto blank = line.find(' ');
    if (blank == std::string::npos) continue;
    table[static_cast<unsigned>(std::stoul(line.substr(0, blank)))] = line.substr(blank + 1);
  }
  return table;
}

// A text as rescomp reads it: quotes and backslashes escaped, "\n" and "\r" kept as written.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'r')) {
      out += text.substr(i, 2);
      ++i;
    } else if (text[i] == '\\' || text[i] == '"') {
      out += '\\';
      out += text[i];
    } else {
      out += text[i];
    }
  }
  return out + "\"";
}

std::string conversions_of(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    std::size_t end = i + 1;
    while (end < text.size() && std::string("-0123456789lhw").find(text[end]) != std::string::npos) ++end;
    if (end < text.size()) out += " " + text.substr(i, end - i + 1);
    i = end;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::cerr << "usage: make_strings NAMES DISPLAY TEXTS OUTPUT (english|probe) CODE...\n";
    return 2;
  }
  const auto names = read_table(argv[1]);
  const auto display = read_table(argv[2]);
  const auto texts = read_table(argv[3]);
  const std::string mode = argv[5];
  std::vector<unsigned> codes;
  std::set<unsigned> left_out;
  for (int i = 6; i < argc; ++i) {
    if (argv[i][0] == '-') left_out.insert(static_cast<unsigned>(std::stoul(argv[i] + 1)));
    else codes.push_back(static_cast<unsigned>(std::stoul(argv[i], nullptr, 0)));
  }
  bool code_zero = false;
  for (const unsigned code : codes) code_zero = code_zero || code == 0;
  std::ostringstream out;
  out << "[lang 0x0409]\n";
  // Codes that share bits (0xE000 and 0xE100) give the same resource id for the ids that have
  // those bits set already; the first code's text is kept.
  std::set<unsigned> written;
  for (const auto& [id, name] : names) {
    out << id << ' ' << quoted(name) << '\n';
    written.insert(id);
  }
  for (const auto& [id, name] : display) {
    if ((code_zero && texts.count(id) != 0) || !written.insert(id).second) continue;
    out << id << ' ' << quoted(name) << '\n';
  }
  for (const unsigned code : codes) {
    for (const auto& [id, text] : texts) {
      if (left_out.count(id) != 0 || !written.insert(code | id).second) continue;
      char probe[32];
      std::snprintf(probe, sizeof probe, "[%X:%u]", code, id);
      const std::string stored = mode == "probe" ? probe + conversions_of(text) : text;
      out << (code | id) << ' ' << quoted(stored) << '\n';
    }
  }
  std::ofstream file(argv[4]);
  file << out.str();
  return file ? 0 : 2;
}

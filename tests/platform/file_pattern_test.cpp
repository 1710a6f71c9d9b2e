// File-name patterns as the OS's file searches and file dialogs read them: "*" and "?", the
// dot rules that let "*.*" match every name, and case.
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PatternCase {
  const char16_t* pattern;
  const char16_t* name;
  bool matches;
};

std::string narrow(std::u16string_view text) { return winplat::text::to_utf8(text); }

TEST(FilePatternTest, MatchesNamesAsTheOsDoes) {
  const PatternCase cases[] = {
      // Stars.
      {u"*", u"readme", true},
      {u"*", u"a.b.c", true},
      {u"*a*b", u"xaybzb", true},
      {u"*a*b", u"xaybz", false},
      {u"list.ini*", u"list.ini.~07.lock", true},
      // "*.*" is every name, a dot or none; "x.*" includes "x" itself.
      {u"*.*", u"readme", true},
      {u"*.*", u"list.ini.~00", true},
      {u"x.*", u"x", true},
      {u"x.*", u"x.y", true},
      {u"x.*", u"xy", false},
      {u"*.~*.*", u"list.ini.~00", true},
      {u"*.~*.*", u"list.ini.~07.lock", true},
      {u"*.~*.*", u"list.ini", false},
      // An extension is the whole of what follows the last dot.
      {u"*.txt", u"notes.txt", true},
      {u"*.txt", u"a.b.txt", true},
      {u"*.txt", u"notes.txt.bak", false},
      {u"*.txt", u"notes.txtx", false},
      {u"*.txt", u"txt", false},
      {u"*.~*.lock", u"list.ini.~07.lock", true},
      {u"*.~*.lock", u"list.ini.~07", false},
      // A pattern ending in a dot: the names without one.
      {u"*.", u"readme", true},
      {u"*.", u"read.me", false},
      {u"a*.", u"abc", true},
      {u"a*.", u"a.c", false},
      {u"readme.", u"readme", true},
      // "?" is one character but never a dot, and none before a dot or at the end.
      {u"?", u"a", true},
      {u"?", u"ab", false},
      {u"??", u"a", true},
      {u"a?c", u"abc", true},
      {u"a?c", u"ac", false},
      {u"a?c", u"a.c", false},
      {u"a?.txt", u"a.txt", true},
      {u"a?.txt", u"ab.txt", true},
      {u"a?.txt", u"abc.txt", false},
      {u"*.?", u"a", true},
      {u"*.?", u"a.b", true},
      {u"*.?", u"a.bc", false},
      {u"list.ini.~?", u"list.ini.~7", true},
      {u"list.ini.~?", u"list.ini.~00", false},
      // Case, beyond ASCII too.
      {u"*.TXT", u"notes.txt", true},
      {u"*.txt", u"NOTES.TXT", true},
      {u"LIST.INI.~*", u"list.ini.~00", true},
      {u"\u0414\u041E\u041A*", u"\u0434\u043E\u043A1.txt", true},  // Cyrillic
      {u"\u00C9t\u00E9", u"\u00E9T\u00C9", true},                    // accented Latin
      {u"abc", u"abd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(winplat::text::matches_file_pattern(c.pattern, c.name), c.matches)
        << '"' << narrow(c.pattern) << "\" against \"" << narrow(c.name) << '"';
  }
}

}  // namespace

// Window and control styles by name, for dialog templates: "WS_CHILD | BS_AUTOCHECKBOX".
#pragma once

#include "syntax.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rescomp {

// Whose style bits a value holds, which decides the names its low word is written with.
enum class StyleOwner { Dialog, Button, Edit, Static, ListBox, ScrollBar, ComboBox, OtherControl, Extended };

// The value of names and numbers joined by '|', from tokens[at] on; at moves past them.
std::uint32_t parse_style(const std::vector<Token>& tokens, std::size_t& at);

// Names in a fixed order (window bits high to low, then the owner's fields), hexadecimal for
// bits no name covers; "0" for no bits.
std::string format_style(std::uint32_t value, StyleOwner owner);

}  // namespace rescomp

// The picture recipes: each draws one kind of schematic picture from its parameters.
#pragma once

#include "canvas.h"

#include <map>
#include <string>

namespace resgen {

using Parameters = std::map<std::string, std::string>;

// The colour the dialog control library shows as the button face.
constexpr std::uint32_t kKeyColour = 0xCC0033;

// Draws the recipe onto the canvas; false for a recipe or a parameter it does not know.
bool draw_recipe(const std::string& recipe, const Parameters& parameters, Canvas& canvas);

}  // namespace resgen

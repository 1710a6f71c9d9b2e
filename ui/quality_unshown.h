// Quality dialogs that the templates of these models never open: the per-object colour-matching
// dialog, reached from the Colour page's button 1134 on a template that carries it.
#pragma once

inline constexpr int kObjectMatchingTemplate = 54;
inline constexpr int kObjectMatchingText = 1141;
inline constexpr int kObjectMatchingGraphics = 1143;
inline constexpr int kObjectMatchingImages = 1145;
inline constexpr int kObjectMatchingHelp = 1148;

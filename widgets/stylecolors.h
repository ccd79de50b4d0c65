#pragma once
// The style book's colours for what is painted in code; the style sheets spell
// the same values in their own syntax.
#include <QColor>

namespace StyleColor {
inline constexpr QColor Blue(0x1E, 0x90, 0xFF); // titles, active controls
inline constexpr QColor Ink(0x3A, 0x3F, 0x47); // body text
inline constexpr QColor Muted(0x8A, 0x94, 0xA3); // secondary text
inline constexpr QColor Line(0xDC, 0xE3, 0xEC); // borders and separators
} // namespace StyleColor

#pragma once
// Colours of the console's display controls. Window designs and settings
// give colours as colour values: red in the low byte, then green, then blue;
// the value clNone means "no colour" and becomes an invalid QColor here.

#include <QColor>
#include <cstdint>

inline constexpr std::uint32_t clNoneValue = 0x1FFFFFFF;

// clNone gives an invalid QColor; any other value keeps its low 24 bits.
QColor ColorFromValue(std::uint32_t value);
// An invalid QColor gives clNone.
std::uint32_t ColorToValue(const QColor &color);
// The grey whose red, green and blue are all `level`.
inline QColor Grey(int level)
{
    return QColor(level, level, level);
}

// The selection, hover and outline colours that every display control
// starts with.
namespace ControlColors {
QColor Selected();  // 15635209: RGB 9, 147, 238
QColor Hot();       // 7951924: RGB 52, 86, 121
QColor Border();    // 4210752: RGB 64, 64, 64
}  // namespace ControlColors

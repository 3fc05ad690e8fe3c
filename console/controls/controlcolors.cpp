/*
 * Converts between packed colour values and QColor; the shared default colours go through the same
 * conversion.
 */
#include "controlcolors.h"

QColor ColorFromValue(std::uint32_t value)
{
    // Tested first, since the low 24 bits of clNone would read as white.
    if (value == clNoneValue)
        return QColor();
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

std::uint32_t ColorToValue(const QColor &color)
{
    if (!color.isValid())
        return clNoneValue;
    // Alpha is dropped here.
    return std::uint32_t(color.red()) | (std::uint32_t(color.green()) << 8) |
           (std::uint32_t(color.blue()) << 16);
}

namespace ControlColors {
QColor Selected()
{
    return ColorFromValue(15635209);
}
QColor Hot()
{
    return ColorFromValue(7951924);
}
QColor Border()
{
    return ColorFromValue(4210752);
}
}  // namespace ControlColors

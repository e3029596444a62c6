#include "core/mini_mode.hpp"

namespace orbel {

WindowSize miniLayout(std::string_view mode)
{
    if (mode == "portrait")
        return {340, 530};
    if (mode == "playlist")
        return {680, 520};
    return {480, 270};
}

WindowPosition miniPlacement(ScreenSize screen, WindowSize mini)
{
    const int x = screen.width - mini.width - kMiniRightMargin;
    const int y = screen.height - mini.height - kMiniBottomMargin;
    return {x < 0 ? kMiniFallbackCoordinate : x, y < 0 ? kMiniFallbackCoordinate : y};
}

ScreenSize screenOrFallback(int width, int height)
{
    // Systems report 0 when they cannot tell; a negative size is no better.
    return {width > 0 ? width : kFallbackScreen.width, height > 0 ? height : kFallbackScreen.height};
}

} // namespace orbel

#pragma once

#include <QImage>
#include <QRect>

// How many pixels of the colour lie in the rectangle.
inline int CountColour(const QImage& image, const QRect& area, QRgb colour) {
    const QRect inside = area & image.rect();
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (image.pixel(x, y) == colour) ++count;
    return count;
}

// True when something was drawn in the area and left some of the background
// bare, as a row's text does; an empty or a filled area is neither.
inline bool DrawnOnBackground(const QImage& image, const QRect& area, QRgb background) {
    const QRect inside = area & image.rect();
    const int bare = CountColour(image, inside, background);
    return bare > 0 && bare < inside.width() * inside.height();
}

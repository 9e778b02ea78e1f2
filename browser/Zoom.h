#pragma once

namespace quenmark {

// The zoom in device pixels for an up-down position on a screen of `dpi`
// pixels per inch: position x dpi / 96, rounded to nearest, halves to even.
int OpticalZoomPercent(int position, double dpi);

// The page zoom factor that shows the page at `percent` device pixels per
// 100 page pixels, when the toolkit already scales by `devicePixelRatio`.
double PageZoomFactor(int percent, double devicePixelRatio);

} // namespace quenmark

/*
 * Scales zoom positions by screen dpi, and percentages by device pixel ratio.
 */
#include "browser/Zoom.h"

#include <cfenv>
#include <cmath>

namespace quenmark {

int OpticalZoomPercent(int position, double dpi) {
    const long double exact =
        static_cast<long double>(position) * (static_cast<long double>(dpi) / 96.0L);
    // nearbyint follows the rounding mode, which is to-nearest-even unless changed.
    const int saved = std::fegetround();
    // Position 10 at 120 dpi is 12.5, giving 12.
    std::fesetround(FE_TONEAREST);
    const long double rounded = std::nearbyint(exact);
    // The mode would otherwise outlive this call on the thread.
    std::fesetround(saved);
    return static_cast<int>(rounded);
}

double PageZoomFactor(int percent, double devicePixelRatio) {
    if (devicePixelRatio <= 0)
        devicePixelRatio = 1;
    // 150 percent at ratio 2 gives 0.75.
    return percent / 100.0 / devicePixelRatio;
}

} // namespace quenmark

/*
 * Applies a piecewise linear time mapping to one subtitle time, and tells whether a mapping leaves
 * times alone.
 */
#include "fit/FitTypes.h"

#include <algorithm>
#include <cmath>

namespace quenmark::fit {

Millis MapTime(const Mapping& mapping, Millis t) {
    if (mapping.pieces.empty())
        return t;
    const Piece* piece = &mapping.pieces.front();
    for (const Piece& next : mapping.pieces) {
        // A time exactly at `from` already belongs to the new piece; the early stop relies on the
        // sorted order.
        if (next.from > t)
            break;
        piece = &next;
    }
    return static_cast<Millis>(std::llround(static_cast<double>(t) * piece->speed + piece->offset));
}

bool IsIdentity(const Mapping& mapping) {
    return std::ranges::all_of(mapping.pieces, [](const Piece& piece) {
        return piece.speed == 1.0 && std::llround(piece.offset) == 0;
    });
}

} // namespace quenmark::fit

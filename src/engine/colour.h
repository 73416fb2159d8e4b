// The engine's colour: four float32 components, usually in [0, 1].
#pragma once

#include <algorithm>

namespace Qub {

struct Colour {
    float r = 0, g = 0, b = 0, a = 0;

    Colour operator+(const Colour& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    // Component by component.
    Colour operator*(const Colour& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    Colour operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    // Each component limited to [0, 1].
    Colour Clamped() const {
        return {std::clamp(r, 0.0f, 1.0f), std::clamp(g, 0.0f, 1.0f), std::clamp(b, 0.0f, 1.0f),
                std::clamp(a, 0.0f, 1.0f)};
    }
    bool operator==(const Colour&) const = default;
};

}  // namespace Qub

#pragma once

#include <string_view>

namespace solvane {

// Easing curves: 0 linear, then in, out and in-out of each family in this order. Every other
// value runs the linear curve.
enum EaseCode : int {
    EaseLinear = 0,
    EaseInQuad = 1,
    EaseOutQuad,
    EaseInOutQuad,
    EaseInCubic,
    EaseOutCubic,
    EaseInOutCubic,
    EaseInQuart,
    EaseOutQuart,
    EaseInOutQuart,
    EaseInQuint,
    EaseOutQuint,
    EaseInOutQuint,
    EaseInExpo,
    EaseOutExpo,
    EaseInOutExpo,
    EaseInCirc,
    EaseOutCirc,
    EaseInOutCirc,
    EaseInSine,
    EaseOutSine,
    EaseInOutSine,
    EaseInBack,
    EaseOutBack,
    EaseInOutBack,
    EaseInElastic,
    EaseOutElastic,
    EaseInOutElastic,
    EaseInBounce,
    EaseOutBounce,
    EaseInOutBounce,
};

// The curve a script names ("easein_quad" to "easeinout_bounce", exactly); EaseLinear for any
// other name.
int EaseCodeFromName(std::string_view name);

// The eased value at time t of a change from b by c over d. amplitude and period tune the back
// and elastic curves; 0 selects their defaults.
double EaseValue(int ease, double t, double b, double c, double d, double amplitude, double period);

}  // namespace solvane

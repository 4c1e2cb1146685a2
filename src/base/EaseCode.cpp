/*
 * Computes easing curves in the t, b, c, d form: t is the elapsed time, b the start value, c the
 * change and d the duration. The curves start at b when t is 0 and reach b + c when t equals d, up
 * to the rounding of the single-precision constants. EaseValue dispatches on the code in one
 * switch, sharing the normalised times that the in, out and in-out forms use. Helpers supply the
 * bounce arcs and the defaults of the back and elastic parameters. EaseCodeFromName maps script
 * names onto the codes by walking families and kinds in the enum's order.
 */
#include "base/EaseCode.h"

#include <cmath>

namespace solvane {
namespace {

// The curves' constants are single-precision values used in double arithmetic.
constexpr double kBack = static_cast<double>(1.70158f);
constexpr double kBackInOut = static_cast<double>(1.525f);
constexpr double kElasticPeriod = static_cast<double>(0.3f);
constexpr double kElasticInOutPeriod = static_cast<double>(0.45f);
constexpr double kHalfPi = static_cast<double>(1.5707964f);
constexpr double kPi = static_cast<double>(3.1415927f);
constexpr double kTwoPi = static_cast<double>(6.2831855f);
// These are the breakpoints of the four bounce arcs on the 0..1 scale. They are computed in float
// like the other constants, so they differ slightly from the exact quotients.
constexpr double kBounce1 = static_cast<double>(1.0f / 2.75f);
constexpr double kBounce2 = static_cast<double>(2.0f / 2.75f);
constexpr double kBounce25 = static_cast<double>(2.5f / 2.75f);
constexpr double kBounce15 = static_cast<double>(1.5f / 2.75f);
constexpr double kBounce225 = static_cast<double>(2.25f / 2.75f);
constexpr double kBounce2625 = static_cast<double>(2.625f / 2.75f);

// Builds the out-bounce from four parabolas of curvature 7.5625, which is 2.75 squared, so the
// first arc rises from 0 to exactly 1 at v = 1/2.75. The later arcs dip to 0.75, 0.9375 and
// 0.984375 of c. Example: v = 0.5 falls in the second arc, with k = 0.5 - 0.54545 = -0.04545,
// giving 7.5625 × 0.002066 + 0.75 = 0.765625 of c.
double Bounce(double t, double b, double c, double d)
{
    const double v = t / d;
    if (v < kBounce1) {
        return c * (7.5625 * v * v) + b;
    }
    if (v < kBounce2) {
        const double k = v - kBounce15;
        return c * (7.5625 * k * k + 0.75) + b;
    }
    if (v < kBounce25) {
        const double k = v - kBounce225;
        return c * (7.5625 * k * k + 0.9375) + b;
    }
    const double k = v - kBounce2625;
    return c * (7.5625 * k * k + 0.984375) + b;
}

// Amplitude a and phase s of the elastic curves for the change c and period p.
void ElasticSetup(double c, double p, double& a, double& s)
{
    // With no amplitude (0), or one below the whole part of |c|, the amplitude becomes c and the
    // phase a quarter period. Example: p = 0.3 gives s = 0.075. Otherwise the phase shifts the
    // wave by asin(c / a) radians of the period.
    if (a == 0.0 || a < std::trunc(std::fabs(c))) {
        a = c;
        s = p / 4.0;
    } else {
        s = p / kTwoPi * std::asin(c / a);
    }
}

double BackAmount(double amplitude)
{
    // Larger values overshoot further, below the start for the in curve and past the end for the
    // out curve.
    return amplitude == 0.0 ? kBack : amplitude;
}

}  // namespace

double EaseValue(int ease, double t, double b, double c, double d, double amplitude, double period)
{
    // u runs from 0 to 1 over the whole duration and h from 0 to 2. In-out curves therefore test h
    // < 1 for their first half and shift by h - 1 or h - 2 for the second. With d = 0, both
    // quotients are infinite, or NaN when t is also 0.
    const double u = t / d;
    const double h = t / (d / 2.0);
    switch (ease) {
    case EaseInQuad: return c * u * u + b;
    case EaseOutQuad: return -c * u * (u - 2.0) + b;
    // Example: t = 3 and d = 4 give h = 1.5 and k = 0.5, so -c/2 × (0.5 × -1.5 - 1) puts the value
    // 0.875c above b.
    case EaseInOutQuad: {
        if (h < 1.0) {
            return c / 2.0 * h * h + b;
        }
        const double k = h - 1.0;
        return -c / 2.0 * (k * (k - 2.0) - 1.0) + b;
    }
    case EaseInCubic: return c * u * u * u + b;
    // Out curves mirror the in curve around the end: with k = u - 1, the value k³ + 1 rises fast
    // at first and flattens as u reaches 1.
    case EaseOutCubic: {
        const double k = u - 1.0;
        return c * (k * k * k + 1.0) + b;
    }
    case EaseInOutCubic: {
        if (h < 1.0) {
            return c / 2.0 * h * h * h + b;
        }
        const double k = h - 2.0;
        return c / 2.0 * (k * k * k + 2.0) + b;
    }
    case EaseInQuart: return c * u * u * u * u + b;
    case EaseOutQuart: {
        const double k = u - 1.0;
        return -c * (k * k * k * k - 1.0) + b;
    }
    case EaseInOutQuart: {
        if (h < 1.0) {
            return c / 2.0 * h * h * h * h + b;
        }
        const double k = h - 2.0;
        return -c / 2.0 * (k * k * k * k - 2.0) + b;
    }
    case EaseInQuint: return c * u * u * u * u * u + b;
    case EaseOutQuint: {
        const double k = u - 1.0;
        return c * (k * k * k * k * k + 1.0) + b;
    }
    case EaseInOutQuint: {
        if (h < 1.0) {
            return c / 2.0 * h * h * h * h * h + b;
        }
        const double k = h - 2.0;
        return c / 2.0 * (k * k * k * k * k + 2.0) + b;
    }
    // The power alone never lands exactly on the end points, because it is off by 2^-10 of c
    // there, so expo curves return b and b + c directly.
    case EaseInExpo: return t == 0.0 ? b : c * std::pow(2.0, 10.0 * (u - 1.0)) + b;
    case EaseOutExpo: return t == d ? b + c : c * (1.0 - std::pow(2.0, -10.0 * u)) + b;
    case EaseInOutExpo:
        if (t == 0.0) {
            return b;
        }
        if (t == d) {
            return b + c;
        }
        if (h < 1.0) {
            return c / 2.0 * std::pow(2.0, 10.0 * (h - 1.0)) + b;
        }
        return c / 2.0 * (2.0 - std::pow(2.0, -10.0 * (h - 1.0))) + b;
    // This is a quarter circle in u; a u outside 0..1 makes the square root NaN.
    case EaseInCirc: return -c * (std::sqrt(1.0 - u * u) - 1.0) + b;
    case EaseOutCirc: {
        const double k = u - 1.0;
        return c * std::sqrt(1.0 - k * k) + b;
    }
    case EaseInOutCirc: {
        if (h < 1.0) {
            return -c / 2.0 * (std::sqrt(1.0 - h * h) - 1.0) + b;
        }
        const double k = h - 2.0;
        return c / 2.0 * (std::sqrt(1.0 - k * k) + 1.0) + b;
    }
    case EaseInSine: return -c * std::cos(u * kHalfPi) + c + b;
    case EaseOutSine: return c * std::sin(u * kHalfPi) + b;
    // Sine in-out runs the cosine over half a period with t/d rather than with h.
    case EaseInOutSine: return -c / 2.0 * (std::cos(kPi * t / d) - 1.0) + b;
    case EaseInBack: {
        const double s = BackAmount(amplitude);
        return c * u * u * ((s + 1.0) * u - s) + b;
    }
    case EaseOutBack: {
        const double s = BackAmount(amplitude);
        const double k = u - 1.0;
        return c * (k * k * ((s + 1.0) * k + s) + 1.0) + b;
    }
    case EaseInOutBack: {
        // With the default amplitude, the overshoot becomes about 1.70158 × 1.525 = 2.5949, used
        // in both halves.
        const double s = BackAmount(amplitude) * kBackInOut;
        if (h < 1.0) {
            return c / 2.0 * (h * h * ((s + 1.0) * h - s)) + b;
        }
        const double k = h - 2.0;
        return c / 2.0 * (k * k * ((s + 1.0) * k + s) + 2.0) + b;
    }
    case EaseInElastic: {
        // The decaying sine does not land on the end points by itself, so they are returned
        // exactly. The in and out curves test u == 1 and the in-out curve tests h == 2.
        if (t == 0.0) {
            return b;
        }
        if (u == 1.0) {
            return b + c;
        }
        // The default period is a fraction of d in the time units of d, because the sine argument
        // divides k × d by p.
        const double p = period == 0.0 ? kElasticPeriod * d : period;
        double a = amplitude;
        double s = 0.0;
        ElasticSetup(c, p, a, s);
        const double k = u - 1.0;
        // The envelope grows as 2^(10k) while k runs from -1 to 0, and the wave completes one
        // cycle every p time units, offset by s.
        return -(a * std::pow(2.0, 10.0 * k) * std::sin((k * d - s) * kTwoPi / p)) + b;
    }
    case EaseOutElastic: {
        if (t == 0.0) {
            return b;
        }
        if (u == 1.0) {
            return b + c;
        }
        const double p = period == 0.0 ? kElasticPeriod * d : period;
        double a = amplitude;
        double s = 0.0;
        ElasticSetup(c, p, a, s);
        // This is the in curve reflected: the envelope decays as 2^(-10u), and the wave rides on c
        // + b.
        return a * std::pow(2.0, -10.0 * u) * std::sin((u * d - s) * kTwoPi / p) + c + b;
    }
    case EaseInOutElastic: {
        if (t == 0.0) {
            return b;
        }
        if (h == 2.0) {
            return b + c;
        }
        const double p = period == 0.0 ? kElasticInOutPeriod * d : period;
        double a = amplitude;
        double s = 0.0;
        ElasticSetup(c, p, a, s);
        const double k = h - 1.0;
        // Both halves share k = h - 1 and halve the wave. The first half grows toward the middle,
        // and the second decays from there toward b + c.
        if (h < 1.0) {
            return -0.5 * (a * std::pow(2.0, 10.0 * k) * std::sin((k * d - s) * kTwoPi / p)) + b;
        }
        return a * std::pow(2.0, -10.0 * k) * std::sin((k * d - s) * kTwoPi / p) * 0.5 + c + b;
    }
    // In-bounce runs the out-bounce backwards in time and flips it, subtracting Bounce at d - t
    // from c.
    case EaseInBounce: return c - Bounce(d - t, 0.0, c, d) + b;
    case EaseOutBounce: return Bounce(t, b, c, d);
    case EaseInOutBounce:
        // The in half plays over the first half of d and the out half over the second, each at
        // double speed and half height. At t = d/2 both give b + c/2.
        if (t < d / 2.0) {
            return (c - Bounce(d - 2.0 * t, 0.0, c, d)) * 0.5 + b;
        }
        return Bounce(2.0 * t - d, 0.0, c, d) * 0.5 + c * 0.5 + b;
    // Any code outside 1..30, EaseLinear included, gives the straight line.
    default: return c / d * t + b;
    }
}

// Codes are counted in the enum's order, family by family, with in, out and in-out inside each.
// For example, "easeout_cubic" is found after four misses, giving EaseInQuad + 4 = EaseOutCubic.
// The size check turns the prefix and suffix tests into an exact, case-sensitive match.
int EaseCodeFromName(std::string_view name)
{
    constexpr std::string_view kKinds[] = {"easein_", "easeout_", "easeinout_"};
    constexpr std::string_view kFamilies[] = {"quad", "cubic", "quart", "quint",   "expo",
                                              "circ", "sine",  "back",  "elastic", "bounce"};
    int code = EaseInQuad;
    for (const std::string_view family : kFamilies) {
        for (const std::string_view kind : kKinds) {
            if (name.size() == kind.size() + family.size() && name.starts_with(kind) && name.ends_with(family)) {
                return code;
            }
            ++code;
        }
    }
    return EaseLinear;
}

}  // namespace solvane

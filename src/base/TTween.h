#pragma once

#include "base/EaseCode.h"
#include "base/ITween.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

namespace solvane {

// Converts an eased value to the tween's value type: ints truncate toward zero (clamped to the
// int range, NaN as 0), floats take the nearest single-precision value.
template <typename T>
T ConvertTweenValue(double value)
{
    if constexpr (std::is_same_v<T, int>) {
        if (std::isnan(value)) {
            return 0;
        }
        if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
            return std::numeric_limits<int>::max();
        }
        if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
            return std::numeric_limits<int>::min();
        }
        return static_cast<int>(value);
    } else {
        return static_cast<T>(value);
    }
}

// Eases a value of type T (int or float) from one value to another through a setter, with a
// start delay, further loops, yoyo legs and a pause before each further leg.
template <typename T>
class TTween : public ITween {
public:
    using Setter = std::function<void(T)>;
    using Callback = std::function<void()>;

    TTween(Setter setterIn, T fromValue, T toValue, int durationMs, int delayMs)
        : from(static_cast<double>(fromValue)), to(static_cast<double>(toValue)), duration(durationMs), delay(delayMs),
          setter(std::move(setterIn))
    {
    }

    void SetOnFinished(Callback callback) { onFinished = std::move(callback); }

    bool Update(std::uint32_t now) override
    {
        if (done) {
            return true;
        }
        if (startTime == 0) {
            startTime = now + static_cast<std::uint32_t>(delay);
            endTime = startTime + static_cast<std::uint32_t>(duration);
        }
        if (now <= startTime) {
            Write(from);
            return false;
        }
        if (now >= endTime) {
            if (loopCount == 0 && yoyoCount == 0) {
                Write(to);
                done = true;
                if (onFinished) {
                    onFinished();
                }
                return true;
            }
            // A late frame carries its overshoot into the next leg unless it missed a whole leg.
            const std::uint32_t overshoot = now - endTime;
            const std::uint32_t carry =
                static_cast<std::int64_t>(overshoot) < static_cast<std::int64_t>(duration) ? overshoot : 0;
            startTime = now - carry + static_cast<std::uint32_t>(loopDelay);
            endTime = startTime + static_cast<std::uint32_t>(duration);
            if (loopCount != 0) {
                if (loopCount != -1) {
                    --loopCount;
                }
            } else {
                if (yoyoCount != -1) {
                    --yoyoCount;
                }
                std::swap(from, to);
                reversed = !reversed;
            }
            if (now <= startTime) {
                Write(from);
                return false;
            }
        }
        const double t = static_cast<double>(now - startTime);
        const double d = static_cast<double>(static_cast<std::uint32_t>(duration));
        Write(EaseValue(ease, t, from, to - from, d, amplitude, period));
        return false;
    }

    void Stop() override { done = true; }

    void Finish() override
    {
        if (done) {
            return;
        }
        // The value the whole run would end on; an endless yoyo ends on to.
        Write(yoyoCount > 0 && yoyoCount % 2 == 1 ? from : to);
        done = true;
        if (onFinished) {
            onFinished();
        }
    }

    int ease = 0;
    double amplitude = 0.0;
    double period = 0.0;
    double from;
    double to;
    int duration;
    int delay;
    std::uint32_t startTime = 0;
    std::uint32_t endTime = 0;
    int loopCount = 0;
    int yoyoCount = 0;
    int loopDelay = 0;
    bool reversed = false;
    Setter setter;
    Callback onFinished;
    bool done = false;

private:
    void Write(double value)
    {
        if (setter) {
            setter(ConvertTweenValue<T>(value));
        }
    }
};

}  // namespace solvane

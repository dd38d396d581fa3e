#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nalvo {

// A point in time with microsecond precision, independent of any time zone.
// Conversions from floating seconds round to the nearest microsecond; values that
// are not finite or lie outside the representable range give std::nullopt.
class Instant {
public:
    using Clock = std::chrono::system_clock;
    using Duration = std::chrono::microseconds;
    using TimePoint = std::chrono::time_point<Clock, Duration>;

    // Seconds between the Unix epoch and 2001-01-01T00:00:00Z, the reference date of
    // the legacy JSON forms.
    static constexpr std::int64_t referenceDateUnixSeconds = 978307200;

    Instant() = default;  // the Unix epoch
    explicit constexpr Instant(TimePoint point) : point_(point) {}

    static Instant now();
    static constexpr Instant fromUnixMicroseconds(std::int64_t micros) {
        return Instant(TimePoint(Duration(micros)));
    }
    static constexpr Instant fromUnixMilliseconds(std::int64_t millis) {
        return fromUnixMicroseconds(millis * 1000);
    }
    static std::optional<Instant> fromUnixSeconds(double seconds);
    static std::optional<Instant> fromReferenceDateSeconds(double seconds);

    // "2024-03-05T14:07:09.123Z": always UTC, exactly three fraction digits
    // (truncated toward the past).
    std::string iso8601() const;
    // Accepts exactly the form iso8601() writes: "YYYY-MM-DDTHH:MM:SS.fffZ".
    static std::optional<Instant> parseISO8601(std::string_view text);

    constexpr TimePoint timePoint() const { return point_; }
    constexpr std::int64_t unixMicroseconds() const { return point_.time_since_epoch().count(); }
    // Whole milliseconds, rounded toward the past.
    std::int64_t unixMilliseconds() const;
    double unixSeconds() const;
    double referenceDateSeconds() const;

    constexpr Instant operator+(Duration d) const { return Instant(point_ + d); }
    constexpr Instant operator-(Duration d) const { return Instant(point_ - d); }
    constexpr Duration operator-(const Instant& other) const { return point_ - other.point_; }

    friend constexpr bool operator==(const Instant&, const Instant&) = default;
    friend constexpr auto operator<=>(const Instant&, const Instant&) = default;

private:
    TimePoint point_{};
};

}  // namespace nalvo

template <>
struct std::hash<nalvo::Instant> {
    std::size_t operator()(const nalvo::Instant& instant) const noexcept {
        return std::hash<std::int64_t>{}(instant.unixMicroseconds());
    }
};

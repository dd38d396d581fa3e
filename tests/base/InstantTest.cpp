/*
 * Checks a point in time kept as whole microseconds since the Unix epoch. The tests convert it to
 * and from seconds counted from 1970 or 2001, and to and from ISO 8601 text with milliseconds.
 * Conversions from seconds or text can fail and then give an empty result, whereas building from
 * microseconds gives an Instant directly. Ordering, arithmetic and hashing come last.
 */
#include "base/Instant.h"

#include <limits>
#include <unordered_set>

#include <gtest/gtest.h>

namespace nalvo {
namespace {

TEST(InstantTest, ReferenceDateIsTheStartOf2001) {
    // The two epochs lie 11,323 days apart, 31 years with 8 leap days, which times 86,400 gives
    // 978,307,200 seconds.
    auto reference = Instant::fromReferenceDateSeconds(0);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->iso8601(), "2001-01-01T00:00:00.000Z");
    EXPECT_EQ(reference->unixSeconds(), 978307200.0);
    EXPECT_EQ(Instant::fromUnixSeconds(978307200.0), reference);
}

TEST(InstantTest, SecondsConversionsKeepMicroseconds) {
    struct Case {
        const char* name;
        double referenceSeconds;
        std::int64_t unixMicros;
    };
    // The last row lies a quarter second before 1970: the offset cancels out and -0.25 s leaves
    // -250,000 microseconds. Near 730,000,000 neighbouring doubles are about 0.12 microseconds
    // apart, close enough to recover the exact microsecond by rounding.
    const Case cases[] = {
        {"fraction", 730000000.123456, (978307200LL + 730000000LL) * 1'000'000 + 123456},
        {"before reference", -1.5, 978307200LL * 1'000'000 - 1'500'000},
        {"before Unix epoch", -978307200.0 - 0.25, -250000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto instant = Instant::fromReferenceDateSeconds(c.referenceSeconds);
        ASSERT_TRUE(instant);
        EXPECT_EQ(instant->unixMicroseconds(), c.unixMicros);
        EXPECT_DOUBLE_EQ(instant->referenceDateSeconds(), c.referenceSeconds);
        // Going out to a double and back must land on the same microsecond, or a stored time would
        // drift with each load and save.
        EXPECT_EQ(Instant::fromReferenceDateSeconds(instant->referenceDateSeconds()), instant);
        EXPECT_EQ(Instant::fromUnixSeconds(instant->unixSeconds()), instant);
    }
}

TEST(InstantTest, RejectsSecondsItCannotRepresent) {
    // NaN compares false with any limit, so it passes a check that merely asks whether a value is
    // too small or too large. The value 1e300 is finite but far beyond 64-bit microseconds.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Instant::fromUnixSeconds(bad));
        EXPECT_FALSE(Instant::fromReferenceDateSeconds(bad));
    }
}

TEST(InstantTest, ISO8601TextHasMillisecondsTruncatedTowardThePast) {
    struct Case {
        const char* name;
        std::int64_t unixMicros;
        const char* text;
    };
    // Plain integer division would turn -1 microsecond into 0 milliseconds and show the epoch
    // itself. Rounding down gives -1 millisecond, the last one of 1969.
    const Case cases[] = {
        {"epoch", 0, "1970-01-01T00:00:00.000Z"},
        {"sub-millisecond dropped", 1'709'647'629'123'999, "2024-03-05T14:07:09.123Z"},
        {"leap day", 951'782'400'000'000, "2000-02-29T00:00:00.000Z"},
        {"before epoch rounds down", -1, "1969-12-31T23:59:59.999Z"},
        {"end of year", 1'704'067'199'999'000, "2023-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Instant instant = Instant::fromUnixMicroseconds(c.unixMicros);
        EXPECT_EQ(instant.iso8601(), c.text);
        auto parsed = Instant::parseISO8601(c.text);
        ASSERT_TRUE(parsed);
        // Compared in milliseconds because the text has dropped the rest: the second row ends in
        // 123'999 microseconds, but its text reads back as 123'000.
        EXPECT_EQ(parsed->unixMilliseconds(), instant.unixMilliseconds());
    }
}

TEST(InstantTest, ISO8601ParsingIsStrict) {
    // The rows with "0a" and "+024" have the right length and separators, so each digit must be
    // checked; common number parsers would accept the sign or stop at the letter. Second 60 is
    // refused, so leap seconds cannot be read.
    const char* bad[] = {
        "",
        "2024-03-05T14:07:09Z",           // no fraction
        "2024-03-05T14:07:09.12Z",        // two fraction digits
        "2024-03-05T14:07:09.123",        // no zone
        "2024-03-05T14:07:09.123+00:00",  // offset instead of Z
        "2024-03-05 14:07:09.123Z",       // space separator
        "2024-02-30T00:00:00.000Z",       // no such day
        "2023-02-29T00:00:00.000Z",       // not a leap year
        "2024-13-01T00:00:00.000Z",
        "2024-03-05T24:00:00.000Z",
        "2024-03-05T14:60:00.000Z",
        "2024-03-05T14:07:60.000Z",
        "2024-0a-05T14:07:09.123Z",
        "+024-03-05T14:07:09.123Z",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Instant::parseISO8601(text));
    }
}

TEST(InstantTest, OrdersAndHashesByTheInstant) {
    const Instant a = Instant::fromUnixMicroseconds(1);
    const Instant b = Instant::fromUnixMicroseconds(2);
    EXPECT_LT(a, b);
    EXPECT_EQ(b - a, std::chrono::microseconds(1));
    EXPECT_EQ(a + std::chrono::seconds(1), Instant::fromUnixMicroseconds(1'000'001));
    // The third element equals a, so equal instants must also hash alike for the set to end up
    // with two.
    std::unordered_set<Instant> set{a, b, Instant::fromUnixMicroseconds(1)};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace nalvo

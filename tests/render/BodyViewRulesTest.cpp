/*
 * Runs three rules of the message body view through tables and searches: the next view height for
 * a reported content height, the action for a clicked link, and the filters that cover network
 * schemes. A table row holds the input and the expected outcome, and its name or URL labels a
 * failure.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "render/BodyViewRules.h"

using namespace nalvo::render;

namespace {

TEST(NextBodyHeightTest, FitsTheContentWithinTheLimits) {
    struct Case {
        const char* name;
        double current, reported, zoom;
        std::optional<double> next;
    };
    // The new height is reported * zoom + 8, held between 40 and 30000: 100 * 1.25 + 8 is 133, and
    // 10 + 8 is raised to 40. No value means the view keeps its height. That also holds for
    // content a fraction of a pixel taller than the view (108.4 in 108 stays, 108.6 gives 116.6),
    // so a page that reports the view's own height does not grow by 8 at each report.
    const Case cases[] = {
        {"first report", 40, 100, 1, 108},
        {"zoomed", 108, 100, 1.25, 133},
        {"tiny content", 100, 10, 1, 40},
        {"capped", 40, 50000, 1, 30000},
        {"unchanged", 108, 100, 1, std::nullopt},
        {"grows within the allowance", 108, 108.4, 1, std::nullopt},
        {"grows past the view", 108, 108.6, 1, 116.6},
        {"shrinks less than half a pixel", 116.6, 108.4, 1, std::nullopt},
        {"shrinks a little", 108, 96, 1, 104},
        {"shrinks more", 108, 60, 1, 68},
        {"zero ignored", 108, 0, 1, std::nullopt},
        {"negative ignored", 108, -5, 1, std::nullopt},
        {"capped stays", 30000, 60000, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto next = nextBodyHeight(c.current, c.reported, c.zoom);
        // Compared first, because *c.next may only be read when it holds a value. ASSERT leaves
        // the whole test, so the cases after a mismatch do not run.
        ASSERT_EQ(next.has_value(), c.next.has_value());
        if (next) {
            EXPECT_DOUBLE_EQ(*next, *c.next);
        }
    }
}

TEST(DecideLinkClickTest, OnlyWebAndMailLinksAreActedOn) {
    struct Case {
        const char* url;
        bool blocksTrackers;
        LinkAction action;
        const char* result;
    };
    // The utm_source parameter is cut only when blocksTrackers is set. The rest of the URL keeps
    // its spelling, down to an upper-case HTTP. A web URL without a host is ignored like a foreign
    // scheme.
    const Case cases[] = {
        {"https://example.com/a?utm_source=news&id=3", true, LinkAction::openInBrowser, "https://example.com/a?id=3"},
        {"https://example.com/a?utm_source=news&id=3", false, LinkAction::openInBrowser,
         "https://example.com/a?utm_source=news&id=3"},
        {"HTTP://example.com/", true, LinkAction::openInBrowser, "HTTP://example.com/"},
        {"mailto:ann@example.com?subject=Hi", true, LinkAction::compose, "mailto:ann@example.com?subject=Hi"},
        {"file:///etc/passwd", true, LinkAction::ignore, ""},
        {"javascript:alert(1)", true, LinkAction::ignore, ""},
        {"about:blank#section-2", true, LinkAction::ignore, ""},
        {"#section-2", true, LinkAction::ignore, ""},
        {"nalvo-image://image?u=x", true, LinkAction::ignore, ""},
        {"data:text/html,hi", true, LinkAction::ignore, ""},
        {"smb://server/share", true, LinkAction::ignore, ""},
        {"http:///nohost", true, LinkAction::ignore, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto decision = decideLinkClick(c.url, c.blocksTrackers);
        EXPECT_EQ(decision.action, c.action);
        // For an ignored link the URL in the decision is left unchecked.
        if (c.action != LinkAction::ignore) {
            EXPECT_EQ(decision.url, c.result);
        }
    }
}

TEST(ContentFilterRulesTest, BlocksEveryNetworkSchemeWithOneRuleEach) {
    const std::string& rules = contentFilterRules();
    // The quotes are part of the search, so a filter has to be found as a whole JSON string and
    // not as a piece of a longer one.
    for (const char* filter : {"\"^https?://\"", "\"^wss?://\"", "\"^ftp://\"", "\"^file:\""}) {
        EXPECT_NE(rules.find(filter), std::string::npos) << filter;
    }
    EXPECT_EQ(rules.find('|'), std::string::npos);  // WebKit's filters reject alternation
}

}  // namespace

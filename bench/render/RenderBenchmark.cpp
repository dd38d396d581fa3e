// Preparing a 1 MB HTML newsletter for the web view (tracker blocking, the insecure
// reference upgrade and the remote-reference rewriting) against one plain copy of the
// same bytes.
// Run: nalvo_bench_render [prepare|copy|both] [iterations] (default: both 30).
// "prepare" and "copy" only run that work, so two processes can be timed against each other.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "render/HTMLUtilities.h"
#include "render/TrackerBlocking.h"

using namespace nalvo::render;

namespace {

// A marketing newsletter: nested layout tables with inline styles, remote images with
// sizes and srcset, CSS backgrounds, tracked links and a few open-tracking pixels.
std::string newsletter(std::size_t targetSize) {
    // The head holds three forms of CSS reference: url() in single quotes, url() in double quotes
    // and an @import, so the style block is exercised as well as the attributes.
    std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Weekly news</title><style>\n"
        "body{margin:0;background:#f4f4f4 url('https://cdn.news.example/bg/body.png') repeat-x;}\n"
        ".hero{background-image:url(\"https://cdn.news.example/bg/hero.jpg\");}\n"
        "@import url('https://fonts.news.example/css?family=Open+Sans');\n"
        "</style></head><body><center><table role=\"presentation\" width=\"100%\" cellpadding=\"0\" "
        "cellspacing=\"0\" border=\"0\">\n";
    // The size is checked only between rows, so the result runs past targetSize by up to one row
    // plus the closing tags.
    for (int item = 0; html.size() < targetSize; ++item) {
        const std::string n = std::to_string(item);
        // A row mixes https, plain http and scheme-relative (//) references across attributes,
        // inline CSS and a two-entry srcset. Keep some http ones when editing, or the upgrade step
        // has nothing to change.
        html += "<tr><td align=\"center\" style=\"padding:0 12px;\"><table role=\"presentation\" width=\"600\" "
                "cellpadding=\"0\" cellspacing=\"0\" border=\"0\" class=\"hero\" background=\"http://cdn.news.example/"
                "bg/" + n + ".png\" style=\"background:url('//cdn.news.example/bg/" + n + "-wide.png') no-repeat;\">"
                "<tr><td class=\"content\" style=\"padding:16px;font-family:Arial,Helvetica,sans-serif;color:#333333;"
                "font-size:14px;line-height:21px;\">\n<a href=\"https://news.example/item/" + n +
                "?utm_source=newsletter&amp;utm_medium=email&amp;utm_campaign=weekly&amp;id=" + n +
                "\" target=\"_blank\" style=\"text-decoration:none;\"><img src=\"https://cdn.news.example/img/" + n +
                ".jpg?w=600&amp;h=300\" srcset=\"https://cdn.news.example/img/" + n +
                ".jpg?w=600 1x, https://cdn.news.example/img/" + n + ".jpg?w=1200 2x\" width=\"600\" height=\"300\" "
                "alt=\"Story " + n + "\" style=\"display:block;border:0;outline:none;max-width:100%;height:auto;\"></a>\n"
                "<h2 style=\"margin:12px 0 8px 0;font-size:20px;color:#111111;\">Story number " + n +
                ": what changed this week</h2>\n<p style=\"margin:0 0 12px 0;\">Lorem ipsum dolor sit amet, consectetur "
                "adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim "
                "veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat. &nbsp;"
                "<a href=\"https://news.example/read/" + n + "?utm_source=newsletter&amp;fbclid=abc" + n +
                "\" style=\"color:#0066cc;\">Read more&nbsp;&rarr;</a></p>\n<table role=\"presentation\" "
                "cellpadding=\"0\" cellspacing=\"0\"><tr><td><img src=\"http://img.news.example/icons/share.png\" "
                "width=\"24\" height=\"24\" alt=\"Share\"></td><td style=\"padding-left:8px;\"><a href=\"https://"
                "news.example/share/" + n + "\">Share</a></td></tr></table>\n";
        // Items 0, 10, 20 and so on carry an image that gives itself away by its 1x1 size.
        if (item % 10 == 0) {
            html += "<img src=\"https://us5.list-manage.com/track/open.php?u=abc&amp;id=" + n +
                    "\" width=\"1\" height=\"1\" border=\"0\" alt=\"\">";
        }
        // Items 0, 25, 50 and so on carry an image hidden by CSS instead of by its size. Items 0
        // and 50 therefore hold both kinds.
        if (item % 25 == 0) {
            html += "<img src=\"https://pixel.news.example/o/" + n + ".gif\" style=\"display: none\" alt=\"\">";
        }
        html += "</td></tr></table></td></tr>\n";
    }
    html += "</table></center></body></html>\n";
    return html;
}

// Calls body runs + 1 times and times all but the first call. runs must be at least 1, because the
// median is read from a list that would otherwise be empty; main clamps the argument for this.
double medianMilliseconds(int runs, const std::function<void()>& body) {
    std::vector<double> ms;
    body();  // warm caches and the once-built patterns
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    // With an even count this is the upper of the two middle values: 30 runs give ms[15], the 16th
    // smallest.
    return ms[ms.size() / 2];
}

// Each measured body adds something from its result here. Writes to a volatile must happen, so the
// compiler can't drop the work as unused. It is written as sink = sink + x because compound
// assignment to a volatile is deprecated in C++20.
volatile std::size_t sink = 0;

// Each step works on the output of the one before: the upgrade and the rewriting see the document
// as blocking left it, not the original html.
std::string prepare(const std::string& html) {
    const TrackerBlockResult blocked = blockTrackingImages(html);
    sink = sink + blocked.blocked.size();
    return rewriteRemoteReferences(upgradeInsecureReferences(blocked.html, false));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "both";
    // atoi gives 0 for text that is not a number, which the clamp turns into one run.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    const std::string html = newsletter(1 << 20);

    if (mode == "prepare") {
        // No warm-up and no output here: the process is meant to be timed from outside, and that
        // time includes building the newsletter.
        for (int i = 0; i < runs; ++i) sink = sink + prepare(html).size();
        return 0;
    }
    if (mode == "copy") {
        for (int i = 0; i < runs; ++i) {
            std::string copy(html);
            // Reading a byte from the middle ties sink to the copied contents and not just to the
            // length. The cast keeps a byte above 127 from turning negative before it is added.
            sink = sink + copy.size() + static_cast<unsigned char>(copy[copy.size() / 2]);
        }
        return 0;
    }

    const std::string prepared = prepare(html);
    // Blocking runs once more because prepare returns just the final text, while the summary line
    // also needs the number of blocked images.
    const TrackerBlockResult blocked = blockTrackingImages(html);
    std::printf("newsletter: %zu bytes, %zu images blocked, prepared document %zu bytes\n", html.size(),
                blocked.blocked.size(), prepared.size());
    const double copy = medianMilliseconds(runs, [&] {
        std::string copied(html);
        sink = sink + copied.size() + static_cast<unsigned char>(copied[copied.size() / 2]);
    });
    // The three steps are each timed on the original html, while the combined run chains them, so
    // the single medians need not add up to the last one.
    const double block = medianMilliseconds(runs, [&] { sink = sink + blockTrackingImages(html).html.size(); });
    const double upgrade = medianMilliseconds(runs, [&] { sink = sink + upgradeInsecureReferences(html, false).size(); });
    const double rewrite = medianMilliseconds(runs, [&] { sink = sink + rewriteRemoteReferences(html).size(); });
    const double all = medianMilliseconds(runs, [&] { sink = sink + prepare(html).size(); });
    std::printf("%-40s median %9.3f ms\n", "plain copy", copy);
    std::printf("%-40s median %9.3f ms\n", "blockTrackingImages", block);
    std::printf("%-40s median %9.3f ms\n", "upgradeInsecureReferences", upgrade);
    std::printf("%-40s median %9.3f ms\n", "rewriteRemoteReferences", rewrite);
    std::printf("%-40s median %9.3f ms   %.1fx the copy\n", "block + upgrade + rewrite", all, all / copy);
    return 0;
}

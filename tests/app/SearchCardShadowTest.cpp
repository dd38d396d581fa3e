// The search field's card, opened with Ctrl+F, drawn by the GL renderer that desktops
// draw with (the tests' windows draw with cairo): its shadow is as soft as cairo draws
// it, with no grey band sticking out beside the card under the field.

#include "app/ShellFixture.h"

#include <gsk/gl/gskglrenderer.h>

#include <algorithm>
#include <cmath>

namespace nalvo::app::testing {
namespace {

using test::ui::findByName;
using test::ui::waitUntil;

// Upper limit for the two waits that use it, together at most 120 seconds, well under the 240
// handed to runApplication.
constexpr auto kGenerous = std::chrono::seconds(60);

// The rows lie packed, with no padding after them, which is what lets at() reckon an offset from
// the width alone. In an image 10 pixels wide, channel 1 of pixel (3, 2) is byte (2 * 10 + 3) * 4
// + 1 = 93.
struct Pixels {
    int width = 0, height = 0;
    std::vector<guchar> bytes;  // cairo's 32-bit pixels, premultiplied
    // Gives the channel as a value from 0 to 1. It checks no bounds, so callers must keep x below
    // the width and y below the height.
    double at(int x, int y, int channel) const {
        return bytes[(static_cast<std::size_t>(y) * width + x) * 4 + channel] / 255.0;
    }
};

// `node` drawn by `renderer` over `area`. The panel's backdrop and the card's shadow are
// translucent black: they differ in the alpha channel.
std::optional<Pixels> render(GskRenderer* renderer, GskRenderNode* node, const graphene_rect_t& area) {
    // The renderer must be realized already. The texture is ours to release, and `area` decides
    // which part of the node lands at pixel (0, 0).
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &area);
    if (!texture) return std::nullopt;
    Pixels pixels;
    pixels.width = gdk_texture_get_width(texture);
    pixels.height = gdk_texture_get_height(texture);
    pixels.bytes.resize(static_cast<std::size_t>(pixels.width) * pixels.height * 4);
    gdk_texture_download(texture, pixels.bytes.data(), static_cast<gsize>(pixels.width) * 4);
    g_object_unref(texture);
    return pixels;
}

class SearchCardShadow : public ShellFixture {};

TEST_F(SearchCardShadow, TheGlRendererDrawsTheCardsShadowWithoutABand) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    const auto account = seedSignedInAccount("ada@example.com");
    makeApp();
    const int status = test::ui::runApplication(
        app,
        [&] {
            // ASSERT_* and GTEST_SKIP return from the function they stand in. Inside this lambda,
            // called on the spot, they leave only the checks, so app->quit() below still runs and
            // the loop ends.
            [&] {
                auto* main = app->mainWindow();
                ASSERT_NE(main, nullptr);
                ASSERT_TRUE(waitUntil(
                    [&] { return main->get_mapped() && !state().accountList().accounts.get().empty(); }, kGenerous));
                main->present();
                ASSERT_TRUE(test::ui::focusWindow(*main));
                ASSERT_TRUE(test::ui::pressKeys(*main, "ctrl+f"));
                auto* overlay = findByName(*main, "search-panel-overlay");
                auto* card = findByName(*main, "search-panel-card");
                ASSERT_TRUE(overlay && card);
                // Being mapped is not enough: a panel still fading in would put a fainter card and
                // shadow into the snapshot.
                ASSERT_TRUE(waitUntil([&] { return card->get_mapped() && overlay->get_opacity() >= 0.99; }, kGenerous))
                    << "Ctrl+F opened no search field";
                test::ui::waitForFrames(*main);
                test::ui::saveScreenshot(*main, "search-field-opened");

                graphene_rect_t cardBounds;
                ASSERT_TRUE(gtk_widget_compute_bounds(card->gobj(), overlay->gobj(), &cardBounds));
                // The overlay is recorded once, and both renderers draw that same node, so a
                // difference in the pixels comes from the renderers. Freeing the snapshot to a
                // node uses the snapshot up and may give null when nothing was drawn.
                GdkPaintable* paintable = gtk_widget_paintable_new(overlay->gobj());
                GtkSnapshot* snapshot = gtk_snapshot_new();
                gdk_paintable_snapshot(paintable, snapshot, overlay->get_width(), overlay->get_height());
                GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
                g_object_unref(paintable);
                ASSERT_NE(node, nullptr);
                // With no explicit area the texture would cover the node's own bounds, and
                // cardBounds, measured from the overlay's corner, would no longer match the
                // pixels.
                const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(overlay->get_width()),
                                                                static_cast<float>(overlay->get_height()));
                GskRenderer* gl = gsk_gl_renderer_new();
                GError* error = nullptr;
                // No surface is needed, as both renderers draw only into textures. A display
                // without GL skips the test, whereas cairo must work anywhere.
                if (!gsk_renderer_realize(gl, nullptr, &error)) {
                    const std::string why = error ? error->message : "unknown";
                    g_clear_error(&error);
                    g_object_unref(gl);
                    gsk_render_node_unref(node);
                    GTEST_SKIP() << "no GL renderer on this display: " << why;
                }
                GskRenderer* cairo = gsk_cairo_renderer_new();
                ASSERT_TRUE(gsk_renderer_realize(cairo, nullptr, nullptr));
                const auto byGL = render(gl, node, area);
                const auto byCairo = render(cairo, node, area);
                // A renderer has to be unrealized before its last reference goes. The results are
                // checked only after the clean-up, so a failed drawing leaks nothing.
                gsk_renderer_unrealize(gl);
                gsk_renderer_unrealize(cairo);
                g_object_unref(gl);
                g_object_unref(cairo);
                gsk_render_node_unref(node);
                ASSERT_TRUE(byGL && byCairo);

                // Beside the card, from its top to a little below it, on both sides: where
                // the shadow falls, and where the band stood out.
                double worst = 0;
                int worstX = 0, worstY = 0;
                const int top = static_cast<int>(cardBounds.origin.y);
                // Kept inside the image: a card at 60 and 48 high would reach 60 + 48 + 24 = 132,
                // which in an image 100 high becomes row 99.
                const int bottom =
                    std::min(byGL->height - 1, static_cast<int>(cardBounds.origin.y + cardBounds.size.height) + 24);
                const int left = static_cast<int>(cardBounds.origin.x);
                const int right = static_cast<int>(cardBounds.origin.x + cardBounds.size.width);
                for (int y = top; y <= bottom; ++y) {
                    // Starting two pixels out leaves the card's own smoothed edge uncompared. With
                    // edges at 100 and 500 the columns are 98 down to 70 and 502 up to 530.
                    for (int dx = 2; dx <= 30; ++dx) {
                        for (const int x : {left - dx, right + dx}) {
                            if (x < 0 || x >= byGL->width) continue;
                            for (int channel = 0; channel < 4; ++channel) {
                                const double difference =
                                    std::abs(byGL->at(x, y, channel) - byCairo->at(x, y, channel));
                                if (difference > worst) {
                                    worst = difference;
                                    worstX = x;
                                    worstY = y;
                                }
                            }
                        }
                    }
                }
                // The channels run from 0 to 1, so the limit lies between 12 and 13 steps of 255:
                // 12 / 255 is 0.047 and passes, 13 / 255 is 0.051 and fails.
                EXPECT_LT(worst, 0.05) << "the GL renderer draws beside the card what cairo does not, at " << worstX
                                       << "," << worstY << " (card at " << left << "," << top << ")";
            }();
            app->quit();
        },
        {}, std::chrono::seconds(240));
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace nalvo::app::testing

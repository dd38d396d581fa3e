/*
 * Supplies ready-made round sender pictures as textures, for callers that draw them themselves.
 * pictureFor() answers at once from entries_, keyed by normalized address; the first request for
 * an address returns null and starts ask(), which stores the decoded picture and emits
 * signalChanged so the caller can draw again. Each entry also keeps the textures rendered from its
 * picture, one per size, scale and ring. A change of the pictures or of the setting empties the
 * whole cache.
 */
#include "ui/people/SenderPictureTextures.h"

#include "base/Background.h"
#include "people/AvatarText.h"
#include "people/SenderAvatarService.h"
#include "viewrules/attachments/PreviewImage.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace nalvo::ui {

namespace {

// Pictures are asked for at this size: the rows' circles are smaller, and one
// answer serves every size.
constexpr int kRequestPixels = 96;

}  // namespace

SenderPictureTextures::SenderPictureTextures(state::SenderPictures& pictures, state::PreferencesState& preferences,
                                             Scheduler& scheduler)
    : pictures_(pictures), preferences_(preferences), scheduler_(scheduler) {
    // The cache is emptied before the signal goes out, so a listener that redraws at once asks
    // afresh instead of getting an old texture.
    auto forget = [this] {
        entries_.clear();
        signalChanged.emit();
    };
    lifetime_ += pictures_.signalChanged.connect(forget);
    lifetime_ += preferences_.showSenderPictures.signalChanged().connect(forget);
}

SenderPictureTextures::~SenderPictureTextures() { lifetime_.reset(); }

// The texture belongs to the cache and is lent to the caller; one who needs it beyond the next
// clearing must take a reference. Null means that there is nothing to draw yet or no picture.
GdkTexture* SenderPictureTextures::pictureFor(const std::string& email, double diameter, int scale, double ring,
                                              const GdkRGBA& ringColor) {
    if (!preferences_.showSenderPictures.get() || !pictures_.service() || email.empty()) return nullptr;
    const std::string key = people::normalizedAvatarAddress(email);
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        // The entry is made before asking, so further draws find it and do not ask again. It also
        // stays when the answer holds no picture, giving null until the cache is cleared.
        entries_[key];
        ask(key, kRequestPixels);
        return nullptr;
    }
    Entry& entry = found->second;
    if (!entry.picture) return nullptr;
    char textureKey[96];
    // Lengths are rounded to two decimals and colours to three, so a diameter of 32 at scale 2
    // with ring 2 begins "32.00:2:2.00:" and nearly equal requests share a texture.
    g_snprintf(textureKey, sizeof textureKey, "%.2f:%d:%.2f:%.3f,%.3f,%.3f,%.3f", diameter, scale, ring, ringColor.red,
               ringColor.green, ringColor.blue, ringColor.alpha);
    auto& texture = entry.textures[textureKey];
    if (texture.get()) return texture.get();

    const int pixels = std::max(1, static_cast<int>(std::ceil(diameter * scale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
    // From here on drawing uses logical units: with diameter 32 and scale 2 the surface has 64
    // pixels, yet the centre is at 16.
    cairo_surface_set_device_scale(surface, scale, scale);
    cairo_t* cr = cairo_create(surface);
    const double centre = diameter / 2;
    if (ring > 0) {
        cairo_arc(cr, centre, centre, centre, 0, 2 * G_PI);
        gdk_cairo_set_source_rgba(cr, &ringColor);
        cairo_fill(cr);
    }
    cairo_arc(cr, centre, centre, std::max(0.0, centre - ring), 0, 2 * G_PI);
    cairo_clip(cr);
    GdkPixbuf* picture = entry.picture.get();
    const double inner = std::max(0.0, diameter - 2 * ring);
    // The shorter side fills the space inside the ring: diameter 32 with ring 2 leaves 28, so a 96
    // by 48 picture is drawn 56 by 28 and the clip cuts its sides.
    const double fill = inner / std::min(gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture));
    cairo_translate(cr, centre - gdk_pixbuf_get_width(picture) * fill / 2, centre - gdk_pixbuf_get_height(picture) * fill / 2);
    cairo_scale(cr, fill, fill);
    gdk_cairo_set_source_pixbuf(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixel data is read directly.
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // g_bytes_new copies the pixels, so the surface can be destroyed below while the texture lives
    // on.
    GBytes* bytes = g_bytes_new(cairo_image_surface_get_data(surface), static_cast<gsize>(stride) * pixels);
    texture.reset(gdk_memory_texture_new(pixels, pixels, GDK_MEMORY_DEFAULT, bytes, stride));
    g_bytes_unref(bytes);
    cairo_surface_destroy(surface);
    return texture.get();
}

// Dereferences the service without a check, so it must be called only after pictureFor() has found
// one.
void SenderPictureTextures::ask(const std::string& email, int pixels) {
    auto run = [](std::weak_ptr<const void> alive, SenderPictureTextures* self, people::SenderAvatarService& service,
                  std::string email, int pixels) -> Task<void> {
        const auto answer = co_await service.avatar(email, std::nullopt, pixels);
        // A picture from contacts or the network is decoded off the main thread.
        std::optional<model::ImageThumbnail> decoded;
        if (const auto* image = answer.asImage()) {
            auto decode = [bytes = image->bytes, pixels](std::stop_token stop) {
                return attachments::decodePreviewImage(bytes, pixels, stop);
            };
            decoded = co_await background(std::move(decode));
        }
        // No task handle is kept for cancelling, so this token is what protects self once the
        // cache object is gone.
        if (alive.expired()) co_return;
        auto found = self->entries_.find(email);
        if (found == self->entries_.end()) co_return;  // forgotten meanwhile: asked again when drawn
        found->second.answered = true;
        if (decoded) found->second.picture.reset(GDK_PIXBUF(g_object_ref(decoded->pixbuf())));
        // Without a picture nothing visible has changed, so listeners are not told to redraw.
        if (found->second.picture.get()) self->signalChanged.emit();
    };
    spawn(scheduler_, run(lifetime_.token(), this, *pictures_.service(), email, pixels));
}

}  // namespace nalvo::ui

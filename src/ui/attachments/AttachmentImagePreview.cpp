/*
 * Fetches the bytes of one image attachment, decodes them in the background and swaps a spinner
 * for a clickable picture. The constructor looks in the shared cache first and goes straight to
 * show() on a hit; otherwise load() starts a coroutine that fetches, decodes, stores the texture
 * and then calls show(). A failed fetch or decode hides the whole widget. The widget may be
 * destroyed while the coroutine is suspended, so the coroutine carries a liveness token and tests
 * it before touching the widget again.
 */
#include "ui/attachments/AttachmentImagePreview.h"

#include "base/Background.h"
#include "base/CancelledError.h"
#include "ui/common/WidthLimit.h"
#include "viewrules/attachments/PreviewImage.h"
#include "ui/common/Tooltip.h"

#include <gdkmm/texture.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <deque>
#include <map>

namespace nalvo::ui {

namespace {

// Pictures of recently shown messages; the oldest go first so a long session
// does not keep every picture it ever showed.
constexpr std::size_t kCachedPictures = 64;

struct PictureCache {
    std::map<UUID, Glib::RefPtr<Gdk::Texture>> pictures;
    std::deque<UUID> order;

    Glib::RefPtr<Gdk::Texture> find(const UUID& id) const {
        auto found = pictures.find(id);
        return found == pictures.end() ? Glib::RefPtr<Gdk::Texture>() : found->second;
    }
    void store(const UUID& id, Glib::RefPtr<Gdk::Texture> texture) {
        // An id enters the queue once, at its first store; storing it again replaces the texture
        // but keeps its old place. Queue and map therefore hold the same ids, which the eviction
        // below relies on.
        if (!pictures.contains(id)) order.push_back(id);
        pictures[id] = std::move(texture);
        // With 64 ids held, storing a 65th drops the one stored first. Textures are reference
        // counted, so a picture still on screen survives leaving the cache.
        while (order.size() > kCachedPictures) {
            pictures.erase(order.front());
            order.pop_front();
        }
    }
};

PictureCache& cache() {
    static PictureCache shared;
    return shared;
}

constexpr int kPlaceholderHeight = 120;
constexpr int kMaxPictureHeight = 480;

}  // namespace

AttachmentImagePreview::AttachmentImagePreview(state::AppState& state, model::MailMessage message,
                                               model::MailAttachment attachment)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      state_(state),
      message_(std::move(message)),
      attachment_(std::move(attachment)) {
    set_name("attachment-image-preview");
    set_halign(Gtk::Align::FILL);
    placeholder_.add_css_class("nalvo-image-placeholder");
    placeholder_.set_size_request(-1, kPlaceholderHeight);
    spinner_.set_hexpand(true);
    spinner_.set_halign(Gtk::Align::CENTER);
    spinner_.set_valign(Gtk::Align::CENTER);
    spinner_.set_size_request(16, 16);
    placeholder_.append(spinner_);
    append(placeholder_);

    picture_.set_can_shrink(true);
    picture_.set_content_fit(Gtk::ContentFit::CONTAIN);
    button_.add_css_class("flat");
    button_.add_css_class("nalvo-image-preview");
    button_.set_halign(Gtk::Align::START);
    ui::setTooltip(button_, "Open " + attachment_.filename);
    button_.set_visible(false);
    button_.signal_clicked().connect(
        [this] { spawn(state_.scheduler(), state_.reading().openAttachment(attachment_, message_)); });
    append(button_);

    if (auto cached = cache().find(attachment_.id))
        show(cached);
    else
        load();
}

AttachmentImagePreview::~AttachmentImagePreview() {
    // The token goes first, so that a load resumed after this point finds it expired and leaves
    // the dying widget alone.
    lifetime_.reset();
    task_.cancel();
}

void AttachmentImagePreview::clearCache() {
    cache().pictures.clear();
    cache().order.clear();
}

void AttachmentImagePreview::show(const Glib::RefPtr<Gdk::Texture>& texture) {
    phase_ = Phase::shown;
    spinner_.stop();
    placeholder_.set_visible(false);
    picture_.set_paintable(texture);
    // The picture's size in points at the display's scale, at most 480 high.
    const int scale = std::max(1, get_scale_factor());
    // A texture of 2000 by 1920 pixels at scale 2 is 1000 by 960 points; fit is then 480 / 960 =
    // 0.5 and the width cap 500. A picture no higher than 480 points keeps fit 1.0 and is not
    // enlarged.
    const double width = texture->get_width() / static_cast<double>(scale);
    const double height = texture->get_height() / static_cast<double>(scale);
    const double fit = std::min(1.0, kMaxPictureHeight / std::max(1.0, height));
    // A picture is height-for-width: without a cap on its width it would grow
    // to the pane's width and past 480 high.
    button_.set_child(*Gtk::make_managed<WidthLimit>(picture_, std::max(1, static_cast<int>(width * fit))));
    button_.set_visible(true);
}

void AttachmentImagePreview::load() {
    spinner_.start();
    // The lambda captures nothing and takes what it needs as parameters: those are kept in the
    // coroutine frame, while captures would die with the lambda object when load() returns.
    auto run = [](std::weak_ptr<const void> alive, AttachmentImagePreview* self, state::AppState& state,
                  model::MailMessage message, model::MailAttachment attachment) -> Task<void> {
        std::optional<model::ImageThumbnail> thumbnail;
        try {
            std::string bytes = co_await state.reading().attachmentData(message, attachment);
            // A local, not a temporary in the co_await: GCC 12 may destroy those twice.
            auto decode = [bytes = std::move(bytes)](std::stop_token stop) {
                return attachments::decodePreviewImage(bytes, attachments::kPreviewImageMaxPixels, stop);
            };
            thumbnail = co_await background(std::move(decode));
        } catch (const CancelledError&) {
            // A cancelled load must end as cancelled, not fall into the handler below and count as
            // a broken picture.
            throw;
        } catch (const std::exception&) {
            // A failed preview takes no space; the chip still opens and saves.
        }
        // The widget can go away during either await above, so self is off limits until this test
        // has passed.
        if (alive.expired()) co_return;
        if (!thumbnail) {
            self->phase_ = Phase::failed;
            self->spinner_.stop();
            self->set_visible(false);
            co_return;
        }
        auto texture = Glib::wrap(GDK_TEXTURE(gdk_texture_new_for_pixbuf(thumbnail->pixbuf())));
        cache().store(attachment.id, texture);
        self->show(texture);
    };
    task_ = spawn(state_.scheduler(), run(lifetime_.token(), this, state_, message_, attachment_));
}

}  // namespace nalvo::ui

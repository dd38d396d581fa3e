/*
 * Draws a sender's round avatar and keeps it in step with the person, the picture setting and the
 * picture service. Each of these changes taskID_ and calls restart(), which cancels the running
 * request and starts one for the new identity. The answer is decoded in the background and stored
 * only if taskID_ still matches. refreshDrawing() then reduces answer and setting to drawing_ and
 * picture_, which are all that draw() reads for its choice.
 */
#include "ui/people/SenderAvatarView.h"

#include "base/Background.h"
#include "people/SenderAvatarService.h"
#include "ui/common/InitialsDisc.h"
#include "viewrules/attachments/PreviewImage.h"

#include <gdkmm/general.h>

#include <gtk/gtk.h>

#include <cmath>

namespace nalvo::ui {

SenderAvatarView::SenderAvatarView(state::SenderPictures& pictures, state::PreferencesState& preferences,
                                   Scheduler& scheduler, std::string email, std::optional<std::string> displayName,
                                   int size)
    : pictures_(pictures),
      preferences_(preferences),
      scheduler_(scheduler),
      email_(std::move(email)),
      displayName_(std::move(displayName)),
      size_(size) {
    set_name("sender-avatar");
    set_content_width(size_);
    set_content_height(size_);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::START);
    set_draw_func(sigc::mem_fun(*this, &SenderAvatarView::draw));
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   displayName_.value_or(email_).c_str(), -1);

    // The raised revision makes the identity differ, so an answer still on its way from before the
    // announcement is dropped when it arrives.
    lifetime_ += pictures_.signalChanged.connect([this] {
        ++taskID_.revision;
        restart();
    });
    lifetime_ += preferences_.showSenderPictures.signalChanged().connect([this] {
        taskID_.showsPictures = preferences_.showSenderPictures.get();
        restart();
    });
    taskID_ = {email_, preferences_.showSenderPictures.get(), 0};
    restart();
}

// Handlers and token go first, so neither a signal nor a resuming request can reach the view while
// it is torn down.
SenderAvatarView::~SenderAvatarView() {
    lifetime_.reset();
    task_.cancel();
}

void SenderAvatarView::setPerson(std::string email, std::optional<std::string> displayName) {
    displayName_ = std::move(displayName);
    // Uses the email parameter rather than email_, which still holds the previous address at this
    // point.
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   displayName_.value_or(email).c_str(), -1);
    if (email == email_) {
        refreshDrawing();
        return;
    }
    email_ = std::move(email);
    taskID_ = {email_, taskID_.showsPictures, 0};
    restart();
}

// Call this after taskID_ has been brought up to date: it decides whether the old answer is
// cleared, and the request carries a copy of it for the later comparison.
void SenderAvatarView::restart() {
    task_.cancel();
    if (people::clearsBeforeLoad(taskID_)) {
        answer_.reset();
        answerPicture_.reset();
    }
    refreshDrawing();
    people::SenderAvatarService* service = pictures_.service();
    if (!taskID_.showsPictures || !service) {
        // Nothing to ask: initials of the address itself.
        refreshDrawing();
        return;
    }
    auto load = [](std::weak_ptr<const void> alive, SenderAvatarView* self, people::SenderAvatarService& service,
                   people::AvatarTaskID id, std::optional<std::string> name, int pixels,
                   int scale) -> Task<void> {
        auto answer = co_await service.avatar(id.email, name, pixels);
        // A picture from contacts or the network is decoded off the main thread.
        std::optional<model::ImageThumbnail> decoded;
        if (const auto* image = answer.asImage()) {
            // The decode size is in device pixels: a request for 40 at scale factor 2 is decoded
            // at 80. The bytes are copied into the job, so it does not depend on the answer.
            auto decode = [bytes = image->bytes, size = pixels * scale](std::stop_token stop) {
                return attachments::decodePreviewImage(bytes, size, stop);
            };
            decoded = co_await background(std::move(decode));
        }
        // An answer for an address or setting that has changed since is dropped.
        if (alive.expired() || !(self->taskID_ == id)) co_return;
        self->answer_ = std::move(answer);
        // Dropped even when nothing was decoded, so the previous picture is not shown with the new
        // answer.
        self->answerPicture_.reset();
        // The wrapper takes over one reference, so an extra one is added and the thumbnail keeps
        // its own.
        if (decoded) self->answerPicture_ = Glib::wrap(GDK_PIXBUF(g_object_ref(decoded->pixbuf())));
        self->refreshDrawing();
    };
    task_ = spawn(scheduler_, load(lifetime_.token(), this, *service, taskID_, displayName_,
                                   people::avatarRequestPixels(size_), std::max(1, get_scale_factor())));
}

// Needs no request, so a new display name can go straight here. It leaves an AvatarPicture in
// drawing_ only when picture_ is set as well, and draw() relies on that.
void SenderAvatarView::refreshDrawing() {
    const bool asking = taskID_.showsPictures && pictures_.service();
    drawing_ = people::avatarDrawing(asking, answer_, email_, displayName_);
    picture_.reset();
    if (const auto* picture = std::get_if<people::AvatarPicture>(&drawing_)) {
        if (answerPicture_)
            picture_ = answerPicture_;
        else
            drawing_ = picture->fallback;  // bytes that are no picture: the address's initials
    }
    queue_draw();
}

void SenderAvatarView::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    const double side = std::min(width, height);
    const double radius = side / 2;
    // Everything below is clipped to this circle, so the branches can paint rectangles.
    cr->arc(width / 2.0, height / 2.0, radius, 0, 2 * M_PI);
    cr->clip();
    auto style = get_style_context();
    const Gdk::RGBA foreground = style->get_color();

    if (std::holds_alternative<people::NeutralDisc>(drawing_)) {
        cr->set_source_rgba(foreground.get_red(), foreground.get_green(), foreground.get_blue(), 0.2 * 0.55);
        cr->paint();
        return;
    }
    if (picture_) {
        // Filled and centred: the shorter side fits, the rest is cut by the circle.
        const double scale = side / std::min(picture_->get_width(), picture_->get_height());
        // A 200 by 100 picture in a 40 by 40 view gets scale 0.4 and becomes 80 by 40; the x
        // offset is (40 - 80) / 2 = -20, cutting 20 from each side.
        cr->translate((width - picture_->get_width() * scale) / 2, (height - picture_->get_height() * scale) / 2);
        cr->scale(scale, scale);
        Gdk::Cairo::set_source_pixbuf(cr, picture_, 0, 0);
        cr->paint();
        return;
    }
    // With the neutral disc and pictures handled above, initials are what remains; std::get would
    // throw for another alternative.
    const auto& initials = std::get<people::AvatarInitials>(drawing_);
    cr->translate((width - side) / 2, (height - side) / 2);
    PangoContext* context = get_pango_context()->gobj();
    drawInitialsDisc(cr->cobj(), context, pango_context_get_font_description(context), side, initials.letters,
                     avatarColor(*this, initials.colorName), avatarBackground(*this));
}

}  // namespace nalvo::ui

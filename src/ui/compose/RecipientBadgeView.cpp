/*
 * Builds a complete recipient badge in its constructor: avatar, name or shortened address,
 * sometimes the address again, then the remove button. The badge never edits the recipient list; a
 * click on remove goes to the callback supplied by the owner, which decides what happens. Once
 * built, the badge itself changes just its "hovered" class, which follows the pointer.
 */
#include "ui/compose/RecipientBadgeView.h"

#include "model/MailAddress.h"
#include "ui/common/InitialsDisc.h"
#include "ui/common/Tooltip.h"

#include <gtkmm/eventcontrollermotion.h>

namespace nalvo::ui {

namespace {
// Serves both as the cut length for a bare address and as the label's width limit, so the two
// agree.
constexpr int kBadgeTextCharacters = 40;
}

std::string recipientDisplayText(const compose::RecipientAddress& recipient) {
    if (recipient.name && !recipient.name->empty()) return *recipient.name;
    return recipient.email;
}

RecipientBadgeView::RecipientBadgeView(compose::RecipientAddress recipient, Gtk::Widget* avatar,
                                       std::function<void()> onRemove)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 5), recipient_(std::move(recipient)), onRemove_(std::move(onRemove)) {
    // Read from the member, since the parameter has already been moved from.
    const std::string display = recipientDisplayText(recipient_);
    add_css_class("nalvo-recipient-badge");
    // Validity affects the look alone: an invalid address still gets a full badge that can be
    // removed.
    if (!model::isValidEmailAddress(recipient_.email)) add_css_class("invalid");
    set_valign(Gtk::Align::START);

    if (avatar) {
        append(*avatar);
    } else {
        append(*Gtk::make_managed<InitialsDiscView>(recipient_.email, recipient_.name, 18));
    }

    if (recipient_.name && !recipient_.name->empty()) {
        name_.set_text(display);
        name_.set_single_line_mode(true);
        name_.set_ellipsize(Pango::EllipsizeMode::END);
    } else {
        // A long address gives up the middle of its local part, never its domain: an
        // end cut would hide where the mail goes. A domain too long for the badge wraps.
        name_.set_text(compose::shortenedAddress(recipient_.email, static_cast<std::size_t>(kBadgeTextCharacters)));
        name_.set_wrap(true);
        name_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    }
    name_.set_max_width_chars(kBadgeTextCharacters);
    name_.set_name("recipient-badge-text");
    setTooltip(name_, recipient_.email);
    name_.add_css_class("nalvo-callout");
    append(name_);
    if (const auto beside = compose::addressBesideName(recipient_)) {
        // Never cut short: it is what tells the two apart.
        address_.set_text("<" + *beside + ">");
        address_.set_single_line_mode(true);
        address_.add_css_class("nalvo-callout");
        address_.add_css_class("dim-label");
        address_.set_name("recipient-badge-address");
        append(address_);
    }

    remove_.set_icon_name("window-close-symbolic");
    remove_.add_css_class("flat");
    remove_.add_css_class("nalvo-badge-remove");
    setTooltip(remove_, "Remove");
    remove_.set_focus_on_click(false);
    // Together with the line above, keeps the keyboard focus from moving to the button when a
    // badge is removed.
    remove_.set_can_focus(false);
    const auto beside = compose::addressBesideName(recipient_);
    const std::string accessibleLabel = "Remove " + display + (beside ? " <" + *beside + ">" : "");
    gtk_accessible_update_property(GTK_ACCESSIBLE(remove_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   accessibleLabel.c_str(), -1);
    remove_.signal_clicked().connect([this] {
        // Calling an empty std::function throws, so a badge built without a callback ignores the
        // click.
        if (onRemove_) onRemove_();
    });
    append(remove_);

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { add_css_class("hovered"); });
    motion->signal_leave().connect([this] { remove_css_class("hovered"); });
    add_controller(motion);
}

}  // namespace nalvo::ui

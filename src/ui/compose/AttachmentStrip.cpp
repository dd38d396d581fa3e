/*
 * Shows a draft's attachments as a foldable header over scrolling chips, and passes the user's
 * choices on through callbacks. The strip works on its own copy of the list and does not edit it:
 * a removal only calls onRemove, and the chip goes when the owner hands in a new list through
 * setAttachments. That call redraws the header and rebuilds all chips, while folding just hides
 * the scroller and redraws the header. The remove buttons and menu actions are kept aside so that
 * setRemovable can switch them together.
 */
#include "ui/compose/AttachmentStrip.h"

#include "ui/attachments/AttachmentChip.h"
#include "ui/common/Tooltip.h"
#include "viewrules/common/MenuLabel.h"
#include "viewrules/compose/AttachmentStripRules.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>

namespace nalvo::ui {

namespace {

// In pixels; the chips scroll once they need more than this.
constexpr int maximumChipsHeight = 108;

}  // namespace

AttachmentStrip::AttachmentStrip(Actions actions)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8),
      actions_(std::move(actions)),
      headerRow_(Gtk::Orientation::HORIZONTAL, 5),
      chips_(compose::TokenFlowLayout{6, 6}) {
    set_name("attachment-strip");
    set_margin_start(16);
    set_margin_end(16);
    set_margin_top(10);
    set_margin_bottom(4);

    chevron_.set_pixel_size(9);
    title_.set_text("Attachments");
    title_.add_css_class("heading");
    for (auto* label : {&title_, &count_, &size_, &remark_}) label->add_css_class("nalvo-callout");
    count_.add_css_class("dim-label");
    size_.set_name("attachment-total");
    remark_.set_name("attachment-remark");
    headerRow_.append(chevron_);
    headerRow_.append(title_);
    headerRow_.append(count_);
    headerRow_.append(size_);
    headerRow_.append(remark_);
    header_.set_child(headerRow_);
    header_.add_css_class("flat");
    header_.add_css_class("nalvo-attachment-header");
    header_.set_halign(Gtk::Align::START);
    header_.set_name("attachment-strip-header");
    header_.signal_clicked().connect([this] { setFolded(!folded_); });
    append(header_);

    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_max_content_height(maximumChipsHeight);
    // Makes the scroller as high as its chips up to the maximum, rather than a fixed height with a
    // gap under a single chip.
    scroller_.set_propagate_natural_height(true);
    scroller_.set_child(chips_);
    append(scroller_);
    refreshHeader();
}

void AttachmentStrip::setAttachments(std::vector<model::ComposeAttachment> attachments, bool previewsOn) {
    // A rebuild throws away every chip widget, and with it the focus or an open menu, so a call
    // that changes nothing stops here. Callers can therefore refresh freely.
    if (attachments == attachments_ && previewsOn == previewsOn_) return;
    attachments_ = std::move(attachments);
    previewsOn_ = previewsOn;
    refreshHeader();
    rebuildChips();
}

void AttachmentStrip::setFolded(bool folded) {
    folded_ = folded;
    scroller_.set_visible(!folded_);
    refreshHeader();
}

void AttachmentStrip::setRemovable(bool removable) {
    removable_ = removable;
    for (const auto& [button, group] : removers_) {
        // Button and menu action are two ways to the same removal, so both are switched; a
        // disabled action also greys out its menu entry.
        button->set_sensitive(removable);
        if (auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(group->lookup_action("remove")))
            action->set_enabled(removable);
    }
}

std::vector<Gtk::Widget*> AttachmentStrip::chips() {
    std::vector<Gtk::Widget*> result;
    for (auto* child = chips_.get_first_child(); child; child = child->get_next_sibling()) result.push_back(child);
    return result;
}

void AttachmentStrip::refreshHeader() {
    const auto header = compose::attachmentStripHeader(attachments_, folded_);
    chevron_.set_from_icon_name(folded_ ? "go-next-symbolic" : "go-down-symbolic");
    setTooltip(header_, header.tooltip);
    count_.set_text(header.countText);
    size_.set_text(header.sizeText);
    remark_.set_text(header.remark.value_or(""));
    remark_.set_visible(header.remark.has_value());
    for (auto* label : {&size_, &remark_}) {
        // The labels keep their classes between calls, so those of all levels are taken off before
        // the current one is added. Otherwise a strip that went from over the limit back to normal
        // would carry both marks.
        label->remove_css_class("dim-label");
        label->remove_css_class("nalvo-attachment-size-near");
        label->remove_css_class("nalvo-attachment-size-over");
        switch (header.level) {
        case compose::AttachmentSizeLevel::normal:
            label->add_css_class("dim-label");
            break;
        case compose::AttachmentSizeLevel::near:
            label->add_css_class("nalvo-attachment-size-near");
            break;
        case compose::AttachmentSizeLevel::over:
            label->add_css_class("nalvo-attachment-size-over");
            break;
        }
    }
}

void AttachmentStrip::rebuildChips() {
    while (auto* child = chips_.get_first_child()) chips_.remove(*child);
    // These entries hold plain pointers to the buttons of the chips just removed, so they must go
    // before setRemovable walks the list again.
    removers_.clear();
    for (const auto& attachment : attachments_) chips_.append(makeChip(attachment));
    // Brings the new chips in line with the current state, which was last applied to the old ones.
    setRemovable(removable_);
}

// The shared chip, with the strip's remove action and its menu.
Gtk::Widget& AttachmentStrip::makeChip(const model::ComposeAttachment& attachment) {
    auto* chip = Gtk::make_managed<AttachmentChip>(attachment.filename, attachment.size);
    chip->set_name("attachment-chip-" + attachment.filename);
    // Copied, as are the attachments in the handlers below: the parameter refers into
    // attachments_, which the next setAttachments replaces.
    const UUID id = attachment.id;
    chip->setOnRemove([this, id] {
        // Asked again at the click, so a removal is refused by the state at that moment and not by
        // how the button looks.
        if (removable_ && actions_.onRemove) actions_.onRemove(id);
    });
    chip->setActivatable(previewsOn_);
    chip->signalActivate().connect([this, attachment] {
        if (previewsOn_ && actions_.onPreview) actions_.onPreview(attachment);
    });
    auto group = Gio::SimpleActionGroup::create();
    auto menu = Gio::Menu::create();
    for (const auto& entry : compose::attachmentMenu(attachment.mimeType)) {
        // Any entry that is not openWith is handled as a removal.
        const bool openWith = entry.action == compose::AttachmentMenuEntry::Action::openWith;
        const std::string actionName = openWith ? "open-with" : "remove";
        group->add_action(actionName, [this, attachment, openWith] {
            if (openWith) {
                if (actions_.onOpenWith) actions_.onOpenWith(attachment);
            } else if (removable_ && actions_.onRemove) {
                actions_.onRemove(attachment.id);
            }
        });
        // The "chip." prefix must match the group name inserted below, or the entry finds no
        // action. Each chip inserts its own group, so the same action names in other chips do not
        // clash.
        menu->append(menuLabel(entry.title), "chip." + actionName);
    }
    chip->insert_action_group("chip", group);
    removers_.emplace_back(&chip->removeButton(), group);
    chip->setMenu(menu);
    return *chip;
}

}  // namespace nalvo::ui

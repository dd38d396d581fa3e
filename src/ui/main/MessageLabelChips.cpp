/*
 * Draws a message's labels as small capsules in a wrapping row. set() drops the old chips, asks
 * chipItems() what to show and makes one LabelChip for each item. A chip keeps its background,
 * hands its text colour to a child label when it is built, and paints the capsule under that label
 * at each snapshot. Nothing here listens for changes, so set() has to be called again when the
 * message, its labels or the colour preference change.
 */
#include "ui/main/MessageLabelChips.h"

#include <gdkmm/rgba.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>
#include <pangomm/attrlist.h>

#include <numbers>

namespace nalvo::ui {

namespace {

// One chip: the name on a capsule, in the label's colours when it has them. The
// colours are data and are drawn, never written into a stylesheet.
class LabelChip : public Gtk::Box {
public:
    explicit LabelChip(const LabelChipItem& item) : background_(item.background) {
        add_css_class("nalvo-label-chip");
        auto* label = Gtk::make_managed<Gtk::Label>(item.name);
        label->add_css_class("caption");
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->set_single_line_mode(true);
        label->set_margin_start(6);
        label->set_margin_end(6);
        label->set_margin_top(2);
        label->set_margin_bottom(2);
        if (item.text) {
            const auto& [r, g, b] = *item.text;
            auto attributes = Pango::AttrList();
            // Pango wants 16-bit channels, so each must lie within 0 to 1: 0.5 becomes 32767, the
            // fraction cut off.
            auto colour = Pango::Attribute::create_attr_foreground(static_cast<guint16>(r * 65535),
                                                                   static_cast<guint16>(g * 65535),
                                                                   static_cast<guint16>(b * 65535));
            attributes.insert(colour);
            label->set_attributes(attributes);
        }
        append(*label);
    }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const double w = get_width(), h = get_height();
        if (w > 0 && h > 0) {
            auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, static_cast<int>(w), static_cast<int>(h)));
            // The radius is half the shorter side. At 40 by 16 it is 8, with half circles centred
            // at x 32 and x 8; cairo joins them along the bottom and close_path() adds the top
            // edge.
            const double r = std::min(h, w) / 2;
            cr->begin_new_sub_path();
            cr->arc(w - r, h / 2, r, -std::numbers::pi / 2, std::numbers::pi / 2);
            cr->arc(r, h / 2, r, std::numbers::pi / 2, 1.5 * std::numbers::pi);
            cr->close_path();
            if (background_) {
                cr->set_source_rgb((*background_)[0], (*background_)[1], (*background_)[2]);
            } else {
                // A label without a colour gets a faint wash of the current text colour, which
                // follows the theme.
                const auto fg = get_style_context()->get_color();
                cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), 0.08);
            }
            cr->fill();
        }
        // The children go last, or the capsule would cover the name.
        Gtk::Box::snapshot_vfunc(snapshot);
    }

private:
    std::optional<std::array<double, 3>> background_;
};

}  // namespace

MessageLabelChips::MessageLabelChips() : WrapBox(6, 4) {
    set_name("label-chips");
    set_valign(Gtk::Align::CENTER);
    set_visible(false);
}

void MessageLabelChips::set(const model::MailMessage& message, const LabelsByAccount& labelsByAccount,
                            bool showsColors) {
    while (auto* child = get_first_child()) remove(*child);
    const auto items = chipItems(message, labelsByAccount, showsColors);
    // Two chips may share a name (Work/Todo, Home/Todo): both are shown.
    for (const auto& item : items) append(*Gtk::make_managed<LabelChip>(item));
    set_visible(!items.empty());
}

}  // namespace nalvo::ui

/*
 * Shows the quoted message under a button that folds it away. The constructor makes either a web
 * view, page_, or a plain label, text_, and refresh() brings whichever exists in line with the
 * zoom, background and, for the web view, the loading preferences. refresh() runs once at the end
 * of construction, then at each change of those preferences or of the desktop's dark style.
 * Whether the quote is open is kept in the revealer alone.
 */
#include "ui/compose/QuotedOriginalPane.h"

#include "ui/web/WebLayer.h"

#include <adwaita.h>
#include <gtkmm/button.h>
#include <gtkmm/scrolledwindow.h>
#include <pangomm/attrlist.h>

#include <algorithm>
#include <string>

namespace nalvo::ui {

namespace {

// In pixels. The scroller follows its content between the two: a text 150 high gets 150, one of 30
// gets 80, and one of 500 gets 200 and scrolls.
constexpr int kMinimumHeight = 80;
constexpr int kMaximumHeight = 200;

bool isDark() { return adw_style_manager_get_dark(adw_style_manager_get_default()); }

// The attribution on one line. Where the whole of it does not fit, the address in angle
// brackets goes first, so the cut never falls in the writer's name; what is still too
// long is cut in the middle.
class AttributionLabel : public Gtk::Label {
public:
    // Prepares both texts once. "A <b> wrote:" has its last "<" at 2 and the ">" at 4; the space
    // before goes too, so 4 characters from index 1 are erased and "A wrote:" remains. Without a
    // complete pair of brackets both texts are the same.
    explicit AttributionLabel(const std::string& attribution) : full_(attribution), withoutAddress_(attribution) {
        const auto open = withoutAddress_.rfind('<');
        const auto close = withoutAddress_.find('>', open == std::string::npos ? 0 : open);
        if (open != std::string::npos && close != std::string::npos) {
            std::size_t from = open;
            while (from > 0 && withoutAddress_[from - 1] == ' ') --from;
            withoutAddress_.erase(from, close + 1 - from);
        }
        set_name("compose-quote-attribution");
        set_text(full_);
        set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        set_single_line_mode(true);
        set_xalign(0);
    }

protected:
    // It asks for the width of the whole attribution, whichever text it shows now.
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        Gtk::Label::measure_vfunc(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
        // Only the natural width is raised, so the label can still shrink. If it asked for the
        // width of the short text while showing it, it might never be given the room to return to
        // the full one.
        if (orientation == Gtk::Orientation::HORIZONTAL) natural = std::max(natural, fullWidth());
    }

    void size_allocate_vfunc(int width, int height, int baseline) override {
        const std::string& shown = fullWidth() <= width ? full_ : withoutAddress_;
        // set_text asks for a new layout, so it is called only when the text really changes;
        // otherwise each allocation would request another.
        if (get_text().raw() != shown) set_text(shown);
        Gtk::Label::size_allocate_vfunc(width, height, baseline);
    }

private:
    // Measures the full text in a layout of its own, whatever the label shows, with the label's
    // attributes so that the result is comparable to the allocated width. The cast is there
    // because create_pango_layout is not const.
    int fullWidth() const {
        auto layout = const_cast<AttributionLabel*>(this)->create_pango_layout(full_);
        if (auto attributes = get_attributes(); attributes.gobj()) layout->set_attributes(attributes);
        int width = 0, height = 0;
        layout->get_pixel_size(width, height);
        return width;
    }

    std::string full_;
    std::string withoutAddress_;
};

}  // namespace

QuotedOriginalPane::QuotedOriginalPane(state::AppState& state, compose::QuotedMessage quote)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), state_(state), quote_(std::move(quote)) {
    set_name("compose-quote");
    set_margin_start(16);
    set_margin_end(16);
    set_margin_top(10);
    set_margin_bottom(10);

    auto* toggle = Gtk::make_managed<Gtk::Button>();
    toggle->set_name("compose-quote-toggle");
    toggle->add_css_class("flat");
    auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    label->add_css_class("dim-label");
    chevron_ = Gtk::make_managed<Gtk::Image>();
    auto* attribution = Gtk::make_managed<AttributionLabel>(quote_.attribution);
    label->append(*chevron_);
    label->append(*attribution);
    toggle->set_child(*label);
    toggle->set_halign(Gtk::Align::START);
    toggle->signal_clicked().connect([this] { setExpanded(!isExpanded()); });
    append(*toggle);

    revealer_ = Gtk::make_managed<Gtk::Revealer>();
    content_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    content_->set_name("compose-quote-content");
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller->set_min_content_height(kMinimumHeight);
    scroller->set_max_content_height(kMaximumHeight);
    scroller->set_propagate_natural_height(true);
    // The display HTML when there is one, else the HTML; a present but empty display
    // HTML means the plain text, never an empty page.
    const auto& html = quote_.displayHTML ? quote_.displayHTML : quote_.html;
    // Exactly one of page_ and text_ is made, and refresh() relies on it: a page_ means that the
    // chosen HTML is present and can be dereferenced.
    if (html && !html->empty()) {
        page_ = render::WebLayer::shared().makeBodyView(false);
        page_->set_name("compose-quote-html");
        scroller->set_child(*page_);
    } else {
        text_ = Gtk::make_managed<Gtk::Label>(quote_.text);
        text_->set_name("compose-quote-text");
        text_->set_selectable(true);
        text_->set_wrap(true);
        text_->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        text_->set_xalign(0);
        text_->set_yalign(0);
        text_->set_halign(Gtk::Align::FILL);
        scroller->set_child(*text_);
    }
    content_->append(*scroller);
    revealer_->set_child(*content_);
    append(*revealer_);
    // Goes through setExpanded so that the chevron gets its first icon together with the open
    // state.
    setExpanded(true);

    auto& preferences = state_.preferences();
    for (auto* signal : {&preferences.composeZoomPercent.signalChanged(),
                         &preferences.useWhiteMessageBodyBackground.signalChanged(),
                         &preferences.loadInsecureRemoteContent.signalChanged(),
                         &preferences.blockTrackers.signalChanged()})
        lifetime_ += signal->connect([this] { refresh(); });
    // The style manager belongs to the whole process and knows nothing of this object's lifetime,
    // so the handler's id is kept for the destructor.
    darkHandler_ = g_signal_connect_swapped(adw_style_manager_get_default(), "notify::dark",
                                            G_CALLBACK(+[](QuotedOriginalPane* self) { self->refresh(); }), this);
    refresh();
}

// Without the disconnect, the next change of the dark style would call refresh() on a deleted
// pane. The preference connections are held by lifetime_ instead.
QuotedOriginalPane::~QuotedOriginalPane() {
    if (darkHandler_) g_signal_handler_disconnect(adw_style_manager_get_default(), darkHandler_);
}

// The revealer reports the state it is heading for, not how far its animation has come, so a click
// halfway through turns it back.
bool QuotedOriginalPane::isExpanded() const { return revealer_->get_reveal_child(); }

void QuotedOriginalPane::setExpanded(bool expanded) {
    revealer_->set_reveal_child(expanded);
    chevron_->set_from_icon_name(expanded ? "pan-down-symbolic" : "pan-end-symbolic");
}

// Sets everything anew from the current preferences, so it can run at any time and in any order of
// changes.
void QuotedOriginalPane::refresh() {
    const auto& preferences = state_.preferences();
    const bool white = preferences.useWhiteMessageBodyBackground.get();
    // A percentage to a factor: 125 becomes 1.25.
    const double zoom = static_cast<double>(preferences.composeZoomPercent.get()) / 100.0;
    // White paper is light paper, in a dark window too.
    if (white)
        content_->add_css_class("nalvo-white-body");
    else
        content_->remove_css_class("nalvo-white-body");
    if (page_) {
        render::BodyViewOptions options;
        options.useWhiteBackground = white;
        options.allowsInsecureContent = preferences.loadInsecureRemoteContent.get();
        options.blocksTrackers = preferences.blockTrackers.get();
        options.zoom = zoom;
        // Dark needs both a dark desktop and no white background; the other combinations are
        // light.
        options.colorScheme = !white && isDark() ? render::ColorScheme::dark : render::ColorScheme::light;
        page_->update(quote_.displayHTML ? *quote_.displayHTML : *quote_.html, options);
    }
    if (text_) {
        // The label's own font is the desktop's: the zoom scales it.
        Pango::AttrList attributes;
        auto scale = Pango::Attribute::create_attr_scale(zoom);
        attributes.insert(scale);
        // Replaces the former list, so scales do not add up: 125 percent followed by 150 gives
        // 1.5, not 1.875.
        text_->set_attributes(attributes);
    }
}

}  // namespace nalvo::ui

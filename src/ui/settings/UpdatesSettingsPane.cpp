/*
 * Builds the settings page with update checks, a donation button and the release notes, and the
 * read-only text view that draws those notes. The page keeps its own set of update callbacks, each
 * of which may be empty and is tested before it is called. The text view writes its whole text
 * once, in its constructor, and stores every link's address on a tag. linkAt reads that address
 * back for both the click and the pointer shape, so the two agree. refreshCheckRow fills the check
 * row at construction and again on each change signal.
 */
#include "ui/settings/UpdatesSettingsPane.h"

#include "model/DateDisplay.h"
#include "ui/common/Accessible.h"
#include "viewrules/app/AboutText.h"

#include <glibmm/datetime.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/textbuffer.h>
#include <gtkmm/texttag.h>
#include <gtkmm/texttagtable.h>

namespace nalvo::ui {

namespace {

// The key under which a link's tag holds its address. A tag without this data reads back as null,
// which is how linkAt tells links from plain styling.
constexpr const char* kLinkKey = "nalvo-link";

// A tag must be in the buffer's table before it can be applied there. Tags added later have higher
// priority, so the order of these calls decides which one wins where two set the same property.
Glib::RefPtr<Gtk::TextTag> makeTag(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const std::string& name) {
    auto tag = Gtk::TextTag::create(name);
    buffer->get_tag_table()->add(tag);
    return tag;
}

}  // namespace

WhatsNewTextView::WhatsNewTextView(const std::vector<ChangelogEntry>& entries,
                                   const std::optional<std::string>& installedVersion,
                                   std::function<void(const std::string&)> openLink)
    : openLink_(std::move(openLink)) {
    set_name("whats-new-text");
    setAccessibleLabel(*this, "What's New");
    set_editable(false);
    set_cursor_visible(false);
    set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    add_css_class("nalvo-whats-new");
    auto buffer = get_buffer();

    // Sizes after the text styles: body is the callout size, small the caption size.
    auto version = makeTag(buffer, "version");
    version->property_weight() = 600;
    auto heading = makeTag(buffer, "heading");
    heading->property_pixels_below_lines() = 4;
    heading->property_pixels_above_lines() = 14;
    // Must be made after "heading": both tags cover the first version's line, and the later one's
    // 0 beats the 14 pixels above, so the text starts at the top edge.
    auto firstHeading = makeTag(buffer, "first-heading");
    firstHeading->property_pixels_above_lines() = 0;
    auto small = makeTag(buffer, "small");
    small->property_scale() = 0.82;
    auto dim = makeTag(buffer, "dim");
    dim->property_foreground_rgba() = Gdk::RGBA("rgba(128,128,128,1)");
    auto installed = makeTag(buffer, "installed");
    installed->property_scale() = 0.82;
    installed->property_weight() = 600;
    installed->property_foreground_rgba() = Gdk::RGBA("#3584e4");
    auto body = makeTag(buffer, "body");
    // About 0.91 of the view's font size: an 11 point font gives 10 points.
    body->property_scale() = 10.0 / 11.0;
    auto item = makeTag(buffer, "item");
    // A negative indent hangs the paragraph: the bullet's line starts at the 14 pixel margin and
    // wrapped lines start 14 further in, at 28.
    item->property_indent() = -14;
    item->property_left_margin() = 14;
    item->property_pixels_below_lines() = 3;
    // One tab stop, measured in pixels. It has to equal the size of the indent, so that the text
    // after the bullet's tab lines up with the wrapped lines below it.
    Pango::TabArray tabs(1, true);
    tabs.set_tab(0, Pango::TabAlign::LEFT, 14);
    item->property_tabs() = tabs;
    auto code = makeTag(buffer, "code");
    code->property_family() = "monospace";
    auto emphasis = makeTag(buffer, "emphasis");
    emphasis->property_style() = Pango::Style::ITALIC;
    auto strong = makeTag(buffer, "strong");
    strong->property_weight() = 700;

    bool first = true;
    for (const auto& entry : entries) {
        // Left gravity keeps the mark in front of the text inserted at it, so it still points at
        // the heading's start afterwards. An iterator would not do, as every insertion invalidates
        // it.
        auto start = buffer->create_mark(buffer->end(), true);
        buffer->insert_with_tags(buffer->end(), entry.version, {version});
        if (entry.date) buffer->insert_with_tags(buffer->end(), "   " + *entry.date, {small, dim});
        // Only an exact match marks the running version.
        if (installedVersion && *installedVersion == entry.version)
            buffer->insert_with_tags(buffer->end(), "   Installed", {installed});
        buffer->insert(buffer->end(), "\n");
        buffer->apply_tag(heading, buffer->get_iter_at_mark(start), buffer->end());
        if (first) buffer->apply_tag(firstHeading, buffer->get_iter_at_mark(start), buffer->end());
        first = false;
        buffer->delete_mark(start);

        for (const auto& text : entry.items) {
            auto itemStart = buffer->create_mark(buffer->end(), true);
            buffer->insert_with_tags(buffer->end(), "•\t", {body, dim});
            for (const auto& run : inlineMarkdownRuns(text)) {
                // Styles add up: a run that is both strong and emphasis gets body, emphasis and
                // strong together.
                std::vector<Glib::RefPtr<Gtk::TextTag>> tags{body};
                if (run.code) tags.push_back(code);
                if (run.emphasis) tags.push_back(emphasis);
                if (run.strong) tags.push_back(strong);
                if (run.link) {
                    // Each link needs a tag of its own, because the address sits on the tag and a
                    // shared one could hold only one. It has no name, since names must be unique
                    // within the table.
                    auto link = Gtk::TextTag::create();
                    buffer->get_tag_table()->add(link);
                    link->property_underline() = Pango::Underline::SINGLE;
                    link->property_foreground_rgba() = Gdk::RGBA("#1c71d8");
                    // The tag owns this copy of the address and frees it with g_free, so links
                    // keep working after the entries are gone.
                    g_object_set_data_full(G_OBJECT(link->gobj()), kLinkKey, g_strdup(run.link->c_str()), g_free);
                    tags.push_back(link);
                }
                buffer->insert_with_tags(buffer->end(), run.text, tags);
            }
            buffer->insert_with_tags(buffer->end(), "\n", {body});
            // The range starts at the bullet because GTK takes a paragraph's margin, indent and
            // tabs from its first character.
            buffer->apply_tag(item, buffer->get_iter_at_mark(itemStart), buffer->end());
            buffer->delete_mark(itemStart);
        }
    }

    // A click (not a drag that selects) on a link opens it.
    auto click = Gtk::GestureClick::create();
    // The event's coordinates belong to the widget, so they are converted to buffer coordinates to
    // stay right when the text is scrolled. A point that is not over text finds no position, so a
    // click in the space after a line's end opens nothing.
    click->signal_released().connect([this](int, double x, double y) {
        if (get_buffer()->get_has_selection() || !openLink_) return;
        int bx = 0, by = 0;
        window_to_buffer_coords(Gtk::TextWindowType::WIDGET, static_cast<int>(x), static_cast<int>(y), bx, by);
        Gtk::TextIter at;
        if (get_iter_at_location(at, bx, by))
            if (auto link = linkAt(at)) openLink_(*link);
    });
    add_controller(click);
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_motion().connect([this](double x, double y) {
        int bx = 0, by = 0;
        window_to_buffer_coords(Gtk::TextWindowType::WIDGET, static_cast<int>(x), static_cast<int>(y), bx, by);
        Gtk::TextIter at;
        const bool onLink = get_iter_at_location(at, bx, by) && linkAt(at);
        // Set on every motion, so leaving a link brings the text cursor back.
        gtk_widget_set_cursor_from_name(GTK_WIDGET(gobj()), onLink ? "pointer" : "text");
    });
    add_controller(motion);
}

// A tag's end is exclusive: for a link over offsets 5 to 9, offset 8 finds it and offset 9 does
// not. The address is returned as a copy, independent of the tag's life.
std::optional<std::string> WhatsNewTextView::linkAt(const Gtk::TextIter& at) const {
    for (const auto& tag : at.get_tags()) {
        if (const auto* url = static_cast<const char*>(g_object_get_data(G_OBJECT(tag->gobj()), kLinkKey)))
            return std::string(url);
    }
    return std::nullopt;
}

// Handlers that run later use updates_ or their own copy of openURL, never the context reference,
// which need not outlive this constructor.
UpdatesSettingsPane::UpdatesSettingsPane(SettingsPaneContext& context)
    : SettingsPage(context.state), updates_(context.updates) {
    set_name("settings-pane-updates");
    const auto installed = context.installedVersion;
    auto& software = addCard("Software update",
                             installed ? std::optional<std::string>("Nalvo " + *installed + " is installed.") : std::nullopt);
    auto& rows = software.content();
    // A build without a feed never checks: the switch shows off, cannot be turned on,
    // and says why.
    const bool hasFeed = updates_.hasFeed && updates_.hasFeed();
    // hasFeed is read once, above, and captured by value, so the switch's text, state and
    // sensitivity agree for the life of the pane. Without a feed it shows off even when
    // automaticChecks would return true.
    auto& automatic = addToggle(
        rows, "Check for updates automatically",
        hasFeed ? "Nalvo checks for a new version every hour."
                : "Not available: this build of Nalvo has no update server, so it never checks.",
        [this, hasFeed] { return hasFeed && updates_.automaticChecks && updates_.automaticChecks(); },
        [this, hasFeed](bool on) {
            if (hasFeed && updates_.setAutomaticChecks) updates_.setAutomaticChecks(on);
        },
        {});
    automatic.set_name("settings-automatic-checks");
    automatic.set_sensitive(hasFeed);

    auto* checkRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    checkRow->set_margin_top(4);
    checkButton_ = Gtk::make_managed<Gtk::Button>("Check for Updates…");
    checkButton_->set_name("settings-check-updates");
    checkButton_->signal_clicked().connect([this] {
        if (updates_.checkNow) updates_.checkNow();
    });
    lastChecked_ = Gtk::make_managed<Gtk::Label>();
    lastChecked_->add_css_class("caption");
    lastChecked_->add_css_class("dim-label");
    lastChecked_->set_name("settings-last-checked");
    checkRow->append(*checkButton_);
    checkRow->append(*lastChecked_);
    rows.append(*checkRow);
    // The handler uses this pane, so its connection is handed to lifetime_ and must not outlast
    // the pane.
    if (updates_.changed) lifetime_ += updates_.changed->connect([this] { refreshCheckRow(); });
    // The signal reports only later changes, so the first state is read here. The button and label
    // must already exist, as they are used without a null test.
    refreshCheckRow();

    // The page the menu's "Support Nalvo…" opens, too.
    auto& support = addCard("Support Nalvo",
                            "Nalvo is free. If it is useful to you, you can support its maker with a small donation.");
    support.set_name("settings-support");
    auto* donate = Gtk::make_managed<Gtk::Button>();
    donate->set_name("settings-support-button");
    donate->set_halign(Gtk::Align::START);
    // A button takes a single child, so the icon and the text share a box.
    auto* face = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* logo = Gtk::make_managed<Gtk::Image>();
    logo->set_from_icon_name("emote-love-symbolic");
    logo->set_pixel_size(14);
    face->append(*logo);
    face->append(*Gtk::make_managed<Gtk::Label>("Donate"));
    donate->set_child(*face);
    setAccessibleLabel(*donate, "Donate");
    donate->signal_clicked().connect([openURL = context.openURL] {
        if (openURL) openURL(app::kMakerWebsite);
    });
    support.content().append(*donate);

    const auto entries = ChangelogEntry::fromBytes(context.releaseNotes ? context.releaseNotes() : std::string());
    // Without entries the card is left out, not shown empty.
    if (!entries.empty()) {
        auto& news = addCard("What's New", "Changes in each version of Nalvo.");
        news.set_name("settings-whats-new");
        auto* text = Gtk::make_managed<WhatsNewTextView>(entries, installed, context.openURL);
        news.content().append(*text);
    }
}

// A missing canCheck disables the button, and a missing lastCheckDate counts as no check yet,
// which hides the label.
void UpdatesSettingsPane::refreshCheckRow() {
    checkButton_->set_sensitive(updates_.canCheck && updates_.canCheck());
    const auto last = updates_.lastCheckDate ? updates_.lastCheckDate() : std::nullopt;
    lastChecked_->set_visible(last.has_value());
    if (!last) return;
    // Cut to whole microseconds: 1.2345678 seconds after the epoch becomes 1234567.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(last->time_since_epoch()).count();
    // The medium date and short time, on the clock every other time uses.
    lastChecked_->set_text("Last checked " + model::DateDisplay::current().formatDetailDate(
                                                  Instant::fromUnixMicroseconds(micros), false, Instant::now()));
}

}  // namespace nalvo::ui

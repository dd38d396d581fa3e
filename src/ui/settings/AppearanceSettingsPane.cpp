/*
 * Builds the cards that tune how mail looks, tying each picker and check box to stored state in
 * two directions. A user's choice goes out through a callback that assigns a preference, or
 * through the sidebar state for the mailbox boxes, and a follow() closure on change signals brings
 * the stored value back. Pickers deal in list positions, so their code translates between index
 * and value. Where one setting depends on another, a further follow() greys out or hides the
 * dependent controls and leaves their stored values alone.
 */
#include "ui/settings/AppearanceSettingsPane.h"

#include "base/ZoomLevels.h"
#include "viewrules/settings/SettingsChoices.h"

#include <gtkmm/checkbutton.h>

#include <set>

namespace nalvo::ui {

namespace {

// Rows put into this box read as belonging to the toggle above and can be hidden together by
// hiding the box. It is managed, so its parent owns it and the reference is good only while that
// parent keeps it.
Gtk::Box& indented(Gtk::Box& into) {
    auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    group->set_margin_start(20);
    into.append(*group);
    return *group;
}

}  // namespace

AppearanceSettingsPane::AppearanceSettingsPane(SettingsPaneContext& context) : SettingsPage(context.state) {
    set_name("settings-pane-appearance");
    addReadingCard();
    addMessageListCard();
    addComposingCard();
    addSidebarCard();
    addMailboxesCard();
}

// Takes the preference as a pointer to member, so the reading and compose sizes share one picker
// and one fallback rule. The result has no place on the page yet: both callers name it and put it
// in a labelled row.
SettingsChoicePicker& AppearanceSettingsPane::zoomPicker(std::string title,
                                                         state::Property<std::int64_t> state::PreferencesState::*preference) {
    // Titles are built in the order of zoomLevels, so position i in the picker is zoomLevels[i] in
    // the callback. Sorting or filtering one without the other would store the wrong size.
    std::vector<std::string> titles;
    for (const auto level : zoomLevels) titles.push_back(zoomLevelLabel(level));
    auto* picker = Gtk::make_managed<SettingsChoicePicker>(std::move(title), titles, [this, preference](std::size_t i) {
        prefs().assign(preference, zoomLevels[i]);
    });
    // A stored size that is no level reads as normal.
    follow({&(prefs().*preference).signalChanged()}, [this, picker, preference] {
        // The fallback changes only the value that is looked up. For a stored number missing from
        // zoomLevels the entry for 100 is looked up, and this closure itself writes nothing to the
        // preference.
        const auto percent = (prefs().*preference).get();
        picker->show(choiceIndex(zoomLevels, isZoomLevel(percent) ? percent : 100));
    });
    return *picker;
}

void AppearanceSettingsPane::addReadingCard() {
    auto& card = addCard("Reading", "How conversations and message bodies are shown.");
    auto& rows = card.content();

    // The callback indexes a fresh threadOrderChoices() with the position picked, so that function
    // has to return the same entries in the same order on each call.
    std::vector<std::string> orders;
    for (const auto& choice : threadOrderChoices()) orders.emplace_back(choice.title);
    auto* order = Gtk::make_managed<SettingsChoicePicker>("Thread order", orders, [this](std::size_t i) {
        prefs().assign(&state::PreferencesState::threadMessageOrder, threadOrderChoices()[i].order);
    });
    order->set_name("settings-thread-order");
    follow({&prefs().threadMessageOrder.signalChanged()}, [this, order] {
        const auto choices = threadOrderChoices();
        // A stored order that matches no choice leaves the picker as it was, since show() is
        // reached only on a match.
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (choices[i].order == prefs().threadMessageOrder.get()) order->show(i);
    });
    addLabelledRow(rows, "Thread order", *order);
    auto& zoom = zoomPicker("Reading text size", &state::PreferencesState::readingZoomPercent);
    zoom.set_name("settings-reading-zoom");
    addLabelledRow(rows, "Text size", zoom);
    addNote(rows, "Scales message text, images and layout together. Ctrl+plus, Ctrl+minus and Ctrl+0 change it while reading.");

    using P = state::PreferencesState;
    addToggle(rows, "Show image previews",
              "Shows attached images under the message, so you do not have to open or save them. Images larger than 15 "
              "MB stay in the attachment list only.",
              &P::showImageAttachmentPreviews);
    addToggle(rows, "Collapse earlier messages",
              "In a conversation, only the latest message and unread ones open fully. Click an earlier message to open it.",
              &P::collapseEarlierMessages);
    addToggle(rows, "Hide quoted text",
              "Hides the earlier conversation quoted at the end of a message behind a ••• button. Quotes inside a reply "
              "stay visible.",
              &P::foldQuotedText);
    addToggle(rows, "White background", "Shows message bodies on a white background, including HTML email.",
              &P::useWhiteMessageBodyBackground);
    addToggle(rows, "Show sender pictures", "Shows contact photos next to senders. When off, Nalvo shows initials only.",
              &P::showSenderPictures)
        .set_name("settings-sender-pictures");
    auto& gravatar = addToggle(
        rows, "Use Gravatar pictures",
        "When a sender has no contact photo, asks Gravatar for their picture. This sends Gravatar (Automattic) a hash "
        "of each sender's address, which can reveal who writes to you.",
        &P::gravatarPictures);
    gravatar.set_name("settings-gravatar");
    auto& siteIcons = addToggle(
        rows, "Use website icons for companies",
        "When a sender has no contact photo or Gravatar, shows the icon of their website, such as a shop's logo for "
        "its newsletter. Nalvo asks the sender's own website for it once and keeps it on this computer. Not used for "
        "addresses at Gmail, Outlook, iCloud and similar.",
        &P::domainIconPictures);
    siteIcons.set_name("settings-site-icons");
    siteIcons.set_margin_start(20);
    // Both lookups are greyed out, not hidden, while sender pictures are off. Their own
    // preferences are untouched: with Gravatar on, switching pictures off and on again brings back
    // a usable toggle that is still on.
    follow({changeOf(&P::showSenderPictures)}, [this, &gravatar, &siteIcons] {
        const bool on = prefs().showSenderPictures.get();
        gravatar.set_sensitive(on);
        siteIcons.set_sensitive(on);
    });
    addToggle(rows, "Show weekday and time ago in message headers",
              "Shows the date as \"Fri, Nov 27, 2026 at 9:20 PM (5 minutes ago)\". The time ago updates every minute.",
              &P::showsHeaderDateAge);
}

void AppearanceSettingsPane::addMessageListCard() {
    using P = state::PreferencesState;
    auto& card = addCard("Message list", "What sits above the list of conversations.");
    auto& rows = card.content();
    addToggle(rows, "Inbox categories",
              "Splits the Inbox into Gmail's tabs: Primary, Social, Promotions, Updates and Forums. Primary holds mail "
              "without one of the other tabs. Uses the categories Gmail already sets, nothing extra is sent to Google.",
              &P::showInboxCategories)
        .set_name("settings-inbox-categories");
    auto& categories = indented(rows);
    categories.set_name("settings-category-toggles");
    for (const auto category : hideableInboxCategories()) {
        // An owned string, because the two closures below keep a copy of it and run after this
        // loop pass has ended.
        const std::string raw(state::rawText(category));
        // The preference lists what is hidden while the toggle says what is shown, so the two are
        // opposites: with an empty set each category toggle reads on, and switching one off adds
        // its raw text to the set.
        addToggle(
            categories, std::string(state::title(category)), "Off, this mail shows in Primary.",
            [this, raw] { return !prefs().hiddenInboxCategories.get().contains(raw); },
            [this, raw](bool on) {
                // A copy of the set is edited and then handed back whole through assign(). Erasing
                // a missing entry or inserting one already there leaves the copy unchanged, so a
                // repeated on or off has no further effect.
                auto hidden = prefs().hiddenInboxCategories.get();
                if (on) {
                    hidden.erase(raw);
                } else {
                    hidden.insert(raw);
                }
                prefs().assign(&P::hiddenInboxCategories, std::move(hidden));
            },
            {&prefs().hiddenInboxCategories.signalChanged()})
            .set_name("settings-category-" + raw);
    }
    addToggle(categories, "Unread counts on the tabs",
              "Shows how many unread conversations each tab has, counted from mail on this computer.",
              &P::showInboxCategoryCounts);
    // Hides the whole group, the counts toggle included. The set of hidden categories is not
    // cleared, so turning the tabs back on restores the earlier choice.
    follow({changeOf(&P::showInboxCategories)},
           [this, &categories] { categories.set_visible(prefs().showInboxCategories.get()); });
    addToggle(rows, "Filter button in the message list",
              "Adds a filter button next to the mailbox title: show only unread, starred or mail with attachments. "
              "Filters combine, and each mailbox keeps its own until you turn them off. Filters work on mail already on "
              "this computer. Ctrl+Shift+L clears them.",
              &P::showMessageListFilter);
}

void AppearanceSettingsPane::addComposingCard() {
    auto& card = addCard("Composing", "How the message you write looks on screen.");
    auto& zoom = zoomPicker("Compose text size", &state::PreferencesState::composeZoomPercent);
    zoom.set_name("settings-compose-zoom");
    addLabelledRow(card.content(), "Text size", zoom);
    addNote(card.content(),
            "Makes the message you write look bigger or smaller on screen. The fonts and sizes you send stay the same. "
            "Ctrl+plus, Ctrl+minus and Ctrl+0 change it in a compose window.");
}

void AppearanceSettingsPane::addSidebarCard() {
    using P = state::PreferencesState;
    auto& card = addCard("Sidebar and toolbar",
                         "What the sidebar shows next to accounts and mailboxes, and where search sits.");
    auto& rows = card.content();
    // A yes-or-no preference offered as two places: position 0 stores false for the sidebar
    // footer, position 1 stores true for the toolbar. The closure below maps back the same way, so
    // swapping the titles means changing both.
    auto* search = Gtk::make_managed<SettingsChoicePicker>(
        "Search button", std::vector<std::string>{"Sidebar footer", "Toolbar"},
        [this](std::size_t i) { prefs().assign(&P::searchButtonInToolbar, i == 1); });
    search->set_name("settings-search-button");
    follow({changeOf(&P::searchButtonInToolbar)},
           [this, search] { search->show(prefs().searchButtonInToolbar.get() ? 1 : 0); });
    addLabelledRow(rows, "Search button", *search);
    addNote(rows, "Ctrl+F and Ctrl+K open search from anywhere.");
    addToggle(rows, "Show email in Sidebar", "Shows the email address under each account name.", &P::showEmailInSidebar);
    addToggle(rows, "Show mailboxes for each account",
              "Lists Starred, Drafts, Sent and Trash inside each account's section, under the unified mailboxes. Click "
              "an account to show or hide them.",
              &P::showAccountMailboxes)
        .set_name("settings-account-mailboxes");
    addToggle(rows, "Show counts in Sidebar",
              "Shows unread conversations next to All Inboxes and each account, and totals next to Starred and Drafts. "
              "Counts come from Gmail and update with each sync.",
              &P::showMailboxCounts);
}

void AppearanceSettingsPane::addMailboxesCard() {
    auto& card = addCard("Sidebar mailboxes",
                         "Choose which mailboxes the sidebar lists. All Inboxes and each account's Inbox always show.");
    auto* columns = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 40);
    columns->set_halign(Gtk::Align::START);
    card.content().append(*columns);

    // Builds one heading with its check boxes and returns the column so that more can be added to
    // it. accountScope travels with each mailbox name because both columns use the same preference
    // and sidebar calls. This lambda runs only inside the function and may capture by reference;
    // the closures within it outlive the call and copy what they need.
    const auto addColumn = [&](std::string heading, const std::vector<SidebarMailboxChoice>& choices, bool accountScope) {
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
        column->set_valign(Gtk::Align::START);
        auto* title = Gtk::make_managed<Gtk::Label>(std::move(heading));
        title->add_css_class("nalvo-subheadline");
        title->add_css_class("heading");
        title->set_xalign(0);
        column->append(*title);
        for (const auto& choice : choices) {
            auto* box = Gtk::make_managed<Gtk::CheckButton>(choice.title);
            box->set_name(std::string(accountScope ? "settings-account-mailbox-" : "settings-unified-mailbox-") + choice.name);
            column->append(*box);
            // set_active() emits toggled when the state changes, so without this flag a refresh
            // would be taken for a click and written back. It is shared because the click handler
            // and the refresh closure both use it after this loop pass; each box has its own.
            auto updating = std::make_shared<bool>(false);
            box->signal_toggled().connect([this, box, name = choice.name, accountScope, updating] {
                if (!*updating) state_.sidebar().setUnifiedMailboxShown(name, accountScope, box->get_active());
            });
            // One signal serves all the boxes, so a change to one mailbox makes each box read its
            // own state again.
            follow({&prefs().hiddenSidebarMailboxes.signalChanged()}, [this, box, name = choice.name, accountScope, updating] {
                *updating = true;
                box->set_active(state_.sidebar().isUnifiedMailboxShown(name, accountScope));
                *updating = false;
            });
        }
        columns->append(*column);
        return column;
    };
    addColumn("Mailboxes", unifiedMailboxChoices(), false);
    auto* accountColumn = addColumn("In each account", accountMailboxChoices(), true);
    accountColumn->set_name("settings-account-mailbox-column");
    auto& note = addNote(*accountColumn, "Shown when \"Show mailboxes for each account\" is on.");
    note.set_name("settings-account-mailbox-note");
    // With the per-account mailboxes off, the column goes grey and the note saying why appears;
    // with them on, the reverse. The note sits inside the column, so it is greyed too.
    follow({changeOf(&state::PreferencesState::showAccountMailboxes)}, [this, accountColumn, &note] {
        const bool on = prefs().showAccountMailboxes.get();
        accountColumn->set_sensitive(on);
        note.set_visible(!on);
    });

    auto* labelColours = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    labelColours->set_margin_top(8);
    card.content().append(*labelColours);
    addToggle(*labelColours, "Label colours",
              "Shows the colours your labels have in Gmail: a coloured tag in the sidebar and in Favorites, and coloured "
              "label chips on messages. Edit Label (right-click a label) sets them.",
              &state::PreferencesState::showLabelColors);
}

}  // namespace nalvo::ui

/*
 * Builds the settings pane of one mail account and keeps it in step with the stored accounts.
 * Edits go from a widget's handler into the pane's own values (copies_, the font family and size)
 * and on to the account list; the refresh methods carry state back into the widgets. While code
 * fills an editable widget, updatingWidgets_ is raised so that its handler does not take this for
 * an edit and save it. Fetching and reconnecting run as tasks whose callbacks check a shared alive
 * flag, and saves that must not fall into a running change wait for an idle turn.
 */
#include "ui/settings/AccountDetailView.h"
#include "ui/common/Accessible.h"
#include "ui/common/WindowOf.h"

#include "editor/ComposeFonts.h"
#include "model/DateDisplay.h"
#include "model/TextUtilities.h"
#include "state/AppState.h"
#include "ui/common/ConfirmationSheet.h"
#include "ui/common/FileDialogs.h"
#include "ui/common/FormLabelRow.h"
#include "ui/common/FormOutlinedFields.h"
#include "ui/common/SettingsSectionCard.h"
#include "ui/common/WrapBox.h"
#include "ui/editor/EditorFonts.h"
#include "ui/main/AccountBadgeView.h"
#include "ui/people/SenderAvatarView.h"
#include "ui/settings/AccountColorPicker.h"
#include "viewrules/common/SymbolIcons.h"

#include <gdkmm/texture.h>
#include <giomm/file.h>
#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringobject.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>

#include <sigc++/adaptors/track_obj.h>

#include <cmath>

namespace nalvo::ui {

namespace {

// A sentence in caption size and secondary colour, selectable.
void styleAsNote(Gtk::Label& label) {
    label.add_css_class("caption");
    label.add_css_class("dim-label");
    label.set_selectable(true);
    label.set_wrap(true);
    label.set_xalign(0);
    label.set_halign(Gtk::Align::START);
}

// The label is managed: the container it is appended to owns it, so callers append it at once and
// keep no pointer.
Gtk::Label* note(const std::string& text) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    styleAsNote(*label);
    return label;
}

// A row of controls that goes on in a further line where the column is too narrow
// for all of them; an expanding child takes the room left in its line.
Gtk::FlowBox* makeWrappingRow(int spacing, guint children) {
    auto* row = Gtk::make_managed<Gtk::FlowBox>();
    // Laid out like a grid, read like the row of controls it is.
    g_object_set(row->gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP, nullptr);
    row->set_selection_mode(Gtk::SelectionMode::NONE);
    row->set_homogeneous(false);
    row->set_column_spacing(spacing);
    row->set_row_spacing(6);
    // An upper limit only: with enough width this many children share a line, with less the flow
    // box breaks earlier.
    row->set_max_children_per_line(children);
    row->add_css_class("nalvo-wrap-row");
    return row;
}

// Set the child's hexpand before calling this: it is read once and copied to the holder the flow
// box puts around the child. An expanding child fills its share of the line and ignores `align`.
void appendToWrappingRow(Gtk::FlowBox& row, Gtk::Widget& child, Gtk::Align align = Gtk::Align::START) {
    row.append(child);
    // The parent is the flow box's holder, not the row itself, and exists only after the append.
    // Focus is taken from it so that Tab goes straight to the control inside.
    auto* holder = child.get_parent();
    g_object_set(holder->gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP, nullptr);
    holder->set_focusable(false);
    holder->set_hexpand(child.get_hexpand());
    holder->set_halign(child.get_hexpand() ? Gtk::Align::FILL : align);
    holder->set_valign(Gtk::Align::CENTER);
}

// Long names and addresses break onto further lines instead of widening the column.
void wrapLeading(Gtk::Label& label) {
    wrapAnywhere(label);
    label.set_xalign(0);
}

// A card whose rows stand `spacing` apart.
SettingsSectionCard* makeCard(std::string title, std::string subtitle, int spacing) {
    auto* card = Gtk::make_managed<SettingsSectionCard>(std::move(title), std::move(subtitle));
    card->content().set_spacing(spacing);
    return card;
}

std::string updatedText(const model::MailAccount& account) {
    // An account that was never fetched gives an empty text. The name row and the signature row
    // both show this one time.
    if (!account.signatureFetchedAt) return {};
    return "Updated " + model::DateDisplay::current().formatDetailDate(*account.signatureFetchedAt, false, Instant::now());
}

// Chooses a file, then stores it as the account's picture.
Task<void> chooseAndStorePicture(Gtk::Window* parent, state::AppState& state, UUID accountID, std::string email) {
    // Named tasks: GCC 12 destroys temporaries of a co_await operand twice.
    auto choosing = chooseImageFile(parent, "Choose a picture for " + email, "Choose");
    const auto file = co_await std::move(choosing);
    // Without a chosen file the task ends here and the stored picture stays as it was.
    if (!file) co_return;
    // The account ID and the address are the coroutine's own copies, so they hold across the wait
    // for the dialog. The state is a reference and has to outlive the task.
    auto storing = state.accountList().setAccountPicture(accountID, *file);
    co_await std::move(storing);
}

}  // namespace

// The order matters: the build methods create the widgets that loadFromAccount() and the refresh
// methods dereference, so all cards come first, then the stored values, then what is derived from
// them.
AccountDetailView::AccountDetailView(state::AppState& state, model::MailAccount account, gmail::BrowserOpener browser)
    : state_(state), account_(std::move(account)), browser_(std::move(browser)) {
    set_name("account-detail-" + account_.id.text());
    set_hexpand(true);
    set_vexpand(true);
    // Rows are laid out at the column's width: long texts wrap and rows of controls
    // wrap, so nothing runs past the column's edge.
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    // Has to come before the catalog is used, both for the system size here and for the family
    // list in buildFontCard().
    ensureEditorFontCatalog();
    systemFontSize_ = editor::FontCatalog::shared()->systemFontSize();
    // A starting value for the size field, whose adjustment is created from it before the
    // account's own size is loaded.
    composeFontSize_ = systemFontSize_;

    column_.set_margin_start(16);
    column_.set_margin_end(16);
    column_.set_margin_bottom(16);
    title_.set_name("account-detail-title");
    title_.add_css_class("title-2");
    title_.set_halign(Gtk::Align::START);
    wrapLeading(title_);
    title_.set_margin_top(12);
    column_.append(title_);
    column_.append(buildAccountCard());
    column_.append(buildSendAsCard());
    column_.append(buildFontCard());
    column_.append(buildSignatureCard());

    syncedLine_.set_name("account-synced-line");
    auto* synced = Gtk::make_managed<Gtk::Label>("Synced");
    synced->add_css_class("caption");
    synced->add_css_class("dim-label");
    synced->set_hexpand(true);
    synced->set_halign(Gtk::Align::START);
    syncedTime_.add_css_class("caption");
    syncedTime_.add_css_class("dim-label");
    wrapLeading(syncedTime_);
    syncedLine_.append(*synced);
    syncedLine_.append(syncedTime_);
    column_.append(syncedLine_);

    warning_.set_name("account-signin-warning");
    warning_.add_css_class("nalvo-warning-text");
    auto* warningIcon = Gtk::make_managed<Gtk::Image>();
    warningIcon->set_from_icon_name(symbolicIconName("exclamationmark.circle"));
    warning_.append(*warningIcon);
    auto* warningText = Gtk::make_managed<Gtk::Label>(
        "This account is not signed in, so it does not sync. Reconnect to sign in with Google.");
    warningText->set_wrap(true);
    warningText->set_xalign(0);
    warning_.append(*warningText);
    column_.append(warning_);

    reconnect_.set_name("account-reconnect");
    reconnect_.set_halign(Gtk::Align::START);
    reconnect_.signal_clicked().connect([this] { reconnect(); });
    column_.append(reconnect_);
    column_.append(*note("Sign in again to refresh access. Your local mail and settings are kept."));
    auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
    divider->set_margin_top(8);
    divider->set_margin_bottom(8);
    column_.append(*divider);
    remove_.set_name("account-remove");
    remove_.set_label("Remove Account…");
    remove_.add_css_class("destructive-action");
    remove_.set_halign(Gtk::Align::END);
    remove_.signal_clicked().connect([this] { confirmRemoval(); });
    column_.append(remove_);
    set_child(column_);

    // Loading comes before the first refresh because the badge preview is made from the copies
    // that loading fills.
    loadFromAccount();
    refreshFromLive();
    refreshReconnecting();
    // A slot made with mem_fun on a widget is disconnected when the widget is destroyed. A plain
    // lambda capturing `this` would not be, and the account list can go on signalling after the
    // pane is gone.
    state_.accountList().accountIDsNeedingSignIn.signalChanged().connect(
        sigc::mem_fun(*this, &AccountDetailView::refreshFromLive));
    state_.accountList().accountIDsWithPicture.signalChanged().connect(
        sigc::mem_fun(*this, &AccountDetailView::refreshPicture));
}

// Task callbacks and the confirmation sheet hold their own share of this flag, so they can still
// read it after the view is gone and then leave its members alone.
AccountDetailView::~AccountDetailView() { *alive_ = false; }

// The stored record as it is now, which can be newer than account_. If the account is no longer in
// the list, the pane's own copy stands in, so callers get a usable record either way.
model::MailAccount AccountDetailView::live() const {
    return state_.accountList().accountWithID(account_.id).value_or(account_);
}

// The name, colour and inbox handlers share one path: change the field in copies_, then
// saveAccountFields(). The picture is apart from this and goes straight to the account list.
Gtk::Widget& AccountDetailView::buildAccountCard() {
    auto* card = makeCard("Account", "As shown in inbox and compose", 12);
    auto& content = card->content();
    badgeHolder_.set_name("account-badge-preview");
    content.append(badgeHolder_);

    nameField_ = Gtk::make_managed<FormLabelTextField>("Name", "e.g. Work, Personal",
                                                       FormLabelTextField::Style{true, false, false});
    nameField_->field().set_name("account-name-field");
    // A small requested width lets the field shrink with the column; the pane does not scroll
    // sideways, so a wide minimum would widen the whole pane.
    nameField_->field().set_width_chars(4);
    nameField_->field().onTextChanged = [this](const std::string& text) {
        // Showing stored values sets this text too. Without the check, merely displaying an
        // account could write it back to the store.
        if (updatingWidgets_) return;
        copies_.customName = text;
        saveAccountFields();
    };
    content.append(*nameField_);
    content.append(*note("Optional label in the sidebar, message list, and compose picker. Not used as your send-from name."));
    content.append(*Gtk::make_managed<FormLabelValueRow>("Email", account_.email, false));

    auto* picture = makeWrappingRow(10, 3);
    // The account's own picture, else what the picture service finds for the address.
    auto* avatar = Gtk::make_managed<SenderAvatarView>(state_.senderPictures(), state_.preferences(),
                                                       state_.scheduler(), account_.email, account_.displayName, 40);
    avatar->set_name("account-picture");
    avatar->set_valign(Gtk::Align::CENTER);
    appendToWrappingRow(*picture, *avatar);
    auto* choose = Gtk::make_managed<Gtk::Button>("Choose…");
    choose->set_name("account-picture-choose");
    choose->set_valign(Gtk::Align::CENTER);
    choose->signal_clicked().connect([this] { choosePicture(); });
    appendToWrappingRow(*picture, *choose);
    removePicture_ = Gtk::make_managed<Gtk::Button>("Remove");
    removePicture_->set_name("account-picture-remove");
    removePicture_->add_css_class("destructive-action");
    removePicture_->set_valign(Gtk::Align::CENTER);
    // Nothing is hidden here: when accountIDsWithPicture changes, refreshPicture() takes the
    // button away.
    removePicture_->signal_clicked().connect([this] { state_.accountList().removeAccountPicture(account_.id); });
    appendToWrappingRow(*picture, *removePicture_);
    content.append(*Gtk::make_managed<FormLabelRow>("Picture", FormLabelAlignment::firstBaseline, false, 0, *picture));
    // A wrapping row has no baseline to align on.
    picture->set_valign(Gtk::Align::CENTER);
    content.append(*note("Shown for this account's address in Nalvo only. Stored on this computer, not sent to Google. "
                         "Without one, Nalvo uses your Contacts card or Gravatar."));

    colorPicker_ = Gtk::make_managed<AccountColorPicker>([this](const std::string& name) {
        // Picking the colour already in use saves nothing. For a new one the ring is moved here,
        // since the picker only reports the click.
        if (updatingWidgets_ || copies_.colorName == name) return;
        copies_.colorName = name;
        colorPicker_->setSelection(name);
        saveAccountFields();
    });
    content.append(*Gtk::make_managed<FormLabelRow>("Colour", FormLabelAlignment::firstBaseline, false, 0, *colorPicker_));
    colorPicker_->set_valign(Gtk::Align::CENTER);

    unifiedInbox_ = Gtk::make_managed<FormLabelToggleRow>("Include in Unified Inbox", true, false, [this](bool on) {
        // The comparison drops a report of the value already held, so no save follows from it.
        if (updatingWidgets_ || copies_.includeInUnifiedInbox == on) return;
        copies_.includeInUnifiedInbox = on;
        saveAccountFields();
    });
    unifiedInbox_->toggle().set_name("account-unified-inbox");
    content.append(*unifiedInbox_);
    content.append(*note("Messages from this account appear in All Inboxes. When disabled, you will not receive "
                         "notifications for this account."));
    return *card;
}

// Builds the same line of time, remove button and fetch button for the name or the signature, and
// stores the widgets in nameRow_ or signatureRow_. refreshFromLive() and refreshFetching() reach
// them there, so both rows must have been built before either runs.
Gtk::Widget& AccountDetailView::buildGmailRow(bool forName) {
    GmailRow& row = forName ? nameRow_ : signatureRow_;
    auto* box = makeWrappingRow(8, 3);
    box->set_name(forName ? "gmail-name-row" : "gmail-signature-row");
    row.updated = Gtk::make_managed<Gtk::Label>();
    // The label starts empty, so it starts hidden from screen readers; refreshFromLive() updates
    // this together with the text.
    gtk_accessible_update_state(GTK_ACCESSIBLE(row.updated->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    row.updated->add_css_class("caption");
    row.updated->add_css_class("dim-label");
    // Must be set before the label goes into the row, because the holder copies it at that moment.
    // It takes the spare width and pushes the buttons to the end.
    row.updated->set_hexpand(true);
    row.updated->set_halign(Gtk::Align::START);
    wrapLeading(*row.updated);
    appendToWrappingRow(*box, *row.updated);
    row.remove = Gtk::make_managed<Gtk::Button>(forName ? "Remove Name" : "Remove Signature");
    row.remove->set_name(forName ? "gmail-name-remove" : "gmail-signature-remove");
    row.remove->add_css_class("destructive-action");
    row.remove->signal_clicked().connect([this, forName] {
        if (forName) state_.accountList().removeGmailDisplayName(account_.id);
        else state_.accountList().removeGmailSignature(account_.id);
    });
    appendToWrappingRow(*box, *row.remove, Gtk::Align::END);
    row.fetch = Gtk::make_managed<Gtk::Button>();
    row.fetch->set_name(forName ? "gmail-name-fetch" : "gmail-signature-fetch");
    auto* fetchContent = Gtk::make_managed<Gtk::Box>();
    auto* fetchLabel = Gtk::make_managed<Gtk::Label>("Fetch from Gmail");
    row.spinner = Gtk::make_managed<Gtk::Spinner>();
    // The label has to stay the first child: refreshFetching() finds it by position when it swaps
    // it for the spinner.
    fetchContent->append(*fetchLabel);
    fetchContent->append(*row.spinner);
    row.fetch->set_child(*fetchContent);
    labelledBy(*row.fetch, *fetchLabel);
    row.fetch->set_halign(Gtk::Align::END);
    // Both rows start the same fetch, which covers the name and the signature together.
    row.fetch->signal_clicked().connect([this] { fetchFromGmail(); });
    appendToWrappingRow(*box, *row.fetch, Gtk::Align::END);
    return *box;
}

Gtk::Widget& AccountDetailView::buildSendAsCard() {
    auto* card = makeCard("Send as",
                          "Used when sending mail. Gmail send-as settings are preferred when available.", 16);
    auto& content = card->content();
    auto* gmail = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    gmail->append(*Gtk::make_managed<SettingsSubsectionLabel>("From Gmail"));
    gmailName_.set_name("gmail-name");
    gmailName_.set_halign(Gtk::Align::START);
    gmailName_.set_selectable(true);
    wrapLeading(gmailName_);
    gmail->append(gmailName_);
    // The text is set once; refreshFromLive() only decides whether the note is visible.
    gmailNameNote_.set_text(std::string(settings::kDefaultGoogleNameNote));
    styleAsNote(gmailNameNote_);
    gmail->append(gmailNameNote_);
    gmail->append(buildGmailRow(true));
    content.append(*gmail);

    auto* local = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    local->append(*Gtk::make_managed<SettingsSubsectionLabel>("Local fallback"));
    // This name is stored by a call of its own and not by saveAccountFields(), so editing it
    // leaves the label, colour and inbox setting untouched.
    sendingName_ = Gtk::make_managed<FormOutlinedTextField>("", account_.email, [this](const std::string& text) {
        if (updatingWidgets_) return;
        copies_.localSendingName = text;
        state_.accountList().setLocalSendingName(account_.id, text);
    });
    sendingName_->entry().set_name("account-sending-name");
    setAccessibleLabel(sendingName_->entry(), "Local fallback name");
    sendingName_->entry().set_width_chars(4);
    local->append(*sendingName_);
    local->append(*note("Used only when Gmail and your Google profile have no name. If unset, your email address is used."));
    content.append(*local);
    return *card;
}

Gtk::Widget& AccountDetailView::buildFontCard() {
    auto* card = makeCard("Compose font",
                          "Used for new text and the signature in messages and replies sent from this account.", 12);
    auto& content = card->content();

    // fontNames_ (shown) and fontValues_ (stored) run in parallel, with "System" standing for the
    // empty value. With families A and B the names are System, A, B and the values "", A, B, so
    // choosing position 2 stores B. Anything added to one list has to be added to the other at the
    // same place.
    fontNames_ = Gtk::StringList::create({"System"});
    fontValues_ = {""};
    for (const auto& family : editor::composeFontFamilies()) {
        fontNames_->append(family);
        fontValues_.push_back(family);
    }
    fontPicker_ = Gtk::make_managed<Gtk::DropDown>(fontNames_);
    fontPicker_->set_name("compose-font-family");
    fontPicker_->set_halign(Gtk::Align::START);
    // The shown family shortens in a narrow column; the open list shows whole names.
    auto shown = Gtk::SignalListItemFactory::create();
    // Setup makes a label once per list item widget, and bind fills it each time the widget is
    // given another entry, so the text belongs in bind.
    shown->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* label = Gtk::make_managed<Gtk::Label>();
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->set_xalign(0);
        item->set_child(*label);
    });
    shown->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* label = dynamic_cast<Gtk::Label*>(item->get_child());
        auto text = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
        if (label && text) label->set_text(text->get_string());
    });
    auto listed = Gtk::SignalListItemFactory::create();
    listed->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* label = Gtk::make_managed<Gtk::Label>();
        label->set_xalign(0);
        item->set_child(*label);
    });
    listed->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* label = dynamic_cast<Gtk::Label*>(item->get_child());
        auto text = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
        if (label && text) label->set_text(text->get_string());
    });
    fontPicker_->set_factory(shown);
    // Without a list factory of its own the open list would use the first one and shorten its
    // names too.
    fontPicker_->set_list_factory(listed);
    gtk_accessible_update_property(GTK_ACCESSIBLE(fontPicker_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Compose font",
                                   -1);
    nameDropDownButton(*fontPicker_);
    fontPicker_->property_selected().signal_changed().connect([this] {
        if (updatingWidgets_) return;
        const auto index = fontPicker_->get_selected();
        // With nothing selected the drop-down reports a position far beyond the list, and the
        // bounds check drops it.
        if (index < fontValues_.size()) pickFontFamily(fontValues_[index]);
    });
    content.append(*Gtk::make_managed<FormLabelRow>("Font", FormLabelAlignment::firstBaseline, false, 0, *fontPicker_));

    auto* sizeRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    // Wide enough bounds that the field never clamps by itself: the clamp rule is ours.
    auto adjustment = Gtk::Adjustment::create(composeFontSize_, -1e6, 1e6, 1, 1);
    sizeField_ = Gtk::make_managed<Gtk::SpinButton>(adjustment, 1, 1);
    sizeField_->set_name("compose-font-size");
    sizeField_->set_width_chars(4);
    gtk_editable_set_alignment(GTK_EDITABLE(sizeField_->gobj()), 1);
    // Leaves typing unrestricted, so that the handler below judges the whole text and not the
    // field each character.
    sizeField_->set_numeric(false);
    gtk_accessible_update_property(GTK_ACCESSIBLE(sizeField_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Compose font size", -1);
    // Text that is no finite number is refused: the size before it stays.
    sizeField_->signal_input().connect(
        [this](double& value) -> int {
            const auto parsed = settings::parseComposeFontSize(sizeField_->get_text().raw());
            if (!parsed) {
                // The output value is filled in even for a refusal, because the spin button may
                // still take it. With 12 in use, typing "abc" therefore leads back to 12.
                value = composeFontSize_;
                return GTK_INPUT_ERROR;
            }
            // Returning true says that the text has been read, which keeps the spin button from
            // parsing it again by its own rules.
            value = *parsed;
            return true;
        },
        false);
    sizeField_->signal_output().connect(
        [this] {
            // The text comes from the shared size formatter; returning true stops the spin button
            // from writing its own format over it.
            sizeField_->set_text(settings::composeFontSizeText(sizeField_->get_value()));
            return true;
        },
        false);
    // Typed sizes and steps both arrive here once the value has really changed. The clamping
    // follows in saveComposeFont().
    sizeField_->signal_value_changed().connect([this] {
        if (updatingWidgets_) return;
        double value = sizeField_->get_value();
        // The stepper stops at the ends of the range.
        if (!std::isfinite(value)) value = composeFontSize_;
        setComposeFontSize(value);
    });
    sizeRow->append(*sizeField_);
    auto* points = Gtk::make_managed<Gtk::Label>("pt");
    points->add_css_class("dim-label");
    sizeRow->append(*points);
    content.append(*Gtk::make_managed<FormLabelRow>("Size", FormLabelAlignment::firstBaseline, false, 0, *sizeRow));

    // The sentence stays fixed; refreshSample() changes only the font it is drawn in.
    sample_.set_name("compose-font-sample");
    sample_.set_text("The quick brown fox jumps over the lazy dog.");
    sample_.set_halign(Gtk::Align::START);
    sample_.set_ellipsize(Pango::EllipsizeMode::END);
    content.append(sample_);
    return *card;
}

Gtk::Widget& AccountDetailView::buildSignatureCard() {
    auto* card = makeCard("Signature",
                          "Used in new messages, and in replies and forwards when turned on below. Gmail send-as "
                          "settings are preferred when available.",
                          16);
    auto& content = card->content();
    signatureOnReplies_ = Gtk::make_managed<DescribedToggleRow>(
        "Add to replies and forwards",
        "Puts the signature above the quoted or forwarded message. Gmail does not share its own reply signature "
        "setting with apps, so this is set here.",
        false, [this](bool on) {
            // The switch has no field in copies_: the new value goes straight to the store, and
            // refreshFromLive() reads it back from the live record.
            if (!updatingWidgets_) state_.accountList().setSignatureOnReplies(account_.id, on);
        });
    signatureOnReplies_->row().toggle().set_name("account-signature-on-replies");
    content.append(*signatureOnReplies_);

    auto* gmail = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    gmail->append(*Gtk::make_managed<SettingsSubsectionLabel>("From Gmail"));
    gmailSignature_.set_name("gmail-signature-preview");
    gmailSignature_.add_css_class("nalvo-signature-preview");
    gmailSignature_.set_margin_top(2);
    gmail->append(gmailSignature_);
    noGmailSignature_.set_name("gmail-signature-none");
    noGmailSignature_.set_text("No signature set in Gmail");
    noGmailSignature_.add_css_class("dim-label");
    noGmailSignature_.set_halign(Gtk::Align::START);
    gmail->append(noGmailSignature_);
    gmail->append(buildGmailRow(false));
    content.append(*gmail);

    // The group is a member because refreshFromLive() hides all of it, heading and note included,
    // while Gmail supplies a signature.
    localSignatureGroup_.set_name("local-signature-group");
    localSignatureGroup_.append(*Gtk::make_managed<SettingsSubsectionLabel>("Local fallback (HTML)"));
    localSignature_ = Gtk::make_managed<FormOutlinedTextEditor>("", 100, 160, [this](const std::string& text) {
        // As in the other fields, text set by showCopies() is not an edit. A real edit is stored
        // at once, by a call separate from saveAccountFields().
        if (updatingWidgets_) return;
        copies_.localSignatureHTML = text;
        state_.accountList().setLocalSignature(account_.id, text);
    });
    localSignature_->textView().set_name("account-local-signature");
    setAccessibleLabel(localSignature_->textView(), "Local fallback signature (HTML)");
    localSignatureGroup_.append(*localSignature_);
    localSignatureGroup_.append(*note("Used only when Gmail has no signature or fetch fails."));
    content.append(localSignatureGroup_);
    return *card;
}

// Takes the account's stored values into the pane, shows them, and plans the one save that brings
// them in line with the save rules. The cards must exist by now.
void AccountDetailView::loadFromAccount() {
    copies_ = settings::loadedFieldCopies(account_);
    // A missing family becomes "", the value of the "System" entry, and a missing size becomes the
    // system size.
    composeFontFamily_ = account_.composeFontFamily.value_or("");
    composeFontSize_ = account_.composeFontSize.value_or(systemFontSize_);

    showCopies();
    // showCopies() lowered the flag when it returned, so it is raised again for the two font
    // widgets. Otherwise setting them would store a font.
    updatingWidgets_ = true;
    const auto family = std::ranges::find(fontValues_, composeFontFamily_);
    // A stored family that is not in the list shows as "System", but composeFontFamily_ keeps its
    // name. Changing only the size therefore saves that family again instead of dropping it.
    fontPicker_->set_selected(family == fontValues_.end() ? 0 : static_cast<guint>(family - fontValues_.begin()));
    sizeField_->set_value(composeFontSize_);
    updatingWidgets_ = false;

    // Loading is a change like any other: what the save rules would alter (a name
    // or signature with spaces around it, a size out of range) is stored now.
    const auto trimmedOrNone = [](const std::string& text) -> std::optional<std::string> {
        // " Work " becomes "Work", and a text of spaces alone becomes no value, which is how an
        // unset field compares as equal to an empty one.
        const std::string trimmed(model::trimWhitespace(text));
        return trimmed.empty() ? std::nullopt : std::optional(trimmed);
    };
    // After this turn: a save announces the accounts, and the pane must not meet a
    // detail that is still being built.
    Glib::signal_idle().connect_once(sigc::track_obj(
        [this, trimmedOrNone] {
            // Each part is saved only if the cleaned value differs from the stored one: a stored "
            // Work " differs from "Work" and is saved, a stored "Work" is not. Copies and account
            // are read when the idle turn comes, so a change arriving in between is taken into
            // account.
            if (trimmedOrNone(copies_.customName) != account_.customName) saveAccountFields();
            if (trimmedOrNone(copies_.localSendingName) != account_.localSendingName)
                state_.accountList().setLocalSendingName(account_.id, copies_.localSendingName);
            if (trimmedOrNone(copies_.localSignatureHTML) != account_.localSignatureHTML)
                state_.accountList().setLocalSignature(account_.id, copies_.localSignatureHTML);
            if (settings::clampedComposeFontSize(composeFontSize_) != composeFontSize_) saveComposeFont();
        },
        *this));
    // The font widgets were set with the flag raised, so no save ran to redraw the sample.
    refreshSample();
}

// Called with the account's new record. The font family and size are not read again here; only
// loadFromAccount() takes them from the account.
void AccountDetailView::accountChanged(const model::MailAccount& current) {
    // Copied before account_ is overwritten: followStoredAccount() needs the old record, the new
    // one and the pane's copies to work out the new copies.
    const model::MailAccount previous = account_;
    account_ = current;
    copies_ = settings::followStoredAccount(copies_, previous, current);
    showCopies();
    refreshFromLive();
}

// Writes copies_ into the widgets and nothing back. It lowers the flag at its end whatever it was
// before, so a caller that goes on setting widgets has to raise it again.
void AccountDetailView::showCopies() {
    updatingWidgets_ = true;
    nameField_->field().setText(copies_.customName);
    colorPicker_->setSelection(copies_.colorName);
    unifiedInbox_->setOn(copies_.includeInUnifiedInbox);
    sendingName_->setText(copies_.localSendingName);
    localSignature_->setText(copies_.localSignatureHTML);
    updatingWidgets_ = false;
}

// The three fields are always written together, so a handler must put its change into copies_
// before calling this; the other two go along with the values the pane holds.
void AccountDetailView::saveAccountFields() {
    state_.accountList().updateAccount(account_.id, copies_.customName, copies_.colorName,
                                       copies_.includeInUnifiedInbox);
}

void AccountDetailView::pickFontFamily(const std::string& family) {
    // An empty family stands for the system font.
    composeFontFamily_ = family;
    saveComposeFont();
}

// Sends a text down the same path as typing: update() runs the input handler, and a changed value
// goes on to setComposeFontSize(). Unreadable text or the size already shown leads to no save.
void AccountDetailView::commitSizeText(const std::string& text) {
    sizeField_->set_text(text);
    sizeField_->update();
}

void AccountDetailView::setComposeFontSize(double size) {
    // Taken as it is, even out of range; saveComposeFont() brings it into range before anything is
    // stored.
    composeFontSize_ = size;
    saveComposeFont();
}

// Stores the family and size, clamping first. If the range ended at 96, a typed 500 would set
// composeFontSize_ to 96 and call this method again; that pass finds nothing to clamp, stores 96
// and ends. The recursion relies on a clamped size clamping to itself.
void AccountDetailView::saveComposeFont() {
    const double clamped = settings::clampedComposeFontSize(composeFontSize_);
    if (clamped != composeFontSize_) {
        // The field shows the clamped size, and the rule runs again with it.
        composeFontSize_ = clamped;
        // Not inside the field's own change: it would keep the typed value.
        Glib::signal_idle().connect_once(sigc::track_obj(
            [this] {
                // The size is already being stored by the call below, so the field is corrected
                // with the flag raised and no second save follows. It shows composeFontSize_ as it
                // stands when the idle turn comes.
                updatingWidgets_ = true;
                sizeField_->set_value(composeFontSize_);
                updatingWidgets_ = false;
            },
            *this));
        saveComposeFont();
        return;
    }
    const auto stored = settings::storedComposeFont(composeFontFamily_, clamped, systemFontSize_);
    state_.accountList().setComposeFont(account_.id, stored.family, stored.size);
    refreshSample();
}

void AccountDetailView::refreshSample() {
    // The empty family is turned into no value here, which asks for the system font.
    const auto font = editor::makeComposeFont(
        composeFontFamily_.empty() ? std::nullopt : std::optional(composeFontFamily_), composeFontSize_);
    PangoFontDescription* description = pangoFontDescription(font, 1.0);
    auto* attributes = pango_attr_list_new();
    // The attribute holds its own copy of the description and the list takes over the attribute.
    // The label keeps a reference to the list, so what is left to release here is our reference
    // and our description.
    pango_attr_list_insert(attributes, pango_attr_font_desc_new(description));
    gtk_label_set_attributes(sample_.gobj(), attributes);
    pango_attr_list_unref(attributes);
    pango_font_description_free(description);
}

// Redraws everything that is derived and not edited in place. Gmail's name and signature and the
// reply switch come from the live record, while the title, the badge and the sync time come from
// account_. It is safe to repeat, as it sets each part afresh.
void AccountDetailView::refreshFromLive() {
    const auto record = live();
    title_.set_text(account_.shortName());
    while (auto* child = badgeHolder_.get_first_child()) badgeHolder_.remove(*child);
    // The badge is built anew from the name and colour in copies_, so it previews the pane's
    // values; the loop above has removed the old one.
    badgeHolder_.append(*Gtk::make_managed<AccountBadgeView>(
        settings::badgePreview(account_, copies_.customName, copies_.colorName), "caption-heading"));

    const auto name = settings::gmailNameDisplay(record);
    gmailName_.set_text(name.text);
    if (name.isPlaceholder)
        gmailName_.add_css_class("dim-label");
    else
        gmailName_.remove_css_class("dim-label");
    gmailNameNote_.set_visible(name.showsDefaultNote);

    const bool hasName = settings::hasGmailDisplayName(record);
    // Also guards the dereference of the signature HTML further down, which is reached only when
    // this is true.
    const bool hasSignature = settings::hasGmailSignature(record);
    for (auto [row, present] : {std::pair{&nameRow_, hasName}, std::pair{&signatureRow_, hasSignature}}) {
        // The time appears only beside something that was fetched: an account with a Gmail name
        // but no signature shows it in the name row alone.
        row->updated->set_text(present ? updatedText(record) : "");
        // An empty label is nothing to read; it keeps its place in the row.
        gtk_accessible_update_state(GTK_ACCESSIBLE(row->updated->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN,
                                    row->updated->get_text().empty(), -1);
        row->remove->set_visible(present);
        // No gap is left where the button was.
        row->remove->get_parent()->set_visible(present);
    }
    gmailSignature_.set_visible(hasSignature);
    noGmailSignature_.set_visible(!hasSignature);
    // Formatted as it will be sent, links and all.
    if (hasSignature) gmailSignature_.setHTML(*record.gmailSignatureHTML);
    // While Gmail has a signature the local one can be neither seen nor edited.
    localSignatureGroup_.set_visible(!hasSignature);

    // The switch's handler stores what it is told, so it has to be kept quiet while the stored
    // value is shown.
    updatingWidgets_ = true;
    signatureOnReplies_->row().setOn(record.signatureOnReplies);
    updatingWidgets_ = false;

    syncedLine_.set_visible(account_.lastSyncAt.has_value());
    if (account_.lastSyncAt)
        syncedTime_.set_text(model::DateDisplay::current().formatDetailDate(*account_.lastSyncAt, false, Instant::now()));
    warning_.set_visible(state_.accountList().accountIDsNeedingSignIn.get().contains(account_.id));
    refreshFetching();
    refreshPicture();
}

// Separate from refreshFromLive() so that a change of pictures updates this button without
// rebuilding the badge or the signature preview.
void AccountDetailView::refreshPicture() {
    const bool hasPicture = state_.accountList().accountIDsWithPicture.get().contains(account_.id);
    removePicture_->set_visible(hasPicture);
    removePicture_->get_parent()->set_visible(hasPicture);
}

// One fetch serves both rows, so both buttons are disabled and show the spinner together,
// whichever was clicked.
void AccountDetailView::refreshFetching() {
    for (auto* row : {&nameRow_, &signatureRow_}) {
        row->fetch->set_sensitive(!isFetchingFromGmail_);
        row->spinner->set_visible(isFetchingFromGmail_);
        row->spinner->set_spinning(isFetchingFromGmail_);
        // The first child is the button's label; it makes room for the spinner and comes back
        // afterwards.
        row->fetch->get_child()->get_first_child()->set_visible(!isFetchingFromGmail_);
    }
}

void AccountDetailView::refreshReconnecting() {
    reconnect_.set_sensitive(!isReconnecting_);
    if (isReconnecting_) {
        reconnectSpinner_.set_spinning(true);
        // Setting a child replaces the label, and set_label() below replaces the spinner again.
        // The spinner is a member, so it outlasts the swap and can be used next time.
        reconnect_.set_child(reconnectSpinner_);
    } else {
        reconnect_.set_label("Reconnect Google Account");
    }
}

void AccountDetailView::fetchFromGmail() {
    // The flag is set before the task starts, so a second click cannot begin another fetch while
    // one is under way.
    if (isFetchingFromGmail_) return;
    isFetchingFromGmail_ = true;
    refreshFetching();
    // The fetch runs to its end even when the pane goes away first.
    spawn<void>(state_.scheduler(), state_.accountList().refreshSendAsSettings(account_.id),
                [this, alive = alive_](auto) {
                    // This has to stay the first statement: `this` may already be destroyed, and
                    // only the captured flag can be read until it has been checked. The result is
                    // not examined, so the button is released whatever it is.
                    if (!*alive) return;
                    isFetchingFromGmail_ = false;
                    refreshFetching();
                });
}

void AccountDetailView::reconnect() {
    if (isReconnecting_) return;
    isReconnecting_ = true;
    refreshReconnecting();
    // A browser opener given to the constructor takes precedence over the system's. The local copy
    // is what gets moved into the task, so browser_ is still there for the next attempt.
    auto browser = browser_ ? browser_ : gmail::systemBrowserOpener();
    spawn<void>(state_.scheduler(), state_.accountList().reconnectAccount(account_, std::move(browser)),
                [this, alive = alive_](auto) {
                    if (!*alive) return;
                    isReconnecting_ = false;
                    refreshReconnecting();
                });
}

void AccountDetailView::choosePicture() {
    // One picture choice at a time. An empty handle means that none was started yet, so its state
    // is asked only after that test.
    if (!pictureTask_.isEmpty() && !pictureTask_.isDone()) return;
    auto* window = ui::windowOf(*this);
    // The handle is kept so that the next click can tell whether this choice is still running.
    pictureTask_ = spawn<void>(state_.scheduler(), chooseAndStorePicture(window, state_, account_.id, account_.email));
}

void AccountDetailView::confirmRemoval() {
    auto* window = ui::windowOf(*this);
    // Without a window there is nothing to present the sheet on. The flag keeps a second click
    // from opening another sheet, and clearPresented lowers it again.
    if (!window || showsRemoveConfirmation_) return;
    showsRemoveConfirmation_ = true;
    ConfirmationSheetOptions options;
    options.title = "Are you sure?";
    options.message = "Mail stays in Gmail. Nalvo removes local data and sign-in for this account.";
    options.cancelTitle = "No";
    options.confirmTitle = "Yes";
    options.confirmIsDestructive = true;
    options.clearPresented = [this, alive = alive_] {
        // The sheet can be cleared after the view is gone, for instance once the removal was
        // confirmed, so the flag is checked before the member is written.
        if (*alive) showsRemoveConfirmation_ = false;
    };
    // The removal takes this view with it: nothing of it is used afterwards.
    options.onConfirm = [&state = state_, account = account_] { state.accountList().removeAccount(account); };
    presentConfirmationSheet(*window, std::move(options));
}

void AccountDetailView::on_unmap() {
    // Going off screen saves the copies once more; the state may announce the
    // accounts, so after this turn.
    Glib::signal_idle().connect_once([&state = state_, id = account_.id, copies = copies_] {
        // The pane also leaves the screen because its account was removed; nothing may be written
        // for an account that no longer exists.
        if (!state.accountList().accountWithID(id)) return;
        state.accountList().updateAccount(id, copies.customName, copies.colorName, copies.includeInUnifiedInbox);
        state.accountList().setLocalSignature(id, copies.localSignatureHTML);
        state.accountList().setLocalSendingName(id, copies.localSendingName);
    });
    // The base class still has to do its own unmapping, so an override must pass the call on.
    Gtk::ScrolledWindow::on_unmap();
}

}  // namespace nalvo::ui

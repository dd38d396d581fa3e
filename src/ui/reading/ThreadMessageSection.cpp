/*
 * Shows one mail of a conversation as a header, an optional invitation card, the body, the
 * attachments and a divider. The constructor draws what the message already holds, then startLoad
 * runs a coroutine that takes a cached body or fetches one. applyBody stores the result in the
 * fields, and finishBodyLoad redraws from them and looks for an invitation. Preference, account
 * and theme signals reach the same refresh methods, which rebuild their widgets from those fields.
 * reveal_ tracks spinner and visibility and calls back into applyBodyOpacity. After an awaited
 * load a coroutine checks the lifetime token before it touches the section.
 */
#include "ui/reading/ThreadMessageSection.h"

#include "attachments/AttachmentFiles.h"
#include "ui/attachments/AttachmentListView.h"
#include "ui/people/SenderAvatarView.h"
#include "ui/calendar/InvitationCardView.h"
#include "calendar/InvitationLoading.h"
#include "ui/reading/MessageActionToolbar.h"

#include "model/DateDisplay.h"
#include "ui/web/WebLayer.h"
#include "ui/common/Accessible.h"
#include "ui/common/ContextMenuTrigger.h"
#include "ui/common/FocusableBox.h"
#include "ui/common/Motion.h"
#include "ui/common/WrapBox.h"
#include "viewrules/common/MenuLabel.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/reading/MessageSectionRules.h"
#include "viewrules/reading/QuotedReply.h"
#include "ui/common/Tooltip.h"

#include <algorithm>
#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/popover.h>
#include <gtkmm/popovermenu.h>
#include <gdkmm/clipboard.h>
#include <pangomm/attrlist.h>

namespace nalvo::ui {

namespace {

// The image is managed, so the caller must put it in a container, which then owns it.
Gtk::Image* symbolImage(const std::string& symbol) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(iconNameForSymbol(symbol));
    return image;
}

// Asks for the first child anew on each pass, because removing one changes the list. Managed
// children are destroyed when removed, so a raw pointer to one must be reset or replaced
// afterwards, as refreshBody does with htmlView_.
void clearChildren(Gtk::Box& box) {
    while (auto* child = box.get_first_child()) box.remove(*child);
}

bool isDarkScheme() { return adw_style_manager_get_dark(adw_style_manager_get_default()); }

}  // namespace

ThreadMessageSection::ThreadMessageSection(state::AppState& state, render::WebLayer& web,
                                           model::MailMessage message, bool isLast, std::function<void()> onCollapse)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 12),
      state_(state),
      web_(web),
      message_(std::move(message)),
      isLast_(isLast),
      onCollapse_(std::move(onCollapse)),
      reveal_(state.scheduler(), [this] { applyBodyOpacity(); }),
      header_("ThreadMessageSection"),
      headerRow_(header_.get<Gtk::Box>("header")),
      senderGroup_(header_.get<Gtk::Box>("sender-group")),
      senderName_(header_.get<Gtk::Label>("sender-name")),
      senderAddress_(header_.get<Gtk::Label>("sender-address")),
      toolbarSlot_(header_.get<Gtk::Box>("toolbar-slot")),
      date_(header_.get<Gtk::Label>("date")),
      trackerBadge_(header_.get<Gtk::MenuButton>("tracker-badge")),
      chevron_(header_.get<Gtk::Image>("chevron")),
      recipients_(header_.get<Gtk::Box>("recipients")) {
    set_name("message-section");
    add_css_class("nalvo-message-section");
    buildHeader();
    append(headerRow_);
    // A calendar invitation's card stands above the body.
    invitationSlot_.set_name("invitation-slot");
    // Stays hidden until loadInvitation has a card to put in it, so the box spacing leaves no gap
    // above the body.
    invitationSlot_.set_visible(false);
    append(invitationSlot_);
    bodyArea_.set_name("message-body");
    bodyArea_.set_hexpand(true);
    append(bodyArea_);
    attachmentList_.set_name("attachment-list-slot");
    attachmentList_.set_visible(false);
    append(attachmentList_);
    divider_.set_margin_top(8);
    append(divider_);
    divider_.set_visible(!isLast_);

    // The badge is redrawn along with the body because its visibility depends on blockTrackers,
    // one of the settings connected below.
    auto redrawBody = [this] {
        refreshBody();
        refreshTrackerBadge();
    };
    // These settings alter how the body is drawn, folded, scaled or filtered. The loop takes
    // pointers from one braced list, so a signal added here must have the same type as the others.
    for (auto* signal : {&state_.preferences().useWhiteMessageBodyBackground.signalChanged(),
                         &state_.preferences().loadInsecureRemoteContent.signalChanged(), &state_.preferences().foldQuotedText.signalChanged(),
                         &state_.preferences().readingZoomPercent.signalChanged(), &state_.preferences().blockTrackers.signalChanged()})
        lifetime_ += signal->connect(redrawBody);
    lifetime_ += state_.preferences().showsHeaderDateAge.signalChanged().connect([this] { refreshDate(); });
    lifetime_ += state_.signalTimeFormatChanged.connect([this] { refreshDate(); });
    // The name and avatar are worked out with the message's account, so a change in the account
    // list can alter the header.
    lifetime_ += state_.accountList().accounts.signalChanged().connect([this] { refreshHeader(); });
    // A plain GObject connection is not held by lifetime_, so the destructor has to disconnect it
    // by its data pointer. The body is redrawn because the HTML view is told its colour scheme
    // through the options in refreshBody.
    g_signal_connect_swapped(adw_style_manager_get_default(), "notify::dark",
                             G_CALLBACK(+[](ThreadMessageSection* self) { self->refreshBody(); }), this);
    // The age in the date line moves on while the section stays open.
    lifetime_.every(state_.scheduler(), std::chrono::minutes(1), [this] { refreshDate(); });

    // The header, the snippet and the starting opacity are in place before the load begins, so the
    // section has content while the body is awaited.
    refreshHeader();
    refreshBody();
    applyBodyOpacity();
    startLoad();
}

// The style manager is shared by the whole process and outlives the section, so its handler must
// go first. Resetting lifetime_ and cancelling the tasks ends the pending work, and releasing the
// animations stops callbacks that write to members through this.
ThreadMessageSection::~ThreadMessageSection() {
    g_signal_handlers_disconnect_by_data(adw_style_manager_get_default(), this);
    lifetime_.reset();
    bodyTask_.cancel();
    invitationTask_.cancel();
    releaseAnimation(fade_);
    releaseAnimation(chevronFade_);
}

void ThreadMessageSection::buildHeader() {
    avatar_ = Gtk::make_managed<SenderAvatarView>(state_.senderPictures(), state_.preferences(), state_.scheduler(),
                                                  message_.senderEmail, message_.senderName, 44);
    header_.get<Gtk::Box>("avatar-frame").append(*avatar_);
    toolbar_ = Gtk::make_managed<MessageActionToolbar>(state_, false, 8);
    // Evaluated when the toolbar asks, not now: it gives the plain text once loaded, and the
    // snippet before that or when the mail has no text part.
    toolbar_->setForwardText([this]() -> std::optional<std::string> { return bodyText_.value_or(message_.snippet); });
    toolbar_->setMessage(message_);
    toolbarSlot_.append(*toolbar_);
    // In a narrow column the actions go under the name rather than widening the window.
    auto* line = Gtk::make_managed<LeadingTrailingRow>(senderGroup_, toolbarSlot_, 24, 6);
    line->set_hexpand(true);
    header_.get<Gtk::Box>("sender-line").append(*line);
    auto* dateLine = Gtk::make_managed<WrapBox>(4, 4);
    dateLine->set_hexpand(true);
    for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(&date_), static_cast<Gtk::Widget*>(&trackerBadge_),
                              static_cast<Gtk::Widget*>(&chevron_)})
        dateLine->append(*part);
    header_.get<Gtk::Box>("date-line").append(*dateLine);
    chevron_.set_from_icon_name(iconNameForSymbol("chevron.up"));

    // A first menu without a name. The constructor's refreshHeader replaces it once the shown name
    // is worked out.
    attachAddressMenu(senderGroup_, std::nullopt, message_.senderEmail);

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->signal_released().connect([this](int presses, double, double) {
        // A double click releases twice, with counts 1 and 2. Acting on 1 alone collapses the
        // section a single time.
        if (presses != 1 || !onCollapse_) return;
        // The pane may destroy this section in the action.
        auto collapse = onCollapse_;
        // Waits for an idle moment so that the gesture's own handler has returned before its
        // widget may be destroyed. The guard ties the call to lifetime_.
        Glib::signal_idle().connect_once(lifetime_.guard([collapse] { collapse(); }));
    });
    headerRow_.add_controller(click);
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) {
        headerHovered_ = true;
        fadeChevron();
    });
    motion->signal_leave().connect([this] {
        headerHovered_ = false;
        fadeChevron();
    });
    headerRow_.add_controller(motion);
}

// Takes over changed details of the mail without starting a new load; a body that has arrived
// stays. An equal message returns early and spares the redraw.
void ThreadMessageSection::setMessage(const model::MailMessage& message) {
    if (message == message_) return;
    message_ = message;
    toolbar_->setMessage(message_);
    refreshHeader();
    if (!bodyText_ && !bodyHTML_) refreshBody();  // the snippet may have changed
}

void ThreadMessageSection::setIsLast(bool isLast) {
    isLast_ = isLast;
    divider_.set_visible(!isLast_);
}

// Also run by refreshHeader with the section's own onCollapse_, to put tooltip and chevron back in
// step. The by-value parameter makes that a copy first, so the field is not moved onto itself. An
// empty function means the section cannot be collapsed: no tooltip and no chevron.
void ThreadMessageSection::setOnCollapse(std::function<void()> onCollapse) {
    onCollapse_ = std::move(onCollapse);
    ui::setTooltip(headerRow_, onCollapse_ ? "Collapse this message" : "");
    chevron_.set_visible(static_cast<bool>(onCollapse_));
    // A fade still running would write its own values over the opacity set next.
    releaseAnimation(chevronFade_);
    chevron_.set_opacity(onCollapse_ && headerHovered_ ? 1 : 0);
}

// Starts from the opacity the chevron has at this moment, so a pointer that leaves halfway through
// a fade turns it back without a jump. With animations off, or the chevron unmapped, the target is
// set at once.
void ThreadMessageSection::fadeChevron() {
    const double target = onCollapse_ && headerHovered_ ? 1 : 0;
    releaseAnimation(chevronFade_);
    if (!animationsEnabled() || !chevron_.get_mapped()) {
        chevron_.set_opacity(target);
        return;
    }
    chevronFade_ = makeTimedAnimation(chevron_, chevron_.get_opacity(), target, 150, ADW_EASE_OUT_CUBIC,
                                      [this](double value) { chevron_.set_opacity(value); });
    adw_animation_play(chevronFade_);
}

void ThreadMessageSection::refreshHeader() {
    const auto account = state_.accountList().accountWithID(message_.accountId);
    avatar_->setPerson(message_.senderEmail, reading::senderAvatarName(message_, account));
    const std::string name = reading::senderShownName(message_, account);
    // The width set below is counted in characters, not bytes, with a ceiling of 10: a name of 6
    // characters asks for 6, one of 24 asks for 10.
    senderName_.set_text(name);
    // The name keeps room for its first characters (the address gives way first), so
    // a narrow column never shows it as a bare ellipsis.
    senderName_.set_width_chars(static_cast<int>(std::min<glong>(g_utf8_strlen(name.c_str(), -1), 10)));
    senderAddress_.set_text(message_.senderEmail);
    // The sender's menu speaks of the name shown, or the stored name when no account is known.
    std::optional<std::string> menuName = account ? std::optional<std::string>(name) : message_.senderName;
    senderGroup_.remove_action_group("addr");
    attachAddressMenu(senderGroup_, menuName, message_.senderEmail);
    setOnCollapse(onCollapse_);
    refreshDate();
}

void ThreadMessageSection::refreshDate() {
    // The internal date wins over the message's own date when it is present.
    const Instant date = message_.internalDate.value_or(message_.date);
    date_.set_text(model::DateDisplay::current().formatDetailDate(date, state_.preferences().showsHeaderDateAge.get(), Instant::now()));
}

// Rebuilds both lines from the raw header values, leaving out one that is missing or empty, and
// hides the box when neither remains. It must run after applyBody has stored new values, and again
// when a line is expanded.
void ThreadMessageSection::refreshRecipients() {
    clearChildren(recipients_);
    if (toRaw_ && !toRaw_->empty()) recipients_.append(*makeRecipientLine("To", *toRaw_));
    if (ccRaw_ && !ccRaw_->empty()) recipients_.append(*makeRecipientLine("Cc", *ccRaw_));
    recipients_.set_visible(recipients_.get_first_child() != nullptr);
    // "Copy All Recipients" depends on the lines.
    senderGroup_.remove_action_group("addr");
    const auto account = state_.accountList().accountWithID(message_.accountId);
    attachAddressMenu(senderGroup_,
                      account ? std::optional<std::string>(account->senderNameOrEmailForMessage(message_))
                              : message_.senderName,
                      message_.senderEmail);
}

// The label does three jobs: it is the visible title, part of the widget name, and the key in
// expandedRecipientLines_ that makes the line come back expanded after a redraw.
Gtk::Widget* ThreadMessageSection::makeRecipientLine(const std::string& label, const std::string& raw) {
    const auto line = reading::recipientLine(raw, expandedRecipientLines_.contains(label));
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->set_name("recipients-" + label);
    auto* title = Gtk::make_managed<Gtk::Label>(label);
    title->add_css_class("nalvo-recipient-label");
    title->add_css_class("dim-label");
    title->set_size_request(20, -1);
    title->set_xalign(0);
    title->set_valign(Gtk::Align::START);
    title->set_margin_top(2);
    row->append(*title);
    // Each address is a Tab stop of its own, in the order the line shows them (a flow
    // box keeps Tab for its own cursor, and holds on to it when no cell takes the focus).
    auto* flow = Gtk::make_managed<WrapBox>(5, 5);
    flow->set_hexpand(true);
    for (const auto& entry : line.shown) {
        // Shift+F10 or the Menu key opens its menu.
        auto* token = Gtk::make_managed<FocusableBox>();
        token->add_css_class("nalvo-recipient-token");
        token->set_name("recipient-token");
        token->set_halign(Gtk::Align::START);
        // When the label is the bare address, the ellipsis set below goes in the middle, so its
        // start and domain stay readable. A name is cut at its end instead.
        const auto shown = reading::recipientTokenLabel(entry);
        auto* text = Gtk::make_managed<Gtk::Label>(shown);
        text->set_single_line_mode(true);
        // A long name or address shortens in a narrow column; the tooltip has it whole.
        text->set_ellipsize(shown == entry.email ? Pango::EllipsizeMode::MIDDLE : Pango::EllipsizeMode::END);
        token->append(*text);
        ui::setTooltip(*token, reading::recipientTokenTooltip(entry));
        setAccessibleLabel(*token, reading::recipientTokenAccessibleLabel(entry));
        attachAddressMenu(*token, entry.name, entry.email);
        flow->append(*token);
    }
    if (line.moreChipTitle) {
        auto* more = Gtk::make_managed<Gtk::Button>(*line.moreChipTitle);
        more->set_name("recipients-more");
        more->add_css_class("flat");
        more->add_css_class("nalvo-more-chip");
        ui::setTooltip(*more, *line.moreChipTooltip);
        more->signal_clicked().connect([this, label] {
            expandedRecipientLines_.insert(label);
            // The redraw destroys this very button, so it waits until the click signal has
            // finished. The label is already in the set by then, and the new line is built
            // expanded.
            lifetime_.idle([this] { refreshRecipients(); });
        });
        flow->append(*more);
    }
    ui::labelledBy(*flow, *title);
    row->append(*flow);
    return row;
}

// Builds an action group and a menu from the same list of items, so that each menu entry has an
// action behind it. The name and address are captured as they are now; a change in either needs a
// new call.
void ThreadMessageSection::attachAddressMenu(Gtk::Widget& widget, std::optional<std::string> name, std::string email) {
    auto group = Gio::SimpleActionGroup::create();
    // Captures the widget by reference. The group holding these closures is inserted into that
    // same widget.
    auto copy = [&widget](std::string text) {
        widget.get_clipboard()->set_text(text);
    };
    const auto items = reading::addressMenuItems(name, email, toRaw_, ccRaw_);
    auto menu = Gio::Menu::create();
    auto copySection = Gio::Menu::create();
    auto otherSection = Gio::Menu::create();
    for (const auto& item : items) {
        std::string action;
        std::function<void()> run;
        switch (item.command) {
            case reading::AddressMenuCommand::copyAddress:
                action = "copy-address";
                run = [copy, email] { copy(email); };
                break;
            case reading::AddressMenuCommand::copyNameAndAddress:
                action = "copy-name-and-address";
                run = [copy, name, email] { copy(reading::nameAndAddressText(name, email)); };
                break;
            case reading::AddressMenuCommand::copyAllRecipients:
                action = "copy-all-recipients";
                // Reads the recipient fields at the moment of the click. Whether the entry is
                // offered was settled when the menu was built, which is why refreshRecipients
                // attaches the sender's menu again.
                run = [this, copy] { copy(reading::allRecipientsText(toRaw_, ccRaw_)); };
                break;
            case reading::AddressMenuCommand::newMessage:
                action = "new-message";
                run = [this, email] { state_.compose().composeMessageTo(email, message_.accountId); };
                break;
            case reading::AddressMenuCommand::showMail:
                action = "show-mail";
                run = [this, email] { searchMessagesFrom(email); };
                break;
        }
        group->add_action(action, run);
        const std::string title = menuLabel(item.title);
        // Copy commands go into the first section and the rest into the second. The prefix added
        // to the action name must match the group name given to insert_action_group, or the entry
        // would find no action.
        const bool copying = item.command == reading::AddressMenuCommand::copyAddress ||
                             item.command == reading::AddressMenuCommand::copyNameAndAddress ||
                             item.command == reading::AddressMenuCommand::copyAllRecipients;
        (copying ? copySection : otherSection)->append(title, "addr." + action);
    }
    menu->append_section(copySection);
    menu->append_section(otherSection);
    widget.insert_action_group("addr", group);

    // A redraw attaches again, replacing the earlier menu.
    attachContextMenu(widget, [&widget, menu](double x, double y) {
        auto* popover = Gtk::make_managed<Gtk::PopoverMenu>(menu);
        popover->set_name("address-menu");
        // With the widget as its parent, the popover finds the "addr" actions by looking up the
        // widget tree.
        popover->set_parent(widget);
        placeMenuAt(*popover, x, y);
        popover->signal_closed().connect([popover] {
            Glib::signal_idle().connect_once([popover] { popover->unparent(); });
        });
        popover->popup();
        return true;
    });
}

// Does nothing without an account. The query is set before it is recorded, because the recent
// entry is read back from searchQuery.
void ThreadMessageSection::searchMessagesFrom(const std::string& address) {
    if (state_.accountList().accounts.get().empty()) return;
    state_.search().beginSearch();
    state_.search().updateSearchQuery("from:" + address);
    state_.search().recordRecentSearch(state_.search().searchQuery.get());
    state_.search().dismissSearchSuggestions();
}

// Both kinds of body send their link clicks here. The web link opens in the browser, a compose
// link goes to the mailto handler, and another decision opens nothing.
void ThreadMessageSection::openLink(const std::string& url) {
    const auto decision = render::decideLinkClick(url, state_.preferences().blockTrackers.get());
    if (decision.action == render::LinkAction::openInBrowser)
        render::openInBrowser(decision.url);
    else if (decision.action == render::LinkAction::compose)
        state_.openMailtoURL(decision.url);
}

// Turns text into label markup by walking the links and copying the stretches between them. Text
// and URLs are escaped, so an ampersand or angle bracket in a mail is shown as written instead of
// breaking the markup.
Gtk::Widget* ThreadMessageSection::makePlainText(const std::string& text, bool secondary) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    std::string markup;
    std::size_t at = 0;
    // Expects links in ascending order without overlap, since the unsigned difference begin - at
    // would wrap otherwise. With one link from 6 to 11 in a text of 15 bytes, bytes 0 to 5 are
    // copied, 6 to 10 go inside the tag, and the line after the loop adds 11 to 14.
    for (const auto& link : reading::detectLinks(text)) {
        markup += Glib::Markup::escape_text(text.substr(at, link.begin - at));
        markup += "<a href=\"" + Glib::Markup::escape_text(link.url) + "\">" +
                  Glib::Markup::escape_text(text.substr(link.begin, link.end - link.begin)) + "</a>";
        at = link.end;
    }
    markup += Glib::Markup::escape_text(text.substr(at));
    label->set_markup(markup);
    label->set_selectable(true);
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label->set_xalign(0);
    label->set_halign(Gtk::Align::FILL);
    label->set_hexpand(true);
    if (secondary) label->add_css_class("dim-label");
    Pango::AttrList attributes;
    // The setting is a percentage and Pango wants a factor: 125 becomes 1.25.
    auto scale = Pango::Attribute::create_attr_scale(static_cast<double>(state_.preferences().readingZoomPercent.get()) / 100.0);
    attributes.insert(scale);
    label->set_attributes(attributes);
    // The handler is connected ahead of the default one, and returning true stops GTK from opening
    // the link itself, so openLink alone decides.
    label->signal_activate_link().connect(
        [this](const Glib::ustring& uri) {
            openLink(uri);
            return true;
        },
        false);
    return label;
}

// Chooses one of four contents in this order: the HTML view, the spinner, the plain text with or
// without a fold, and last the snippet. It reads fields and preferences and may be called at any
// time after construction. hasHTML() must imply that bodyHTML_ is set, as it is dereferenced
// below.
void ThreadMessageSection::refreshBody() {
    const bool white = state_.preferences().useWhiteMessageBodyBackground.get();
    if (white)
        bodyArea_.add_css_class("nalvo-white-body");
    else
        bodyArea_.remove_css_class("nalvo-white-body");

    if (!reveal_.isLoadingBody() && hasHTML()) {
        const bool folds = state_.preferences().foldQuotedText.get();
        // An existing view is kept and just updated, unless the fold setting differs from the one
        // it was built with. An empty htmlViewFolds_ differs from both true and false.
        if (!htmlView_ || htmlViewFolds_ != folds) {
            clearChildren(bodyArea_);
            // The setting is read once by the view: a change builds a new one.
            htmlView_ = web_.makeBodyView(folds, render::smallestBodyHeight);
            htmlViewFolds_ = folds;
            htmlView_->set_name("html-body");
            htmlView_->set_hexpand(true);
            htmlView_->signalHeightChanged().connect([this](double) { reveal_.heightChanged(hasHTML()); });
            // Names can arrive after the body was drawn, so the badge is refreshed from here as
            // well.
            htmlView_->signalBlockedTrackers().connect([this](const std::vector<std::string>& names) {
                blockedTrackers_ = names;
                refreshTrackerBadge();
            });
            // Takes just the URL from the view's decision; openLink decides again with the current
            // tracker setting.
            htmlView_->signalLinkActivated().connect([this](const render::LinkDecision& decision) { openLink(decision.url); });
            bodyArea_.append(*htmlView_);
        }
        render::BodyViewOptions options;
        options.useWhiteBackground = white;
        options.allowsInsecureContent = state_.preferences().loadInsecureRemoteContent.get();
        options.blocksTrackers = state_.preferences().blockTrackers.get();
        options.zoom = static_cast<double>(state_.preferences().readingZoomPercent.get()) / 100.0;
        // Dark is passed on just when the app is dark and the white background is off. A white
        // page in a dark app is therefore rendered as light.
        options.colorScheme = !white && isDarkScheme() ? render::ColorScheme::dark : render::ColorScheme::light;
        htmlView_->update(*bodyHTML_, options);
        return;
    }

    clearChildren(bodyArea_);
    // The view was destroyed with the other children. Without this reset the next HTML pass would
    // reuse a dead pointer.
    htmlView_ = nullptr;
    htmlViewFolds_.reset();
    if (reveal_.isLoadingBody()) {
        auto* spinner = Gtk::make_managed<Gtk::Spinner>();
        spinner->set_name("body-spinner");
        spinner->set_halign(Gtk::Align::START);
        spinner->start();
        bodyArea_.append(*spinner);
        return;
    }
    if (bodyText_ && !bodyText_->empty()) {
        // With folding off, or no quoted trailer found, the whole text goes into one label.
        // Otherwise the trailer stands behind a button and is built while showsPlainTextQuote_ is
        // on.
        const auto split = state_.preferences().foldQuotedText.get() ? reading::splitQuotedReplyTrailer(*bodyText_) : std::nullopt;
        if (!split) {
            bodyArea_.append(*makePlainText(*bodyText_, false));
            return;
        }
        auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        stack->append(*makePlainText(split->body, false));
        auto* toggle = Gtk::make_managed<Gtk::Button>("•••");
        toggle->set_name("trimmed-content-toggle");
        toggle->add_css_class("flat");
        toggle->add_css_class("caption");
        toggle->add_css_class("nalvo-trim-toggle");
        toggle->set_halign(Gtk::Align::START);
        ui::setTooltip(*toggle, showsPlainTextQuote_ ? reading::hideTrimmedContentText : reading::showTrimmedContentText);
        toggle->signal_clicked().connect([this] {
            showsPlainTextQuote_ = !showsPlainTextQuote_;
            // The button being clicked is itself replaced by refreshBody, so the redraw is put off
            // until its signal is done.
            lifetime_.idle([this] { refreshBody(); });
        });
        stack->append(*toggle);
        if (showsPlainTextQuote_) {
            auto* quoted = makePlainText(split->trailer, true);
            quoted->set_name("trimmed-content");
            stack->append(*quoted);
        }
        bodyArea_.append(*stack);
        return;
    }
    // Reached when there is no HTML and the text is missing or empty: before the load, after a
    // failed fetch, or for a mail without text. The dimmed style sets the snippet apart from a
    // real body.
    auto* snippet = makePlainText(message_.snippet, true);
    snippet->set_name("body-snippet");
    bodyArea_.append(*snippet);
}

void ThreadMessageSection::refreshTrackerBadge() {
    // Turning the setting off hides the badge but leaves the collected names in place.
    const bool shows = state_.preferences().blockTrackers.get() && !blockedTrackers_.empty();
    trackerBadge_.set_visible(shows);
    if (!shows) return;
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 3);
    content->append(*symbolImage("shield.lefthalf.filled"));
    content->append(*Gtk::make_managed<Gtk::Label>(reading::trackerBadgeText(blockedTrackers_.size())));
    trackerBadge_.set_child(*content);

    // Child and popover are built afresh on each call and replace the earlier ones, so count and
    // list come from the same names.
    auto* popover = Gtk::make_managed<Gtk::Popover>();
    popover->set_position(Gtk::PositionType::TOP);
    auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    list->set_name("tracker-popover");
    for (auto side : {&Gtk::Widget::set_margin_start, &Gtk::Widget::set_margin_end, &Gtk::Widget::set_margin_top,
                      &Gtk::Widget::set_margin_bottom})
        (list->*side)(14);
    auto* heading = Gtk::make_managed<Gtk::Label>("Blocked trackers");
    heading->add_css_class("heading");
    heading->set_xalign(0);
    list->append(*heading);
    for (const auto& entry : reading::blockedTrackerSummary(blockedTrackers_)) {
        auto* row = Gtk::make_managed<Gtk::Label>(reading::trackerSummaryRowText(entry));
        row->set_selectable(true);
        row->set_xalign(0);
        list->append(*row);
    }
    auto* note = Gtk::make_managed<Gtk::Label>(
        "These images would have told the sender when and where you opened this mail.");
    note->add_css_class("caption");
    note->add_css_class("dim-label");
    note->set_wrap(true);
    note->set_max_width_chars(36);
    note->set_xalign(0);
    list->append(*note);
    popover->set_child(*list);
    trackerBadge_.set_popover(*popover);
}

// Brings the body area in line with reveal_, which calls this on its changes. A body not yet
// visible is made almost transparent rather than hidden, so it keeps its place in the layout.
void ThreadMessageSection::applyBodyOpacity() {
    const double target = reveal_.isVisible() ? 1.0 : 0.01;
    // Redraws when the loading state and the presence of a spinner disagree. The spinner is
    // recognised by the widget name that refreshBody gives it, so the two strings must stay the
    // same.
    if (reveal_.isLoadingBody() != (bodyArea_.get_first_child() && bodyArea_.get_first_child()->get_name() == "body-spinner"))
        refreshBody();
    if (target == opacity_) return;
    releaseAnimation(fade_);
    const bool fades = reveal_.isBodyRevealed() && animationsEnabled() && get_mapped();
    // Holds the target, not the opacity of the moment. A repeated call during a fade therefore
    // returns early above and does not start it over.
    opacity_ = target;
    if (!fades) {
        bodyArea_.set_opacity(target);
        return;
    }
    fade_ = makeTimedAnimation(bodyArea_, bodyArea_.get_opacity(), target, 220, ADW_EASE_OUT_CUBIC,
                               [this](double value) { bodyArea_.set_opacity(value); });
    adw_animation_play(fade_);
}

void ThreadMessageSection::startLoad() {
    reveal_.beginLoad();
    // Captures nothing and takes what it needs as parameters: these are copied into the
    // coroutine's frame, while captures would vanish with the lambda when startLoad returns. The
    // state is passed by reference and must outlive the task.
    auto load = [](std::weak_ptr<const void> alive, ThreadMessageSection* self, state::AppState& state,
                   model::MailMessage message) -> Task<void> {
        auto listAttachments = [&state, message]() -> Task<std::vector<model::MailAttachment>> {
            try {
                co_return co_await state.reading().loadMessageBody(message);
            } catch (const CancelledError&) {
                // Cancellation has to travel on and end the task. Other standard exceptions become
                // an empty list, so the body is still shown when its attachments cannot be listed.
                throw;
            } catch (const std::exception&) {
                co_return std::vector<model::MailAttachment>{};
            }
        };
        // A cached body skips the spinner. The section is redrawn once the attachments are known,
        // because finishBodyLoad handles body, recipients and attachments together.
        if (auto cached = state.reading().cachedBodyForDisplay(message)) {
            self->applyBody(*cached);
            auto attachments = co_await listAttachments();
            if (alive.expired()) co_return;
            self->attachments_ = std::move(attachments);
            self->finishBodyLoad();
            co_return;
        }
        self->reveal_.startSpinner();
        auto body = co_await state.reading().fetchMessageBody(message, true);
        if (alive.expired()) co_return;
        // A fetch without a result clears the fields and still finishes in the normal way, so
        // refreshBody falls back to the snippet instead of leaving a spinner.
        if (!body) {
            self->bodyText_.reset();
            self->bodyHTML_.reset();
            self->toRaw_.reset();
            self->ccRaw_.reset();
            self->attachments_.clear();
            self->reveal_.fetchEnded();
            self->finishBodyLoad();
            co_return;
        }
        self->applyBody(*body);
        auto attachments = co_await listAttachments();
        if (alive.expired()) co_return;
        self->attachments_ = std::move(attachments);
        // Pairs with startSpinner and comes before finishBodyLoad, since refreshBody draws the
        // spinner for as long as reveal_ reports loading.
        self->reveal_.fetchEnded();
        self->finishBodyLoad();
    };
    bodyTask_ = spawn(state_.scheduler(), load(lifetime_.token(), this, state_, message_));
}

// Stores the parts without drawing them; finishBodyLoad has to follow. The resolved HTML is
// preferred and the plain bodyHTML is used when there is none.
void ThreadMessageSection::applyBody(const model::MailMessageBody& body) {
    bodyText_ = body.bodyText;
    bodyHTML_ = body.bodyHTMLResolved ? body.bodyHTMLResolved : body.bodyHTML;
    toRaw_ = body.toRaw;
    ccRaw_ = body.ccRaw;
}

// The common end of the cached, fetched and failed paths. It expects the body fields and
// attachments_ to be final, as the recipients, body and attachment list are all rebuilt from them.
void ThreadMessageSection::finishBodyLoad() {
    bodyLoaded_ = true;
    refreshRecipients();
    refreshBody();
    clearChildren(attachmentList_);
    if (!attachments_.empty()) {
        // Pictures the body already shows get no second preview above the chips.
        std::set<UUID> inlineIDs;
        for (const auto& shown : attachments::inlineReferencedAttachments(bodyHTML_.value_or(""), attachments_))
            inlineIDs.insert(shown.id);
        auto* list = Gtk::make_managed<AttachmentListView>(state_, message_, attachments_, std::move(inlineIDs));
        list->set_hexpand(true);
        attachmentList_.append(*list);
    }
    attachmentList_.set_visible(!attachments_.empty());
    // Comes after refreshBody, so an HTML view is already in place. The flag tells reveal_ whether
    // there is such a view, whose height changes are reported to it.
    reveal_.finishBodyLoad(hasHTML());
    loadInvitation();
}

void ThreadMessageSection::loadInvitation() {
    // The flag allows one request per section, which prevents a second card. It is set after the
    // candidate check, so attachments without a calendar file do not use up the attempt.
    if (invitationRequested_ || calendar::calendarCandidates(attachments_).empty()) return;
    invitationRequested_ = true;
    auto load = [](std::weak_ptr<const void> alive, ThreadMessageSection* self, state::AppState& state,
                   model::MailMessage message, std::vector<model::MailAttachment> attachments) -> Task<void> {
        auto invite = co_await state.reading().loadCalendarInvite(message, std::move(attachments));
        // Without an invitation the slot stays hidden and empty. The token is checked before self
        // is used, because the section may be gone after the wait.
        if (alive.expired() || !invite) co_return;
        self->invitationSlot_.append(*Gtk::make_managed<InvitationCardView>(state, message, std::move(*invite)));
        self->invitationSlot_.set_visible(true);
    };
    invitationTask_ = spawn(state_.scheduler(), load(lifetime_.token(), this, state_, message_, attachments_));
}

}  // namespace nalvo::ui

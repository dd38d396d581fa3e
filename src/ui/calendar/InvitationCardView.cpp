/*
 * Builds the card's widgets once in the constructor and afterwards drives them from a few flags:
 * user actions and finished coroutines change a flag, and refresh() turns the flags into labels,
 * visibility and sensitivity. What the calendar holds arrives later, through
 * refreshCalendarState(), which runs again whenever the shared calendar signal fires;
 * addToCalendar() emits that signal itself. The coroutines take a weak lifetime token and test it
 * before they touch the card, since the card may be destroyed while they are suspended.
 */
#include "ui/calendar/InvitationCardView.h"

#include "base/CancelledError.h"
#include "model/TextUtilities.h"
#include "ui/web/WebLayer.h"
#include "viewrules/calendar/InvitationCardRules.h"
#include "viewrules/common/SymbolIcons.h"
#include "ui/common/Tooltip.h"

#include <pangomm/attrlist.h>

#include <gtk/gtk.h>

namespace nalvo::ui {

namespace {

using calendar::CalendarInvite;

// The image is managed, so it belongs to the container the caller appends it to.
Gtk::Image* symbol(const std::string& name, int pixels) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(symbolicIconName(name));
    image->set_pixel_size(pixels);
    return image;
}

// Slot of an answer in answers_. Declined leaves the switch and shares the final return, so the
// result stays within 0 to 2, the bounds of the array.
std::size_t indexOf(CalendarInvite::Answer answer) {
    switch (answer) {
    case CalendarInvite::Answer::accepted: return 0;
    case CalendarInvite::Answer::tentative: return 1;
    case CalendarInvite::Answer::declined: break;
    }
    return 2;
}

}  // namespace

InvitationCardView::InvitationCardView(state::AppState& state, model::MailMessage message,
                                       calendar::CalendarInvite invite)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8),
      state_(state),
      message_(std::move(message)),
      invite_(std::move(invite)) {
    // The order of the build calls is the order on screen: header, details, answer line, actions,
    // note, offer.
    set_name("invitation-card");
    add_css_class("nalvo-invitation-card");
    buildHeader();
    buildDetails();
    answerLine_.set_name("invitation-answer");
    answerLine_.add_css_class("nalvo-invitation-answer");
    answerLine_.set_xalign(0);
    append(answerLine_);
    buildActions();

    lifetime_ += state_.preferences().invitationAnswers.signalChanged().connect([this] { refresh(); });
    lifetime_ += state_.invitationCalendar().signalChanged.connect([this] { refreshCalendarState(); });
    // Flags still have their defaults here, so the card first appears as not in the calendar; the
    // look-up started next corrects that when it finishes.
    refresh();
    refreshCalendarState();
}

// The lifetime goes first, so a coroutine that resumes later finds its token expired. Only the
// calendar look-up has a handle to cancel; sending and adding rely on the token.
InvitationCardView::~InvitationCardView() {
    lifetime_.reset();
    calendarTask_.cancel();
}

void InvitationCardView::buildHeader() {
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* icon = symbol(invite_.isCancelled ? "calendar.badge.minus" : "calendar", 16);
    icon->add_css_class(invite_.isCancelled ? "error" : "accent");
    header->append(*icon);
    auto* title = Gtk::make_managed<Gtk::Label>(calendar::invitationTitle(invite_));
    title->set_name("invitation-title");
    title->add_css_class("nalvo-invitation-title");
    title->set_selectable(true);
    title->set_xalign(0);
    if (invite_.isCancelled) {
        Pango::AttrList attributes;
        auto strike = Pango::Attribute::create_attr_strikethrough(true);
        attributes.insert(strike);
        title->set_attributes(attributes);
    }
    // The invitation's text comes from mail: a word without spaces must not widen the column.
    wrapAnywhere(*title);
    header->append(*title);
    const auto badge = calendar::invitationBadge(invite_);
    if (badge != calendar::InvitationBadge::none) {
        auto* label = Gtk::make_managed<Gtk::Label>(badge == calendar::InvitationBadge::cancelled ? "Cancelled" : "Updated");
        label->set_name("invitation-badge");
        label->add_css_class("nalvo-invitation-badge");
        label->add_css_class(badge == calendar::InvitationBadge::cancelled ? "nalvo-badge-cancelled" : "nalvo-badge-updated");
        label->set_valign(Gtk::Align::CENTER);
        header->append(*label);
    }
    append(*header);
}

// Appends to the end of details_ and returns the row so that the caller can name it or, as
// refresh() does with the conflict row, remove it again. A row added after construction therefore
// comes last.
Gtk::Box* InvitationCardView::detailRow(const std::string& symbolName, const std::string& text, bool warning) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* icon = symbol(symbolName, 12);
    // A fixed width of 14 for a 12 pixel icon makes the texts of all rows start at the same place;
    // the link row below uses the same width.
    icon->set_size_request(14, -1);
    icon->set_valign(Gtk::Align::START);
    row->append(*icon);
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_selectable(true);
    wrapAnywhere(*label);
    label->set_xalign(0);
    label->set_hexpand(true);
    row->append(*label);
    row->add_css_class("nalvo-invitation-detail");
    if (warning) row->add_css_class("warning");
    else row->add_css_class("dim-label");
    details_.append(*row);
    return row;
}

// A row appears only when its value exists, so an invitation without a recurrence or with an empty
// location leaves no gap.
void InvitationCardView::buildDetails() {
    const std::string locale = calendar::currentLocaleID();
    const std::string zone = calendar::currentTimeZoneID();
    if (auto when = calendar::invitationWhenText(invite_, locale, zone)) detailRow("clock", *when)->set_name("invitation-when");
    if (invite_.recurrence) detailRow("repeat", *invite_.recurrence);
    if (invite_.location && !invite_.location->empty()) {
        if (calendar::isWebLocation(*invite_.location)) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
            auto* icon = symbol("mappin.and.ellipse", 12);
            icon->set_size_request(14, -1);
            row->append(*icon);
            auto* link = Gtk::make_managed<Gtk::Button>();
            auto* text = Gtk::make_managed<Gtk::Label>(*invite_.location);
            // A long link is cut in the middle, so its beginning and end stay readable; the
            // tooltip carries it whole.
            text->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
            text->set_single_line_mode(true);
            link->set_child(*text);
            link->add_css_class("flat");
            link->add_css_class("nalvo-invitation-link");
            ui::setTooltip(*link, *invite_.location);
            // The handler owns a copy of the address and needs nothing from the card when clicked.
            link->signal_clicked().connect([url = *invite_.location] { render::openInBrowser(url); });
            row->append(*link);
            row->add_css_class("dim-label");
            details_.append(*row);
        } else {
            detailRow("mappin.and.ellipse", *invite_.location);
        }
    }
    if (auto organizer = calendar::organizerText(invite_)) detailRow("person", *organizer)->set_name("invitation-organizer");
    append(details_);
}

void InvitationCardView::buildActions() {
    const auto kind = calendar::invitationActions(invite_);
    actions_.set_name("invitation-actions");
    // All three buttons are set up for every kind of invitation but placed only when it can be
    // answered. As members they exist either way, so refresh() and answerButton() need no check.
    for (auto answer : calendar::allAnswers) {
        Gtk::Button& button = answers_[indexOf(answer)];
        button.set_label(std::string(calendar::answerButtonTitle(answer)));
        button.set_name(std::string("answer-") + std::string(calendar::rawValue(answer)));
        button.signal_clicked().connect([this, answer] { sendAnswer(answer); });
        if (kind == calendar::InvitationActions::answer) answerButtons_.append(button);
    }
    noteToggle_.add_css_class("flat");
    noteToggle_.set_name("note-toggle");
    noteToggle_.signal_clicked().connect([this] { toggleNote(); });
    if (kind == calendar::InvitationActions::answer) answerButtons_.append(noteToggle_);
    sending_.set_size_request(16, 16);
    trailingActions_.append(sending_);

    inCalendar_.append(*symbol("checkmark", 12));
    inCalendar_.append(*Gtk::make_managed<Gtk::Label>("In Calendar"));
    inCalendar_.add_css_class("dim-label");
    inCalendar_.set_name("in-calendar");
    auto* addContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    addContent->append(*symbol("calendar.badge.plus", 14));
    addContent->append(*Gtk::make_managed<Gtk::Label>("Add to Calendar"));
    addToCalendar_.set_child(*addContent);
    addToCalendar_.add_css_class("flat");
    addToCalendar_.set_name("add-to-calendar");
    // An event without a start cannot be added from this button. refresh() changes only the
    // button's visibility, so the setting holds for the life of the card.
    addToCalendar_.set_sensitive(invite_.start.has_value());
    addToCalendar_.signal_clicked().connect([this] { addToCalendar(); });
    calendarStatus_.append(inCalendar_);
    calendarStatus_.append(addToCalendar_);
    calendarStatus_.add_css_class("nalvo-invitation-status");
    trailingActions_.append(calendarStatus_);
    auto* line = Gtk::make_managed<LeadingTrailingRow>(answerButtons_, trailingActions_, 12, 6);
    line->set_hexpand(true);
    actions_.append(*line);
    // With no actions the whole row is left out, calendar status included. For a kind that is
    // neither none nor answer, the row holds the status without answer buttons.
    if (kind != calendar::InvitationActions::none) append(actions_);

    note_.set_name("invitation-note");
    note_.set_placeholder_text("Note to the organizer");
    note_.set_visible(false);
    append(note_);

    offer_.set_name("invitation-offer");
    auto* question = Gtk::make_managed<Gtk::Label>(std::string(calendar::kAddToCalendarOffer));
    question->set_wrap(true);
    question->set_xalign(0);
    question->set_hexpand(true);
    offer_.append(*question);
    add_.add_css_class("suggested-action");
    add_.signal_clicked().connect([this] { addToCalendar(); });
    notNow_.add_css_class("flat");
    notNow_.signal_clicked().connect([this] { declineOffer(); });
    offer_.append(add_);
    offer_.append(notNow_);
    append(offer_);
}

Gtk::Button& InvitationCardView::answerButton(CalendarInvite::Answer answer) { return answers_[indexOf(answer)]; }

// Combines the answer kept for this account and event uid with the attendee status for the
// account. The card stores no answer of its own, so refresh() picks up a change made elsewhere.
std::optional<CalendarInvite::Answer> InvitationCardView::currentAnswer() const {
    return calendar::currentAnswer(state_.reading().invitationAnswer(message_.accountId, invite_.uid),
                                   state_.reading().invitationAttendee(invite_, message_.accountId).status);
}

// Brings every changing widget in line with the flags, and can be called any number of times. Code
// that changes a flag must call it, or the card keeps showing the old state.
void InvitationCardView::refresh() {
    const auto answer = currentAnswer();
    answerLine_.set_visible(answer.has_value());
    if (answer) {
        answerLine_.set_text(calendar::answerLineText(*answer));
        // Both classes come off first: after a change from accepted to declined, "success" would
        // otherwise stay beside "dim-label".
        answerLine_.remove_css_class("success");
        answerLine_.remove_css_class("dim-label");
        answerLine_.add_css_class(*answer == CalendarInvite::Answer::declined ? "dim-label" : "success");
    }
    for (auto each : calendar::allAnswers) {
        Gtk::Button& button = answers_[indexOf(each)];
        // An empty optional equals no answer, so before the first answer none of the three is
        // highlighted.
        if (answer == each) button.add_css_class("suggested-action");
        else button.remove_css_class("suggested-action");
        button.set_sensitive(!isSending_);
    }
    noteToggle_.set_label(showsComment_ ? "Hide Note" : "Add Note");
    noteToggle_.set_sensitive(!isSending_);
    sending_.set_visible(isSending_);
    sending_.set_spinning(isSending_);
    note_.set_visible(showsComment_ && calendar::invitationActions(invite_) == calendar::InvitationActions::answer);
    inCalendar_.set_visible(isInCalendar_);
    addToCalendar_.set_visible(!isInCalendar_);
    // Once the event is in the calendar the offer disappears, even while offersAdd_ is still true.
    offer_.set_visible(offersAdd_ && !isInCalendar_);

    const std::string locale = calendar::currentLocaleID();
    const std::string zone = calendar::currentTimeZoneID();
    // The row is rebuilt rather than updated. Removing a managed row gives up the container's hold
    // on it, so the pointer is cleared at once; it stays null when there is no conflict text.
    if (conflictRow_) {
        details_.remove(*conflictRow_);
        conflictRow_ = nullptr;
    }
    if (auto text = calendar::conflictsText(conflicts_, locale, zone)) {
        conflictRow_ = detailRow("exclamationmark.triangle", *text, true);
        conflictRow_->set_name("invitation-conflicts");
    }
}

void InvitationCardView::refreshCalendarState() {
    // The lambda captures nothing, because its closure is gone when this function returns while
    // the coroutine may still be suspended. Parameters live in the coroutine's own frame; the
    // store is a reference and has to outlive the task.
    auto run = [](std::weak_ptr<const void> alive, InvitationCardView* self,
                  const calendar::InviteCalendarStore& store, CalendarInvite invite) -> Task<void> {
        auto conflicts = co_await store.conflicts(invite);
        if (alive.expired()) co_return;
        self->conflicts_ = std::move(conflicts);
        const bool contained = co_await store.containsEvent(invite);
        // The card can go away during either wait, so the token is tested again after the second.
        if (alive.expired()) co_return;
        self->isInCalendar_ = contained;
        self->calendarStateKnown_ = true;
        self->refresh();
    };
    // An earlier look-up is cancelled so that its older result cannot overwrite the new one. Until
    // the new one ends, conflicts_ and isInCalendar_ keep their previous values and only
    // calendarStateKnown_ tells that they are being checked.
    calendarTask_.cancel();
    calendarStateKnown_ = false;
    calendarTask_ = spawn(state_.scheduler(),
                          run(lifetime_.token(), this, state_.invitationCalendar().store(), invite_));
}

void InvitationCardView::sendAnswer(CalendarInvite::Answer answer) {
    // Ignores a second call while one answer is on its way; refresh() also disables the buttons
    // for that time.
    if (isSending_) return;
    isSending_ = true;
    refresh();
    auto run = [](std::weak_ptr<const void> alive, InvitationCardView* self, state::AppState& state,
                  CalendarInvite invite, model::MailMessage message, CalendarInvite::Answer answer,
                  std::string note) -> Task<void> {
        const bool sent =
            co_await state.reading().answerInvitation(std::move(invite), std::move(message), answer, note);
        if (alive.expired()) co_return;
        self->isSending_ = false;
        // Only a sent answer closes and empties the note. After a failure the text stays, so the
        // user can try again without retyping it.
        if (sent) {
            self->showsComment_ = false;
            self->note_.set_text("");
            self->offersAdd_ = calendar::offersAddAfterAnswer(answer, self->isInCalendar_);
        }
        self->refresh();
    };
    // Read before the task starts, so later typing does not change what is sent. "  Running late "
    // goes out as "Running late", and a note of spaces alone as an empty string.
    const std::string note(model::trimWhitespace(std::string(note_.get_text())));
    spawn(state_.scheduler(), run(lifetime_.token(), this, state_, invite_, message_, answer, note));
}

// Works through the shared state rather than the card, so errors can be reported even if the card
// has closed meanwhile. Both "Add to Calendar" and the offer's "Add" end up here.
void InvitationCardView::addToCalendar() {
    auto run = [](std::weak_ptr<const void> alive, InvitationCardView* self, state::AppState& state,
                  CalendarInvite invite) -> Task<void> {
        const calendar::InviteCalendarStore& store = state.invitationCalendar().store();
        // Without access nothing is written and the flags stay as they are, so an open offer
        // remains.
        if (!co_await store.requestAccess()) {
            state.statusLine().showErrorMessage(std::string(calendar::kCalendarNotWritable));
            co_return;
        }
        try {
            // Asks the store again instead of trusting isInCalendar_, which may be out of date; an
            // event already there is not added twice.
            if (!co_await store.containsEvent(invite)) co_await store.addEvent(invite);
        } catch (const CancelledError&) {
            // Cancellation is passed on before the general handler could show it as an error.
            throw;
        } catch (const std::exception&) {
            state.statusLine().showError(std::current_exception(), std::string(calendar::kAddEventFailedContext));
            co_return;
        }
        // Only the offer is withdrawn here. isInCalendar_ is set by the look-up that the signal
        // below starts.
        if (!alive.expired()) {
            self->offersAdd_ = false;
            self->refresh();
        }
        // Every card of the event looks again, this one too.
        state.invitationCalendar().signalChanged.emit();
    };
    spawn(state_.scheduler(), run(lifetime_.token(), this, state_, invite_));
}

void InvitationCardView::toggleNote() {
    showsComment_ = !showsComment_;
    refresh();
    // The focus comes after refresh(), since the entry must be visible to take it. Hiding the note
    // keeps its text.
    if (showsComment_) note_.grab_focus();
}

// Drops the offer only; "Add to Calendar" remains in the action row, and a later answer can bring
// the offer back.
void InvitationCardView::declineOffer() {
    offersAdd_ = false;
    refresh();
}

}  // namespace nalvo::ui

#pragma once

#include "base/TaskHandle.h"
#include "calendar/CalendarInvite.h"
#include "calendar/InviteCalendarStore.h"
#include "model/MailMessage.h"
#include "state/AppState.h"
#include "ui/common/ViewLifetime.h"
#include "ui/common/WrapBox.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <array>
#include <optional>
#include <vector>

namespace nalvo::ui {

// The card under a message that carries a calendar invitation: the event, clashes
// with the user's calendar, the answer given, the three answer buttons with an
// optional note, and the offer to add the event to the calendar file. It loads
// nothing itself; the section hands it the parsed invitation. Main thread.
class InvitationCardView : public Gtk::Box {
public:
    InvitationCardView(state::AppState& state, model::MailMessage message, calendar::CalendarInvite invite);
    ~InvitationCardView() override;

    void sendAnswer(calendar::CalendarInvite::Answer answer);
    void addToCalendar();
    void toggleNote();
    void declineOffer();

    // For tests.
    bool isSending() const { return isSending_; }
    bool offersAdd() const { return offersAdd_; }
    bool isInCalendar() const { return isInCalendar_; }
    bool showsNote() const { return showsComment_; }
    const std::vector<calendar::CalendarEvent>& conflicts() const { return conflicts_; }
    Gtk::Entry& noteField() { return note_; }
    Gtk::Button& answerButton(calendar::CalendarInvite::Answer answer);
    Gtk::Button& addToCalendarButton() { return addToCalendar_; }
    Gtk::Button& addButton() { return add_; }
    Gtk::Label& answerLine() { return answerLine_; }
    Gtk::Box& actionRow() { return actions_; }
    Gtk::Box& calendarStatus() { return calendarStatus_; }
    Gtk::Box& offerRow() { return offer_; }
    std::optional<calendar::CalendarInvite::Answer> currentAnswer() const;
    // The last calendar look-up has finished.
    bool hasCalendarState() const { return calendarStateKnown_; }

private:
    void buildHeader();
    void buildDetails();
    void buildActions();
    void refresh();
    void refreshCalendarState();
    Gtk::Box* detailRow(const std::string& symbol, const std::string& text, bool warning = false);

    state::AppState& state_;
    model::MailMessage message_;
    calendar::CalendarInvite invite_;

    bool isSending_ = false;
    bool showsComment_ = false;
    std::vector<calendar::CalendarEvent> conflicts_;
    bool isInCalendar_ = false;
    bool offersAdd_ = false;
    bool calendarStateKnown_ = false;

    Gtk::Box details_{Gtk::Orientation::VERTICAL, 3};
    Gtk::Box* conflictRow_ = nullptr;
    Gtk::Label answerLine_;
    Gtk::Box actions_{Gtk::Orientation::HORIZONTAL, 6};
    std::array<Gtk::Button, 3> answers_;
    Gtk::Button noteToggle_;
    Gtk::Spinner sending_;
    Gtk::Box calendarStatus_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Box inCalendar_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Button addToCalendar_;
    Gtk::Entry note_;
    Gtk::Box offer_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Button add_{"Add"};
    Gtk::Button notNow_{"Not Now"};
    // The answers on the left, the calendar status at the end; they wrap in a narrow column.
    WrapBox answerButtons_{6, 6};
    Gtk::Box trailingActions_{Gtk::Orientation::HORIZONTAL, 6};

    ViewLifetime lifetime_;
    TaskHandle calendarTask_;
};

}  // namespace nalvo::ui

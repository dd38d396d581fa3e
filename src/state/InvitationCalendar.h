#pragma once

#include "base/Folders.h"
#include "calendar/InviteCalendarStore.h"

#include <sigc++/signal.h>

namespace nalvo::state {

// The user's calendar file that invitation cards read for clashes and add events
// to: <data folder>/Calendar/calendar.ics. Main thread.
class InvitationCalendar {
public:
    explicit InvitationCalendar(const Folders& folders)
        : store_(calendar::InviteCalendarStore::defaultFile(folders.applicationSupport)) {}

    const calendar::InviteCalendarStore& store() const { return store_; }

    // An event was added: every card looks at the calendar again.
    sigc::signal<void()> signalChanged;

private:
    calendar::InviteCalendarStore store_;
};

}  // namespace nalvo::state

#pragma once

#include "base/UUID.h"
#include "model/MailMessage.h"
#include "model/MailThread.h"
#include "model/MailboxSelection.h"

#include <optional>
#include <set>
#include <vector>

namespace nalvo::ui {

// The keys the two mail columns act on, by key position (H is the key at that
// position on any layout).
enum class ColumnKey {
    down,
    up,
    right,
    left,
    backspace,
    forwardDelete,
    h,
    other,
};

// Which mail column has keyboard focus (the state object's `mailColumnFocus`).
enum class ColumnFocus {
    sidebar,
    messageList,
};

// Where keyboard focus sits inside the window.
enum class FocusContext {
    list,       // any control that is not text entry or web content
    textEntry,  // an editable text (entries, search fields, text views)
    webContent, // a web view (message bodies)
};

struct ColumnKeyPress {
    ColumnKey key = ColumnKey::other;
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;
    FocusContext focus = FocusContext::list;
};

// What a key press does to the columns. `pass` leaves the event to normal dispatch;
// every other command swallows it.
struct ColumnKeyCommand {
    enum class Kind {
        pass,
        sidebarUpDown,
        sidebarRight,
        messageListUpDown,
        messageListLeft,
        messageListDelete,
        messageListSnooze,
    };
    Kind kind = Kind::pass;
    int step = 0;            // the up/down commands: +1 down, -1 up
    bool extending = false;  // messageListUpDown: Shift held
    friend bool operator==(const ColumnKeyCommand&, const ColumnKeyCommand&) = default;
};

// The column key table. Ctrl, Alt and Super always pass, as do keys typed into text
// or web content; Shift only extends the message selection and turns Delete and H
// back into ordinary keys.
ColumnKeyCommand decideColumnKey(bool isEnabled, ColumnFocus column, const ColumnKeyPress& press);

// The snooze request of H: none when snoozing is off, the Snoozed mailbox is shown or
// nothing is selected; else the messages to offer the snooze picker.
std::optional<std::vector<model::MailMessage>> snoozeRequestTargets(bool snoozeEnabled,
                                                                     const model::MailboxSelection& shown,
                                                                     std::vector<model::MailMessage> selected);

// Whether Escape leaves the search: while the search panel shows, or while searching
// with nothing selected.
bool searchEscapeEnabled(bool showsSearchPanel, bool isSearchActive, bool selectionIsEmpty);

}  // namespace nalvo::ui

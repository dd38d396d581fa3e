#pragma once

namespace nalvo::state {

// The column of the main window that arrow and list keys act on.
enum class MailColumnFocus {
    sidebar,
    messageList,
};

}  // namespace nalvo::state

#pragma once

#include "base/TaskHandle.h"
#include "base/UUID.h"
#include "state/AppState.h"
#include "ui/common/ViewLifetime.h"
#include "viewrules/reading/ConversationRules.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/stack.h>

#include <adwaita.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::render {
class WebLayer;
}

namespace nalvo::ui {

class EmptyStateView;
class MessageLabelChips;
class ThreadMessageSection;

// The reading pane: the conversation of the selected message (header, its messages as
// full sections or, with "collapse earlier messages", as one-line and folded rows, and a
// stepper between them), or a placeholder. Main thread only.
class MessageDetailView : public Gtk::Box {
public:
    // Without a web layer, message bodies use the program's shared one.
    explicit MessageDetailView(state::AppState* state, render::WebLayer* web = nullptr);
    ~MessageDetailView() override;

    // What the main window hands over: the last selected message (none when several
    // are selected) and how many conversations are selected.
    void setSelection(std::optional<UUID> messageID, std::size_t selectedThreadCount);

    // The stepper's action: -1 or +1.
    void stepMessage(int step);

    std::size_t focusedMessageIndex() const { return focusedMessageIndex_; }
    const reading::OpenMessagesState& openState() const { return open_; }
    // The message sections shown, in order.
    std::vector<ThreadMessageSection*> sections() const;
    // The row or section of a message (item id "expanded-…" / "collapsed-…").
    Gtk::Widget* rowWithKey(const std::string& key) const;
    Gtk::ScrolledWindow& scroller() { return scroller_; }

private:
    void refresh();
    void scheduleRefresh();
    void refreshConversation(const model::MailMessage& selected);
    void refreshList(const std::vector<model::MailMessage>& messages);
    void scrollToMessage(const UUID& messageID, int attempts);

    state::AppState* state_;
    render::WebLayer* web_;
    std::optional<UUID> messageID_;
    std::size_t selectedThreadCount_ = 0;
    reading::OpenMessagesState open_;
    std::vector<UUID> reconciledIDs_;
    bool reconciled_ = false;
    std::size_t focusedMessageIndex_ = 0;
    TaskHandle loadTask_;

    Gtk::Stack stack_;
    EmptyStateView* placeholder_ = nullptr;
    Gtk::Overlay overlay_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 16};
    Gtk::Box header_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Box subjectLine_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label subject_;
    Gtk::Label countBadge_;
    Gtk::Box badgeLine_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Box accountSlot_;
    MessageLabelChips* chips_ = nullptr;
    Gtk::Separator divider_;
    Gtk::Label noBody_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL, 16};
    Gtk::Box stepper_{Gtk::Orientation::HORIZONTAL, 2};
    Gtk::Button previous_;
    Gtk::Label position_;
    Gtk::Button next_;
    AdwAnimation* scrollAnimation_ = nullptr;

    // Every row by its key; sections live here while their message is expanded.
    std::map<std::string, std::unique_ptr<Gtk::Widget>> rows_;
    sigc::connection refreshIdle_;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui

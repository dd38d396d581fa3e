/*
 * Builds the reading pane: a stack that shows either a placeholder or the selected message's
 * conversation, with a stepper floating over it. A new selection starts the thread load;
 * selections, watched property changes, row clicks and steps lead to refresh(), which picks the
 * page, fills the header and passes the thread to refreshList(). That function matches the wanted
 * rows against rows_, which owns the row widgets while list_ shows them, so a row must leave list_
 * before its slot is erased. open_ records which messages are open and whether folded ones show;
 * the layout rules read it and clicks on rows change it.
 */
#include "ui/reading/MessageDetailView.h"

#include "ui/people/SenderAvatarView.h"

#include "model/DateDisplay.h"
#include "ui/web/WebLayer.h"
#include "ui/common/EmptyStateView.h"
#include "ui/common/Motion.h"
#include "viewrules/common/SymbolIcons.h"
#include "ui/main/AccountBadgeView.h"
#include "ui/main/MessageLabelChips.h"
#include "viewrules/main/ReadingColumnState.h"
#include "viewrules/reading/MessageSectionRules.h"
#include "ui/reading/ThreadMessageSection.h"
#include "viewrules/reading/MessageSectionRules.h"
#include "viewrules/reading/ThreadCollapseLayout.h"
#include "ui/common/Tooltip.h"
#include "ui/common/WrapBox.h"

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/image.h>
#include <pangomm/attrlist.h>

#include <algorithm>
#include <unordered_map>

namespace nalvo::ui {

namespace {

// A read earlier message as one line: picture, sender, snippet and date.
class CollapsedRow : public Gtk::Box {
public:
    // Builds the fixed parts: a flat button holding the line of picture, sender, snippet and date,
    // with the divider below it. The picture waits for set(), since it needs the state and a
    // sender.
    CollapsedRow() : Gtk::Box(Gtk::Orientation::VERTICAL, 16) {
        set_name("collapsed-message-row");
        button_.add_css_class("flat");
        ui::setTooltip(button_, "Show this message");
        button_.set_name("collapsed-message-button");
        // The frame asks for its width even while it is empty, so the sender's name starts at the
        // same place before and after the picture is added.
        frame_.set_size_request(48, -1);
        line_.append(frame_);
        sender_.add_css_class("nalvo-subheadline");
        sender_.add_css_class("heading");
        sender_.set_single_line_mode(true);
        sender_.set_ellipsize(Pango::EllipsizeMode::END);
        // An ellipsizing label can shrink to almost nothing; this keeps room for about eight
        // characters of the name while the snippet takes the remaining width.
        sender_.set_width_chars(8);
        snippet_.add_css_class("nalvo-subheadline");
        snippet_.add_css_class("dim-label");
        snippet_.set_single_line_mode(true);
        snippet_.set_ellipsize(Pango::EllipsizeMode::END);
        snippet_.set_hexpand(true);
        snippet_.set_xalign(0);
        snippet_.set_margin_end(8);
        date_.add_css_class("caption");
        date_.add_css_class("dim-label");
        line_.append(sender_);
        line_.append(snippet_);
        line_.append(date_);
        button_.set_child(line_);
        append(button_);
        append(divider_);
    }

    // Runs on each refresh for a new row and a reused one alike, so it must leave nothing behind
    // from the previous message: texts are overwritten, the picture is pointed at the new person
    // and the old click handler is replaced.
    void set(state::AppState& state, const model::MailMessage& message, bool isLast, std::function<void()> open) {
        const auto account = state.accountList().accountWithID(message.accountId);
        const auto name = reading::senderAvatarName(message, account);
        if (!avatar_) {
            // Created once, on the first call; later calls take the other branch, or the frame
            // would collect one picture per refresh.
            avatar_ = Gtk::make_managed<SenderAvatarView>(state.senderPictures(), state.preferences(),
                                                          state.scheduler(), message.senderEmail, name, 28);
            frame_.append(*avatar_);
        } else {
            avatar_->setPerson(message.senderEmail, name);
        }
        sender_.set_text(reading::senderShownName(message, account));
        snippet_.set_text(message.snippet);
        // The internal date is preferred and the message's own date stands in when there is none.
        date_.set_text(model::DateDisplay::current().formatListDate(message.internalDate.value_or(message.date),
                                                                    Instant::now()));
        divider_.set_visible(!isLast);
        // Without this, a reused row would keep the earlier handlers and one click would run each
        // of them.
        clicked_.disconnect();
        clicked_ = button_.signal_clicked().connect(std::move(open));
    }

private:
    Gtk::Button button_;
    Gtk::Box line_{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Box frame_;
    // Null until the first set(); afterwards frame_ owns the managed widget, and this pointer is
    // just a way back to it.
    SenderAvatarView* avatar_ = nullptr;
    Gtk::Label sender_;
    Gtk::Label snippet_;
    Gtk::Label date_;
    Gtk::Separator divider_;
    sigc::connection clicked_;
};

// A run of collapsed messages folded into one row.
class FoldedRow : public Gtk::Button {
public:
    // Two separators that both expand share the spare width equally, which keeps the pill centred
    // between them.
    FoldedRow() {
        set_name("folded-messages-row");
        add_css_class("flat");
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        auto* left = Gtk::make_managed<Gtk::Separator>();
        auto* right = Gtk::make_managed<Gtk::Separator>();
        left->set_hexpand(true);
        right->set_hexpand(true);
        left->set_valign(Gtk::Align::CENTER);
        right->set_valign(Gtk::Align::CENTER);
        pill_.add_css_class("caption");
        pill_.add_css_class("dim-label");
        pill_.add_css_class("nalvo-folded-pill");
        line->append(*left);
        line->append(pill_);
        line->append(*right);
        set_child(*line);
    }
    // Called again when the row is reused, so the previous handler is dropped before the new one
    // is connected.
    void set(int count, std::function<void()> open) {
        pill_.set_text(reading::foldedRowText(count));
        clicked_.disconnect();
        clicked_ = signal_clicked().connect(std::move(open));
    }
    std::string text() const { return pill_.get_text(); }

private:
    Gtk::Label pill_;
    sigc::connection clicked_;
};

// Finds the row of the wanted type under the key or makes one. An unknown key gets an empty slot,
// whose null pointer fails the cast just as a widget of another type does, so both cases are
// filled by make(). The reference lasts as long as the slot keeps that widget.
template <class Row>
Row& rowFor(std::map<std::string, std::unique_ptr<Gtk::Widget>>& rows, const std::string& key,
            const std::function<std::unique_ptr<Row>()>& make) {
    auto& slot = rows[key];
    if (!dynamic_cast<Row*>(slot.get())) slot = make();
    return dynamic_cast<Row&>(*slot);
}

}  // namespace

// Assembles both pages once; later refreshes change just texts, visibility and rows. Without a
// state nothing is connected and refresh() can show only the placeholder. A null web layer is
// allowed too: refreshList() then uses the shared one.
MessageDetailView::MessageDetailView(state::AppState* state, render::WebLayer* web)
    : Gtk::Box(Gtk::Orientation::VERTICAL), state_(state), web_(web) {
    set_name("message-detail-view");
    // The texts are empty because refresh(), called at the end of the constructor, fills them in.
    placeholder_ = Gtk::make_managed<EmptyStateView>("", "", "");
    placeholder_->set_name("reading-empty-state");
    stack_.add(*placeholder_, "placeholder");

    subject_.set_name("conversation-subject");
    subject_.add_css_class("title-3");
    subject_.add_css_class("nalvo-reading-subject");
    subject_.set_selectable(true);
    wrapAnywhere(subject_);
    subject_.set_xalign(0);
    // A selectable label would otherwise join the keyboard focus chain and become a stop on the
    // way to the controls.
    subject_.set_can_focus(false);
    countBadge_.set_name("conversation-count");
    countBadge_.add_css_class("caption");
    countBadge_.add_css_class("dim-label");
    countBadge_.add_css_class("nalvo-capsule-count");
    // Centred: a baseline-aligned label is given the whole row's height, and its
    // capsule would stretch to the title's.
    countBadge_.set_valign(Gtk::Align::CENTER);
    subject_.set_valign(Gtk::Align::BASELINE);
    subjectLine_.append(subject_);
    subjectLine_.append(countBadge_);
    header_.append(subjectLine_);
    accountSlot_.set_name("conversation-account");
    // Beside the first line of chips when they wrap.
    accountSlot_.set_valign(Gtk::Align::START);
    // The account badge and the label chips share one line, as in the list.
    badgeLine_.set_name("conversation-badges");
    badgeLine_.append(accountSlot_);
    chips_ = Gtk::make_managed<MessageLabelChips>();
    chips_->set_hexpand(true);
    badgeLine_.append(*chips_);
    header_.append(badgeLine_);
    content_.append(header_);
    content_.append(divider_);
    noBody_.set_text("No message body available.");
    noBody_.add_css_class("dim-label");
    noBody_.set_xalign(0);
    content_.append(noBody_);
    list_.set_name("conversation-messages");
    content_.append(list_);
    // Goes through the four margin setters as member pointers, giving each side the same 24.
    for (auto side : {&Gtk::Widget::set_margin_start, &Gtk::Widget::set_margin_end, &Gtk::Widget::set_margin_top,
                      &Gtk::Widget::set_margin_bottom})
        (content_.*side)(24);
    content_.set_valign(Gtk::Align::START);
    // With no horizontal scrolling, the content's minimum width becomes the pane's, which is why
    // the subject may wrap anywhere and the row labels ellipsize.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_overlay_scrolling(true);
    scroller_.set_child(content_);
    scroller_.set_vexpand(true);
    scroller_.set_name("conversation-scroller");
    // The stepper is added over the scroller rather than inside the content, so it stays in its
    // corner while the messages scroll.
    overlay_.set_child(scroller_);

    stepper_.set_name("message-stepper");
    stepper_.add_css_class("nalvo-stepper");
    stepper_.set_halign(Gtk::Align::END);
    stepper_.set_valign(Gtk::Align::END);
    stepper_.set_margin_end(24);
    stepper_.set_margin_bottom(16);
    for (auto* button : {&previous_, &next_}) {
        button->add_css_class("flat");
        button->set_size_request(22, 20);
    }
    previous_.set_icon_name(iconNameForSymbol("chevron.up"));
    ui::setTooltip(previous_, "Previous message");
    previous_.set_name("previous-message");
    next_.set_icon_name(iconNameForSymbol("chevron.down"));
    ui::setTooltip(next_, "Next message");
    next_.set_name("next-message");
    // The buttons show just an icon, so assistive technology needs the name given here; -1 ends
    // the property list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(previous_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Previous message", -1);
    gtk_accessible_update_property(GTK_ACCESSIBLE(next_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Next message", -1);
    previous_.signal_clicked().connect([this] { stepMessage(-1); });
    next_.signal_clicked().connect([this] { stepMessage(1); });
    position_.add_css_class("caption");
    position_.add_css_class("numeric");
    position_.add_css_class("dim-label");
    position_.add_css_class("nalvo-stepper-position");
    position_.set_name("message-stepper-position");
    stepper_.append(previous_);
    stepper_.append(position_);
    stepper_.append(next_);
    overlay_.add_overlay(stepper_);
    stack_.add(overlay_, "conversation");
    stack_.set_vexpand(true);
    stack_.set_hexpand(true);
    append(stack_);

    if (state_) {
        // These are the sources the header and the rows are drawn from. They all go through
        // scheduleRefresh(), so a burst of changes costs one redraw, and lifetime_ holds the
        // connections until the destructor resets it.
        for (auto* signal :
             {&state_->reading().threadMessages.signalChanged(), &state_->mailboxList().messages.signalChanged(),
              &state_->accountList().accounts.signalChanged(), &state_->sidebar().labelsByAccount.signalChanged(),
              &state_->preferences().showLabelColors.signalChanged(),
              &state_->preferences().collapseEarlierMessages.signalChanged(),
              &state_->preferences().threadMessageOrder.signalChanged(),
              &state_->preferences().showSenderPictures.signalChanged()})
            lifetime_ += signal->connect([this] { scheduleRefresh(); });
        // The collapsed rows' dates, on the desktop's new clock.
        lifetime_ += state_->signalTimeFormatChanged.connect([this] { scheduleRefresh(); });
    }
    // Called directly instead of scheduled, so a page with its texts is in place when the
    // constructor returns.
    refresh();
}

// The idle handler and the signal handlers capture a bare this, so they are cut before any member
// goes. The load and the scroll animation are stopped next, and the rows are taken down last.
MessageDetailView::~MessageDetailView() {
    refreshIdle_.disconnect();
    lifetime_.reset();
    loadTask_.cancel();
    releaseAnimation(scrollAnimation_);
    // Rows go before the box that shows them.
    while (auto* child = list_.get_first_child()) list_.remove(*child);
    rows_.clear();
}

// Takes the selected message and how many threads are selected. With the same id, the running load
// and the stepper's position are kept: going from one selected thread to three changes the page
// but restarts nothing. With no id, the old load is cancelled and none begins.
void MessageDetailView::setSelection(std::optional<UUID> messageID, std::size_t selectedThreadCount) {
    const bool newMessage = messageID != messageID_;
    messageID_ = messageID;
    selectedThreadCount_ = selectedThreadCount;
    if (newMessage && state_) {
        // The opening task belongs to one message id; a new one replaces it.
        loadTask_.cancel();
        loadTask_ = {};
        // The position belongs to the thread shown before, so stepping starts again from the first
        // message.
        focusedMessageIndex_ = 0;
        if (messageID_) loadTask_ = spawn(state_->scheduler(), state_->reading().loadThread(*messageID_));
    }
    refresh();
}

void MessageDetailView::scheduleRefresh() {
    // Several properties change in one operation: one redraw on the next turn.
    if (refreshIdle_.connected()) return;
    refreshIdle_ = Glib::signal_idle().connect([this] {
        refresh();
        // Returning false removes the idle source, which makes it run once per request.
        return false;
    });
}

// Chooses between the placeholder and the conversation, and may be called directly at any time. It
// first drops a pending idle call, because this run already covers what that one would draw.
void MessageDetailView::refresh() {
    refreshIdle_.disconnect();
    std::optional<model::MailMessage> selected;
    // Looked up by id on each refresh instead of being stored, so the pane follows edits to the
    // message and falls back when it is no longer found. With two or more threads selected the
    // lookup is skipped.
    if (state_ && messageID_ && selectedThreadCount_ < 2) selected = state_->mailboxList().findMessage(*messageID_);
    const auto content = reading::conversationPaneContent(selectedThreadCount_, selected.has_value());
    if (content != reading::ConversationPaneContent::conversation) {
        const auto text = readingPlaceholder(content == reading::ConversationPaneContent::manySelected
                                                 ? selectedThreadCount_
                                                 : 0);
        placeholder_->set(text.title, text.systemImage, text.description);
        stack_.set_visible_child("placeholder");
        return;
    }
    // Dereferencing relies on the rule answering "conversation" only when it was told that a
    // message was found.
    refreshConversation(*selected);
    stack_.set_visible_child("conversation");
}

// Fills the header, the stepper and the list for a message that was found; state_ must be set
// here, which refresh() ensures by looking up a message only when it is.
void MessageDetailView::refreshConversation(const model::MailMessage& selected) {
    const auto messages = state_->mailboxList().messagesInThread(selected.id);
    subject_.set_text(selected.subject);
    const auto badge = reading::messageCountBadgeText(messages.size());
    countBadge_.set_visible(badge.has_value());
    if (badge) countBadge_.set_text(*badge);
    while (auto* child = accountSlot_.get_first_child()) accountSlot_.remove(*child);
    // The slot was just emptied, so an account that is not found leaves it without a child, and it
    // is hidden below.
    if (const auto account = state_->accountList().accountWithID(selected.accountId)) {
        auto* accountBadge = Gtk::make_managed<AccountBadgeView>(*account, "caption-heading");
        accountBadge->set_halign(Gtk::Align::START);
        accountSlot_.append(*accountBadge);
    }
    accountSlot_.set_visible(accountSlot_.get_first_child() != nullptr);
    chips_->set(selected, state_->sidebar().labelsByAccount.get(), state_->preferences().showLabelColors.get());
    // Reads the visibility after set() has run, so the two lines must stay in this order. A
    // message without labels hides the chips whatever that flag says.
    chips_->set_visible(!selected.labelIds.empty() && chips_->get_visible());
    // get_visible() reports a widget's own flag, not its parents', so a line hidden by an earlier
    // message can come back when either part has something to show.
    badgeLine_.set_visible(accountSlot_.get_visible() || chips_->get_visible());

    // A thread of one message, or none, has nowhere to step to.
    stepper_.set_visible(messages.size() >= 2);
    position_.set_text(reading::stepperPositionText(focusedMessageIndex_, messages.size()));
    const bool canGoBack = reading::stepperPreviousEnabled(focusedMessageIndex_);
    const bool canGoOn = reading::stepperNextEnabled(focusedMessageIndex_, messages.size());
    previous_.set_sensitive(canGoBack);
    previous_.set_opacity(canGoBack ? 1 : 0.35);
    next_.set_sensitive(canGoOn);
    next_.set_opacity(canGoOn ? 1 : 0.35);

    // An empty thread shows this text, and refreshList() then removes the rows left from the
    // previous one.
    noBody_.set_visible(messages.empty());
    refreshList(messages);
}

// Works in three passes: collect the wanted rows in order, reusing widgets by key; remove the ones
// no longer wanted; then put the rest in order. Reuse means a message that stays open keeps its
// widget across refreshes instead of being rebuilt.
void MessageDetailView::refreshList(const std::vector<model::MailMessage>& messages) {
    std::vector<std::pair<std::string, Gtk::Widget*>> desired;
    // Called only when a section has to be created, so the shared layer is not asked for while
    // existing sections suffice.
    const auto web = [this]() -> render::WebLayer& { return web_ ? *web_ : render::WebLayer::shared(); };
    auto section = [&](const model::MailMessage& message, bool isLast, std::function<void()> onCollapse) {
        const std::string key = "expanded-" + message.id.text();
        auto& slot = rows_[key];
        auto* existing = dynamic_cast<ThreadMessageSection*>(slot.get());
        if (!existing) {
            // onCollapse is copied here and moved just below; moving it into the constructor would
            // leave an empty function for the setter.
            slot = std::make_unique<ThreadMessageSection>(*state_, web(), message, isLast, onCollapse);
            existing = dynamic_cast<ThreadMessageSection*>(slot.get());
        }
        // A reused section needs all three values again: the message may have changed, it may no
        // longer be last, and the collapse action may come or go with the preference.
        existing->setMessage(message);
        existing->setIsLast(isLast);
        existing->setOnCollapse(std::move(onCollapse));
        desired.emplace_back(key, existing);
    };

    // A single message is shown open whatever the preference says.
    const bool collapsed = state_->preferences().collapseEarlierMessages.get() && messages.size() > 1;
    if (!collapsed) {
        // The empty function gives these sections no collapse action. With three messages, only i
        // = 2 satisfies i + 1 == 3 and is marked last.
        for (std::size_t i = 0; i < messages.size(); ++i) section(messages[i], i + 1 == messages.size(), {});
    } else {
        std::vector<UUID> ids;
        for (const auto& message : messages) ids.push_back(message.id);
        // Reconciled when the layout first shows and whenever the ordered ids change.
        if (!reconciled_ || ids != reconciledIDs_) {
            // Refreshes with the same ids in the same order skip this, so what the user opened or
            // closed by clicking is left alone.
            reading::reconcileOpenMessages(open_, messages, messageID_);
            reconciledIDs_ = ids;
            reconciled_ = true;
        }
        // The layout's items carry ids, not messages, so this leads back to them. The pointers
        // refer to the caller's vector and must not outlive this call, which is why the click
        // handlers below capture an id instead.
        std::unordered_map<UUID, const model::MailMessage*> byID;
        for (const auto& message : messages) byID.emplace(message.id, &message);  // the first wins
        const auto items = reading::ThreadCollapseLayout::items(ids, open_.openMessageIDs, open_.showsFoldedMessages);
        int foldedCount = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const bool isLast = i + 1 == items.size();
            const auto& item = items[i];
            if (const auto* expanded = std::get_if<reading::ThreadCollapseLayout::Expanded>(&item.value)) {
                const auto found = byID.find(expanded->messageID);
                if (found == byID.end()) continue;
                const UUID id = expanded->messageID;
                section(*found->second, isLast, [this, id] {
                    open_.openMessageIDs.erase(id);
                    refresh();
                });
            } else if (const auto* row = std::get_if<reading::ThreadCollapseLayout::Collapsed>(&item.value)) {
                const auto found = byID.find(row->messageID);
                if (found == byID.end()) continue;
                const std::string key = item.id();
                auto& widget = rowFor<CollapsedRow>(rows_, key, [] { return std::make_unique<CollapsedRow>(); });
                const UUID id = row->messageID;
                widget.set(*state_, *found->second, isLast, [this, id] {
                    open_.openMessageIDs.insert(id);
                    // The next refresh replaces this collapsed row with an open section. Waiting
                    // for an idle turn lets the button finish its click before the row is
                    // destroyed.
                    lifetime_.idle([this] { refresh(); });
                });
                desired.emplace_back(key, &widget);
            } else {
                const auto& folded = std::get<reading::ThreadCollapseLayout::Folded>(item.value);
                // Folded rows share one item id; their order tells them apart.
                const std::string key = item.id() + "-" + std::to_string(foldedCount++);
                auto& widget = rowFor<FoldedRow>(rows_, key, [] { return std::make_unique<FoldedRow>(); });
                widget.set(folded.count, [this] {
                    // One flag serves the whole thread; there is no separate record of which run
                    // was clicked.
                    open_.showsFoldedMessages = true;
                    lifetime_.idle([this] { refresh(); });
                });
                desired.emplace_back(key, &widget);
            }
        }
    }

    // Rows that are no longer shown leave the box, then their owner lets them go.
    std::map<std::string, Gtk::Widget*> keep(desired.begin(), desired.end());
    // erase() returns the next valid position, so the iterator is advanced by hand in just the
    // kept case.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (keep.contains(it->first)) {
            ++it;
            continue;
        }
        if (it->second->get_parent()) list_.remove(*it->second);
        it = rows_.erase(it);
    }
    // After each turn the rows handled so far stand at the front in the wanted order. With A, C in
    // the box and A, B, C wanted, B is appended to give A, C, B and then moved behind A; C is
    // already in place.
    Gtk::Widget* previous = nullptr;
    for (const auto& [key, widget] : desired) {
        if (!widget->get_parent()) list_.append(*widget);
        if (previous)
            list_.reorder_child_after(*widget, *previous);
        else
            list_.reorder_child_at_start(*widget);
        previous = widget;
    }
}

// Walks the box rather than rows_, whose map is sorted by key, so the sections come in the order
// they are shown. The pointers stay owned by rows_ and last until a refresh drops the row.
std::vector<ThreadMessageSection*> MessageDetailView::sections() const {
    std::vector<ThreadMessageSection*> found;
    for (auto* child = list_.get_first_child(); child; child = child->get_next_sibling())
        if (auto* section = dynamic_cast<const ThreadMessageSection*>(child))
            found.push_back(const_cast<ThreadMessageSection*>(section));
    return found;
}

Gtk::Widget* MessageDetailView::rowWithKey(const std::string& key) const {
    // Uses find() because operator[] would leave an empty slot under an unknown key.
    const auto found = rows_.find(key);
    return found == rows_.end() ? nullptr : found->second.get();
}

// The rule works out the target from the current index, the step and the open rows. Without a
// target nothing is redrawn or scrolled; otherwise the refresh must come first, since the scroll
// looks for the target's row.
void MessageDetailView::stepMessage(int step) {
    if (!state_ || !messageID_) return;
    const auto messages = state_->mailboxList().messagesInThread(*messageID_);
    const auto target =
        reading::stepMessage(focusedMessageIndex_, step, messages, state_->preferences().collapseEarlierMessages.get(), open_);
    if (!target) return;
    refresh();
    // After the rows opened by the step are laid out.
    lifetime_.idle([this, id = *target] { scrollToMessage(id, 20); });
}

// Prefers the message's open section and then its collapsed row; a message inside a folded run has
// neither, so nothing happens. The row is looked up anew on each try, because a refresh in between
// may have replaced it.
void MessageDetailView::scrollToMessage(const UUID& messageID, int attempts) {
    Gtk::Widget* target = rowWithKey("expanded-" + messageID.text());
    if (!target) target = rowWithKey("collapsed-" + messageID.text());
    if (!target) return;
    double x = 0, y = 0;
    if (!target->get_mapped() || !target->translate_coordinates(content_, 0, 0, x, y) || target->get_height() == 0) {
        // Not laid out yet: try again on the next frame.
        if (attempts > 0)
            content_.add_tick_callback([this, messageID, attempts](const Glib::RefPtr<Gdk::FrameClock>&) {
                scrollToMessage(messageID, attempts - 1);
                // Returning false ends this tick callback; a further retry adds its own.
                return false;
            });
        return;
    }
    auto adjustment = scroller_.get_vadjustment();
    // Keeps the target within what the scroller can reach: with a range of 0 to 1000 and a page of
    // 400, a row at 800 gives 600. The inner max keeps the upper bound from falling below the
    // lower one, which std::clamp requires.
    const double to = std::clamp(y, adjustment->get_lower(),
                                 std::max(adjustment->get_lower(), adjustment->get_upper() - adjustment->get_page_size()));
    // An earlier scroll may still be running and would pull the same adjustment towards its own
    // target.
    releaseAnimation(scrollAnimation_);
    if (!animationsEnabled()) {
        adjustment->set_value(to);
        return;
    }
    // Starts from the current value, so a step taken during a scroll carries on from where the
    // view is instead of jumping back.
    scrollAnimation_ = makeTimedAnimation(scroller_, adjustment->get_value(), to, 250, ADW_EASE_IN_OUT_CUBIC,
                                          [adjustment](double value) { adjustment->set_value(value); });
    adw_animation_play(scrollAnimation_);
}

}  // namespace nalvo::ui

#pragma once

// The real program over the stand-in Gmail with four conversations in the inbox, run
// over its main window: the ground of the tests that click and type in that window.

#include "app/ShellFixture.h"
#include "support/PropertyWriter.h"
#include "ui/list/InboxListView.h"
#include "ui/list/ThreadRowView.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::app::testing {

// GTK's name for the widget with the focus, for failure messages.
inline std::string describe(GtkWidget* widget) {
    if (!widget) return "nothing";
    std::string text = G_OBJECT_TYPE_NAME(widget);
    if (const char* name = gtk_widget_get_name(widget); name && text != name) text += std::string(" \"") + name + "\"";
    if (!gtk_widget_get_mapped(widget)) text += " (not on screen)";
    return text;
}

// Long enough for a loaded machine running sanitizers.
inline constexpr auto kGenerous = std::chrono::seconds(60);

class ConversationWindowFixture : public ShellFixture {
protected:
    static inline const std::vector<std::string> kSubjects = {"Launch plan", "Lunch", "Budget", "Offsite"};

    // The four conversations in the stand-in's inbox, newest last; the first has
    // `firstConversationMessages` messages, the others one each. Below them in the list,
    // `olderConversations` more ("Older 1" the newest of them).
    void startWithFourConversations() {
        seedSignedInAccount("ada@example.com");
        seedMailbox();
        makeApp();
    }

    // What the stand-in's inbox holds; a test with mail of its own replaces it and
    // names the subjects whose rows mean the window is ready (`readyWhenListed`).
    virtual void seedMailbox() {
        for (int i = 1; i <= olderConversations; ++i) {
            test::GmailAddOptions options;
            options.labelIds = {"INBOX"};
            options.internalDateMs = 1704103200000 - static_cast<std::int64_t>(i) * 60000;
            const auto subject = "Older " + std::to_string(i);
            gmailIDs[subject].push_back(gmail.model().addMessage(raw(subject, "Older."), options));
        }
        for (std::size_t i = 0; i < kSubjects.size(); ++i) {
            test::GmailAddOptions options;
            options.labelIds = {"INBOX"};
            options.internalDateMs = 1704103200000 + static_cast<std::int64_t>(i) * 60000;
            const auto id = gmail.model().addMessage(raw(kSubjects[i], "First."), options);
            gmailIDs[kSubjects[i]].push_back(id);
            for (int more = 1; i == 0 && more < firstConversationMessages; ++more) {
                options.threadId = gmail.model().threadIdOf(id);
                options.internalDateMs = *options.internalDateMs + 30000;
                gmailIDs[kSubjects[i]].push_back(gmail.model().addMessage(raw(kSubjects[i], "Second."), options));
            }
        }
    }

    static std::string raw(const std::string& subject, const std::string& body) {
        return "From: Grace <grace@example.org>\r\nTo: ada@example.com\r\nSubject: " + subject +
               "\r\nContent-Type: text/plain\r\n\r\n" + body + "\r\n";
    }

    // Runs `body` in the started program over its main window, and ends the program
    // after it whatever failed.
    void inTheWindow(const std::function<void()>& body) {
        test::ui::PrivateDisplay display;
        ASSERT_TRUE(display.started());
        startWithFourConversations();
        const int status = test::ui::runApplication(
            app,
            [&] {
                begin();
                if (!HasFatalFailure()) body();
                app->quit();
            },
            {}, std::chrono::seconds(240));
        EXPECT_EQ(status, 0);
    }

    void begin() {
        main = app->mainWindow();
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(test::ui::waitUntil(
            [&] {
                return main->get_mapped() &&
                       std::all_of(readyWhenListed.begin(), readyWhenListed.end(), [&](const auto& s) { return listed(s); });
            },
            kGenerous));
        list = dynamic_cast<list::InboxListView*>(test::ui::findByName(*main, "inbox-list-view"));
        ASSERT_NE(list, nullptr);
        // Selecting marks nothing read: only the actions under test change labels.
        state::PropertyWriter::set(state().preferences().markReadDelay, std::int64_t(-1));
        main->present();
        // Wide enough for the reading column's toolbar to show Archive itself.
        ASSERT_TRUE(test::ui::resizeThroughServer(*main, 1400, 900));
        ASSERT_TRUE(test::ui::focusWindow(*main));
    }

    std::optional<model::MailThread> thread(const std::string& subject) {
        for (const auto& shown : state().mailboxList().visibleThreads())
            if (!shown.messages.empty() && shown.messages.front().subject == subject) return shown;
        return std::nullopt;
    }
    bool listed(const std::string& subject) { return thread(subject).has_value(); }

    // The conversation's row once the list has bound it.
    list::ThreadRowView* row(const std::string& subject) {
        list::ThreadRowView* found = nullptr;
        test::ui::waitUntil([&] {
            const auto shown = thread(subject);
            for (auto* bound : list->boundRows())
                if (shown && bound->item() && bound->item()->id() == shown->id && bound->get_mapped()) found = bound;
            return found != nullptr;
        });
        return found;
    }

    std::vector<std::string> readyWhenListed = {"Offsite", "Launch plan"};
    int firstConversationMessages = 1;
    int olderConversations = 0;
    Gtk::ApplicationWindow* main = nullptr;
    list::InboxListView* list = nullptr;
    // The stand-in's message ids of each conversation, by subject.
    std::map<std::string, std::vector<std::string>> gmailIDs;
};

}  // namespace nalvo::app::testing

// Every command of the command table, through every surface that offers it: the
// window's primary menu (opened and chosen with the pointer), a conversation row's
// menu (opened by a right click on the row, the entry clicked), the command palette
// (its key, the command's title typed, the arrows and Return), the keys and the
// buttons and menus of the list's and a message's toolbars. The state is put where the command's rule lets it run, the
// command is invoked as a user would, and what it does must be seen: a shown entry
// never falls through to nothing.

#include "app/MenuChoosing.h"
#include "app/ShellFixture.h"
#include "app/X11WindowState.h"
#include "editor/AttributedText.h"
#include "model/StableMessageID.h"
#include "state/CommandTable.h"
#include "support/PropertyWriter.h"
#include "ui/common/OverflowRow.h"
#include "ui/editor/ComposeBodyView.h"
#include "ui/list/InboxListView.h"
#include "ui/list/ThreadRowView.h"
#include "ui/pickers/PickerButton.h"
#include "ui/pickers/PickerPopovers.h"
#include "ui/reading/MessageActionToolbar.h"
#include "ui/reading/ThreadMessageSection.h"
#include "ui/search/SearchPanelRowView.h"
#include "viewrules/common/MenuLabel.h"
#include "viewrules/reading/MessageActionToolbarRules.h"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gdkmm/clipboard.h>
#include <gdkmm/contentprovider.h>
#include <giomm/menumodel.h>
#include <gtkmm/listview.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/eventcontrollerkey.h>

#include <functional>
#include <map>
#include <set>

namespace nalvo::app::testing {
namespace {

using state::CommandID;
using state::Surface;
using test::ui::waitUntil;
using Kind = model::MailboxSelection::Kind;
using Writer = nalvo::state::PropertyWriter;

// How a command is reached.
enum class Way { menu, row, palette, key, toolbar };

// Gives failure messages the words for a way. The key tells apart the several keys or toolbar
// controls of one command; the menu, the row and the palette ignore it.
std::string wayName(Way way, const std::string& key) {
    switch (way) {
        case Way::menu: return "the primary menu";
        case Way::row: return "a row's menu";
        case Way::palette: return "the palette";
        case Way::key: return "the key " + key;
        case Way::toolbar: return "the toolbar's " + key;
    }
    return {};
}

// A GTK accelerator as xdotool names the keys: "<Control><Shift>r" is "ctrl+shift+r".
std::string xdotoolKeys(std::string_view accelerator) {
    // Takes one bracketed modifier off the front per round until the key's own name is left, which
    // is appended as it stands. "<Control><Shift>r" gives "ctrl+", then "shift+", then "r". The
    // modifiers have to be spelled Control, Shift or Alt: whatever else stands in the brackets is
    // pressed as super.
    std::string keys;
    while (accelerator.starts_with('<')) {
        const auto end = accelerator.find('>');
        const auto modifier = accelerator.substr(1, end - 1);
        keys += modifier == "Control" ? "ctrl+" : modifier == "Shift" ? "shift+" : modifier == "Alt" ? "alt+" : "super+";
        accelerator.remove_prefix(end + 1);
    }
    return keys + std::string(accelerator);
}

// Where the command is used: keys go to that window, and the focus is put there.
enum class Place { mainList, composeBody };

// Declared ahead because the two depend on each other: the table's functions take the fixture by
// reference, and the fixture's check reads the table. The table itself is defined after the class,
// where its functions can use the fixture's members.
class EveryCommand;
struct ToolbarCase;

// What the table knows of a command: the state where its rule holds and what shows
// that it ran. `hidden` (optional) breaks the rule: the entry must then not be offered.
struct Behaviour {
    // Runs after settle, so it starts from the plain inbox, and before takeMarks, so the requests
    // and windows it causes itself do not count as the command's effect.
    std::function<void(EveryCommand&, Way)> arrange;
    // Polled until it holds or a minute has passed. It can be called many times, so it must look
    // at the outcome without changing it, and it must be false right after `arrange`, or a command
    // that does nothing would pass.
    std::function<bool(EveryCommand&, Way)> ran;
    Place place = Place::mainList;
    // Called after a second settle and `arrange`, so it has one condition to take away while the
    // selection stays. Keys skip this part of check, as they offer no entry to look for.
    std::function<void(EveryCommand&)> hidden = {};
};

const std::map<CommandID, Behaviour>& behaviours();

// One program and one window serve a whole series of commands. Each command goes through the same
// steps: settle brings the window back to the inbox, the table's `arrange` makes the command
// possible, takeMarks notes how far the records have come, the command is invoked, and `ran` looks
// for something newer than the marks. What one case leaves behind must therefore be undone in
// settle, or the next case starts from the wrong state.
class EveryCommand : public ShellFixture {
public:
    using ShellFixture::app;
    using ShellFixture::dir;
    using ShellFixture::gmail;
    using ShellFixture::state;

    // The hooks record what the program asks of the platform in place of a printer, a share
    // target, a save dialog and the desktop's notifications. They are set in the constructor, so
    // they are there before startOverTheStandIn makes the program.
    EveryCommand() {
        presetHooks.printDocument = [this](state::AppState::PlatformHooks::PrintRequest request) {
            prints.push_back(std::move(request));
        };
        presetHooks.shareFile = [this](std::filesystem::path file, std::optional<std::string>) { shares.push_back(file); };
        // Answers at once with a path in the test's directory, so a PDF export goes on without a
        // dialog. The path makes the print request one with a pdfFile, by which `printed` tells an
        // export from a print on paper.
        presetHooks.chooseAttachmentSaveURL = [this](std::string, std::string)
            -> Task<std::optional<std::filesystem::path>> { co_return dir.path() / "export.pdf"; };
        presetHooks.postDesktopNotification = [this](std::string title, std::string body) {
            notifications.push_back(title + ": " + body);
        };
    }

    // The stand-in's mailbox: a conversation of two messages, a single message, one in
    // the trash and a draft; the program signed in over it.
    void startOverTheStandIn() {
        account = seedSignedInAccount("ada@example.com");
        test::GmailAddOptions options;
        options.labelIds = {"INBOX"};
        options.internalDateMs = 1704103200000;
        const auto first = gmail.model().addMessage(
            raw("Grace <grace@example.org>", "Launch plan", "First paragraph of the plan.", "<plan1@example.org>"),
            options);
        // Puts the second message in the first one's thread, a minute later, which makes it the
        // conversation's newest.
        options.threadId = gmail.model().threadIdOf(first);
        options.internalDateMs = 1704103260000;
        const auto second = gmail.model().addMessage(
            raw("Grace <grace@example.org>", "Launch plan", "Second paragraph of the plan.", "<plan2@example.org>"),
            options);
        // The same options serve the next message. Without this reset Lunch would join the Launch
        // plan conversation, and the cases that need a lone message would have none.
        options.threadId.reset();
        options.internalDateMs = 1704103320000;
        const auto single =
            gmail.model().addMessage(raw("Carol <carol@example.org>", "Lunch", "Noon works.", "<lunch@example.org>"),
                                     options);
        options.labelIds = {"TRASH"};
        gmail.model().addMessage(raw("Dan <dan@example.org>", "Old note", "Thrown away.", "<old@example.org>"), options);
        gmail.model().createDraft("From: ada@example.com\r\nTo: grace@example.org\r\nSubject: Unsent idea\r\n\r\nLater.\r\n");
        // The program's ids follow from the account's id and Gmail's message id, so they can be
        // worked out here, before the program has seen the mail. begin and settle then wait for
        // exactly these messages.
        conversationOlder = model::stableMessageID(account.id, first);
        conversationNewest = model::stableMessageID(account.id, second);
        singleMessage = model::stableMessageID(account.id, single);
        makeApp();
    }

    static std::string raw(const std::string& from, const std::string& subject, const std::string& body,
                           const std::string& messageID) {
        return "From: " + from + "\r\nTo: ada@example.com\r\nCc: Bob <bob@example.org>\r\nSubject: " + subject +
               "\r\nMessage-ID: " + messageID + "\r\nContent-Type: text/plain\r\n\r\n" + body + "\r\n";
    }

    // Runs after the application started: the rows are there and the window is in front.
    void begin() {
        main = app->mainWindow();
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(waitUntil([&] { return threadOf(conversationNewest) && threadOf(singleMessage); },
                              std::chrono::seconds(60)));
        list = dynamic_cast<list::InboxListView*>(test::ui::findByName(*main, "inbox-list-view"));
        ASSERT_NE(list, nullptr);
        answerer = std::make_unique<WindowStateAnswerer>(*main);
        // Texts are recorded as they appear, because a status may have been replaced or cleared by
        // the time a case looks. The change to no text, which clears the line, is left out.
        state().statusLine().statusMessage.signalChanged().connect([this] {
            if (const auto& text = state().statusLine().statusMessage.get()) statuses.push_back(*text);
        });
        // Counts the starts instead of reading the flag later: a load that begins and ends between
        // two polls would otherwise go unseen.
        state().mailSync().isLoadingMore.signalChanged().connect([this] {
            if (state().mailSync().isLoadingMore.get()) ++loadMoreStarts;
        });
        // Made here but not given to the program, so the other cases run without profiles. The
        // cases that need them install this list, and settle takes it out again.
        profileList = {profile("Work"), profile("Home")};
        // Selecting a message marks nothing read: only the commands change labels.
        Writer::set(state().preferences().markReadDelay, std::int64_t(-1));
    }

    static state::MailProfile profile(const std::string& name) {
        state::MailProfile made;
        made.name = name;
        return made;
    }

    // Looks through the conversations the list shows now and returns a copy. Mail of another
    // mailbox, or mail hidden by a filter, gives nothing even though the program may know it.
    std::optional<model::MailThread> threadOf(const UUID& messageID) {
        for (const auto& thread : state().mailboxList().visibleThreads())
            for (const auto& message : thread.messages)
                if (message.id == messageID) return thread;
        return std::nullopt;
    }

    // Goes by the subject of the first message alone. The restore case also uses the empty answer,
    // as the sign that the conversation has left the trash.
    std::optional<model::MailThread> threadWithSubject(const std::string& subject) {
        for (const auto& thread : state().mailboxList().visibleThreads())
            if (!thread.messages.empty() && thread.messages.front().subject == subject) return thread;
        return std::nullopt;
    }

    // Dereferences the result unasked, so the id has to belong to a message the mailbox list can
    // find.
    model::MailMessage message(const UUID& id) { return *state().mailboxList().findMessage(id); }

    // The command acts on one message, and a row's menu on its conversation.
    void select(const UUID& messageID) {
        // menuThread is a copy taken at the moment of selecting. It keeps the conversation's ids
        // after the row has gone, which the snooze cases need when they look for the snooze
        // afterwards. A message that is not visible leaves it empty, and menuRow then finds no
        // row.
        state().mailboxList().selectMessages({messageID}, false);
        menuThread = threadOf(messageID);
    }

    // A conversation that arrives now, for the commands that take one away.
    void arriving(const std::string& subject) {
        test::GmailAddOptions options;
        options.labelIds = {"INBOX"};
        gmail.model().addMessage(raw("Eve <eve@example.org>", subject, "Fresh.", "<" + subject + "@example.org>"),
                                 options);
        // The sync is started by hand and spawn does not wait for it, so the arrival is recognised
        // by the subject turning up in the list. Selecting before that would find no conversation
        // to act on.
        spawn(*app->scheduler(), state().mailSync().refresh());
        ASSERT_TRUE(waitUntil([&] { return threadWithSubject(subject).has_value(); }, std::chrono::seconds(60)))
            << subject;
        select(threadWithSubject(subject)->messages.front().id);
    }

    // A mailbox on show, and a conversation of it the command acts on.
    void showMailbox(Kind kind, const std::string& subject) {
        // Switching the mailbox does not fill the list at once. The message to select is read from
        // the listed conversation, so the wait has to come first.
        state().mailboxList().selectMailbox(model::MailboxSelection(kind));
        ASSERT_TRUE(waitUntil([&] { return threadWithSubject(subject).has_value(); }, std::chrono::seconds(60)))
            << subject;
        select(threadWithSubject(subject)->messages.front().id);
    }

    // A new compose window with the focus in its body, holding `text`.
    void composeWith(const std::string& text) {
        // composeNewMessage does not hand back the new draft's id here. A copy of the open drafts
        // is kept, and the id that is missing from the copy is the new one; a reference would grow
        // along with the map and show no difference.
        const auto before = state().compose().openComposes.get();
        state().composeNewMessage(std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return state().compose().openComposes.get().size() > before.size(); }));
        for (const auto& [id, draft] : state().compose().openComposes.get())
            if (!before.contains(id)) composeID = id;
        // The draft is known before its window is on screen. The body can be found and take the
        // focus only once the window exists, so this waits for a mapped window.
        ASSERT_TRUE(waitUntil([&] {
            compose = app->windows().find({WindowRole::compose, composeID});
            return compose && compose->get_mapped();
        }));
        body = dynamic_cast<ui::ComposeBodyView*>(test::ui::findByName(*compose, "compose-body"));
        ASSERT_NE(body, nullptr);
        ASSERT_TRUE(test::ui::focusWindow(*compose));
        body->grab_focus();
        // Undo, cut, paste and the like act on the focused widget of the active window. Both have
        // to be right before the command is invoked, or it would go to the message list instead.
        ASSERT_TRUE(waitUntil([&] { return app->get_active_window() == compose && compose->get_focus() == body; }));
        if (!text.empty()) {
            body->body()->insertText(editor::fromUTF8(text));
            // Ends the undo group, so that the inserted text is a finished step of its own for the
            // Undo and Redo cases.
            body->body()->breakUndoCoalescing();
        }
    }

    std::string bodyText() const { return body ? editor::toUTF8(body->body()->text().string()) : std::string(); }

    void setClipboard(const std::string& html, const std::string& text) {
        // Puts one content on the clipboard in up to two formats, HTML first and plain text after
        // it, and the pasting side picks. With both on offer, a paste that keeps styles can take
        // the bold HTML, while pasting to match the style must end up without it.
        std::vector<Glib::RefPtr<Gdk::ContentProvider>> providers;
        if (!html.empty())
            providers.push_back(Gdk::ContentProvider::create("text/html", Glib::Bytes::create(html.data(), html.size())));
        Glib::Value<Glib::ustring> plain;
        plain.init(Glib::Value<Glib::ustring>::value_type());
        plain.set(text);
        providers.push_back(Gdk::ContentProvider::create(plain));
        clipboardContent = Gdk::ContentProvider::create(providers);
        // The clipboard belongs to the display, not to one window, so content set through the main
        // window is what the compose window pastes.
        main->get_clipboard()->set_content(clipboardContent);
    }

    // A compose window opened since the marks were taken, for the message and in the mode.
    bool composed(compose::ComposeMode mode, std::optional<UUID> source, std::size_t attachments = 0) {
        // `attachments` is a minimum: a case asking for 2 accepts a draft with two or more, and
        // the default of 0 accepts a draft without any. An empty `source` leaves the source
        // message out of the comparison. Drafts that were open when the marks were taken do not
        // count.
        for (const auto& [id, draft] : state().compose().openComposes.get()) {
            if (marks.composes.contains(id) || draft.mode != mode) continue;
            if (source && draft.sourceMessageId != source) continue;
            if (draft.attachments.size() >= attachments) return true;
        }
        return false;
    }

    // Such a compose window, on screen: the next case then starts with its opening over.
    bool composeShown(compose::ComposeMode mode) {
        for (const auto& [id, draft] : state().compose().openComposes.get()) {
            if (marks.composes.contains(id) || draft.mode != mode) continue;
            // The draft alone is not enough: its window has to be found and mapped. Closing it
            // while it is still opening would carry over into the next case.
            auto* window = app->windows().find({WindowRole::compose, id});
            if (window && window->get_mapped()) return true;
        }
        return false;
    }

    // A request to the stand-in since the marks were taken.
    bool requested(std::string_view method, std::string_view pathPart, std::string_view bodyPart = {}) {
        // Starts at the marked index, so requests made while arranging are passed over. Method
        // must be equal, path and body need only contain their part; an empty body part is found
        // in every body, which makes that condition optional.
        const auto all = gmail.requests();
        for (std::size_t i = marks.requests; i < all.size(); ++i)
            if (all[i].method == method && all[i].path.find(pathPart) != std::string::npos &&
                all[i].body.find(bodyPart) != std::string::npos)
                return true;
        return false;
    }

    // Compares the beginning alone, so a status that goes on after the given words still counts.
    bool said(const std::string& text) {
        for (std::size_t i = marks.statuses; i < statuses.size(); ++i)
            if (statuses[i].starts_with(text)) return true;
        return false;
    }

    // A print since the marks; both messages of the conversation oldest first when asked.
    bool printed(bool asPDF, bool conversation) {
        // Paper prints and PDF exports share one record and are told apart by pdfFile. For a
        // single message it is enough that one of the two paragraphs is missing: Lunch has neither
        // and passes, while a print holding both fails. For the conversation both have to be
        // there, the first one earlier in the document.
        for (std::size_t i = marks.prints; i < prints.size(); ++i) {
            const auto& document = prints[i].document;
            if (prints[i].pdfFile.has_value() != asPDF) continue;
            const auto first = document.find("First paragraph of the plan.");
            const auto second = document.find("Second paragraph of the plan.");
            if (!conversation) return first == std::string::npos || second == std::string::npos;
            if (first != std::string::npos && second != std::string::npos && first < second) return true;
        }
        return false;
    }

    // A sheet asking to confirm, with that title (any title when empty).
    static GtkWindow* sheet(const std::string& title = {}) {
        // Each item from the list model comes with a reference, which is dropped in the same
        // round, also for the window that is found. The caller gets a borrowed pointer that is
        // good while the sheet stays open, so it must not be kept across a close.
        GtkWindow* found = nullptr;
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
            auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
            const char* shownTitle = gtk_window_get_title(window);
            if (std::string_view(gtk_widget_get_name(GTK_WIDGET(window))) == "confirmation-sheet" &&
                gtk_widget_get_visible(GTK_WIDGET(window)) &&
                (title.empty() || (shownTitle && title == shownTitle)))
                found = window;
            g_object_unref(window);
        }
        return found;
    }

    bool snoozed(const std::string& gmailThreadId) {
        const auto& all = state().actions().snoozes.get();
        return std::any_of(all.begin(), all.end(),
                           [&](const model::Snooze& snooze) { return snooze.gmailThreadId == gmailThreadId; });
    }

    bool rowPickerShown() { return list->rowPicker() && list->rowPicker()->get_mapped(); }

    // The text on the clipboard, read back as another program would.
    std::optional<std::string> clipboardText() {
        // Reading a clipboard is asynchronous, also when the program itself owns the content, so
        // this waits for the callback. An error, such as no text on offer, leaves the result
        // empty, and that equals none of the expected texts.
        auto clipboard = main->get_clipboard();
        std::optional<std::string> text;
        bool done = false;
        clipboard->read_text_async([&](Glib::RefPtr<Gio::AsyncResult>& result) {
            try {
                text = clipboard->read_text_finish(result).raw();
            } catch (const Glib::Error&) {
            }
            done = true;
        });
        waitUntil([&] { return done; });
        return text;
    }

    // Empty both for an account that is not listed and for one that has not been synced yet. The
    // sync case accepts a first time as well as a later one.
    std::optional<Instant> lastSyncOf(const UUID& accountID) {
        for (const auto& known : state().accountList().accounts.get())
            if (known.id == accountID) return known.lastSyncAt;
        return std::nullopt;
    }

    static bool snoozeSheetShown() {
        GtkWindow* sheet = test::ui::findWindow("snooze-picker-sheet");
        return sheet && gtk_widget_get_mapped(GTK_WIDGET(sheet));
    }

    // The label pickers of the main window (the reading pane's buttons take a request).
    static void pickers(Gtk::Widget& root, std::vector<ui::PickerPopover*>& found) {
        // In GTK 4 a popover is a child of the widget it is attached to, so walking the tree finds
        // the closed ones too. Being in the result says nothing about being shown; the caller has
        // to ask onScreen.
        if (auto* picker = dynamic_cast<ui::PickerPopover*>(&root)) found.push_back(picker);
        for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) pickers(*child, found);
    }
    bool pickerShown(ui::PickerKind kind) {
        // Several toolbars can hold a picker of the same kind, and they do not all show at once.
        // One of them on screen is enough, so the search goes on past the closed ones.
        std::vector<ui::PickerPopover*> found;
        pickers(*main, found);
        for (auto* picker : found)
            if (picker->kind() == kind && onScreen(*picker)) return true;
        return false;
    }
    // A popover the user sees: mapped, visible and wholly over the main window's area.
    bool onScreen(Gtk::Popover& popover) {
        if (!popover.get_mapped() || !popover.get_visible()) return false;
        // A popover has a surface of its own, placed relative to its parent's surface. The
        // position is compared with the main window below, so a popover that hangs on another
        // surface is refused first: its numbers would count from a different origin.
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(popover.gobj()));
        GdkSurface* window = gtk_native_get_surface(GTK_NATIVE(main->gobj()));
        if (!surface || !window || !GDK_IS_POPUP(surface) || gdk_popup_get_parent(GDK_POPUP(surface)) != window)
            return false;
        // The window's area in its surface, without the shadow around it.
        double left = 0, top = 0;
        // Gives the offset of the window's content inside its surface, which is the width of the
        // shadow. With 14 on the left and a window 640 wide, a popover 300 wide may start between
        // x = 14 and x = 354, since 354 + 300 = 14 + 640. Leaving the offset out would accept a
        // popover lying in the shadow.
        gtk_native_get_surface_transform(GTK_NATIVE(main->gobj()), &left, &top);
        const int x = gdk_popup_get_position_x(GDK_POPUP(surface));
        const int y = gdk_popup_get_position_y(GDK_POPUP(surface));
        return x >= left && y >= top && x + gdk_surface_get_width(surface) <= left + main->get_width() &&
               y + gdk_surface_get_height(surface) <= top + main->get_height();
    }

    // Back to All Inboxes in the main window with nothing open, between commands.
    void settle() {
        // `sheet` gives one open sheet at a time, so it is asked again after each close. The ten
        // rounds are a bound for a sheet that does not go away; the wait that follows then fails
        // instead of looping for good.
        for (int i = 0; i < 10; ++i)
            if (GtkWindow* open = sheet()) gtk_window_close(open);
        ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; }));
        std::vector<ui::PickerPopover*> open;
        pickers(*main, open);
        for (auto* picker : open) picker->popdown();
        list->rowMenu().popdown();
        // Compose windows go as when their draft is removed elsewhere.
        std::vector<UUID> drafts;
        // The ids are copied first because closeCompose changes the map this loop walks. Each one
        // is looked up again before it is closed, in case it has gone meanwhile.
        for (const auto& [id, draft] : state().compose().openComposes.get()) drafts.push_back(id);
        for (const auto& id : drafts)
            if (state().compose().openComposes.get().contains(id)) state().compose().closeCompose(id);
        // The windows go some time after their drafts. The pointers to the compose window and its
        // body are dropped only after this wait, and from then on a new case has to call
        // composeWith before using them.
        ASSERT_TRUE(waitUntil([&] {
            return std::none_of(drafts.begin(), drafts.end(),
                                [&](const UUID& id) { return app->windows().find({WindowRole::compose, id}); });
        }));
        app->windows().close({WindowRole::about, std::nullopt});
        compose = nullptr;
        body = nullptr;
        if (state().showsSettings.get()) state().leaveSettings();
        if (state().search().showsSearchPanel.get()) state().search().closeSearchPanel(false);
        if (state().search().isSearchActive.get()) state().search().endSearch(true);
        // Requests still pending from a case are emptied by hand. One that was left standing could
        // open its picker in the middle of the next case.
        Writer::set(state().actions().labelPickerRequest, std::nullopt);
        Writer::set(state().actions().snoozePickerTargets, std::nullopt);
        state().actions().dismissBulkTrashConfirmation();
        Writer::set(state().preferences().showMessageListFilter, false);
        // The filters have to be off before the wait for the inbox below, as a filter left on
        // could hide one of the two conversations it waits for.
        state().mailboxList().setMessageListFilters({});
        // The active profile is taken back before the list it belongs to, so no moment is left in
        // which a removed profile is the active one.
        state().profiles().setActiveProfileID(std::nullopt);
        state().profiles().setProfiles({});
        Writer::set(state().preferences().snoozeEnabled, false);
        Writer::set(state().preferences().searchButtonInToolbar, false);
        Writer::set(state().preferences().readingZoomPercent, std::int64_t(100));
        // The held message of the send cases is taken away without sending it. Its time lies an
        // hour ahead, so it would otherwise stay through the cases that follow.
        Writer::set(state().compose().pendingSend, std::nullopt);
        Writer::set(state().mailSync().canLoadMore, false);
        if (main->is_fullscreen()) main->unfullscreen();
        if (state().accountList().accounts.get().size() > 1)
            Writer::set(state().accountList().accounts, std::vector<model::MailAccount>{account});
        state().mailboxList().selectMailbox(model::MailboxSelection(Kind::allInboxes));
        // This holds as long as no case has taken these two conversations out of the inbox. That
        // is why the cases that archive, report or snooze work on mail of their own from
        // `arriving`, and why the delete cases stop at the question.
        ASSERT_TRUE(waitUntil([&] { return threadOf(conversationNewest) && threadOf(singleMessage); },
                              std::chrono::seconds(30)));
        menuThread.reset();
        main->present();
        ASSERT_TRUE(test::ui::focusWindow(*main));
        ASSERT_TRUE(waitUntil([&] { return app->get_active_window() == main && !main->is_fullscreen(); }));
        // Two steps: the widget takes the focus, then the state asks for a row to be focused. The
        // token counts as handled when it is back at 0, and the wait below also wants the focus on
        // a widget inside the list, since the list itself having it would send the arrow keys
        // elsewhere.
        list->listView().grab_focus();
        state().mailboxList().focusMessageList();
        // On the first row, as after a click there, before the case picks its own: keys
        // go where a user's would.
        ASSERT_TRUE(waitUntil([&] {
            auto* focus = main->get_focus();
            return state().mailboxList().messageListFocusToken.get() == 0 && focus && focus != &list->listView() &&
                   focus->is_ancestor(list->listView());
        })) << "the focus is not on a row of the list: token " << state().mailboxList().messageListFocusToken.get()
            << ", focus on " << (main->get_focus() ? G_OBJECT_TYPE_NAME(main->get_focus()->gobj()) : "nothing")
            << (main->get_focus() == &list->listView() ? " (the list itself)" : "");
    }

    void takeMarks() {
        // Notes how long the records are instead of emptying them. The checks then start at these
        // indexes: with 12 requests noted, the first one that can count as the command's is at
        // index 12. This has to run after `arrange` and before the command.
        marks.requests = gmail.requests().size();
        marks.statuses = statuses.size();
        marks.prints = prints.size();
        marks.shares = shares.size();
        marks.loadMoreStarts = loadMoreStarts;
        marks.lastSync = lastSyncOf(account.id);
        marks.composes.clear();
        // Drafts opened while arranging are noted by id, because the map has no order that would
        // tell old from new.
        for (const auto& [id, draft] : state().compose().openComposes.get()) marks.composes.insert(id);
    }

    // The window's primary menu button, the one that shows (the main window's moves to
    // the list column while the sidebar is hidden): once the layout has settled.
    static Gtk::MenuButton* primaryMenu(Gtk::Window& window) {
        // Both buttons can exist in one window, but the one in use is mapped. The wait accepts it
        // only when it is the same before and after two frames, so a button that is on its way out
        // during a change of layout is not clicked. Null when none settles in time, as in a window
        // without a menu.
        const auto shown = [&]() -> Gtk::MenuButton* {
            for (const char* name : {"primary-menu", "primary-menu-list"})
                if (auto* button = dynamic_cast<Gtk::MenuButton*>(test::ui::findByName(window, name));
                    button && button->get_mapped())
                    return button;
            return nullptr;
        };
        Gtk::MenuButton* found = nullptr;
        waitUntil([&] {
            found = shown();
            test::ui::waitForFrames(window, 2);
            return found && found == shown();
        });
        return found;
    }

    // The row of the conversation the command's row menu is opened on.
    list::ThreadRowView* menuRow() {
        // Row widgets are reused for other mail as the list changes, so a row is found by the
        // conversation it is bound to now. The result is good for the moment; openRowMenu asks
        // again for each attempt. Without a menuThread nothing matches and the wait ends with
        // null.
        list::ThreadRowView* found = nullptr;
        waitUntil([&] {
            for (auto* row : list->boundRows())
                if (row->item() && menuThread && row->item()->id() == menuThread->id) found = row;
            return found != nullptr;
        });
        return found;
    }

    // The row menu's entry that runs the command: on the Snooze submenu, its first
    // wake-up time.
    static std::pair<std::string, std::optional<Glib::VariantBase>> rowEntry(const state::CommandEntry& entry) {
        // The two answers differ in what they say of the target: no value takes the first entry
        // with that action whatever its target, which for Snooze is a time that cannot be known
        // beforehand, while an empty variant stands for an entry without a target.
        if (entry.id == CommandID::snooze) return {"row.snooze-at", std::nullopt};
        return {"row." + std::string(entry.name), Glib::VariantBase()};
    }

    // The menu of the command's row, opened by a right click on it.
    // A row the list hands to other mail while the pointer goes to it (a sync that adds
    // a conversation above) is looked up again and right-clicked once more.
    ::testing::AssertionResult openRowMenu() {
        auto opened = ::testing::AssertionFailure() << "the row is not shown";
        // Three attempts, because a sync can move or rebind the row while the pointer is on its
        // way. Each one looks the row up again, and a menu opened on the wrong row is closed
        // before the next.
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto* row = menuRow();
            if (!row) return ::testing::AssertionFailure() << "the row is not shown";
            // Holds the row while the pointer moves, since the list may let go of the widget in
            // that time.
            g_object_ref(row->gobj());
            opened = openMenuByRightClick(*row, list->rowMenu());
            g_object_unref(row->gobj());
            // A click that hit another conversation opens a menu as well, so opening is not
            // enough: the marked row has to show the conversation the command is meant for.
            if (opened && menuOpenOnTheRow()) return opened;
            list->rowMenu().popdown();
            waitUntil([&] { return !list->rowMenu().get_mapped(); });
        }
        // After the last attempt `opened` can still be true, namely when a menu came up on the
        // wrong row. Returning it as it is would report success, so it is turned into a failure of
        // its own.
        return opened ? ::testing::AssertionFailure() << "the menu opened on another conversation" : opened;
    }
    // The row the open menu is marked on shows the command's conversation.
    bool menuOpenOnTheRow() {
        for (auto* row : list->boundRows())
            if (row->has_css_class("nalvo-menu-row")) return row->item() && menuThread && row->item()->id() == menuThread->id;
        return false;
    }

    // Whether the row's menu offers the command, as a right click shows it.
    bool rowMenuOffers(const state::CommandEntry& entry) {
        const auto opened = openRowMenu();
        EXPECT_TRUE(opened);
        // The failed expectation above is needed: check wants false from this method when the
        // command is off, and a menu that did not open would give the same false without having
        // been looked at.
        if (!opened) return false;
        const auto [action, target] = rowEntry(entry);
        const bool offered = pathTo(list->rowMenu().get_menu_model(), action, target).has_value();
        list->rowMenu().popdown();
        return offered;
    }

    // The palette opened by its key in the main window.
    ::testing::AssertionResult openPalette() {
        const auto keys = state::commandEntry(CommandID::commandPalette).accelerators.front();
        if (!test::ui::pressKeys(*main, xdotoolKeys(keys))) return ::testing::AssertionFailure() << "no key press";
        // The mail search uses the same panel, so the panel showing is not enough; it also has to
        // be in command mode before anything is typed.
        if (!waitUntil([&] {
                return state().search().showsSearchPanel.get() &&
                       state().search().searchPanelMode.get() == state::SearchPanelMode::commands;
            }))
            return ::testing::AssertionFailure() << xdotoolKeys(keys) << " did not open the palette";
        return ::testing::AssertionSuccess();
    }

    // The palette's row of the command, as it offers it now.
    std::optional<state::CommandPanelItem> paletteItem(const state::CommandEntry& entry) {
        // The panel lists rows of other kinds too, so a row counts only if it holds a command with
        // the entry's palette id. The answer follows the text typed so far and the state at this
        // moment.
        for (auto& item : state().search().commandPanelItems())
            if (const auto* command = std::get_if<state::PaletteCommand>(&item.row);
                command && command->id == entry.paletteID)
                return item;
        return std::nullopt;
    }

    // A title as a user types it: without the trailing ellipsis.
    static std::string typedTitle(std::string title) {
        // The ellipsis takes three bytes in UTF-8, so the title is shortened by the size of the
        // string and not by one character.
        const std::string ellipsis = "\u2026";
        if (title.ends_with(ellipsis)) title.resize(title.size() - ellipsis.size());
        return title;
    }

    // `text` typed into the open palette, once its field has all of it.
    ::testing::AssertionResult typeIntoPalette(const std::string& text) {
        // The letters arrive one by one as key presses. Reading the rows before the whole text is
        // in would give the matches of a shorter query, with the command perhaps at another place.
        if (!test::ui::typeText(*main, text)) return ::testing::AssertionFailure() << "no typing";
        if (!waitUntil([&] { return state().search().commandQuery.get() == text; }))
            return ::testing::AssertionFailure() << "the palette's field holds \"" << state().search().commandQuery.get()
                                                 << "\", not \"" << text << "\"";
        return ::testing::AssertionSuccess();
    }

    // The palette's row painted as highlighted.
    ui::SearchPanelRowView* highlightedPaletteRow() {
        // Searches the drawn widgets, not the state, so it says what the user sees highlighted. A
        // row without an item gives null, so the caller may use the item without asking.
        GtkWidget* found = shownWidget(GTK_WIDGET(main->gobj()), [](GtkWidget* widget) {
            return std::string_view(gtk_widget_get_name(widget)) == "search-panel-row" &&
                   gtk_widget_has_css_class(widget, "highlighted");
        });
        auto* row = found ? dynamic_cast<ui::SearchPanelRowView*>(Glib::wrap(found)) : nullptr;
        return row && row->item() ? row : nullptr;
    }

    // Runs the command from the palette as a user does: its key, the command's title
    // typed, the arrow keys down to its row where other rows come first, and Return.
    // `typed` is the title typed.
    ::testing::AssertionResult runFromPalette(const state::CommandEntry& entry, std::string& typed) {
        // Looks the command up twice: once in the unfiltered palette to learn its title, and again
        // after typing, since the query changes which rows there are and their order. The row's id
        // connects the two.
        if (auto opened = openPalette(); !opened) return opened;
        const auto offered = paletteItem(entry);
        if (!offered) {
            auto failure = ::testing::AssertionFailure() << "the palette does not offer it; selected "
                                                         << state().mailboxList().selectedMessageIDs.get().size() << ":";
            if (auto message = state().mailboxList().selectedMessage()) failure << " \"" << message->subject << "\"";
            for (auto& item : state().search().commandPanelItems())
                if (const auto* command = std::get_if<state::PaletteCommand>(&item.row)) failure << " | " << command->title;
            return failure;
        }
        // The title is taken from the palette's row and not from the table, because a row may be
        // titled after the present state, as Sync is.
        typed = typedTitle(std::get<state::PaletteCommand>(offered->row).title);
        if (auto typedIn = typeIntoPalette(typed); !typedIn) return typedIn;
        const auto items = state().search().commandPanelItems();
        const auto at = std::find_if(items.begin(), items.end(),
                                     [&](const state::CommandPanelItem& item) { return item.id() == offered->id(); });
        if (at == items.end()) return ::testing::AssertionFailure() << "typing \"" << typed << "\" left it out";
        const auto position = static_cast<std::int64_t>(at - items.begin());
        // The highlight starts on row 0, so a command at index 2 needs Down twice, and the state
        // is awaited at 1 and then at 2. Pressing without waiting could lose count, and Return
        // would run a neighbour. The message adds one because it counts rows from 1.
        for (std::int64_t row = 1; row <= position; ++row) {
            if (!test::ui::pressKeys(*main, "Down")) return ::testing::AssertionFailure() << "no key press";
            if (!waitUntil([&] { return state().search().searchPanelHighlight.get() == row; }))
                return ::testing::AssertionFailure() << "Down did not move the highlight to row " << row + 1;
        }
        // The state can be ahead of what is drawn. Return is pressed once the painted highlight is
        // on the command's row, as a user would wait to see it.
        if (!waitUntil([&] {
                auto* row = highlightedPaletteRow();
                return row && row->item()->id() == offered->id();
            }))
            return ::testing::AssertionFailure() << "its row does not show highlighted";
        if (!test::ui::pressKeys(*main, "Return")) return ::testing::AssertionFailure() << "no key press";
        return ::testing::AssertionSuccess();
    }

    // Puts the state where the command may run, invokes it the way given and waits
    // for its effect.
    void check(const state::CommandEntry& entry, Way way, const std::string& key = {}) {
        // Two passes. The first arranges the state, invokes the command and waits for its effect.
        // The second, for commands with a `hidden` function, arranges again, breaks the rule and
        // checks that the same surface no longer offers the command.
        const std::string what = std::string(entry.name) + " through " + wayName(way, key);
        SCOPED_TRACE(what);
        const auto found = behaviours().find(entry.id);
        ASSERT_NE(found, behaviours().end()) << "the table has no case for " << entry.name;
        const Behaviour& behaviour = found->second;
        settle();
        // A failed ASSERT leaves only the function it stands in, so settle and `arrange` come back
        // here even when they failed. Without this question the command would run over a state
        // that is not there, with pointers such as `compose` still null.
        if (::testing::Test::HasFatalFailure()) return;
        behaviour.arrange(*this, way);
        if (::testing::Test::HasFatalFailure()) return;
        // After `arrange`, whose own syncs and windows must not pass for the effect, and before
        // the command, whose effect must come after the marks.
        takeMarks();
        // Filled by the palette's first pass and needed again in the second: a command that is no
        // longer offered has no row to read its title from.
        std::string typed;
        switch (way) {
            case Way::menu: {
                // The window's own menu, where the user is: its entries act on what had
                // the focus before it opened.
                Gtk::Window& window = behaviour.place == Place::composeBody ? *compose : *main;
                auto* button = primaryMenu(window);
                ASSERT_NE(button, nullptr) << what << ": the window has no primary menu";
                // The profile entries share one action and differ by a number. 1 stands for the
                // first profile, which is what the command's `ran` compares with; the other
                // commands have entries without a target.
                const auto target = entry.id == CommandID::selectProfile ? Glib::Variant<std::int32_t>::create(1)
                                                                         : Glib::VariantBase();
                std::string keys;
                ASSERT_TRUE(chooseFromMenu(*button, "app." + std::string(entry.name), target, &keys)) << what;
                // The entry shows its key, also where the focused widget handles it.
                if (!entry.accelerators.empty()) {
                    EXPECT_TRUE(sameKeys(keys, entry.accelerators.front()))
                        << what << " shows \"" << keys << "\", not " << entry.accelerators.front();
                }
                break;
            }
            // The toolbars have controls and menus of their own, so checkToolbar takes their cases
            // and this way does not come through here.
            case Way::toolbar: break;
            case Way::row: {
                // A right click on the row, then the entry where the menu shows it.
                ASSERT_TRUE(openRowMenu()) << what;
                const auto [action, target] = rowEntry(entry);
                ASSERT_TRUE(chooseFromOpenMenu(list->rowMenu(), list->rowMenu().get_menu_model(), action, target))
                    << what;
                break;
            }
            case Way::palette:
                ASSERT_TRUE(runFromPalette(entry, typed)) << what;
                break;
            case Way::key: {
                Gtk::Window& window = behaviour.place == Place::composeBody ? *compose : *main;
                ASSERT_TRUE(test::ui::pressKeys(window, xdotoolKeys(key)));
                break;
            }
        }
        EXPECT_TRUE(waitUntil([&] { return behaviour.ran(*this, way); }, std::chrono::seconds(60)))
            << what << " did nothing";

        // Where its rule does not hold, the entry is not offered at all.
        if (!behaviour.hidden || way == Way::key) return;
        settle();
        // Arranged as for a run that works, then one condition is taken away. For Snooze the
        // message is selected and snoozing is on, and `hidden` turns snoozing off, so a missing
        // entry can be put down to the setting and not to an empty selection.
        behaviour.arrange(*this, way);
        behaviour.hidden(*this);
        if (way == Way::menu) {
            // Brings the actions' enabled flags up to date at once. Read without it, the flag
            // could still be the one from before the rule was broken.
            app->commands()->refreshNow();
            EXPECT_FALSE(app->lookup_action(std::string(entry.name))->get_enabled()) << what << " while off";
        } else if (way == Way::row) {
            EXPECT_FALSE(rowMenuOffers(entry)) << what << " while off";
        } else {
            ASSERT_TRUE(openPalette()) << what << " while off";
            ASSERT_TRUE(typeIntoPalette(typed)) << what << " while off";
            EXPECT_FALSE(paletteItem(entry)) << what << " while off";
        }
    }

    // The list's toolbar, or the toolbar of the selected message's section in the
    // reading pane, once it shows.
    ui::MessageActionToolbar* toolbar(bool mailbox) {
        // The widget is looked up anew at each poll, as the pane may be rebuilt when the selection
        // changes. The wait can also run out with a toolbar found but not on screen, so being
        // mapped is asked once more before it is returned.
        ui::MessageActionToolbar* found = nullptr;
        waitUntil(
            [&] {
                if (mailbox) {
                    found = dynamic_cast<ui::MessageActionToolbar*>(test::ui::findByName(*main, "mailbox-action-toolbar"));
                } else {
                    const auto selected = state().mailboxList().selectedMessage();
                    found = selected ? messageToolbar(*main, selected->id) : nullptr;
                }
                return found && found->get_mapped();
            },
            std::chrono::seconds(30));
        return found && found->get_mapped() ? found : nullptr;
    }
    static ui::MessageActionToolbar* messageToolbar(Gtk::Widget& root, const UUID& messageID) {
        // A conversation shows one section per message, each with a toolbar of the same name.
        // Searching for the name from the window would find the first one, so the section of the
        // wanted message is found first and the search goes on inside it.
        if (auto* section = dynamic_cast<ui::ThreadMessageSection*>(&root); section && section->message().id == messageID)
            return dynamic_cast<ui::MessageActionToolbar*>(test::ui::findByName(*section, "message-action-toolbar"));
        for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
            if (auto* found = messageToolbar(*child, messageID)) return found;
        return nullptr;
    }

    // The case's control clicked with the pointer, or its menu opened and the entry
    // chosen, where the command's case puts the state; then the command's effect.
    void checkToolbar(const ToolbarCase& toolbarCase);

    // Every command on the way (each of its keys), Quit last: it ends the program.
    void everyCommand(Way way, const std::function<bool(const state::CommandEntry&)>& part) {
        // The display is up before the program is made. One program serves all the commands of the
        // part, in the table's order; after a fatal failure the remaining ones are left out, but
        // the program still comes to its end.
        test::ui::PrivateDisplay display;
        ASSERT_TRUE(display.started());
        startOverTheStandIn();
        // `quits` says that Quit belongs to this part and way, `quitAsked` that the run really got
        // that far. The checks after the program's end look at the second, so a run that failed
        // earlier is not also blamed for a missing send.
        bool quits = false;
        bool quitAsked = false;
        const int status = test::ui::runApplication(
            app,
            [&] {
                begin();
                for (const auto& entry : state::commandTable()) {
                    if (::testing::Test::HasFatalFailure()) break;
                    if (!part(entry)) continue;
                    if (entry.id == CommandID::quit) {
                        // Quit would end the program in the middle of the table, so it is put off
                        // until the loop is over. It is tried from the menu and by key; the row
                        // and palette runs end with a plain quit.
                        quits = way == Way::menu || way == Way::key;
                        continue;
                    }
                    switch (way) {
                        case Way::menu:
                            if (entry.offeredOn(Surface::menuBar)) check(entry, way);
                            break;
                        case Way::row:
                            if (entry.offeredOn(Surface::rowMenu)) check(entry, way);
                            break;
                        case Way::palette:
                            if (entry.offeredOn(Surface::palette)) check(entry, way);
                            break;
                        case Way::key:
                            if (entry.id == CommandID::selectProfile) {
                                // This command has no fixed key in the table to loop over: its
                                // keys are made from the profile's number. The first one is tried,
                                // matching the profile its `ran` expects.
                                check(entry, way, *state::profileAccelerator(1));
                                break;
                            }
                            // Each key of a command gets a full check with a settle of its own, so
                            // the effect of the first key cannot pass for that of the second.
                            for (const auto accelerator : entry.accelerators)
                                check(entry, way, std::string(accelerator));
                            break;
                        case Way::toolbar: break;
                    }
                }
                beforeQuitting();
                if (quits && !::testing::Test::HasFatalFailure()) {
                    quitAsked = true;
                    quitWithASendOnItsWay(way);
                    return;  // the program ends by itself
                }
                app->quit();
            },
            {}, std::chrono::seconds(280));
        answerer.reset();
        EXPECT_EQ(status, 0);
        if (quitAsked) {
            // Exactly one: the message was posted before the quit, and the end of the program must
            // not post it again.
            EXPECT_EQ(gmail.requestCount("POST", "/messages/send"), 1u);
            EXPECT_EQ(notifications, (std::vector<std::string>{"Send failed: The message is in Drafts."}))
                << "quitting waits for the send on its way and says that it failed";
        }
    }

    void beforeQuitting() {
        // The stand-in window manager's connection ends before the display does.
        answerer.reset();
        // A banner still showing at quit would be ended after the scheduler (a fault
        // of the shutdown order, not of the commands): it goes first.
        Writer::set(state().statusLine().statusMessage, std::nullopt);
        // Clearing the text is not enough, since the banner leaves the window some time later. The
        // wait is for the widget itself to be gone.
        EXPECT_TRUE(waitUntil([&] { return !test::ui::findByName(*main, "banner-sent-icon"); }));
    }

    // Every control and menu entry of the list's toolbar, or of a message's.
    void everyToolbarCase(bool mailbox);

    // Quit while a message is on its way to Gmail: the program waits for it, and
    // its failure is said in a desktop notification before the program ends.
    void quitWithASendOnItsWay(Way way) {
        SCOPED_TRACE("quit through " + wayName(way, "ctrl+q"));
        settle();
        // With no delay for undoing, the message goes to Gmail at once instead of being held back,
        // so there is a request under way to quit into.
        Writer::set(state().preferences().undoSendDelay, std::int64_t(0));
        gmail.addFault({"POST", "/messages/send", std::nullopt, test::GmailFaultAction::holdThenStatus, 500});
        state::ComposeDraft draft;
        draft.id = UUID::random();
        draft.accountId = account.id;
        draft.to = "grace@example.org";
        draft.subject = "Before quitting";
        draft.bodyPlain = "Hello";
        spawn(*app->scheduler(), state().compose().sendDraft(draft));
        ASSERT_TRUE(waitUntil([&] { return gmail.requestCount("POST", "/messages/send") == 1; },
                              std::chrono::seconds(30)));
        if (way == Way::key) {
            ASSERT_TRUE(test::ui::pressKeys(*main, "ctrl+q"));
        } else {
            ASSERT_TRUE(chooseFromMenu(*primaryMenu(*main), "app.quit"));
        }
        // Checked while the answer is still held. Once it is released the send fails and the
        // program may end before this state could be seen.
        EXPECT_TRUE(waitUntil([&] { return app->isWaitingForSendBeforeQuit(); })) << "quit did not wait for the send";
        gmail.releaseHeld();
    }

    model::MailAccount account;
    // The two messages of Launch plan and the one of Lunch, by the program's own ids. They have to
    // stay in the inbox for the whole run, as settle waits for them after each case.
    UUID conversationOlder, conversationNewest, singleMessage;
    Gtk::ApplicationWindow* main = nullptr;
    list::InboxListView* list = nullptr;
    std::unique_ptr<WindowStateAnswerer> answerer;
    // The conversation a row's menu is opened on, and the one the snooze checks look for after it
    // has left the list.
    std::optional<model::MailThread> menuThread;
    UUID composeID;
    // Both this and `body` are null unless a case has called composeWith since the last settle. A
    // command whose place is the compose body dereferences them, so its `arrange` has to open a
    // window.
    Gtk::Window* compose = nullptr;
    ui::ComposeBodyView* body = nullptr;
    Glib::RefPtr<Gdk::ContentProvider> clipboardContent;
    std::vector<state::MailProfile> profileList;

    std::vector<state::AppState::PlatformHooks::PrintRequest> prints;
    std::vector<std::filesystem::path> shares;
    std::vector<std::string> notifications;
    std::vector<std::string> statuses;
    int loadMoreStarts = 0;
    // Where each record stood just before the command was invoked. A check counts what lies beyond
    // these values, so they mean something only together with the records of the same fixture.
    struct Marks {
        std::size_t requests = 0, statuses = 0, prints = 0, shares = 0;
        int loadMoreStarts = 0;
        std::optional<Instant> lastSync;
        std::set<UUID> composes;
    } marks;
};

using Mode = compose::ComposeMode;
using PickerKind = state::LabelPickerRequest::Kind;

// The one table: for each command, the state where it runs and what it does.
const std::map<CommandID, Behaviour>& behaviours() {
    const auto onSingle = [](EveryCommand& t, Way) { t.select(t.singleMessage); };
    // Selects the newest message alone, not both. The commands for a whole conversation have to
    // find the older one themselves, which the checks see by its paragraph or by a second
    // attachment.
    const auto onConversation = [](EveryCommand& t, Way) { t.select(t.conversationNewest); };
    const auto nothing = [](EveryCommand&, Way) {};
    // This and the helpers below return functions that hold their argument by value. The table is
    // static and calls them long after the helper has returned, so a reference would point at
    // nothing.
    const auto inCompose = [](std::string text) {
        return [text](EveryCommand& t, Way) { t.composeWith(text); };
    };
    // The picker on screen, not only asked for, whichever way it was asked for: over its
    // toolbar button, the overflow button holding it, or the row.
    const auto pickerOnScreen = [](PickerKind kind) {
        return [kind](EveryCommand& t, Way way) { return way == Way::row ? t.rowPickerShown() : t.pickerShown(kind); };
    };
    const auto labelChange = [](std::string label) {
        // "odify" is the part shared by Gmail's "modify" and "batchModify" paths, so it does not
        // matter which of the two the program uses. The label in the body tells which change was
        // asked for, but not whether it was added or removed.
        return [label](EveryCommand& t, Way) { return t.requested("POST", "odify", label); };
    };
    const auto filterOn = [](state::MessageListFilter filter) {
        return [filter](EveryCommand& t, Way) {
            return t.state().mailboxList().activeMessageListFilters().contains(filter);
        };
    };
    const auto pendingSend = [](EveryCommand& t, Way) {
        state::PendingSend pending;
        pending.id = UUID::random();
        pending.draft.id = UUID::random();
        pending.draft.accountId = t.account.id;
        pending.draft.to = "grace@example.org";
        pending.gmailDraftId = t.gmail.model()
                                   .createDraft("From: ada@example.com\r\nTo: grace@example.org\r\n"
                                                "Subject: Held\r\n\r\nHeld back.\r\n")
                                   .id;
        pending.queuedAt = Instant::now();
        // An hour ahead, so the timer cannot send it while the test runs. A request to send the
        // draft then comes from the command.
        pending.sendAt = pending.queuedAt + std::chrono::hours(1);
        Writer::set(t.state().compose().pendingSend, pending);
    };
    // The start is set for each case, since the step is counted from it: 100 goes to 110 or to 90.
    // Actual Size starts at 150, because from 100 it would pass without doing anything.
    const auto zoomFrom = [](std::int64_t percent) {
        return [percent](EveryCommand& t, Way) { Writer::set(t.state().preferences().readingZoomPercent, percent); };
    };
    const auto zoomIs = [](std::int64_t percent) {
        return [percent](EveryCommand& t, Way) { return t.state().preferences().readingZoomPercent.get() == percent; };
    };

    // Built at the first call and kept until the process ends, so references into it stay good. It
    // holds no state of a run: whatever a case needs comes in through the fixture argument.
    static const std::map<CommandID, Behaviour> table = {
        {CommandID::composeMail, {nothing, [](EveryCommand& t, Way) { return t.composed(Mode::newMessage, {}); }}},
        {CommandID::close, {[](EveryCommand& t, Way) { t.state().showSettings(); },
                            [](EveryCommand& t, Way) { return !t.state().showsSettings.get(); }}},
        // The account's mail asked for, and that account marked synced.
        {CommandID::sync,
         {nothing,
          [](EveryCommand& t, Way) {
              // Two signs are needed. A request shows that Gmail was asked, by either of the two
              // paths, and the account's sync time later than the marked one shows that the sync
              // also came to its end. An account without an earlier time passes with its first.
              const auto synced = t.lastSyncOf(t.account.id);
              return (t.requested("GET", "/history") || t.requested("GET", "/profile")) && synced &&
                     (!t.marks.lastSync || *synced > *t.marks.lastSync);
          }}},
        {CommandID::exportAsPDF, {onSingle, [](EveryCommand& t, Way) { return t.printed(true, false); }}},
        {CommandID::exportConversationAsPDF,
         {onConversation, [](EveryCommand& t, Way) { return t.printed(true, true); }}},
        {CommandID::print, {onSingle, [](EveryCommand& t, Way) { return t.printed(false, false); }}},
        {CommandID::printConversation, {onConversation, [](EveryCommand& t, Way) { return t.printed(false, true); }}},
        // Quit ends the program: the last step of its surface (quitWithASendOnItsWay).
        {CommandID::quit, {nothing, [](EveryCommand&, Way) { return true; }}},
        {CommandID::undo,
         {inCompose("Typed words"),
          [](EveryCommand& t, Way) { return t.bodyText().find("Typed words") == std::string::npos; },
          Place::composeBody}},
        {CommandID::redo,
         {[](EveryCommand& t, Way) {
              // Undo comes first so that there is something to redo. The body is then empty of the
              // words, and finding them again is the command's doing.
              t.composeWith("Typed words");
              t.body->body()->undo();
          },
          [](EveryCommand& t, Way) { return t.bodyText().find("Typed words") != std::string::npos; },
          Place::composeBody}},
        {CommandID::cut,
         {[](EveryCommand& t, Way) {
              t.composeWith("Cut words");
              t.body->body()->setSelectedRange({0, t.body->body()->text().length()});
              // Another text is put on the clipboard first. The same case runs once per key and
              // way, so without it the words of an earlier run could still be there and pass for
              // this one.
              t.setClipboard({}, "before");
          },
          // Gone from the body and on the clipboard, as another program reads it.
          [](EveryCommand& t, Way) {
              return t.bodyText().find("Cut words") == std::string::npos && t.clipboardText() == "Cut words";
          },
          Place::composeBody}},
        {CommandID::copy,
         {[](EveryCommand& t, Way) {
              t.composeWith("Copied words");
              t.body->body()->setSelectedRange({0, t.body->body()->text().length()});
              t.setClipboard({}, "before");
          },
          [](EveryCommand& t, Way) { return t.clipboardText() == "Copied words"; },
          Place::composeBody}},
        {CommandID::paste,
         {[](EveryCommand& t, Way) {
              // Opened with an empty body, so words found there later can have come only from the
              // clipboard.
              t.composeWith("");
              t.setClipboard({}, "Pasted words");
          },
          [](EveryCommand& t, Way) { return t.bodyText().find("Pasted words") != std::string::npos; },
          Place::composeBody}},
        {CommandID::selectAll,
         {inCompose("Every word"),
          [](EveryCommand& t, Way) {
              // Comparing lengths is enough: a selection as long as the whole text covers it. The
              // text is not empty, so a bare caret, whose length is 0, does not pass.
              return t.body->body()->selection().length == t.body->body()->text().length();
          },
          Place::composeBody}},
        // Plain text in the typing attributes: the clipboard's bold stays out.
        {CommandID::pasteAndMatchStyle,
         {[](EveryCommand& t, Way) {
              t.composeWith("");
              t.setClipboard("<b>Loud words</b>", "Loud words");
          },
          [](EveryCommand& t, Way) {
              const auto at = t.bodyText().find("Loud words");
              if (at == std::string::npos) return false;
              // The position was found in UTF-8 bytes and is used as a position in the text. The
              // two agree as long as what stands before the words is ASCII. No font at all counts
              // as not bold.
              const auto& font = t.body->body()->text().attributesAt(static_cast<std::int32_t>(at)).font;
              return !font || !font->isBold();
          },
          Place::composeBody}},
        {CommandID::pasteAsMarkdown,
         {[](EveryCommand& t, Way) {
              t.composeWith("");
              t.setClipboard({}, "**Strong words**");
          },
          [](EveryCommand& t, Way) {
              const auto at = t.bodyText().find("Strong words");
              // The asterisks have to be gone as well: bold words with the marks still around them
              // would mean that the text was styled but not read as Markdown.
              if (at == std::string::npos || t.bodyText().find("**") != std::string::npos) return false;
              const auto& font = t.body->body()->text().attributesAt(static_cast<std::int32_t>(at)).font;
              return font && font->isBold();
          },
          Place::composeBody}},
        {CommandID::settings, {nothing, [](EveryCommand& t, Way) { return t.state().showsSettings.get(); }}},
        {CommandID::searchMail,
         {nothing,
          [](EveryCommand& t, Way) {
              return t.state().search().showsSearchPanel.get() &&
                     t.state().search().searchPanelMode.get() == state::SearchPanelMode::search;
          }}},
        // Reply and forward take the conversation's newest message.
        {CommandID::reply,
         {onConversation, [](EveryCommand& t, Way) { return t.composed(Mode::reply, t.conversationNewest); }}},
        {CommandID::replyAll,
         {onConversation, [](EveryCommand& t, Way) { return t.composed(Mode::replyAll, t.conversationNewest); }}},
        {CommandID::forward,
         {onConversation, [](EveryCommand& t, Way) { return t.composed(Mode::forward, t.conversationNewest); }}},
        // The link of that message, on the clipboard.
        {CommandID::copyNalvoLink,
         {onSingle,
          [](EveryCommand& t, Way) {
              const auto text = t.clipboardText();
              return t.said("Nalvo link copied") &&
                     text == std::string(state::ReadingState::kMessageLinkPrefix) + "lunch@example.org";
          }}},
        {CommandID::copyGmailLink,
         {onSingle,
          [](EveryCommand& t, Way) {
              const auto text = t.clipboardText();
              const auto message = t.message(t.singleMessage);
              return t.said("Gmail link copied") &&
                     text == "https://mail.google.com/mail/u/ada@example.com/#all/" + message.gmailMessageId;
          }}},
        {CommandID::share, {onSingle, [](EveryCommand& t, Way) { return t.shares.size() > t.marks.shares; }}},
        {CommandID::forwardAsAttachment,
         {onConversation, [](EveryCommand& t, Way) { return t.composed(Mode::forward, {}, 1); }}},
        {CommandID::deleteMessages,
         {onSingle,
          [](EveryCommand& t, Way way) {
              // The row's menu opens the sheet with the question itself, the other ways ask
              // through the state. In both cases the test stops there and settle dismisses it, so
              // the message stays in the inbox for the cases that follow.
              if (way == Way::row) return EveryCommand::sheet("Are you sure?") != nullptr;
              return t.state().actions().showsBulkTrashConfirmation.get();
          }}},
        {CommandID::restoreFromTrash,
         {[](EveryCommand& t, Way) { t.showMailbox(Kind::trash, "Old note"); },
          // Asked of Gmail and done here too: the restore ends by clearing the selection,
          // also one made meanwhile, so the next case waits for that.
          [](EveryCommand& t, Way) { return t.requested("POST", "/untrash") && !t.threadWithSubject("Old note"); }}},
        {CommandID::editLabels, {onSingle, pickerOnScreen(PickerKind::editLabels)}},
        {CommandID::moveTo, {onSingle, pickerOnScreen(PickerKind::moveToLabel)}},
        {CommandID::filterUnread,
         {[](EveryCommand& t, Way) { Writer::set(t.state().preferences().showMessageListFilter, true); },
          filterOn(state::MessageListFilter::unread)}},
        {CommandID::filterStarred,
         {[](EveryCommand& t, Way) { Writer::set(t.state().preferences().showMessageListFilter, true); },
          filterOn(state::MessageListFilter::starred)}},
        {CommandID::filterAttachments,
         {[](EveryCommand& t, Way) { Writer::set(t.state().preferences().showMessageListFilter, true); },
          filterOn(state::MessageListFilter::attachments)}},
        {CommandID::clearFilters,
         {[](EveryCommand& t, Way) {
              Writer::set(t.state().preferences().showMessageListFilter, true);
              // One filter is switched on first. With none active, "no filters" would be true
              // before the command ran.
              t.state().mailboxList().toggleMessageListFilter(state::MessageListFilter::starred);
          },
          [](EveryCommand& t, Way) { return t.state().mailboxList().activeMessageListFilters().empty(); }}},
        {CommandID::loadMore,
         {[](EveryCommand& t, Way) { Writer::set(t.state().mailSync().canLoadMore, true); },
          [](EveryCommand& t, Way) { return t.loadMoreStarts > t.marks.loadMoreStarts; }}},
        {CommandID::sendNow, {pendingSend, [](EveryCommand& t, Way) { return t.requested("POST", "/drafts/send"); }}},
        {CommandID::undoSend,
         {pendingSend,
          [](EveryCommand& t, Way) {
              // The held message comes back in its window (it was not open).
              return !t.state().compose().pendingSend.get() && t.composeShown(Mode::newMessage);
          }}},
        {CommandID::zoomIn, {zoomFrom(100), zoomIs(110)}},
        {CommandID::zoomOut, {zoomFrom(100), zoomIs(90)}},
        {CommandID::actualSize, {zoomFrom(150), zoomIs(100)}},
        {CommandID::selectProfile,
         {[](EveryCommand& t, Way) { t.state().profiles().setProfiles(t.profileList); },
          [](EveryCommand& t, Way) {
              // Compared with the id the program holds for its first profile, so the check does
              // not depend on the fixture's own list. Without profiles there is no front to read,
              // hence the question first.
              const auto& profiles = t.state().preferences().profiles.get();
              return !profiles.empty() && t.state().preferences().activeProfileID.get() == profiles.front().id;
          }}},
        {CommandID::showOriginal,
         {onSingle,
          [](EveryCommand& t, Way) {
              return t.app->windows().find({WindowRole::messageSource, t.singleMessage}) != nullptr;
          }}},
        {CommandID::toggleFullScreen, {nothing, [](EveryCommand& t, Way) { return t.main->is_fullscreen(); }}},
        // No browser on the test display: the failure is said.
        {CommandID::supportNalvo, {nothing, [](EveryCommand& t, Way) { return t.said("Could not open the support page"); }}},
        {CommandID::about,
         {nothing,
          [](EveryCommand& t, Way) { return t.app->windows().find({WindowRole::about, std::nullopt}) != nullptr; }}},
        {CommandID::commandPalette,
         {nothing,
          [](EveryCommand& t, Way) {
              return t.state().search().showsSearchPanel.get() &&
                     t.state().search().searchPanelMode.get() == state::SearchPanelMode::commands;
          }}},
        {CommandID::forwardConversationAsAttachment,
         {onConversation, [](EveryCommand& t, Way) { return t.composed(Mode::forward, {}, 2); }}},
        {CommandID::forwardSelectionAsAttachments,
         {[](EveryCommand& t, Way) {
              // One message from each of the two conversations, so the two attachments cannot come
              // from forwarding one conversation whole.
              t.state().mailboxList().selectMessages({t.conversationNewest, t.singleMessage}, false);
          },
          [](EveryCommand& t, Way) { return t.composed(Mode::forward, {}, 2); }}},
        {CommandID::transferToAccount,
         {[](EveryCommand& t, Way) {
              // A transfer needs somewhere to go. A copy of the account with an id and address of
              // its own is enough to bring up the picker, which is as far as this case goes;
              // settle removes the account again.
              auto other = t.account;
              other.id = UUID::random();
              other.email = "grace@example.com";
              Writer::set(t.state().accountList().accounts, std::vector<model::MailAccount>{t.account, other});
              ASSERT_TRUE(waitUntil([&] { return !t.state().mailSync().isSyncing.get(); }, std::chrono::seconds(30)));
              t.select(t.singleMessage);
          },
          [](EveryCommand& t, Way) { return t.rowPickerShown(); }}},
        {CommandID::toggleRead, {onSingle, labelChange("UNREAD")}},
        {CommandID::toggleStar, {onSingle, labelChange("STARRED")}},
        {CommandID::toggleImportant, {onSingle, labelChange("IMPORTANT")}},
        // On rows a wake-up time of its submenu; elsewhere the snooze picker.
        {CommandID::snooze,
         {[](EveryCommand& t, Way way) {
              Writer::set(t.state().preferences().snoozeEnabled, true);
              // From a row the command really snoozes, so it gets a conversation that may
              // disappear. The other ways stop at the picker sheet and can use the lasting single
              // message.
              if (way == Way::row) {
                  t.arriving("Snooze me");
              } else {
                  t.select(t.singleMessage);
              }
          },
          [](EveryCommand& t, Way way) {
              if (way == Way::row) return t.snoozed(t.menuThread->gmailThreadId);
              return t.state().actions().snoozePickerTargets.get().has_value() && EveryCommand::snoozeSheetShown();
          },
          Place::mainList,
          [](EveryCommand& t) { Writer::set(t.state().preferences().snoozeEnabled, false); }}},
        {CommandID::unsnooze,
         {[](EveryCommand& t, Way) {
              Writer::set(t.state().preferences().snoozeEnabled, true);
              // The way to a snoozed conversation: it arrives, is snoozed for a day so that it
              // cannot wake by itself during the run, and is then picked in the Snoozed mailbox,
              // where the command is offered. The snooze is awaited before the mailbox is shown,
              // as it would not be listed there yet.
              t.arriving("Wake me");
              bool done = false;
              spawn<void>(*t.app->scheduler(),
                          t.state().actions().snoozeMessages({t.menuThread->messages.front()},
                                                             Instant::now() + std::chrono::hours(24)),
                          [&](TaskOutcome<void>) { done = true; });
              ASSERT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(30)));
              t.showMailbox(Kind::snoozed, "Wake me");
          },
          [](EveryCommand& t, Way) { return !t.snoozed(t.menuThread->gmailThreadId); }}},
        {CommandID::archive,
         {[](EveryCommand& t, Way) { t.arriving("Archive me"); }, labelChange("INBOX")}},
        {CommandID::reportSpam, {[](EveryCommand& t, Way) { t.arriving("Spam me"); }, labelChange("SPAM")}},
        {CommandID::deleteDraft,
         {[](EveryCommand& t, Way) { t.showMailbox(Kind::drafts, "Unsent idea"); },
          [](EveryCommand&, Way) { return EveryCommand::sheet("Delete this draft?") != nullptr; }}},
    };
    return table;
}

using reading::ToolbarAction;
using reading::ToolbarMenuAction;

// A toolbar's button, or an entry of one of its menus, and the command whose case
// (its state and its effect) it shares; `arrange` and `ran` replace the command's own
// where the toolbar acts differently.
struct ToolbarCase {
    std::string what;
    bool mailbox;  // the list's toolbar; else the selected message's in the reading pane
    ToolbarAction control;
    CommandID command;
    // A menu's entry: its action and target (none: the first entry of the action).
    std::string menuAction = {};
    // The default, an empty variant, asks for an entry that has no target. No value at all takes
    // the first entry with the action, for menus whose targets are times. The field has no effect
    // while menuAction is empty, as the control is then run directly.
    std::optional<Glib::VariantBase> target = Glib::VariantBase();
    std::function<void(EveryCommand&, Way)> arrange = {};
    std::function<bool(EveryCommand&, Way)> ran = {};
};

// The toolbar's menu entries share one action and are told apart by this number. It has to be a
// 64-bit integer: in GVariant the same number as 32 bits is another type and would not be an equal
// target.
Glib::VariantBase menuTarget(ToolbarMenuAction action) {
    return Glib::Variant<gint64>::create(static_cast<gint64>(action));
}

const std::vector<ToolbarCase>& toolbarCases() {
    using A = ToolbarAction;
    using M = ToolbarMenuAction;
    // For entries of the toolbars' menus, which have the action in common. Buttons are listed
    // without it, and their empty menuAction is what makes checkToolbar click instead of opening a
    // menu.
    const auto entry = [](std::string what, bool mailbox, A control, M action, CommandID command) {
        return ToolbarCase{std::move(what), mailbox, control, command, "toolbar.menu", menuTarget(action)};
    };
    // The command's own check looks for the picker at the row. From a toolbar it opens at the
    // control, so these cases need this one instead.
    const auto transferShown = [](EveryCommand& t, Way) { return t.pickerShown(PickerKind::transferToAccount); };
    const auto snoozeOn = [](EveryCommand& t, Way) { Writer::set(t.state().preferences().snoozeEnabled, true); };
    // The list is put together once, by a function called on the spot, which may therefore capture
    // by reference. The function kept in the Snooze case outlives this call and holds its helper
    // by value.
    static const std::vector<ToolbarCase> cases = [&] {
        std::vector<ToolbarCase> all = {
            {"Reply", true, A::reply, CommandID::reply},
            {"Reply All", true, A::replyAll, CommandID::replyAll},
            {"Forward", true, A::forward, CommandID::forward},
            entry("Forward as Attachment", true, A::forwardOptions, M::forwardAsAttachment,
                  CommandID::forwardAsAttachment),
            entry("Forward Conversation as Attachments", true, A::forwardOptions, M::forwardConversationAsAttachments,
                  CommandID::forwardConversationAsAttachment),
            {"Edit Labels", true, A::editLabels, CommandID::editLabels},
            {"Move to", true, A::moveTo, CommandID::moveTo},
            {"Transfer to Account", true, A::transferToAccount, CommandID::transferToAccount, {}, {}, {}, transferShown},
            {"Share", true, A::share, CommandID::share},
            {"Archive", true, A::archive, CommandID::archive},
            // A wake-up time of the menu snoozes the selection at once.
            {"Snooze: a wake-up time", true, A::snoozeMenu, CommandID::snooze, "toolbar.snooze", std::nullopt,
             [snoozeOn](EveryCommand& t, Way way) {
                 // Choosing a time snoozes at once and takes the conversation out of the inbox, so
                 // this case brings its own mail. The one that only opens the sheet keeps the
                 // command's arrangement.
                 snoozeOn(t, way);
                 t.arriving("Snooze me");
             },
             [](EveryCommand& t, Way) { return t.snoozed(t.menuThread->gmailThreadId); }},
            {"Snooze: pick a date and time", true, A::snoozeMenu, CommandID::snooze, "toolbar.snooze-pick"},
            {"Unsnooze", true, A::unsnooze, CommandID::unsnooze},
            {"Report Spam", true, A::reportSpam, CommandID::reportSpam},
            {"Trash", true, A::trash, CommandID::deleteMessages},
            {"Restore from Trash", true, A::restoreFromTrash, CommandID::restoreFromTrash},
            {"Mark Read", true, A::toggleRead, CommandID::toggleRead},
            {"Star", true, A::toggleStar, CommandID::toggleStar},
            {"Important", true, A::toggleImportant, CommandID::toggleImportant},
            {"Search Mail", true, A::searchMail, CommandID::searchMail, {}, {},
             [](EveryCommand& t, Way) { Writer::set(t.state().preferences().searchButtonInToolbar, true); }},
            {"New Message", true, A::newMessage, CommandID::composeMail},

            {"Reply", false, A::reply, CommandID::reply},
            {"Reply All", false, A::replyAll, CommandID::replyAll},
            {"Forward", false, A::forward, CommandID::forward},
            entry("More: Forward as Attachment", false, A::more, M::forwardAsAttachment, CommandID::forwardAsAttachment),
            entry("More: Forward Conversation as Attachments", false, A::more, M::forwardConversationAsAttachments,
                  CommandID::forwardConversationAsAttachment),
            entry("More: Share", false, A::more, M::share, CommandID::share),
            entry("More: Copy Nalvo Link", false, A::more, M::copyNalvoLink, CommandID::copyNalvoLink),
            entry("More: Copy Gmail Link", false, A::more, M::copyGmailLink, CommandID::copyGmailLink),
            entry("More: Star", false, A::more, M::toggleStar, CommandID::toggleStar),
            entry("More: Mark Read", false, A::more, M::toggleRead, CommandID::toggleRead),
            entry("More: Important", false, A::more, M::toggleImportant, CommandID::toggleImportant),
            entry("More: Transfer to Account", false, A::more, M::transferToAccount, CommandID::transferToAccount),
            entry("More: Restore This Message", false, A::more, M::restoreMessage, CommandID::restoreFromTrash),
            // One message, after the question.
            entry("More: Trash This Message", false, A::more, M::trashMessage, CommandID::deleteMessages),
        };
        // Corrects the effect for cases built by `entry`, which has no place for one. The trash
        // entry is found by its text, so a change to that text has to be made here too, or the
        // case falls back to the command's check for a selection.
        for (auto& c : all) {
            if (c.command == CommandID::transferToAccount) c.ran = transferShown;
            if (c.what == "More: Trash This Message")
                c.ran = [](EveryCommand&, Way) { return EveryCommand::sheet("Are you sure?") != nullptr; };
        }
        return all;
    }();
    return cases;
}

void EveryCommand::checkToolbar(const ToolbarCase& toolbarCase) {
    const std::string what = std::string(toolbarCase.mailbox ? "the list's" : "a message's") + " toolbar: " +
                             toolbarCase.what;
    SCOPED_TRACE(what);
    // `at` throws for a command without a case. The reference stays good, as the table is not
    // changed after it is built.
    const Behaviour& behaviour = behaviours().at(toolbarCase.command);
    settle();
    if (::testing::Test::HasFatalFailure()) return;
    (toolbarCase.arrange ? toolbarCase.arrange : behaviour.arrange)(*this, Way::toolbar);
    if (::testing::Test::HasFatalFailure()) return;
    // Looked up after `arrange`, because the selection decides which message's toolbar is meant
    // and whether one shows at all.
    auto* bar = toolbar(toolbarCase.mailbox);
    ASSERT_NE(bar, nullptr) << what << ": the toolbar is not shown";
    // The toolbar follows the state on its next turn; what does not fit the column is in
    // its overflow menu.
    Gtk::Widget* widget = nullptr;
    // Follows `widget`, so it may be called only when that is set; the wait below asks for the
    // widget first for this reason. A bar without an overflow row has nothing hidden.
    const auto overflowed = [&] { return bar->overflowRow() && bar->overflowRow()->isOverflowed(*widget); };
    const bool ready = waitUntil([&] {
        widget = bar->widgetFor(toolbarCase.control);
        const auto& controls = bar->controls();
        // Whether the control is enabled is read from the bar's own list, since a control in the
        // overflow menu has no widget on screen to ask. A control that is present but dimmed keeps
        // the wait going.
        const auto shown = std::find_if(controls.begin(), controls.end(),
                                        [&](const auto& c) { return c.action == toolbarCase.control; });
        return widget && (widget->get_mapped() || overflowed()) && shown != controls.end() && shown->enabled;
    });
    ASSERT_TRUE(ready) << what << ": the control is not shown or dimmed";
    // Lets the layout settle, because the click below goes to the middle of the widget by its
    // present size, and a bar still being laid out could move it or push it into the overflow
    // menu.
    test::ui::waitForFrames(*bar);
    takeMarks();
    // Four ways to the control: hidden or shown, and plain button or menu. Hidden controls are
    // reached through the overflow button, a plain one by its number and a menu one by the same
    // action and target as in its own menu. The question is asked after the frames above, when the
    // answer no longer changes.
    if (overflowed()) {
        // The overflow menu's row for the control, or the control's own menu as its submenu.
        auto& more = bar->overflowRow()->overflowButton();
        if (toolbarCase.menuAction.empty()) {
            ASSERT_TRUE(chooseFromMenu(more, "toolbar.run",
                                       Glib::Variant<gint64>::create(static_cast<gint64>(toolbarCase.control))))
                << what;
        } else {
            ASSERT_TRUE(chooseFromMenu(more, toolbarCase.menuAction, toolbarCase.target)) << what;
        }
    } else if (toolbarCase.menuAction.empty()) {
        ASSERT_TRUE(test::ui::clickWithPointer(*widget, widget->get_width() / 2.0, widget->get_height() / 2.0));
    } else {
        auto* button = dynamic_cast<Gtk::MenuButton*>(widget);
        ASSERT_NE(button, nullptr) << what << ": the control opens no menu";
        ASSERT_TRUE(chooseFromMenu(*button, toolbarCase.menuAction, toolbarCase.target)) << what;
    }
    // The toolbar's own check goes first where the case has one; otherwise the command must show
    // the same effect as through the other surfaces.
    const auto& ran = toolbarCase.ran ? toolbarCase.ran : behaviour.ran;
    EXPECT_TRUE(waitUntil([&] { return ran(*this, Way::toolbar); }, std::chrono::seconds(60))) << what << " did nothing";
}

void EveryCommand::everyToolbarCase(bool mailbox) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    startOverTheStandIn();
    const int status = test::ui::runApplication(
        app,
        [&] {
            begin();
            // One program for all the cases of one toolbar. A fatal failure leaves out the rest,
            // but the banner is still cleared and the program still quits, so the run does not sit
            // until its time limit.
            for (const auto& toolbarCase : toolbarCases()) {
                if (::testing::Test::HasFatalFailure()) break;
                if (toolbarCase.mailbox == mailbox) checkToolbar(toolbarCase);
            }
            beforeQuitting();
            app->quit();
        },
        {}, std::chrono::seconds(280));
    answerer.reset();
    EXPECT_EQ(status, 0);
}

// A narrow window: the list's toolbar holds Edit Labels and Move to in its overflow
// menu, and their keys and the palette open the picker over the overflow button, on
// screen. With the reading column folded away for the sidebar, the picker opens at the
// selected message's row.
TEST_F(EveryCommand, PickersAskedForInANarrowWindowShowOnScreen) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    startOverTheStandIn();
    const auto kindOf = [](CommandID id) {
        return id == CommandID::editLabels ? PickerKind::editLabels : PickerKind::moveToLabel;
    };
    // Each step may end early on a failure; the program quits all the same.
    const auto steps = [&] {
        begin();
        if (::testing::Test::HasFatalFailure()) return;
        // As narrow as the window goes: the reading column's bar has room for its first
        // few controls alone, Edit Labels the last of them.
        ASSERT_TRUE(test::ui::resizeThroughServer(*main, 640, 600));
        // As a user asks: the command's key, or the palette's key, its title and Return.
        const auto ask = [&](const state::CommandEntry& entry, Way way) {
            if (way == Way::key) {
                ASSERT_TRUE(test::ui::pressKeys(*main, xdotoolKeys(entry.accelerators.front())));
                return;
            }
            ASSERT_TRUE(test::ui::pressKeys(*main, "ctrl+k"));
            ASSERT_TRUE(waitUntil([&] { return state().search().showsSearchPanel.get(); }));
            ASSERT_TRUE(test::ui::typeText(*main, std::string(entry.look.title)));
            ASSERT_TRUE(waitUntil([&] {
                // Return runs the highlighted row, and this path presses no arrows, so the command
                // has to be the first row for the typed title. The whole title is waited for
                // through this condition, not through the text in the field.
                const auto items = state().search().commandPanelItems();
                const auto* first = items.empty() ? nullptr : std::get_if<state::PaletteCommand>(&items.front().row);
                return first && first->id == entry.paletteID;
            })) << "the palette does not offer " << entry.name << " first";
            ASSERT_TRUE(test::ui::pressKeys(*main, "Return"));
        };
        // The window with the picker drawn over it where it shows.
        const auto shots = [&](Gtk::Popover& picker, const std::string& name) {
            // The popover is a surface of its own and is missing from a picture of the window.
            // Both are saved, and the second is painted onto the first at the place where the user
            // sees it.
            test::ui::waitForFrames(picker, 2);
            const auto window = test::ui::saveScreenshot(*main, name);
            const auto popover = test::ui::saveScreenshot(picker, name + "-picker");
            ASSERT_FALSE(window.empty());
            ASSERT_FALSE(popover.empty());
            double windowLeft = 0, windowTop = 0, pickerLeft = 0, pickerTop = 0;
            gtk_native_get_surface_transform(GTK_NATIVE(main->gobj()), &windowLeft, &windowTop);
            gtk_native_get_surface_transform(GTK_NATIVE(picker.gobj()), &pickerLeft, &pickerTop);
            auto* surface = GDK_POPUP(gtk_native_get_surface(GTK_NATIVE(picker.gobj())));
            cairo_surface_t* base = cairo_image_surface_create_from_png(window.c_str());
            cairo_surface_t* over = cairo_image_surface_create_from_png(popover.c_str());
            cairo_t* cr = cairo_create(base);
            // The popover's position counts from the window's surface, shadow included, while the
            // pictures start at the content. A position of 214 with a window shadow of 14 and a
            // popover shadow of 5 gives 214 - 14 + 5 = 205 in the window's picture.
            cairo_set_source_surface(cr, over, gdk_popup_get_position_x(surface) - windowLeft + pickerLeft,
                                     gdk_popup_get_position_y(surface) - windowTop + pickerTop);
            cairo_paint(cr);
            cairo_destroy(cr);
            // Written over the window's own picture, so that file ends up with the picker in it;
            // the popover's separate picture stays as it was.
            EXPECT_EQ(cairo_surface_write_to_png(base, window.c_str()), CAIRO_STATUS_SUCCESS);
            cairo_surface_destroy(over);
            cairo_surface_destroy(base);
        };
        for (const auto id : {CommandID::editLabels, CommandID::moveTo}) {
            const auto& entry = state::commandEntry(id);
            for (const auto way : {Way::key, Way::palette}) {
                const std::string what =
                    std::string(entry.name) + " through " + wayName(way, std::string(entry.accelerators.front()));
                SCOPED_TRACE(what);
                settle();
                if (::testing::Test::HasFatalFailure()) return;
                select(singleMessage);
                auto* bar = toolbar(true);
                ASSERT_NE(bar, nullptr);
                ASSERT_NE(bar->overflowRow(), nullptr);
                const auto control = id == CommandID::editLabels ? ToolbarAction::editLabels : ToolbarAction::moveTo;
                ui::PickerButton* button = nullptr;
                ASSERT_TRUE(waitUntil([&] {
                    button = dynamic_cast<ui::PickerButton*>(bar->widgetFor(control));
                    return button && (button->get_mapped() || bar->overflowRow()->isOverflowed(*button));
                })) << "no picker control";
                // Taken before the command is asked for, while the bar is at rest; it decides
                // where the picker is expected. Move to has to be in the overflow menu for the
                // test to mean anything, while Edit Labels may fit in the bar and is then checked
                // over its own button.
                const bool overflowed = bar->overflowRow()->isOverflowed(*button);
                if (id == CommandID::moveTo) {
                    ASSERT_TRUE(overflowed) << "the control is not in the overflow menu: the bar is "
                                            << bar->get_width() << " wide";
                }
                ask(entry, way);
                if (::testing::Test::HasFatalFailure()) return;
                // Over the control where it shows, else over the overflow button holding it.
                ui::PickerPopover* picker = nullptr;
                ASSERT_TRUE(waitUntil([&] {
                    // Two different popovers: the bar's own one for controls in the overflow menu,
                    // or the one that belongs to the button. The bar's may not exist yet, hence
                    // the null check, and its kind is compared because it can serve either
                    // command.
                    picker = overflowed ? bar->overflowPicker() : &button->popover();
                    return picker && picker->kind() == kindOf(id) && onScreen(*picker);
                })) << what << ": no picker on screen";
                if (overflowed) {
                    EXPECT_EQ(picker->get_parent(), &bar->overflowRow()->overflowButton());
                }
                // Whoever opens the picker has to empty the request. Left standing, it could be
                // answered a second time.
                EXPECT_FALSE(state().actions().labelPickerRequest.get()) << "the request was not taken";
                shots(*picker, "narrow-" + std::string(entry.name) + "-" + (way == Way::key ? "key" : "palette"));
            }
        }

        // The sidebar asked for takes the reading column's place, and the toolbar with it.
        settle();
        if (::testing::Test::HasFatalFailure()) return;
        select(singleMessage);
        auto* showSidebar = test::ui::findByName(*main, "show-sidebar");
        ASSERT_NE(showSidebar, nullptr);
        // The layout has just been settled again after the last picker, so the click waits for the
        // button to hold still.
        ASSERT_TRUE(clickWhenSteady(showSidebar->gobj()));
        auto* bar = dynamic_cast<ui::MessageActionToolbar*>(test::ui::findByName(*main, "mailbox-action-toolbar"));
        ASSERT_NE(bar, nullptr);
        // With the toolbar gone there is no control to put a picker over. Asking for one before
        // the column has folded would still find the toolbar and test the case above again.
        ASSERT_TRUE(waitUntil([&] { return !bar->get_mapped(); })) << "the reading column still shows";
        list::ThreadRowView* row = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // Found by the id of the row's message, not of its conversation, and it has to be
            // mapped, since a bound row can lie outside the visible part.
            for (auto* bound : list->boundRows())
                if (bound->get_mapped() && bound->item() && bound->item()->rowID() == singleMessage) row = bound;
            return row != nullptr;
        }));
        for (const auto id : {CommandID::editLabels, CommandID::moveTo}) {
            const auto& entry = state::commandEntry(id);
            SCOPED_TRACE(std::string(entry.name) + " with the sidebar shown");
            // The click on the sidebar's button has moved the focus. The key should come from the
            // message list, as for a user who is reading there.
            list->listView().grab_focus();
            ASSERT_TRUE(test::ui::pressKeys(*main, xdotoolKeys(entry.accelerators.front())));
            ASSERT_TRUE(waitUntil([&] {
                auto* picker = list->rowPicker();
                return picker && picker->kind() == kindOf(id) && onScreen(*picker);
            })) << "no picker on screen";
            // Pointing at the message's row.
            Gdk::Rectangle pointed;
            ASSERT_TRUE(list->rowPicker()->get_pointing_to(pointed));
            graphene_rect_t bounds{};
            // The rectangle the popover points to is in the list's coordinates, so the row's
            // bounds are measured against the list too. They are fractions and the rectangle holds
            // whole numbers, hence the cut: 48.5 is compared as 48. Only the vertical place is
            // checked, as that is what tells one row from another.
            ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(row->gobj()), GTK_WIDGET(list->gobj()), &bounds));
            EXPECT_EQ(pointed.get_y(), static_cast<int>(bounds.origin.y));
            EXPECT_EQ(pointed.get_height(), static_cast<int>(bounds.size.height));
            EXPECT_FALSE(state().actions().labelPickerRequest.get()) << "the request was not taken";
            shots(*list->rowPicker(), "narrow-sidebar-" + std::string(entry.name));
            // Both commands use the row's picker. It has to be closed before the next round, or
            // that round could look at the old one.
            list->rowPicker()->popdown();
            ASSERT_TRUE(waitUntil([&] { return !list->rowPicker()->get_mapped(); }));
        }
    };
    const int status = test::ui::runApplication(
        app,
        [&] {
            steps();
            // `main` is null when the program came up without a window, and beforeQuitting
            // searches in it.
            if (main) beforeQuitting();
            app->quit();
        },
        {}, std::chrono::seconds(280));
    answerer.reset();
    EXPECT_EQ(status, 0);
}

// Every entry of a menu model, submenus and sections included.
struct ShownItem {
    std::string label, action;
    // Empty for an entry without a target, which is what most commands are compared with.
    Glib::VariantBase target;
};
void collectItems(const Glib::RefPtr<Gio::MenuModel>& menu, std::vector<ShownItem>& items) {
    // A missing link comes back as null, and the test for `menu` ends the recursion there. An item
    // that only holds a section or a submenu has no action and is not recorded, but what it holds
    // is.
    for (int i = 0; menu && i < menu->get_n_items(); ++i) {
        const auto action = stringAttribute(menu, i, Gio::MenuModel::Attribute::ACTION);
        if (!action.empty())
            items.push_back({stringAttribute(menu, i, Gio::MenuModel::Attribute::LABEL), action,
                             menu->get_item_attribute(i, Gio::MenuModel::Attribute::TARGET, {})});
        collectItems(menu->get_item_link(i, Gio::MenuModel::Link::SECTION), items);
        collectItems(menu->get_item_link(i, Gio::MenuModel::Link::SUBMENU), items);
    }
}

// The primary menu of each window that has one, as its button shows it, holds every
// command the table offers on that menu, once, with its action and target and titled
// as the table says, and nothing else; the original message's window has none. The
// parts that come and go (the profiles, the list filters) are shown.
TEST_F(EveryCommand, EachWindowsPrimaryMenuHoldsTheCommandsItOffers) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    startOverTheStandIn();
    struct WindowCase {
        std::string name;
        std::function<Gtk::Window*()> open;
        bool hasMenu;
    };
    const auto steps = [&] {
        begin();
        if (::testing::Test::HasFatalFailure()) return;
        state().profiles().setProfiles(profileList);
        Writer::set(state().preferences().showMessageListFilter, true);
        select(singleMessage);
        const std::vector<WindowCase> windows = {
            {"the main window", [&]() -> Gtk::Window* { return main; }, true},
            {"a compose window",
             [&]() -> Gtk::Window* {
                 composeWith("");
                 return compose;
             },
             true},
            {"the original message's window",
             [&]() -> Gtk::Window* {
                 // The selection was made just now, and the action learns of it only when the
                 // commands are refreshed. Activating an action that is still disabled does
                 // nothing, and the window would be waited for in vain.
                 app->commands()->refreshNow();
                 app->activate_action(std::string(state::commandEntry(CommandID::showOriginal).name));
                 Gtk::Window* shown = nullptr;
                 waitUntil([&] {
                     shown = app->windows().find({WindowRole::messageSource, singleMessage});
                     return shown && shown->get_mapped();
                 });
                 return shown;
             },
             false},
        };
        for (const auto& window : windows) {
            SCOPED_TRACE(window.name);
            Gtk::Window* shown = window.open();
            if (::testing::Test::HasFatalFailure()) return;
            ASSERT_NE(shown, nullptr);
            // The window without a menu is checked by the button's name, since waiting for a
            // button that should not come would cost the whole time limit.
            if (!window.hasMenu) {
                EXPECT_EQ(test::ui::findByName(*shown, "primary-menu"), nullptr);
                continue;
            }
            auto* button = primaryMenu(*shown);
            ASSERT_NE(button, nullptr) << "no primary menu";
            Gtk::Popover* popover = nullptr;
            ASSERT_TRUE(openMenu(*button, popover));
            std::vector<ShownItem> items;
            // Read while the menu is open, so the parts that depend on the state are as the user
            // sees them. Afterwards it is closed, and the comparison works on the copy.
            collectItems(button->get_menu_model(), items);
            popover->popdown();

            std::vector<std::pair<std::string, Glib::VariantBase>> offered;
            for (const auto& entry : state::commandTable()) {
                if (!entry.offeredOn(Surface::menuBar)) continue;
                const std::string action = "app." + std::string(entry.name);
                std::vector<Glib::VariantBase> targets = {Glib::VariantBase()};
                if (entry.id == CommandID::selectProfile) {
                    targets.clear();
                    // One entry per profile and one more at 0, so two profiles give the targets 0,
                    // 1 and 2. The number is a 32-bit integer here, unlike the 64 bits of the
                    // toolbars' entries.
                    for (std::int32_t i = 0; i <= static_cast<std::int32_t>(profileList.size()); ++i)
                        targets.push_back(Glib::Variant<std::int32_t>::create(i));
                }
                for (const auto& target : targets) {
                    offered.emplace_back(action, target);
                    const auto found = std::find_if(items.begin(), items.end(), [&](const ShownItem& item) {
                        return item.action == action && sameTarget(item.target, target);
                    });
                    if (found == items.end()) {
                        // Tells a missing entry from one whose target is wrong, which have
                        // different causes. The loop then goes on, so one run reports all the
                        // gaps.
                        const bool otherTarget = std::any_of(
                            items.begin(), items.end(), [&](const ShownItem& item) { return item.action == action; });
                        ADD_FAILURE() << entry.name
                                      << (otherTarget ? " has its item with another target" : " is missing")
                                      << (target.gobj() ? " (target " + target.print().raw() + ")" : std::string());
                        continue;
                    }
                    if (entry.id == CommandID::selectProfile) continue;  // titled with the profile's name
                    // The title of the command's own item: an item of another command
                    // would carry another title.
                    std::set<std::string> titles = {ui::menuLabel(std::string(entry.look.title))};
                    // The sync entry may be titled after the state, so either the table's title or
                    // the present one is right.
                    if (entry.id == CommandID::sync) titles.insert(ui::menuLabel(state().search().syncCommandTitle()));
                    EXPECT_TRUE(titles.contains(found->label))
                        << entry.name << " is titled \"" << found->label << "\"";
                }
            }
            // Nothing else, and nothing twice.
            for (const auto& item : items) {
                // The comparison the other way round. A count of 0 here means an item that no
                // command accounts for; a count of 2 among the items themselves means one that
                // shows twice. The first loop alone would notice neither.
                const auto same = [&](const auto& o) {
                    return o.first == item.action && sameTarget(o.second, item.target);
                };
                EXPECT_EQ(std::count_if(offered.begin(), offered.end(), same), 1)
                    << item.action << " (\"" << item.label << "\") is not offered on the menu";
                EXPECT_EQ(std::count_if(items.begin(), items.end(),
                                        [&](const ShownItem& other) {
                                            return other.action == item.action && sameTarget(other.target, item.target);
                                        }),
                          1)
                    << item.action << " shows twice";
            }
        }
    };
    const int status = test::ui::runApplication(
        app,
        [&] {
            steps();
            if (main) {
                // The compose window opened above is still there and is closed by settle, so the
                // program does not quit over an open draft.
                settle();
                beforeQuitting();
            }
            app->quit();
        },
        {}, std::chrono::seconds(280));
    answerer.reset();
    EXPECT_EQ(status, 0);
}

// Every control either toolbar can show, and every entry of their menus, has its case.
TEST(EveryCommandTable, EveryToolbarControlHasItsCase) {
    // Looks for a case by toolbar, control and menu action, and by the entry's number if one is
    // given. Without a number the target does not matter, which suits the wake-up times, whose
    // targets are not fixed.
    const auto has = [](bool mailbox, ToolbarAction control, std::string_view menuAction,
                        std::optional<ToolbarMenuAction> entry) {
        return std::any_of(toolbarCases().begin(), toolbarCases().end(), [&](const ToolbarCase& c) {
            return c.mailbox == mailbox && c.control == control && c.menuAction == menuAction &&
                   (!entry || (c.target && sameTarget(*c.target, menuTarget(*entry))));
        });
    };
    using A = ToolbarAction;
    // Counts on the enum: its controls are numbered from 0 and the divider comes after them. A
    // control added before the divider is asked for here without a change to this test; one added
    // after it would be passed over.
    for (int i = 0; i < static_cast<int>(A::divider); ++i) {
        const auto control = static_cast<A>(i);
        // These open menus and have no case as plain buttons. The forward options and the snooze
        // menu are checked by their entries below, and More belongs to a message's toolbar.
        if (control == A::more || control == A::forwardOptions || control == A::snoozeMenu) continue;
        EXPECT_TRUE(has(true, control, "", std::nullopt)) << "the list's toolbar, control " << i;
    }
    for (const auto control : {A::reply, A::replyAll, A::forward})
        EXPECT_TRUE(has(false, control, "", std::nullopt)) << "a message's toolbar, control " << int(control);
    for (const auto entry : {ToolbarMenuAction::forwardAsAttachment, ToolbarMenuAction::forwardConversationAsAttachments})
        EXPECT_TRUE(has(true, A::forwardOptions, "toolbar.menu", entry)) << "forward options, entry " << int(entry);
    // Counts on the divider coming last here too, so a new entry of the menu needs a case as soon
    // as it has a number before it.
    for (int i = 0; i < static_cast<int>(ToolbarMenuAction::divider); ++i)
        EXPECT_TRUE(has(false, A::more, "toolbar.menu", static_cast<ToolbarMenuAction>(i))) << "More, entry " << i;
    EXPECT_TRUE(has(true, A::snoozeMenu, "toolbar.snooze", std::nullopt));
    EXPECT_TRUE(has(true, A::snoozeMenu, "toolbar.snooze-pick", std::nullopt));
}

// A command added to the table without a case here fails before anything runs.
TEST(EveryCommandTable, EveryCommandHasItsCase) {
    for (const auto& entry : state::commandTable())
        EXPECT_TRUE(behaviours().contains(entry.id)) << entry.name;
}

// The table is split in two by the order of the command ids, with Settings as the last of the
// first part. The two conditions are opposites, so a command falls into exactly one of them, and a
// new id goes where its place in the enum puts it.
const auto fileAndEdit = [](const state::CommandEntry& entry) { return entry.id <= CommandID::settings; };
const auto theRest = [](const state::CommandEntry& entry) { return entry.id > CommandID::settings; };
const auto all = [](const state::CommandEntry&) { return true; };

// Each of these tests starts a display and a program of its own, with its own time limit, so a
// failure in one surface does not keep the others from being tried. The two halves keep the menu
// and key runs within that limit.
TEST_F(EveryCommand, FileAndEditMenusRunTheirCommands) { everyCommand(Way::menu, fileAndEdit); }
TEST_F(EveryCommand, MailViewAndHelpMenusRunTheirCommands) { everyCommand(Way::menu, theRest); }
TEST_F(EveryCommand, RowMenuEntriesRunTheirCommands) { everyCommand(Way::row, all); }
TEST_F(EveryCommand, PaletteCommandsRun) { everyCommand(Way::palette, all); }
TEST_F(EveryCommand, KeysOfTheFileAndEditCommandsRunThem) { everyCommand(Way::key, fileAndEdit); }
TEST_F(EveryCommand, KeysOfTheOtherCommandsRunThem) { everyCommand(Way::key, theRest); }
TEST_F(EveryCommand, ListToolbarControlsRunTheirCommands) { everyToolbarCase(true); }
TEST_F(EveryCommand, MessageToolbarControlsRunTheirCommands) { everyToolbarCase(false); }

}  // namespace
}  // namespace nalvo::app::testing

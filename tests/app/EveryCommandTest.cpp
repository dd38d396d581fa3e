// Every command of the command table, through every surface that offers it: the
// primary menu (its application action), a conversation row's menu, the command
// palette and the keys. The state is put where the command's rule lets it run, the
// command is invoked as a user would, and what it does must be seen: a shown entry
// never falls through to nothing.

#include "app/ShellFixture.h"
#include "app/X11WindowState.h"
#include "editor/AttributedText.h"
#include "model/StableMessageID.h"
#include "state/CommandTable.h"
#include "support/PropertyWriter.h"
#include "ui/editor/ComposeBodyView.h"
#include "ui/list/InboxListView.h"
#include "ui/list/ThreadRowView.h"
#include "ui/pickers/PickerPopovers.h"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gdkmm/clipboard.h>
#include <gdkmm/contentprovider.h>
#include <giomm/menumodel.h>
#include <gtkmm/listview.h>
#include <gtkmm/popovermenu.h>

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
enum class Way { menu, row, palette, key };

std::string wayName(Way way, const std::string& key) {
    switch (way) {
        case Way::menu: return "the primary menu";
        case Way::row: return "a row's menu";
        case Way::palette: return "the palette";
        case Way::key: return "the key " + key;
    }
    return {};
}

// A GTK accelerator as xdotool names the keys: "<Control><Shift>r" is "ctrl+shift+r".
std::string xdotoolKeys(std::string_view accelerator) {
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

class EveryCommand;

// What the table knows of a command: the state where its rule holds and what shows
// that it ran. `hidden` (optional) breaks the rule: the entry must then not be offered.
struct Behaviour {
    std::function<void(EveryCommand&, Way)> arrange;
    std::function<bool(EveryCommand&, Way)> ran;
    Place place = Place::mainList;
    std::function<void(EveryCommand&)> hidden = {};
};

const std::map<CommandID, Behaviour>& behaviours();

class EveryCommand : public ShellFixture {
public:
    using ShellFixture::app;
    using ShellFixture::dir;
    using ShellFixture::gmail;
    using ShellFixture::state;

    EveryCommand() {
        presetHooks.printDocument = [this](state::AppState::PlatformHooks::PrintRequest request) {
            prints.push_back(std::move(request));
        };
        presetHooks.shareFile = [this](std::filesystem::path file, std::optional<std::string>) { shares.push_back(file); };
        presetHooks.chooseAttachmentSaveURL = [this](std::string, std::string)
            -> Task<std::optional<std::filesystem::path>> { co_return dir.path() / "export.pdf"; };
        presetHooks.postDesktopNotification = [this](std::string title, std::string body) {
            notifications.push_back(title + ": " + body);
        };
    }

    // The stand-in's mailbox: a conversation of two messages, a single message, one in
    // the trash and a draft; the program signed in over it.
    void startOverTheStandIn() {
        account = seedAccount("ada@example.com");
        seededTokens[account.id] = {"test-access-token", "refresh", Instant::now() + std::chrono::hours(1)};
        test::GmailAddOptions options;
        options.labelIds = {"INBOX"};
        options.internalDateMs = 1704103200000;
        const auto first = gmail.model().addMessage(
            raw("Grace <grace@example.org>", "Launch plan", "First paragraph of the plan.", "<plan1@example.org>"),
            options);
        options.threadId = gmail.model().threadIdOf(first);
        options.internalDateMs = 1704103260000;
        const auto second = gmail.model().addMessage(
            raw("Grace <grace@example.org>", "Launch plan", "Second paragraph of the plan.", "<plan2@example.org>"),
            options);
        options.threadId.reset();
        options.internalDateMs = 1704103320000;
        const auto single =
            gmail.model().addMessage(raw("Carol <carol@example.org>", "Lunch", "Noon works.", "<lunch@example.org>"),
                                     options);
        options.labelIds = {"TRASH"};
        gmail.model().addMessage(raw("Dan <dan@example.org>", "Old note", "Thrown away.", "<old@example.org>"), options);
        gmail.model().createDraft("From: ada@example.com\r\nTo: grace@example.org\r\nSubject: Unsent idea\r\n\r\nLater.\r\n");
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
        state().statusLine().statusMessage.signalChanged().connect([this] {
            if (const auto& text = state().statusLine().statusMessage.get()) statuses.push_back(*text);
        });
        state().mailSync().isLoadingMore.signalChanged().connect([this] {
            if (state().mailSync().isLoadingMore.get()) ++loadMoreStarts;
        });
        profileList = {profile("Work"), profile("Home")};
        // Selecting a message marks nothing read: only the commands change labels.
        Writer::set(state().preferences().markReadDelay, std::int64_t(-1));
    }

    static state::MailProfile profile(const std::string& name) {
        state::MailProfile made;
        made.name = name;
        return made;
    }

    std::optional<model::MailThread> threadOf(const UUID& messageID) {
        for (const auto& thread : state().mailboxList().visibleThreads())
            for (const auto& message : thread.messages)
                if (message.id == messageID) return thread;
        return std::nullopt;
    }

    std::optional<model::MailThread> threadWithSubject(const std::string& subject) {
        for (const auto& thread : state().mailboxList().visibleThreads())
            if (!thread.messages.empty() && thread.messages.front().subject == subject) return thread;
        return std::nullopt;
    }

    model::MailMessage message(const UUID& id) { return *state().mailboxList().findMessage(id); }

    // The command acts on one message, and a row's menu on its conversation.
    void select(const UUID& messageID) {
        state().mailboxList().selectMessages({messageID}, false);
        menuThread = threadOf(messageID);
    }

    // A conversation that arrives now, for the commands that take one away.
    void arriving(const std::string& subject) {
        test::GmailAddOptions options;
        options.labelIds = {"INBOX"};
        gmail.model().addMessage(raw("Eve <eve@example.org>", subject, "Fresh.", "<" + subject + "@example.org>"),
                                 options);
        spawn(*app->scheduler(), state().mailSync().refresh());
        ASSERT_TRUE(waitUntil([&] { return threadWithSubject(subject).has_value(); }, std::chrono::seconds(60)))
            << subject;
        select(threadWithSubject(subject)->messages.front().id);
    }

    // A mailbox on show, and a conversation of it the command acts on.
    void showMailbox(Kind kind, const std::string& subject) {
        state().mailboxList().selectMailbox(model::MailboxSelection(kind));
        ASSERT_TRUE(waitUntil([&] { return threadWithSubject(subject).has_value(); }, std::chrono::seconds(60)))
            << subject;
        select(threadWithSubject(subject)->messages.front().id);
    }

    // A new compose window with the focus in its body, holding `text`.
    void composeWith(const std::string& text) {
        const auto before = state().compose().openComposes.get();
        state().composeNewMessage(std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return state().compose().openComposes.get().size() > before.size(); }));
        for (const auto& [id, draft] : state().compose().openComposes.get())
            if (!before.contains(id)) composeID = id;
        ASSERT_TRUE(waitUntil([&] {
            compose = app->windows().find({WindowRole::compose, composeID});
            return compose && compose->get_mapped();
        }));
        body = dynamic_cast<ui::ComposeBodyView*>(test::ui::findByName(*compose, "compose-body"));
        ASSERT_NE(body, nullptr);
        ASSERT_TRUE(test::ui::focusWindow(*compose));
        body->grab_focus();
        ASSERT_TRUE(waitUntil([&] { return app->get_active_window() == compose && compose->get_focus() == body; }));
        if (!text.empty()) {
            body->body()->insertText(editor::fromUTF8(text));
            body->body()->breakUndoCoalescing();
        }
    }

    std::string bodyText() const { return body ? editor::toUTF8(body->body()->text().string()) : std::string(); }

    void setClipboard(const std::string& html, const std::string& text) {
        std::vector<Glib::RefPtr<Gdk::ContentProvider>> providers;
        if (!html.empty())
            providers.push_back(Gdk::ContentProvider::create("text/html", Glib::Bytes::create(html.data(), html.size())));
        Glib::Value<Glib::ustring> plain;
        plain.init(Glib::Value<Glib::ustring>::value_type());
        plain.set(text);
        providers.push_back(Gdk::ContentProvider::create(plain));
        clipboardContent = Gdk::ContentProvider::create(providers);
        main->get_clipboard()->set_content(clipboardContent);
    }

    // A compose window opened since the marks were taken, for the message and in the mode.
    bool composed(compose::ComposeMode mode, std::optional<UUID> source, std::size_t attachments = 0) {
        for (const auto& [id, draft] : state().compose().openComposes.get()) {
            if (marks.composes.contains(id) || draft.mode != mode) continue;
            if (source && draft.sourceMessageId != source) continue;
            if (draft.attachments.size() >= attachments) return true;
        }
        return false;
    }

    // A request to the stand-in since the marks were taken.
    bool requested(std::string_view method, std::string_view pathPart, std::string_view bodyPart = {}) {
        const auto all = gmail.requests();
        for (std::size_t i = marks.requests; i < all.size(); ++i)
            if (all[i].method == method && all[i].path.find(pathPart) != std::string::npos &&
                all[i].body.find(bodyPart) != std::string::npos)
                return true;
        return false;
    }

    bool said(const std::string& text) {
        for (std::size_t i = marks.statuses; i < statuses.size(); ++i)
            if (statuses[i].starts_with(text)) return true;
        return false;
    }

    // A print since the marks; both messages of the conversation oldest first when asked.
    bool printed(bool asPDF, bool conversation) {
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

    bool rowPickerShown() { return list->rowPicker() && list->rowPicker()->get_visible(); }

    // The label pickers of the main window (the reading pane's buttons take a request).
    static void pickers(Gtk::Widget& root, std::vector<ui::PickerPopover*>& found) {
        if (auto* picker = dynamic_cast<ui::PickerPopover*>(&root)) found.push_back(picker);
        for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) pickers(*child, found);
    }
    bool pickerShown(ui::PickerKind kind) {
        std::vector<ui::PickerPopover*> found;
        pickers(*main, found);
        for (auto* picker : found)
            if (picker->kind() == kind && picker->get_visible()) return true;
        return false;
    }

    // Back to All Inboxes in the main window with nothing open, between commands.
    void settle() {
        for (int i = 0; i < 10; ++i)
            if (GtkWindow* open = sheet()) gtk_window_close(open);
        ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; }));
        std::vector<ui::PickerPopover*> open;
        pickers(*main, open);
        for (auto* picker : open) picker->popdown();
        list->rowMenu().popdown();
        // Compose windows go as when their draft is removed elsewhere.
        std::vector<UUID> drafts;
        for (const auto& [id, draft] : state().compose().openComposes.get()) drafts.push_back(id);
        for (const auto& id : drafts)
            if (state().compose().openComposes.get().contains(id)) state().compose().closeCompose(id);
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
        Writer::set(state().actions().labelPickerRequest, std::nullopt);
        Writer::set(state().actions().snoozePickerTargets, std::nullopt);
        state().actions().dismissBulkTrashConfirmation();
        Writer::set(state().preferences().showMessageListFilter, false);
        state().mailboxList().setMessageListFilters({});
        state().profiles().setActiveProfileID(std::nullopt);
        state().profiles().setProfiles({});
        Writer::set(state().preferences().snoozeEnabled, false);
        Writer::set(state().preferences().readingZoomPercent, std::int64_t(100));
        Writer::set(state().compose().pendingSend, std::nullopt);
        Writer::set(state().mailSync().canLoadMore, false);
        if (main->is_fullscreen()) main->unfullscreen();
        if (state().accountList().accounts.get().size() > 1)
            Writer::set(state().accountList().accounts, std::vector<model::MailAccount>{account});
        state().mailboxList().selectMailbox(model::MailboxSelection(Kind::allInboxes));
        ASSERT_TRUE(waitUntil([&] { return threadOf(conversationNewest) && threadOf(singleMessage); },
                              std::chrono::seconds(30)));
        menuThread.reset();
        main->present();
        ASSERT_TRUE(test::ui::focusWindow(*main));
        ASSERT_TRUE(waitUntil([&] { return app->get_active_window() == main && !main->is_fullscreen(); }));
        list->listView().grab_focus();
        state().mailboxList().focusMessageList();
    }

    void takeMarks() {
        marks.requests = gmail.requests().size();
        marks.statuses = statuses.size();
        marks.prints = prints.size();
        marks.shares = shares.size();
        marks.loadMoreStarts = loadMoreStarts;
        marks.composes.clear();
        for (const auto& [id, draft] : state().compose().openComposes.get()) marks.composes.insert(id);
    }

    // The row of the conversation the command's row menu is opened on.
    list::ThreadRowView* menuRow() {
        list::ThreadRowView* found = nullptr;
        waitUntil([&] {
            for (auto* row : list->boundRows())
                if (row->item() && menuThread && row->item()->id() == menuThread->id) found = row;
            return found != nullptr;
        });
        return found;
    }

    // The row menu's item that runs the command: its action and target.
    struct MenuItem {
        std::string action;
        Glib::VariantBase target;
    };
    static std::optional<MenuItem> findItem(const Glib::RefPtr<Gio::MenuModel>& menu, const std::string& action,
                                            bool firstOfSubmenu = false) {
        for (int i = 0; menu && i < menu->get_n_items(); ++i) {
            const auto value =
                menu->get_item_attribute(i, Gio::MenuModel::Attribute::ACTION, Glib::VARIANT_TYPE_STRING);
            if (value.gobj()) {
                const std::string name = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
                if (name == action || firstOfSubmenu)
                    return MenuItem{name, menu->get_item_attribute(i, Gio::MenuModel::Attribute::TARGET, {})};
            }
            for (const auto link : {Gio::MenuModel::Link::SECTION, Gio::MenuModel::Link::SUBMENU}) {
                const bool opensSubmenu = link == Gio::MenuModel::Link::SUBMENU;
                // The snooze submenu: its first wake-up time.
                const bool take = firstOfSubmenu || (opensSubmenu && action == "row.snooze" && isSnooze(menu, i));
                if (auto found = findItem(menu->get_item_link(i, link), action, take)) return found;
            }
        }
        return std::nullopt;
    }
    static bool isSnooze(const Glib::RefPtr<Gio::MenuModel>& menu, int index) {
        const auto value = menu->get_item_attribute(index, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
        return value.gobj() &&
               Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get().raw() == "Snooze";
    }

    std::optional<MenuItem> rowMenuItem(const state::CommandEntry& entry) {
        auto* row = menuRow();
        if (!row) return std::nullopt;
        list->openMenuForRow(*row);
        return findItem(list->rowMenu().get_menu_model(), "row." + std::string(entry.name));
    }

    std::optional<state::CommandPanelItem> paletteItem(const state::CommandEntry& entry) {
        state().search().openCommandPanel();
        for (auto& item : state().search().commandPanelItems())
            if (const auto* command = std::get_if<state::PaletteCommand>(&item.row);
                command && command->id == entry.paletteID)
                return item;
        return std::nullopt;
    }

    // Puts the state where the command may run, invokes it the way given and waits
    // for its effect.
    void check(const state::CommandEntry& entry, Way way, const std::string& key = {}) {
        const std::string what = std::string(entry.name) + " through " + wayName(way, key);
        SCOPED_TRACE(what);
        const auto found = behaviours().find(entry.id);
        ASSERT_NE(found, behaviours().end()) << "the table has no case for " << entry.name;
        const Behaviour& behaviour = found->second;
        settle();
        if (::testing::Test::HasFatalFailure()) return;
        behaviour.arrange(*this, way);
        if (::testing::Test::HasFatalFailure()) return;
        takeMarks();
        switch (way) {
            case Way::menu: {
                app->commands()->refreshNow();
                const auto action = app->lookup_action(std::string(entry.name));
                ASSERT_TRUE(action);
                ASSERT_TRUE(action->get_enabled()) << what << " is disabled where it should run";
                if (entry.id == CommandID::selectProfile) {
                    app->activate_action("select-profile", Glib::Variant<std::int32_t>::create(1));
                } else {
                    app->activate_action(std::string(entry.name));
                }
                break;
            }
            case Way::row: {
                const auto item = rowMenuItem(entry);
                ASSERT_TRUE(item) << what << ": no such entry in the menu";
                ASSERT_TRUE(list->rowMenu().activate_action(item->action, item->target));
                list->rowMenu().popdown();
                break;
            }
            case Way::palette: {
                const auto item = paletteItem(entry);
                ASSERT_TRUE(item) << what << ": not offered";
                state().search().activatePanelItem(*item);
                break;
            }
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
        behaviour.arrange(*this, way);
        behaviour.hidden(*this);
        if (way == Way::menu) {
            app->commands()->refreshNow();
            EXPECT_FALSE(app->lookup_action(std::string(entry.name))->get_enabled()) << what << " while off";
        } else if (way == Way::row) {
            EXPECT_FALSE(rowMenuItem(entry)) << what << " while off";
        } else {
            EXPECT_FALSE(paletteItem(entry)) << what << " while off";
        }
    }

    // Every command on the way (each of its keys), Quit last: it ends the program.
    void everyCommand(Way way, const std::function<bool(const state::CommandEntry&)>& part) {
        test::ui::PrivateDisplay display;
        ASSERT_TRUE(display.started());
        startOverTheStandIn();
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
                                check(entry, way, *state::profileAccelerator(1));
                                break;
                            }
                            for (const auto accelerator : entry.accelerators)
                                check(entry, way, std::string(accelerator));
                            break;
                    }
                }
                // The stand-in window manager's connection ends before the display does.
                answerer.reset();
                // A banner still showing at quit would be ended after the scheduler (a fault
                // of the shutdown order, not of the commands): it goes first.
                Writer::set(state().statusLine().statusMessage, std::nullopt);
                EXPECT_TRUE(waitUntil([&] { return !test::ui::findByName(*main, "banner-sent-icon"); }));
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
            EXPECT_EQ(gmail.requestCount("POST", "/messages/send"), 1u);
            EXPECT_EQ(notifications, (std::vector<std::string>{"Send failed: The message is in Drafts."}))
                << "quitting waits for the send on its way and says that it failed";
        }
    }

    // Quit while a message is on its way to Gmail: the program waits for it, and
    // its failure is said in a desktop notification before the program ends.
    void quitWithASendOnItsWay(Way way) {
        SCOPED_TRACE("quit through " + wayName(way, "ctrl+q"));
        settle();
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
            app->activate_action("quit");
        }
        EXPECT_TRUE(waitUntil([&] { return app->isWaitingForSendBeforeQuit(); })) << "quit did not wait for the send";
        gmail.releaseHeld();
    }

    model::MailAccount account;
    UUID conversationOlder, conversationNewest, singleMessage;
    Gtk::ApplicationWindow* main = nullptr;
    list::InboxListView* list = nullptr;
    std::unique_ptr<WindowStateAnswerer> answerer;
    std::optional<model::MailThread> menuThread;
    UUID composeID;
    Gtk::Window* compose = nullptr;
    ui::ComposeBodyView* body = nullptr;
    Glib::RefPtr<Gdk::ContentProvider> clipboardContent;
    std::vector<state::MailProfile> profileList;

    std::vector<state::AppState::PlatformHooks::PrintRequest> prints;
    std::vector<std::filesystem::path> shares;
    std::vector<std::string> notifications;
    std::vector<std::string> statuses;
    int loadMoreStarts = 0;
    struct Marks {
        std::size_t requests = 0, statuses = 0, prints = 0, shares = 0;
        int loadMoreStarts = 0;
        std::set<UUID> composes;
    } marks;
};

using Mode = compose::ComposeMode;
using PickerKind = state::LabelPickerRequest::Kind;

// The one table: for each command, the state where it runs and what it does.
const std::map<CommandID, Behaviour>& behaviours() {
    const auto onSingle = [](EveryCommand& t, Way) { t.select(t.singleMessage); };
    const auto onConversation = [](EveryCommand& t, Way) { t.select(t.conversationNewest); };
    const auto nothing = [](EveryCommand&, Way) {};
    const auto inCompose = [](std::string text) {
        return [text](EveryCommand& t, Way) { t.composeWith(text); };
    };
    const auto pickerAsked = [](PickerKind kind) {
        return [kind](EveryCommand& t, Way way) {
            if (way == Way::row) return t.rowPickerShown();
            const auto& request = t.state().actions().labelPickerRequest.get();
            return (request && request->kind == kind) || t.pickerShown(kind);
        };
    };
    const auto labelChange = [](std::string label) {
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
        pending.sendAt = pending.queuedAt + std::chrono::hours(1);
        Writer::set(t.state().compose().pendingSend, pending);
    };
    const auto zoomFrom = [](std::int64_t percent) {
        return [percent](EveryCommand& t, Way) { Writer::set(t.state().preferences().readingZoomPercent, percent); };
    };
    const auto zoomIs = [](std::int64_t percent) {
        return [percent](EveryCommand& t, Way) { return t.state().preferences().readingZoomPercent.get() == percent; };
    };

    static const std::map<CommandID, Behaviour> table = {
        {CommandID::composeMail, {nothing, [](EveryCommand& t, Way) { return t.composed(Mode::newMessage, {}); }}},
        {CommandID::close, {[](EveryCommand& t, Way) { t.state().showSettings(); },
                            [](EveryCommand& t, Way) { return !t.state().showsSettings.get(); }}},
        {CommandID::sync,
         {nothing,
          [](EveryCommand& t, Way) { return t.requested("GET", "/history") || t.requested("GET", "/profile"); }}},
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
              t.composeWith("Typed words");
              t.body->body()->undo();
          },
          [](EveryCommand& t, Way) { return t.bodyText().find("Typed words") != std::string::npos; },
          Place::composeBody}},
        {CommandID::cut,
         {[](EveryCommand& t, Way) {
              t.composeWith("Cut words");
              t.body->body()->setSelectedRange({0, t.body->body()->text().length()});
          },
          [](EveryCommand& t, Way) { return t.bodyText().find("Cut words") == std::string::npos; },
          Place::composeBody}},
        {CommandID::copy,
         {[](EveryCommand& t, Way) {
              t.composeWith("Copied words");
              t.body->body()->setSelectedRange({0, t.body->body()->text().length()});
              t.setClipboard({}, "before");
          },
          [](EveryCommand& t, Way) { return t.main->get_clipboard()->get_content() != t.clipboardContent; },
          Place::composeBody}},
        {CommandID::paste,
         {[](EveryCommand& t, Way) {
              t.composeWith("");
              t.setClipboard({}, "Pasted words");
          },
          [](EveryCommand& t, Way) { return t.bodyText().find("Pasted words") != std::string::npos; },
          Place::composeBody}},
        {CommandID::selectAll,
         {inCompose("Every word"),
          [](EveryCommand& t, Way) {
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
        {CommandID::copyNalvoLink, {onSingle, [](EveryCommand& t, Way) { return t.said("Nalvo link copied"); }}},
        {CommandID::copyGmailLink, {onSingle, [](EveryCommand& t, Way) { return t.said("Gmail link copied"); }}},
        {CommandID::share, {onSingle, [](EveryCommand& t, Way) { return t.shares.size() > t.marks.shares; }}},
        {CommandID::forwardAsAttachment,
         {onConversation, [](EveryCommand& t, Way) { return t.composed(Mode::forward, {}, 1); }}},
        {CommandID::deleteMessages,
         {onSingle,
          [](EveryCommand& t, Way way) {
              if (way == Way::row) return EveryCommand::sheet("Are you sure?") != nullptr;
              return t.state().actions().showsBulkTrashConfirmation.get();
          }}},
        {CommandID::restoreFromTrash,
         {[](EveryCommand& t, Way) { t.showMailbox(Kind::trash, "Old note"); },
          [](EveryCommand& t, Way) { return t.requested("POST", "/untrash"); }}},
        {CommandID::editLabels, {onSingle, pickerAsked(PickerKind::editLabels)}},
        {CommandID::moveTo, {onSingle, pickerAsked(PickerKind::moveToLabel)}},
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
              return !t.state().compose().pendingSend.get() &&
                     (t.said("Send cancelled") || t.composed(Mode::newMessage, {}));
          }}},
        {CommandID::zoomIn, {zoomFrom(100), zoomIs(110)}},
        {CommandID::zoomOut, {zoomFrom(100), zoomIs(90)}},
        {CommandID::actualSize, {zoomFrom(150), zoomIs(100)}},
        {CommandID::selectProfile,
         {[](EveryCommand& t, Way) { t.state().profiles().setProfiles(t.profileList); },
          [](EveryCommand& t, Way) {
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
              t.state().mailboxList().selectMessages({t.conversationNewest, t.singleMessage}, false);
          },
          [](EveryCommand& t, Way) { return t.composed(Mode::forward, {}, 2); }}},
        {CommandID::transferToAccount,
         {[](EveryCommand& t, Way) {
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
              if (way == Way::row) {
                  t.arriving("Snooze me");
              } else {
                  t.select(t.singleMessage);
              }
          },
          [](EveryCommand& t, Way way) {
              if (way == Way::row) return t.snoozed(t.menuThread->gmailThreadId);
              return t.state().actions().snoozePickerTargets.get().has_value();
          },
          Place::mainList,
          [](EveryCommand& t) { Writer::set(t.state().preferences().snoozeEnabled, false); }}},
        {CommandID::unsnooze,
         {[](EveryCommand& t, Way) {
              Writer::set(t.state().preferences().snoozeEnabled, true);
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

// A command added to the table without a case here fails before anything runs.
TEST(EveryCommandTable, EveryCommandHasItsCase) {
    for (const auto& entry : state::commandTable())
        EXPECT_TRUE(behaviours().contains(entry.id)) << entry.name;
}

const auto fileAndEdit = [](const state::CommandEntry& entry) { return entry.id <= CommandID::settings; };
const auto theRest = [](const state::CommandEntry& entry) { return entry.id > CommandID::settings; };
const auto all = [](const state::CommandEntry&) { return true; };

TEST_F(EveryCommand, FileAndEditMenusRunTheirCommands) { everyCommand(Way::menu, fileAndEdit); }
TEST_F(EveryCommand, MailViewAndHelpMenusRunTheirCommands) { everyCommand(Way::menu, theRest); }
TEST_F(EveryCommand, RowMenuEntriesRunTheirCommands) { everyCommand(Way::row, all); }
TEST_F(EveryCommand, PaletteCommandsRun) { everyCommand(Way::palette, all); }
TEST_F(EveryCommand, KeysOfTheFileAndEditCommandsRunThem) { everyCommand(Way::key, fileAndEdit); }
TEST_F(EveryCommand, KeysOfTheOtherCommandsRunThem) { everyCommand(Way::key, theRest); }

}  // namespace
}  // namespace nalvo::app::testing

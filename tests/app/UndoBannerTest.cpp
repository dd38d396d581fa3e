// The banners at the bottom of the main window, seen through the real window: an
// archive from the reading column's toolbar or from a row's menu offers "Archived" with
// Undo, and Undo puts the conversations back in the list and in Gmail; the sidebar's
// sync button says "Synced ...".

#include "app/ConversationWindowFixture.h"
#include "ui/common/StatusBannerView.h"

#include <adwaita.h>

#include <gtkmm/label.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/revealer.h>
#include <gtkmm/scrolledwindow.h>

#include <cmath>
#include <map>
#include <set>

namespace nalvo::app::testing {
namespace {

using test::ui::findByName;
using test::ui::waitUntil;
using Writer = nalvo::state::PropertyWriter;

std::optional<graphene_rect_t> boundsIn(Gtk::Widget& widget, Gtk::Widget& window) {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget.gobj(), window.gobj(), &bounds)) return std::nullopt;
    return bounds;
}

// The banner fully on show inside the window: its host at full opacity, its slide
// finished, so a screenshot has it.
Gtk::Widget* shownBannerIn(Gtk::Window& window, const std::string& name) {
    auto* banner = findByName(window, name);
    auto* host = findByName(window, "banner-host");
    if (!banner || !host || !banner->get_mapped() || !banner->is_drawable()) return nullptr;
    auto* revealer = dynamic_cast<Gtk::Revealer*>(host->get_first_child());
    if (!revealer || !revealer->get_child_revealed() || host->get_opacity() < 0.99) return nullptr;
    const auto bounds = boundsIn(*banner, window);
    const bool inside = bounds && bounds->origin.x >= 0 && bounds->origin.y >= 0 && bounds->size.width > 0 &&
                        bounds->size.height > 0 && bounds->origin.x + bounds->size.width <= window.get_width() &&
                        bounds->origin.y + bounds->size.height <= window.get_height();
    return inside ? banner : nullptr;
}

// How far the two widgets' rectangles in the window overlap, in pixels high (0: clear).
float overlapHeight(Gtk::Widget& a, Gtk::Widget& b, Gtk::Window& window) {
    const auto one = boundsIn(a, window), other = boundsIn(b, window);
    if (!one || !other) return -1;
    graphene_rect_t common;
    if (!graphene_rect_intersection(&*one, &*other, &common)) return 0;
    return common.size.width > 0 ? common.size.height : 0;
}

class UndoBanner : public ConversationWindowFixture {
protected:
    UndoBanner() { firstConversationMessages = 2; }

    // Whether every message of the conversation carries INBOX in the stand-in.
    bool inInboxAtGmail(const std::string& subject) {
        for (const auto& id : gmailIDs[subject]) {
            const auto labels = gmail.model().labelIdsOf(id);
            if (!labels || std::ranges::find(*labels, "INBOX") == labels->end()) return false;
        }
        return true;
    }
    bool outOfInboxAtGmail(const std::string& subject) {
        for (const auto& id : gmailIDs[subject]) {
            const auto labels = gmail.model().labelIdsOf(id);
            if (!labels || std::ranges::find(*labels, "INBOX") != labels->end()) return false;
        }
        return true;
    }

    // The banner named `name` fully on show: laid out inside the window, its host at
    // full opacity and its slide finished, so a screenshot has it.
    // The banner on show; the columns end above it, so it hides no row or button.
    Gtk::Widget* shownBanner(const std::string& name) {
        auto* banner = shownBannerIn(*main, name);
        if (banner) {
            auto* columns = findByName(*main, "main-outer-pane");
            EXPECT_TRUE(columns && overlapHeight(*columns, *banner, *main) == 0) << name << " lies over the columns";
        }
        return banner;
    }

    std::string textOf(Gtk::Widget& banner, const std::string& name) {
        auto* label = dynamic_cast<Gtk::Label*>(findByName(banner, name));
        return label ? std::string(label->get_text()) : std::string();
    }

    // Waits for the "Archived" banner, clicks its Undo, and waits for the conversations
    // to come back to the list and to the inbox at Gmail.
    void undoThroughTheBanner(const std::vector<std::string>& subjects) {
        // The change stays offered until Undo is clicked: the test's pace on a busy
        // machine is not the user's.
        ASSERT_TRUE(waitUntil([&] { return state().actions().pendingUndo.get().has_value(); }, kGenerous));
        if (const auto& expiry = state().actions().pendingUndoTask.get()) expiry->cancel();
        Gtk::Widget* banner = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (banner = shownBanner("undo-change-banner")) != nullptr; }, kGenerous))
            << "no undo banner on show";
        EXPECT_EQ(textOf(*banner, "banner-title"), "Archived");
        auto* undo = findByName(*banner, "banner-undo");
        ASSERT_NE(undo, nullptr);
        ASSERT_TRUE(test::ui::clickWithPointer(*undo, 10, 8));
        for (const auto& subject : subjects) {
            EXPECT_TRUE(waitUntil([&] { return listed(subject) && inInboxAtGmail(subject); }, kGenerous))
                << subject << " did not come back";
        }
        EXPECT_TRUE(waitUntil([&] { return !state().actions().pendingUndo.get(); }));
    }

};

TEST_F(UndoBanner, ArchiveFromTheReadingToolbarOffersUndoThatBringsTheConversationBack) {
    inTheWindow([&] {
        auto* target = row("Launch plan");
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(test::ui::clickWithPointer(*target, 40, 20));
        Gtk::Widget* archive = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            archive = findByName(*main, "toolbar-archive");
            return archive && archive->get_mapped() && archive->is_sensitive();
        })) << "no Archive button in the reading column's toolbar";
        ASSERT_TRUE(test::ui::clickWithPointer(*archive, 8, 8));
        ASSERT_TRUE(
            waitUntil([&] { return !listed("Launch plan") && outOfInboxAtGmail("Launch plan"); }, kGenerous));
        undoThroughTheBanner({"Launch plan"});
    });
}

TEST_F(UndoBanner, ArchiveOfASelectionFromARowMenuOffersUndoThatBringsAllBack) {
    const std::vector<std::string> chosen = {"Launch plan", "Lunch", "Budget"};
    inTheWindow([&] {
        std::set<UUID> ids;
        for (const auto& subject : chosen) ids.insert(thread(subject)->messages.front().id);
        state().mailboxList().selectMessages(ids, false);
        auto* target = row("Lunch");
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(test::ui::clickWithPointer(*target, 40, 20, 3));
        ASSERT_TRUE(waitUntil([&] { return list->rowMenu().get_mapped(); })) << "no row menu";
        ASSERT_TRUE(list->rowMenu().activate_action("row.archive"));
        list->rowMenu().popdown();
        for (const auto& subject : chosen)
            ASSERT_TRUE(waitUntil([&] { return !listed(subject) && outOfInboxAtGmail(subject); }, kGenerous))
                << subject;
        EXPECT_TRUE(listed("Offsite"));
        undoThroughTheBanner(chosen);
    });
}

// A user about to click a row of a list scrolled down to older conversations, with
// Gmail slow to answer: one of them archived from its menu, the pointer resting over the
// rows. The "Archived" banner comes up under the columns once Gmail has answered, and goes
// after its seconds; no frame in between shows the rows elsewhere.
TEST_F(UndoBanner, TheRowsUnderThePointerStayWhileTheBannerComesAndGoes) {
    olderConversations = 30;
    inTheWindow([&] {
        auto& scroller = list->scroller();
        const auto adjustment = scroller.get_vadjustment();
        ASSERT_TRUE(waitUntil([&] { return adjustment->get_upper() > 3 * adjustment->get_page_size(); }, kGenerous));
        ASSERT_TRUE(test::ui::scrollWithPointer(scroller, scroller.get_width() / 2.0, scroller.get_height() / 2.0, 5, 8));
        ASSERT_TRUE(waitUntil([&] { return adjustment->get_value() > adjustment->get_page_size() / 2; }, kGenerous))
            << "the wheel did not scroll the list";
        ASSERT_TRUE(test::ui::waitUntilQuiet(*main));
        gmail.setLatency(std::chrono::milliseconds(800));

        // Where each row is drawn in the window; none for a row not on screen.
        const auto shownAt = [&](const std::string& subject) -> std::optional<double> {
            const auto shown = thread(subject);
            auto* row = shown ? list->rowForMessage(shown->messages.front().id) : nullptr;
            double x = 0, y = 0;
            if (!row || !row->get_mapped() || !row->translate_coordinates(*main, 0, 0, x, y)) return std::nullopt;
            return y;
        };
        // The rows wholly in view, by subject.
        const auto rowsInView = [&] {
            std::vector<std::string> subjects;
            double top = 0, unused = 0;
            scroller.translate_coordinates(*main, 0, 0, unused, top);
            for (const auto& [subject, ids] : gmailIDs) {
                const auto y = shownAt(subject);
                auto* row = y ? list->rowForMessage(thread(subject)->messages.front().id) : nullptr;
                if (row && *y >= top && *y + row->get_height() <= top + scroller.get_height()) subjects.push_back(subject);
            }
            // In the list's order, top first.
            std::ranges::sort(subjects, [&](const auto& a, const auto& b) { return *shownAt(a) < *shownAt(b); });
            return subjects;
        };
        auto inView = rowsInView();
        ASSERT_GE(inView.size(), 4u);
        const std::string archived = inView[1];
        auto* target = row(archived);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(test::ui::clickWithPointer(*target, 40, 20, 3));
        ASSERT_TRUE(waitUntil([&] { return list->rowMenu().get_mapped(); })) << "no row menu";
        ASSERT_TRUE(list->rowMenu().activate_action("row.archive"));
        list->rowMenu().popdown();
        // The pointer rests over the rows.
        ASSERT_TRUE(test::ui::movePointerTo(scroller, scroller.get_width() / 2.0, scroller.get_height() / 2.0));
        const auto archivedID = thread(archived)->messages.front().id;
        ASSERT_TRUE(waitUntil([&] {
            return !listed(archived) && list->itemCount() == state().mailboxList().visibleThreads().size() &&
                   !list->rowForMessage(archivedID) && !list->isAnimatingChange();
        }, kGenerous));
        ASSERT_TRUE(test::ui::waitForFrames(*main));
        ASSERT_FALSE(state().actions().pendingUndo.get().has_value()) << "Gmail answered before the rows settled";

        std::map<std::string, double> before;
        for (const auto& subject : rowsInView()) before[subject] = *shownAt(subject);
        ASSERT_GE(before.size(), 3u);
        // Every frame until the banner has come and gone.
        struct Sampler {
            std::function<void()> sample;
        } sampler;
        std::vector<std::string> moves;
        sampler.sample = [&] {
            for (const auto& [subject, y] : before) {
                const auto now = shownAt(subject);
                if (!now || std::abs(*now - y) > 1)
                    moves.push_back(subject + " at " + std::to_string(now.value_or(-1)) + " from " + std::to_string(y));
            }
        };
        auto* clock = gtk_widget_get_frame_clock(GTK_WIDGET(main->gobj()));
        ASSERT_NE(clock, nullptr);
        const auto painted = g_signal_connect_swapped(
            clock, "after-paint", G_CALLBACK(+[](Sampler* self) { self->sample(); }), &sampler);
        Gtk::Widget* banner = nullptr;
        const bool shown = waitUntil([&] { return (banner = shownBanner("undo-change-banner")) != nullptr; }, kGenerous);
        if (shown) test::ui::saveScreenshot(*main, "rows-in-place-with-the-archived-banner");
        auto* host = dynamic_cast<ui::BannerHost*>(findByName(*main, "banner-host"));
        const bool gone = shown && host && waitUntil([&] {
            return !state().actions().pendingUndo.get() && host->shownKind() == ui::BannerKind::none && host->isSettled();
        }, kGenerous);
        test::ui::waitForFrames(*main);
        g_signal_handler_disconnect(clock, painted);
        gmail.setLatency(std::chrono::milliseconds(0));
        ASSERT_TRUE(shown) << "no undo banner on show";
        ASSERT_TRUE(gone) << "the banner did not go";
        EXPECT_TRUE(moves.empty()) << moves.size() << " moves, the first: " << moves.front();
        test::ui::saveScreenshot(*main, "rows-in-place-after-the-archived-banner");
    });
}

TEST_F(UndoBanner, TheSidebarSyncButtonSaysSynced) {
    inTheWindow([&] {
        // What the start's own sync said has gone.
        Writer::set(state().statusLine().statusMessage, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return !findByName(*main, "status-banner"); }));
        auto* sync = findByName(*main, "sidebar-sync");
        ASSERT_TRUE(sync && waitUntil([&] { return sync->get_mapped() && !state().mailSync().isSyncing.get(); }));
        ASSERT_TRUE(test::ui::clickWithPointer(*sync, 8, 8));
        Gtk::Widget* banner = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (banner = shownBanner("status-banner")) != nullptr; }, kGenerous))
            << "no status banner on show";
        EXPECT_EQ(textOf(*banner, "banner-message"), "Synced ada");
    });
}

// A window without accounts whose sign-in was set up while it ran offers "Add Google
// Account" on its status page; an error banner (it stays until closed) leaves the button
// clear, at a roomy and at a short height, in light and dark, and the button takes a
// real click there.
class BannerRoom : public ShellFixture {
protected:
    void showErrorBesideAddAccount();
};

TEST_F(BannerRoom, AnErrorBannerLeavesAddGoogleAccountClearAndClickable) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    unsetenv("NALVO_GOOGLE_CLIENT_ID");  // sign-in not set up when the window opens
    makeApp();
    const int status = test::ui::runApplication(
        app,
        [&] {
            showErrorBesideAddAccount();
            adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
            unsetenv("NALVO_GOOGLE_CLIENT_ID");
            app->quit();
        },
        {}, std::chrono::seconds(240));
    EXPECT_EQ(status, 0);
}

void BannerRoom::showErrorBesideAddAccount() {
    auto* main = app->mainWindow();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return main->get_mapped() && state().accountList().hasLoadedAccounts.get(); }, kGenerous));
    main->present();
    ASSERT_TRUE(test::ui::focusWindow(*main));
    // The user saves the client the page asked for; the page reads it when it next changes.
    setenv("NALVO_GOOGLE_CLIENT_ID", "1234-test.apps.googleusercontent.com", 1);
    state().statusLine().showErrorMessage(
        "Could not open the support page (https://www.example.org/support): Operation not supported");
    Gtk::Widget* add = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (add = findByName(*main, "add-account")) && add->get_mapped(); }))
        << "no Add Google Account on the status page";
    auto* page = findByName(*main, "main-status-page");
    ASSERT_NE(page, nullptr);
    // The page scrolls when the window is too short for it.
    Gtk::ScrolledWindow* scroller = nullptr;
    for (auto* child = page->get_first_child(); child && !scroller; child = child->get_first_child())
        scroller = dynamic_cast<Gtk::ScrolledWindow*>(child);
    ASSERT_NE(scroller, nullptr);
    const auto atEnd = [&] {
        const auto adjustment = scroller->get_vadjustment();
        return adjustment->get_value() >= adjustment->get_upper() - adjustment->get_page_size() - 0.5;
    };
    auto* manager = adw_style_manager_get_default();
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(main->gobj()));
    for (const int height : {640, 420}) {
        ASSERT_TRUE(test::ui::resizeThroughServer(*main, 960, height));
        for (const auto scheme : {ADW_COLOR_SCHEME_FORCE_LIGHT, ADW_COLOR_SCHEME_FORCE_DARK}) {
            adw_style_manager_set_color_scheme(manager, scheme);
            const bool dark = scheme == ADW_COLOR_SCHEME_FORCE_DARK;
            Gtk::Widget* banner = nullptr;
            ASSERT_TRUE(waitUntil(
                [&] {
                    return adw_style_manager_get_dark(manager) == dark &&
                           (banner = shownBannerIn(*main, "status-banner-error")) &&
                           gdk_surface_get_height(surface) == height;
                },
                kGenerous))
                << "no error banner on show at " << height;
            // Where the user looks for the button on a page taller than the window: at
            // the page's end, scrolled with the wheel.
            if (!atEnd()) {
                ASSERT_TRUE(
                    test::ui::scrollWithPointer(*page, page->get_width() / 2.0, page->get_height() / 2.0, 5, 10));
                ASSERT_TRUE(waitUntil(atEnd, kGenerous)) << "the page does not scroll to its end at " << height;
            }
            test::ui::waitForFrames(*main);
            const auto label = std::to_string(height) + (dark ? "-dark" : "-light");
            test::ui::saveScreenshot(*main, "error-banner-beside-add-account-" + label);
            EXPECT_EQ(overlapHeight(*add, *banner, *main), 0) << "the banner hides the button at " << label;
            EXPECT_EQ(overlapHeight(*add, *scroller, *main), boundsIn(*add, *main)->size.height)
                << "the button is cut at " << label;
            auto* columns = findByName(*main, "main-outer-pane");
            ASSERT_NE(columns, nullptr);
            EXPECT_EQ(overlapHeight(*columns, *banner, *main), 0) << "the banner lies over the columns at " << label;
        }
    }
    // At the short height, a real click on the button signs in.
    ASSERT_TRUE(test::ui::clickWithPointer(*add, add->get_width() / 2.0, add->get_height() / 2.0));
    EXPECT_TRUE(waitUntil([&] { return !state().accountList().accounts.get().empty(); }, kGenerous))
        << "the click did not reach Add Google Account";
}

}  // namespace
}  // namespace nalvo::app::testing

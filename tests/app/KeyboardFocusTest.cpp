// The keyboard focus through the real windows, with real keys: a menu, however it
// closes, hands the focus back to where it was, so the next keys and letters go there.

#include "app/ConversationWindowFixture.h"
#include "app/MenuChoosing.h"
#include "editor/AttributedText.h"
#include "ui/editor/ComposeBodyView.h"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gdkmm/clipboard.h>
#include <gtkmm/entry.h>
#include <gtkmm/menubutton.h>

namespace nalvo::app::testing {
namespace {

using test::ui::findByName;
using test::ui::waitUntil;

bool within(GtkWidget* focus, Gtk::Widget& widget) {
    return focus && (focus == widget.gobj() || gtk_widget_is_ancestor(focus, widget.gobj()));
}

class KeyboardFocus : public ConversationWindowFixture {
protected:
    // Clicks the conversation's row: the keyboard focus is on it, as a user's would be.
    GtkWidget* clickRow(const std::string& subject) {
        auto* target = row(subject);
        EXPECT_NE(target, nullptr) << subject;
        if (!target) return nullptr;
        EXPECT_TRUE(clickWhenSteady(GTK_WIDGET(target->gobj())));
        GtkWidget* focus = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            focus = main->get_focus() ? main->get_focus()->gobj() : nullptr;
            return within(focus, *target->get_parent()) && state().mailboxList().selectedMessage().has_value();
        })) << "the click left the focus on " << describe(focus);
        return focus;
    }

    // Ctrl+F opens the search panel and a typed letter lands in its field: the window's
    // keys work.
    void searchTakesKeys() {
        ASSERT_TRUE(test::ui::pressKeys(*main, "ctrl+f"));
        ASSERT_TRUE(waitUntil([&] { return state().search().showsSearchPanel.get(); })) << "Ctrl+F did nothing";
        Gtk::Editable* field = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            auto* focus = main->get_focus();
            field = focus ? dynamic_cast<Gtk::Editable*>(focus) : nullptr;
            if (!field && focus && focus->get_parent()) field = dynamic_cast<Gtk::Editable*>(focus->get_parent());
            return field != nullptr;
        })) << "the search panel's field has no focus";
        ASSERT_TRUE(test::ui::typeText(*main, "q"));
        EXPECT_TRUE(waitUntil([&] { return field->get_text() == "q"; })) << "the letter went elsewhere";
        ASSERT_TRUE(test::ui::pressKeys(*main, "Escape"));
        ASSERT_TRUE(test::ui::pressKeys(*main, "Escape"));
        EXPECT_TRUE(waitUntil([&] { return !state().search().showsSearchPanel.get(); }));
    }

    GtkWidget* focused() { return main->get_focus() ? main->get_focus()->gobj() : nullptr; }

    // The column's widget that has the focus, waited for: on screen, inside `column`.
    ::testing::AssertionResult focusWithin(const char* columnName) {
        auto* column = findByName(*main, columnName);
        if (!column) return ::testing::AssertionFailure() << "no " << columnName;
        GtkWidget* focus = nullptr;
        if (waitUntil([&] {
                focus = focused();
                return focus && gtk_widget_get_mapped(focus) && within(focus, *column);
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the focus is on " << describe(focus) << ", not in " << columnName;
    }

    // The keys still move the list: Down selects the next conversation.
    void downMovesTheSelection() {
        const auto before = state().mailboxList().selectedMessage();
        ASSERT_TRUE(before.has_value());
        ASSERT_TRUE(test::ui::pressKeys(*main, "Down"));
        EXPECT_TRUE(waitUntil([&] {
            const auto now = state().mailboxList().selectedMessage();
            return now && now->id != before->id;
        })) << "Down did not move the selection";
    }

};

// F10 opens the main window's menu; whether it closes at once, after a submenu, or
// from inside a submenu after going back, the focus is back on the row, and the
// window's keys work.
TEST_F(KeyboardFocus, ClosingTheMainMenuByKeysGivesTheFocusBack) {
    struct Case {
        const char* name;
        std::vector<const char*> keys;  // after F10
    };
    const std::vector<Case> cases = {
        {"F10, Escape", {"Escape"}},
        {"F10, Return into File, Escape", {"Return", "Escape"}},
        {"F10, Down, Return into Edit, Escape, Escape", {"Down", "Return", "Escape", "Escape"}},
        {"F10, Down, Down, Return into Mail, Left, Escape", {"Down", "Down", "Return", "Left", "Escape"}},
    };
    inTheWindow([&] {
        auto* button = dynamic_cast<Gtk::MenuButton*>(findByName(*main, "primary-menu"));
        ASSERT_NE(button, nullptr);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            GtkWidget* before = clickRow("Lunch");
            ASSERT_NE(before, nullptr);
            ASSERT_TRUE(test::ui::pressKeys(*main, "F10"));
            ASSERT_TRUE(waitUntil([&] { return button->get_popover() && button->get_popover()->get_mapped(); }));
            for (const char* key : c.keys) {
                ASSERT_TRUE(test::ui::pressKeys(*main, key));
                test::ui::waitForFrames(*button->get_popover(), 2);
            }
            ASSERT_TRUE(waitUntil([&] { return !button->get_popover()->get_mapped(); })) << "the menu stayed open";
            GtkWidget* focus = nullptr;
            EXPECT_TRUE(waitUntil([&] {
                focus = main->get_focus() ? main->get_focus()->gobj() : nullptr;
                return focus == before;
            })) << "the focus is on " << describe(focus);
            searchTakesKeys();
        }
    });
}

// A command chosen from the compose window's menu with the pointer (Edit › Cut, Paste,
// Redo) acts on the field that had the focus, and the focus stays there: the next
// letters typed land in it.
TEST_F(KeyboardFocus, ACommandFromTheComposeMenuLeavesTheFocusInItsField) {
    inTheWindow([&] {
        for (const char* fieldName : {"compose-body", "compose-subject"}) {
            for (const char* action : {"app.paste", "app.cut", "app.redo"}) {
                SCOPED_TRACE(std::string(fieldName) + " " + action);
                state::ComposeDraft draft;
                draft.id = UUID::random();
                state().compose().openComposeWindow(draft);
                auto* compose = app->windows().find({WindowRole::compose, draft.id});
                ASSERT_NE(compose, nullptr);
                ASSERT_TRUE(waitUntil([&] { return compose->get_mapped(); }));
                ASSERT_TRUE(test::ui::focusWindow(*compose));
                auto* field = findByName(*compose, fieldName);
                ASSERT_NE(field, nullptr);
                auto* body = dynamic_cast<ui::ComposeBodyView*>(findByName(*compose, "compose-body"));
                ASSERT_NE(body, nullptr);
                const auto text = [&]() -> std::string {
                    if (auto* entry = dynamic_cast<Gtk::Editable*>(field)) return entry->get_text();
                    return editor::toUTF8(body->body()->text().string());
                };
                ASSERT_TRUE(clickWhenSteady(GTK_WIDGET(field->gobj())));
                ASSERT_TRUE(waitUntil([&] { return within(compose->get_focus() ? compose->get_focus()->gobj() : nullptr, *field); }));
                compose->get_clipboard()->set_text("pasted ");
                auto* button = dynamic_cast<Gtk::MenuButton*>(findByName(*compose, "primary-menu"));
                ASSERT_NE(button, nullptr);
                ASSERT_TRUE(chooseFromMenu(*button, action));
                if (std::string(action) == "app.paste") {
                    EXPECT_TRUE(waitUntil([&] { return text().find("pasted") != std::string::npos; }))
                        << "Paste did not reach the field";
                }
                GtkWidget* focus = nullptr;
                EXPECT_TRUE(waitUntil([&] {
                    focus = compose->get_focus() ? compose->get_focus()->gobj() : nullptr;
                    return within(focus, *field);
                })) << "the focus is on " << describe(focus);
                ASSERT_TRUE(test::ui::typeText(*compose, "xy"));
                // Where they are typed: after the pasted text, which stays.
                const std::string expected = std::string(action) == "app.paste" ? "pasted xy" : "xy";
                EXPECT_TRUE(waitUntil([&] { return text() == expected; }))
                    << "the letters did not land in the field: \"" << text() << "\"";
                test::ui::saveScreenshot(*compose, std::string("compose-menu-") + (action + 4) + "-then-typing-in-" +
                                                       (fieldName + 8));
                app->windows().close({WindowRole::compose, draft.id});
                ASSERT_TRUE(waitUntil([&] { return !app->windows().find({WindowRole::compose, draft.id}); }));
            }
        }
    });
}


// While the undo banner shows, F6 reaches its Undo: an archive is undone by keyboard
// alone, and the focus then goes back to the list.
TEST_F(KeyboardFocus, F6ReachesTheUndoBannerAndUndoBringsTheFocusBack) {
    inTheWindow([&] {
        clickRow("Launch plan");
        Gtk::Widget* archive = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            archive = findByName(*main, "toolbar-archive");
            return archive && archive->get_mapped() && archive->is_sensitive();
        }));
        ASSERT_TRUE(test::ui::clickWithPointer(*archive, 8, 8));
        ASSERT_TRUE(waitUntil([&] { return !listed("Launch plan"); }, kGenerous));
        // The change stays offered while the test presses its keys.
        ASSERT_TRUE(waitUntil([&] { return state().actions().pendingUndo.get().has_value(); }, kGenerous));
        if (const auto& expiry = state().actions().pendingUndoTask.get()) expiry->cancel();
        Gtk::Widget* undo = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (undo = findByName(*main, "banner-undo")) && undo->get_mapped(); }));
        // The archived row went: the focus is on the list's row in its place.
        EXPECT_TRUE(focusWithin("list-region"));
        int presses = 0;
        while (presses < 4 && focused() != undo->gobj()) {
            ASSERT_TRUE(test::ui::pressKeys(*main, "F6"));
            ++presses;
            waitUntil([&] { return focused() == undo->gobj(); }, std::chrono::seconds(2));
        }
        ASSERT_EQ(focused(), undo->gobj()) << "F6 never reached Undo; the focus is on " << describe(focused());
        test::ui::waitForFrames(*main);
        test::ui::saveScreenshot(*main, "undo-banner-reached-by-f6");
        // Shift+F6 goes back the other way, and F6 comes round to it again.
        ASSERT_TRUE(test::ui::pressKeys(*main, "shift+F6"));
        EXPECT_TRUE(waitUntil([&] { return focused() != undo->gobj() && focusWithin("reading-region"); }));
        GtkWidget* before = focused();
        ASSERT_TRUE(test::ui::pressKeys(*main, "F6"));
        ASSERT_TRUE(waitUntil([&] { return focused() == undo->gobj(); }));
        ASSERT_TRUE(test::ui::pressKeys(*main, "Return"));
        EXPECT_TRUE(waitUntil([&] { return listed("Launch plan"); }, kGenerous)) << "Undo did not run";
        EXPECT_TRUE(waitUntil([&] { return !findByName(*main, "banner-undo"); }));
        // Where the user was before F6 took them to the banner.
        GtkWidget* focus = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (focus = focused()) == before; }))
            << "the focus is on " << describe(focus) << ", not on " << describe(before);
        downMovesTheSelection();
    });
}

// Settings closed with Ctrl+W, and the trash question answered: the focus is back on
// the list, where the user was, and the keys work there (Down, F6).
TEST_F(KeyboardFocus, ClosingSettingsOrTheTrashQuestionGivesTheFocusBack) {
    inTheWindow([&] {
        GtkWidget* before = clickRow("Lunch");
        ASSERT_NE(before, nullptr);
        ASSERT_TRUE(test::ui::pressKeys(*main, "ctrl+comma"));
        ASSERT_TRUE(waitUntil([&] { return state().showsSettings.get(); }));
        // Into the settings, as a user going through them would: F6 to their column,
        // then Tab.
        ASSERT_TRUE(test::ui::pressKeys(*main, "F6"));
        test::ui::waitForFrames(*main);
        ASSERT_TRUE(test::ui::pressKeys(*main, "Tab"));
        ASSERT_TRUE(focusWithin("reading-column"));
        ASSERT_TRUE(test::ui::pressKeys(*main, "ctrl+w"));
        ASSERT_TRUE(waitUntil([&] { return !state().showsSettings.get(); }));
        GtkWidget* focus = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (focus = focused()) == before; }))
            << "after Settings the focus is on " << describe(focus);
        downMovesTheSelection();

        // Delete asks; Tab to the trash button and Return trash the conversation.
        const auto trashed = state().mailboxList().selectedMessage();
        ASSERT_TRUE(trashed.has_value());
        ASSERT_TRUE(test::ui::pressKeys(*main, "Delete"));
        GtkWindow* question = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            question = test::ui::findWindow("confirmation-sheet");
            return question && gtk_widget_get_mapped(GTK_WIDGET(question)) && gtk_window_is_active(question);
        })) << "no trash question";
        ASSERT_TRUE(test::ui::pressKeys(question, "Tab"));
        ASSERT_TRUE(test::ui::pressKeys(question, "Return"));
        ASSERT_TRUE(waitUntil([&] { return !listed(trashed->subject); }, kGenerous)) << "nothing was trashed";
        ASSERT_TRUE(waitUntil([&] { return main->is_active(); }));
        EXPECT_TRUE(focusWithin("list-region"));
        ASSERT_TRUE(test::ui::pressKeys(*main, "F6"));
        EXPECT_TRUE(focusWithin("reading-region")) << "F6 did nothing";
    });
}

}  // namespace
}  // namespace nalvo::app::testing

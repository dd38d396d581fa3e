#pragma once

#include "state/OneAccountFixture.h"
#include "support/PropertyWriter.h"
#include "support/ui/UiTest.h"
#include "ui/compose/ComposeForm.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/compose/RecipientTokenField.h"
#include "ui/editor/RichTextEditor.h"
#include "support/GmailMessageShape.h"

#include <adwaita.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace nalvo::ui::testing {

// A state object over the stand-in Gmail with one account, and compose windows over it.
class ComposeFixture : public state::testing::OneAccountFixture {
protected:
    void TearDown() override {
        windows.clear();
        test::ui::drainEvents();
        OneAccountFixture::TearDown();
    }

    state::ComposeDraft newDraft(std::string to = {}, std::string subject = {}, std::string body = {}) {
        state::ComposeDraft draft;
        draft.id = UUID::random();
        draft.accountId = account.id;
        draft.to = std::move(to);
        draft.subject = std::move(subject);
        draft.bodyPlain = std::move(body);
        return draft;
    }

    // Registers the draft as the application does and opens its window.
    ComposeWindow& open(state::ComposeDraft draft) {
        state->compose().openComposeWindow(draft);
        return show(draft.id);
    }

    // The window of a draft already among the open composes (a reply, a forward).
    ComposeWindow& show(const UUID& id) {
        state::ComposeDraft draft = *state->compose().composeDraftWithID(id);
        auto window = std::make_unique<Gtk::Window>();
        window->set_name("compose");
        window->set_hide_on_close(true);  // as the window registry does
        window->set_default_size(720, 800);
        auto* content = Gtk::make_managed<ComposeWindow>(state.get(), draft.id);
        window->set_child(*content);
        content->attachToWindow(*window);
        window->present();
        auto& shown = *content;
        windows[draft.id] = std::move(window);
        pump([&] { return shown.get_width() > 0; });
        return shown;
    }

    Gtk::Window& windowOf(const UUID& id) { return *windows.at(id); }
    bool isShown(const UUID& id) { return windows.at(id)->get_visible(); }

    // Iterates the main context and the state's scheduler until `done` holds.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return test::ui::waitUntil(
            [&] {
                scheduler.runPending();
                return done();
            },
            timeout);
    }

    // Lets the state's clock run forward, firing each timer as it falls due.
    void advance(std::chrono::milliseconds by) {
        for (auto step = std::chrono::milliseconds(0); step < by; step += std::chrono::milliseconds(100)) {
            scheduler.advance(std::chrono::milliseconds(100));
            scheduler.runPending();
            test::ui::drainEvents();
        }
    }

    template <class T = Gtk::Widget>
    T& widget(Gtk::Widget& root, std::string_view name) {
        auto* found = dynamic_cast<T*>(test::ui::findByName(root, name));
        if (!found) throw std::logic_error("no widget named " + std::string(name));
        return *found;
    }

    // A recipient field: what is being typed in it, its committed text, and a change
    // of that text as the user's (an address completed, a badge removed).
    Gtk::Text& recipientInput(Gtk::Widget& root, std::string_view name) {
        return widget<Gtk::Text>(root, std::string(name) + "-input");
    }
    std::string recipientText(Gtk::Widget& root, std::string_view name) {
        return widget<RecipientTokenField>(root, name).text();
    }
    void setRecipients(Gtk::Widget& root, std::string_view name, const std::string& text) {
        widget<RecipientTokenField>(root, name).replaceText(text);
    }

    void click(Gtk::Widget& root, std::string_view name) {
        auto& button = widget<Gtk::Button>(root, name);
        ASSERT_TRUE(button.is_sensitive()) << name;
        // At once: activate() would wait out the pressed look first.
        g_signal_emit_by_name(button.gobj(), "clicked");
    }

    // Whether the keyboard focus is in the widget (an entry's focus is on its text).
    static bool focusIsIn(Gtk::Widget& widget) {
        auto* root = dynamic_cast<Gtk::Window*>(widget.get_root());
        auto* focus = root ? root->get_focus() : nullptr;
        return focus && (focus == &widget || focus->is_ancestor(widget));
    }

    std::optional<state::ComposeDraft> openDraft(const UUID& id) { return state->compose().composeDraftWithID(id); }

    // The widget in the light and in the dark style: <name>.png and <name>-dark.png.
    void screenshots(Gtk::Widget& shown, const std::string& name) {
        auto* styles = adw_style_manager_get_default();
        EXPECT_TRUE(screenshot(shown, name)) << name;
        adw_style_manager_set_color_scheme(styles, ADW_COLOR_SCHEME_FORCE_DARK);
        EXPECT_TRUE(screenshot(shown, name + "-dark")) << name;
        adw_style_manager_set_color_scheme(styles, ADW_COLOR_SCHEME_DEFAULT);
        test::ui::waitForFrames(shown);
    }

    // A widget waiting for its next frame (a style or focus change) draws nothing yet:
    // a few tries.
    static bool screenshot(Gtk::Widget& shown, const std::string& name) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            test::ui::waitForFrames(shown, 1, std::chrono::seconds(1));
            if (!test::ui::saveScreenshot(shown, name).empty()) return true;
        }
        return false;
    }

    // The raw messages Gmail holds under a label, newest first.
    std::vector<std::string> rawsIn(const std::string& label) {
        std::vector<std::string> raws;
        for (const auto& listed : server.model().listMessages({label}, "", false))
            raws.push_back(server.model().rawOf(listed.ref.id).value_or(""));
        return raws;
    }

    // The confirmation sheet shown now, and a click on one of its buttons.
    static GtkWindow* sheet() { return test::ui::findWindow("confirmation-sheet"); }
    void answerSheet(std::string_view button) {
        GtkWindow* shown = sheet();
        ASSERT_NE(shown, nullptr);
        auto* root = Glib::wrap(GTK_WIDGET(shown));
        auto* found = dynamic_cast<Gtk::Button*>(test::ui::findByName(*root, button));
        ASSERT_NE(found, nullptr) << button;
        g_signal_emit_by_name(found->gobj(), "clicked");
        pump([] { return sheet() == nullptr; });
    }

    std::map<UUID, std::unique_ptr<Gtk::Window>> windows;
};

}  // namespace nalvo::ui::testing

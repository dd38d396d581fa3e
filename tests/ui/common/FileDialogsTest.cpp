/*
 * Drives GTK's folder and save dialogs with key presses and checks the path, or the lack of one,
 * that comes back. Each dialog runs as a task on a GLib scheduler; its window is then looked up
 * among GTK's toplevels and sent keys until the task's outcome arrives. The parent window is shown
 * before a dialog is opened on it.
 */
#include "ui/common/FileDialogs.h"

#include "CommonWidgetsFixture.h"
#include "base/GLibScheduler.h"

#include <gtk/gtk.h>

namespace nalvo::ui::testing {
namespace {

using test::ui::pressKeys;
using test::ui::waitUntil;
using Answer = std::optional<std::filesystem::path>;

// The visible file chooser GTK shows for our dialogs (no portal under the tests).
GtkWindow* openChooser() {
    GtkWindow* found = nullptr;
    waitUntil([&] {
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
            // The list hands over a reference that is dropped below, so `found` is only borrowed
            // from GTK.
            auto* window = GTK_WIDGET(g_list_model_get_item(toplevels, i));
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(window)) found = GTK_WINDOW(window);
            G_GNUC_END_IGNORE_DEPRECATIONS
            g_object_unref(window);
        }
        return found != nullptr;
    });
    return found;
}

class FileDialogs : public CommonWidgetsFixture {
protected:
    // Runs the dialog task on the main loop, answers the dialog with `keys` and returns its answer.
    Answer answer(Task<Answer> dialog, const std::vector<std::string>& keys, const std::string& typed = {}) {
        GLibScheduler scheduler;
        // The outer optional says the dialog has finished, the inner one holds the choice. A
        // cancelled dialog therefore still ends the wait, with an empty answer inside.
        std::optional<Answer> result;
        spawn(scheduler, std::move(dialog), [&](TaskOutcome<Answer> outcome) {
            result = outcome.index() == 0 ? std::get<0>(outcome) : Answer();
        });
        GtkWindow* chooser = openChooser();
        EXPECT_NE(chooser, nullptr);
        if (!chooser) return std::nullopt;
        if (!typed.empty()) {
            EXPECT_TRUE(pressKeys(chooser, "ctrl+l"));
            EXPECT_TRUE(test::ui::typeText(chooser, typed));
        }
        for (const auto& key : keys) EXPECT_TRUE(pressKeys(chooser, key));
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    }
};

TEST_F(FileDialogs, AFolderIsChosenAndEscapeCancels) {
    Gtk::Window& parent = showWindow("dialog-parent");
    const auto folder = dir.path() / "Saved Here";
    std::filesystem::create_directories(folder);
    // The typed path ends in a slash and the expected one does not. Filesystem paths that differ
    // so compare unequal, so the answer has to come back without the slash.
    EXPECT_EQ(answer(chooseFolder(&parent, "Choose a Folder", dir.path(), "Save Here"), {"Return"}, folder.string() + "/"),
              folder);
    EXPECT_EQ(answer(chooseFolder(&parent, "Choose a Folder", dir.path(), "Save Here"), {"Escape"}), std::nullopt);
    EXPECT_EQ(answer(chooseSaveFile(&parent, "Save", "report.pdf", "application/pdf"), {"Escape"}), std::nullopt);
}

}  // namespace
}  // namespace nalvo::ui::testing

/*
 * Puts two modal questions to the user and passes the choice to a callback instead of returning
 * it. Both public functions share one helper that builds the dialog and connects its response
 * signal; they then add their own buttons and present it. Response ids are the only link between a
 * button and its meaning, so an id added to a dialog must match the one its callback compares.
 */
#include "ui/editor/EditorDialogs.h"

#include <adwaita.h>

#include <memory>

namespace nalvo::ui {

namespace {

using Answer = std::function<void(const std::string&)>;

// A modal message dialog whose answer goes to `answer` with the response id.
AdwMessageDialog* messageDialog(Gtk::Widget& anchor, const char* heading, const std::string& body, Answer answer) {
    // An anchor outside any window leaves the parent null, and the dialog then opens without one.
    GtkRoot* root = gtk_widget_get_root(anchor.gobj());
    GtkWindow* parent = root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(parent, heading, nullptr));
    adw_message_dialog_set_body(dialog, body.c_str());  // plain text, no markup
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    // The signal connection owns this heap copy: the closure's destroy notify deletes it when the
    // handler goes away, so the response code must not free it.
    auto* held = new Answer(std::move(answer));
    g_signal_connect_data(dialog, "response",
                          G_CALLBACK(+[](AdwMessageDialog* self, const char* response, gpointer data) {
                              // Answered however it was (a button, Escape, a call): it goes.
                              gtk_widget_set_visible(GTK_WIDGET(self), FALSE);
                              // The response signal is still being emitted on this dialog, so
                              // destruction waits for the idle loop. The extra reference keeps the
                              // pointer valid until then, even if the parent takes the dialog down
                              // first, and is dropped with the idle source.
                              g_idle_add_full(G_PRIORITY_DEFAULT_IDLE,
                                              +[](gpointer window) -> gboolean {
                                                  gtk_window_destroy(GTK_WINDOW(window));
                                                  return G_SOURCE_REMOVE;
                                              },
                                              g_object_ref(self), g_object_unref);
                              (*static_cast<Answer*>(data))(response ? response : "");
                          }),
                          held, [](gpointer data, GClosure*) { delete static_cast<Answer*>(data); }, GConnectFlags(0));
    return dialog;
}

}  // namespace

void askMarkdownSwitch(Gtk::Widget& anchor, const std::string& detail, std::function<void(bool)> answer) {
    AdwMessageDialog* dialog = messageDialog(anchor, "Show the message as Markdown?", detail,
                                             [answer](const std::string& response) { answer(response == "show"); });
    gtk_widget_set_name(GTK_WIDGET(dialog), "markdown-switch-dialog");
    adw_message_dialog_add_responses(dialog, "show", "Show Markdown", "cancel", "Cancel", nullptr);
    adw_message_dialog_set_response_appearance(dialog, "show", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(dialog, "show");
    // Escape or closing the window reports this id, which the callback turns into false.
    adw_message_dialog_set_close_response(dialog, "cancel");
    gtk_window_present(GTK_WINDOW(dialog));
}

void askToShrink(Gtk::Widget& anchor, std::int64_t totalBytes, std::function<void(editor::ComposeImages::Size)> continuation) {
    using editor::ComposeImages::Size;
    // Here the continuation runs before this function returns, whereas with a dialog it runs
    // later; callers have to cope with both orders.
    if (!editor::ComposeImages::asksToShrink(totalBytes)) {
        continuation(Size::actualSize);
        return;
    }
    AdwMessageDialog* dialog = messageDialog(anchor, "Make the images smaller?",
                                             editor::ComposeImages::shrinkQuestionDetail(totalBytes),
                                             [continuation](const std::string& response) {
                                                 if (response == "medium") return continuation(Size::medium);
                                                 if (response == "small") return continuation(Size::small);
                                                 if (response == "large") return continuation(Size::large);
                                                 // "actual" and any id not matched above end here, so
                                                 // dismissing the dialog keeps the actual size.
                                                 continuation(Size::actualSize);
                                             });
    gtk_widget_set_name(GTK_WIDGET(dialog), "shrink-images-dialog");
    adw_message_dialog_add_responses(dialog, "medium", "Medium", "small", "Small", "large", "Large", "actual",
                                     "Actual Size", nullptr);
    adw_message_dialog_set_default_response(dialog, "medium");
    adw_message_dialog_set_close_response(dialog, "actual");
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace nalvo::ui

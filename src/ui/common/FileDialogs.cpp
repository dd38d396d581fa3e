#include "ui/common/FileDialogs.h"

#include "base/CallbackAwaiter.h"
#include "base/DownloadsFolder.h"

#include <giomm/file.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/dialog.h>
#include <gtkmm/filefilter.h>
#include <glibmm/main.h>

#include <vector>

namespace nalvo::ui {

namespace {

using Answer = std::optional<std::filesystem::path>;

// Dialogs still open; each is let go one main-loop turn after it answered, never
// inside its own signal.
std::vector<Glib::RefPtr<Gtk::FileChooserNative>>& openDialogs() {
    static std::vector<Glib::RefPtr<Gtk::FileChooserNative>> dialogs;
    return dialogs;
}

// Shows the dialog and hands its one answer to `done`.
void runDialog(Gtk::FileChooserNative* dialog, std::function<void(Answer)> done) {
    openDialogs().push_back(Glib::make_refptr_for_instance(dialog));
    dialog->reference();
    dialog->set_modal(true);
    dialog->signal_response().connect([raw = dialog, done = std::move(done)](int response) {
        Answer answer;
        if (response == Gtk::ResponseType::ACCEPT)
            if (auto file = raw->get_file(); file && !file->get_path().empty()) answer = file->get_path();
        raw->hide();
        Glib::signal_idle().connect_once([raw] {
            std::erase_if(openDialogs(), [raw](const auto& open) { return open.get() == raw; });
        });
        done(std::move(answer));
    });
    dialog->show();
}

}  // namespace

Task<Answer> chooseSaveFile(Gtk::Window* parent, std::string title, std::string suggestedName, std::string mimeType) {
    auto dialog = Gtk::FileChooserNative::create(title, Gtk::FileChooser::Action::SAVE, "_Save", "_Cancel");
    if (parent) dialog->set_transient_for(*parent);
    // Not the program's working folder: the user's Downloads folder.
    dialog->set_current_folder(Gio::File::create_for_path(downloadsFolder().string()));
    dialog->set_current_name(suggestedName);
    if (!mimeType.empty()) {
        auto filter = Gtk::FileFilter::create();
        filter->add_mime_type(mimeType);
        dialog->set_filter(filter);
    }
    // A named awaiter: GCC 12 destroys captured temporaries of a co_await operand twice.
    auto answer = answerOf<Answer>([raw = dialog.get()](std::function<void(Answer)> done) { runDialog(raw, std::move(done)); });
    co_return co_await answer;
}

// One existing file, offered through `filter` when there is one.
Task<Answer> chooseFileToOpen(Gtk::Window* parent, std::string title, std::string acceptLabel,
                              Glib::RefPtr<Gtk::FileFilter> filter) {
    auto dialog = Gtk::FileChooserNative::create(title, Gtk::FileChooser::Action::OPEN, acceptLabel, "_Cancel");
    if (parent) dialog->set_transient_for(*parent);
    dialog->set_select_multiple(false);
    if (filter) dialog->set_filter(filter);
    // A named awaiter: GCC 12 destroys captured temporaries of a co_await operand twice.
    auto answer = answerOf<Answer>([raw = dialog.get()](std::function<void(Answer)> done) { runDialog(raw, std::move(done)); });
    co_return co_await answer;
}

Task<Answer> chooseOpenFile(Gtk::Window* parent, std::string title, std::string mimeType) {
    Glib::RefPtr<Gtk::FileFilter> filter;
    if (!mimeType.empty()) {
        filter = Gtk::FileFilter::create();
        filter->add_mime_type(mimeType);
    }
    auto choosing = chooseFileToOpen(parent, std::move(title), "_Open", filter);
    co_return co_await std::move(choosing);
}

Task<Answer> chooseImageFile(Gtk::Window* parent, std::string title, std::string acceptLabel) {
    auto filter = Gtk::FileFilter::create();
    filter->set_name("Images");
    filter->add_pixbuf_formats();
    auto choosing = chooseFileToOpen(parent, std::move(title), std::move(acceptLabel), filter);
    co_return co_await std::move(choosing);
}

Task<Answer> chooseFolder(Gtk::Window* parent, std::string title, std::filesystem::path startFolder,
                          std::string acceptLabel) {
    auto dialog = Gtk::FileChooserNative::create(title, Gtk::FileChooser::Action::SELECT_FOLDER, acceptLabel, "_Cancel");
    if (parent) dialog->set_transient_for(*parent);
    if (!startFolder.empty()) dialog->set_current_folder(Gio::File::create_for_path(startFolder.string()));
    // A named awaiter: GCC 12 destroys captured temporaries of a co_await operand twice.
    auto answer = answerOf<Answer>([raw = dialog.get()](std::function<void(Answer)> done) { runDialog(raw, std::move(done)); });
    co_return co_await answer;
}

}  // namespace nalvo::ui

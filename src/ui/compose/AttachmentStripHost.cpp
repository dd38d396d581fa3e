/*
 * Connects the attachment strip and drop overlay to a compose draft. The draft's own list is what
 * counts: a change is made there, then access_.changed() tells the owner and refresh() copies the
 * list into the strip. Dropped and chosen files are attached through a queue, while photos are
 * read, offered for shrinking and then sorted into attachments and inline images. The slow steps
 * run in tasks that carry a lifetime token and check it after each wait, before they touch the
 * host again.
 */
#include "ui/compose/AttachmentStripHost.h"

#include "attachments/AttachmentFiles.h"
#include "compose/ComposeDraft.h"
#include "ui/attachments/DefaultApplication.h"
#include "base/Log.h"
#include "ui/editor/EditorDialogs.h"
#include "viewrules/compose/AttachmentStripImports.h"
#include "viewrules/compose/AttachmentStripRules.h"

#include <glibmm/miscutils.h>
#include <gtkmm/filefilter.h>

#include "base/Background.h"

#include <glibmm/main.h>
#include <giomm/file.h>
#include <gtkmm/appchooserdialog.h>
#include <gtkmm/filechoosernative.h>

namespace nalvo::ui {

AttachmentStripHost::AttachmentStripHost(state::AppState& state, DraftAccess access)
    : state_(state), access_(std::move(access)) {
    // Both widgets are managed, so the container they are placed in owns them and the host keeps
    // plain pointers. The callbacks hold `this`, so the host must live as long as the strip can be
    // clicked.
    strip_ = Gtk::make_managed<AttachmentStrip>(AttachmentStrip::Actions{
        .onRemove = [this](const UUID& id) { remove(id); },
        .onPreview = [this](const model::ComposeAttachment& attachment) { preview(attachment); },
        .onOpenWith = [this](const model::ComposeAttachment& attachment) { openWith(attachment); }});
    overlay_ = Gtk::make_managed<AttachmentStripDropOverlay>();
    overlay_->set_visible(false);
    // Turning previews on or off must reach the chips of a window that is already open.
    lifetime_ += state_.preferences().previewComposeAttachments.signalChanged().connect([this] { refresh(); });
    refresh();
}

AttachmentStripHost::~AttachmentStripHost() {
    // The tasks hold a plain pointer to this host, so they are told to stop before its members go.
    attaching_.cancel();
    for (const auto& task : fileTasks_) task.cancel();
}

void AttachmentStripHost::installDrop(Gtk::Widget& target) {
    // The answer of attachFiles goes back to GTK as whether the drop was taken. While the message
    // is held the overlay stays hidden, so no hint invites a drop that would be turned down.
    drop_ = installAttachmentDrop(
        target, [this](std::vector<std::filesystem::path> files) { return attachFiles(files); },
        [this](bool dragging) { overlay_->set_visible(dragging && !access_.isHeld()); });
}

namespace {

// A modal chooser of several files.
Glib::RefPtr<Gtk::FileChooserNative> chooseFiles(Gtk::Window* parent, const std::string& title,
                                                 const std::string& accept) {
    auto chooser = Gtk::FileChooserNative::create(title, Gtk::FileChooser::Action::OPEN, accept, "Cancel");
    if (parent) chooser->set_transient_for(*parent);
    chooser->set_modal(true);
    chooser->set_select_multiple(true);
    return chooser;
}

std::vector<std::filesystem::path> chosenFiles(const Glib::RefPtr<Gtk::FileChooserNative>& chooser) {
    std::vector<std::filesystem::path> files;
    const auto list = chooser->get_files();
    for (guint i = 0; i < list->get_n_items(); ++i) {
        // The items are GFile, an interface: wrapped as Gio::File, never as a plain object.
        auto* item = static_cast<GObject*>(g_list_model_get_item(list->gobj(), i));
        if (!item) continue;
        if (G_IS_FILE(item)) {
            const auto file = Glib::wrap(G_FILE(item), true);
            // A file with no local path, such as one on a remote share, has an empty path and is
            // left out.
            if (!file->get_path().empty()) files.emplace_back(file->get_path());
        }
        g_object_unref(item);
    }
    return files;
}

}  // namespace

void AttachmentStripHost::chooseFilesToAttach(Gtk::Window* parent) {
    // Kept until the next one: a chooser must outlive its answer.
    chooser_ = chooseFiles(parent, "Attach Files", "Attach");
    chooser_->signal_response().connect(lifetime_.guard([this](int response) {
        if (response == Gtk::ResponseType::ACCEPT) attachFiles(chosenFiles(chooser_));
    }));
    chooser_->show();
}

// True means the files were taken into the queue, not that they are attached yet; what is refused
// later is told through access_.refused.
bool AttachmentStripHost::attachFiles(const std::vector<std::filesystem::path>& files) {
    if (files.empty() || access_.isHeld()) return false;
    attachQueue_.push_back(files);
    // The running task takes this batch too. If a second drop comes while the first is being
    // copied, it only joins the queue, and the loop below reaches it once the first is done.
    if (!attaching_.isDone()) return true;
    // One copy at a time, so that attachments keep the order they were given in.
    auto run = [](std::weak_ptr<const void> alive, AttachmentStripHost* self, state::AppState& state) -> Task<void> {
        while (!self->attachQueue_.empty()) {
            auto batch = std::move(self->attachQueue_.front());
            self->attachQueue_.pop_front();
            auto attached = co_await state.compose().attachFiles(std::move(batch));
            // The host may have been destroyed during the wait, so this check must come before any
            // use of `self`.
            if (alive.expired()) co_return;
            // Said in the window the files were chosen in, where the user looks.
            if (!attached.refusals.empty() && self->access_.refused) self->access_.refused(attached.refusals);
            if (attached.attachments.empty()) continue;
            // Fetched after the wait and not kept across it, since attachments may have been
            // removed or added meanwhile.
            auto& attachments = self->access_.draft().attachments;
            attachments.insert(attachments.end(), attached.attachments.begin(), attached.attachments.end());
            self->access_.changed();
            self->refresh();
        }
    };
    attaching_ = spawn(state_.scheduler(), run(lifetime_.token(), this, state_));
    return true;
}

void AttachmentStripHost::choosePhotos(Gtk::Window* parent) {
    chooser_ = chooseFiles(parent, "Photos", "Insert");
    auto images = Gtk::FileFilter::create();
    images->set_name("Images");
    images->add_mime_type("image/*");
    chooser_->add_filter(images);
    const std::string pictures = Glib::get_user_special_dir(Glib::UserDirectory::PICTURES);
    // The pictures folder may not be set up for this user; the chooser then opens where it would
    // by default.
    if (!pictures.empty()) chooser_->set_current_folder(Gio::File::create_for_path(pictures));
    chooser_->signal_response().connect(lifetime_.guard([this](int response) {
        if (response == Gtk::ResponseType::ACCEPT) addPhotoFiles(chosenFiles(chooser_));
    }));
    chooser_->show();
}

void AttachmentStripHost::addPhotoFiles(const std::vector<std::filesystem::path>& files) {
    if (access_.isHeld()) return;
    constexpr std::size_t limit = 20;  // as many as the photo picker hands over
    // Of 25 chosen files the first 20 are kept and the last five dropped. The minimum also keeps
    // the end of the range inside a shorter list.
    std::vector<std::filesystem::path> chosen(files.begin(), files.begin() + std::min(files.size(), limit));
    auto run = [](std::weak_ptr<const void> alive, AttachmentStripHost* self,
                  std::vector<std::filesystem::path> files) -> Task<void> {
        // A chosen file may be anything (a pipe, a device, a huge picture): it is
        // checked and decoded away from the main thread.
        auto read = [files] {
            // One result is made per file, in the same order, so a position in the results still
            // names the right file when a refusal is worded below.
            std::vector<editor::ComposeImages::FileItem> items;
            for (std::size_t position = 0; position < files.size(); ++position)
                items.push_back(editor::ComposeImages::itemFromFile(
                    files[position], compose::photoBaseName(position, files.size())));
            return items;
        };
        const auto results = co_await background(std::move(read));
        if (alive.expired()) co_return;
        // A picture that cannot be read is left out; the others keep their numbers.
        std::vector<editor::ComposeImages::Item> items;
        std::vector<std::string> refusals;
        for (std::size_t position = 0; position < results.size(); ++position) {
            if (results[position].item) items.push_back(*results[position].item);
            else refusals.push_back("Could not insert " + files[position].filename().string() + ": " +
                                    results[position].refusal);
        }
        if (!refusals.empty() && self->access_.refused) self->access_.refused(refusals);
        // Reading takes time and the message may have been held meanwhile; the pictures are then
        // dropped rather than added to it.
        if (!self->access_.isHeld()) self->addImageItems(std::move(items));
    };
    // Finished handles are cleared out here, as nothing else shortens the list. Running ones stay
    // so that the destructor can cancel them.
    std::erase_if(fileTasks_, [](const TaskHandle& task) { return task.isDone(); });
    fileTasks_.push_back(spawn(state_.scheduler(), run(lifetime_.token(), this, std::move(chosen))));
}

void AttachmentStripHost::addImageItems(std::vector<editor::ComposeImages::Item> items) {
    if (items.empty()) return;
    std::int64_t total = 0;
    // Adds up the bytes of the picture data as held now, before any scaling: pictures of 3,000,000
    // and 1,500,000 bytes make the question speak of 4,500,000.
    for (const auto& item : items) total += static_cast<std::int64_t>(item.data.size());
    // Everything further waits for the user's choice of size. The handler therefore holds its own
    // copy of the items, as this function will have returned by then.
    askToShrink(*strip_, total, lifetime_.guard([this, items](editor::ComposeImages::Size size) {
        auto run = [](std::weak_ptr<const void> alive, AttachmentStripHost* self,
                      std::vector<editor::ComposeImages::Item> items, editor::ComposeImages::Size size) -> Task<void> {
            // Scaling decodes every picture again: off the main thread too.
            auto scale = [items = std::move(items), size] {
                std::vector<editor::ComposeImages::Item> resized;
                for (const auto& item : items) resized.push_back(editor::ComposeImages::resize(item, size));
                return resized;
            };
            const auto resized = co_await background(std::move(scale));
            if (alive.expired()) co_return;
            // The import sorts the pictures into two lists: attachments go into the draft here,
            // inline images to the editor through a callback that may be unset. The draft is
            // reported as changed here only if it gained an attachment.
            auto imported = compose::importItems(resized, self->state_.folders());
            if (!imported.attachments.empty()) {
                auto& attachments = self->access_.draft().attachments;
                attachments.insert(attachments.end(), imported.attachments.begin(), imported.attachments.end());
                self->access_.changed();
                self->refresh();
            }
            if (!imported.inlineImages.empty() && self->access_.insertInlineImages)
                self->access_.insertInlineImages(imported.inlineImages);
        };
        std::erase_if(fileTasks_, [](const TaskHandle& task) { return task.isDone(); });
        fileTasks_.push_back(spawn(state_.scheduler(), run(lifetime_.token(), this, items, size)));
    }));
}

// The one place where the strip takes over the draft's state, so it also has to run when the held
// state changes, or the remove buttons keep their old look. Repeating it is cheap, because the
// strip ignores an unchanged list. An empty list hides the whole strip, header included.
void AttachmentStripHost::refresh() {
    const auto& attachments = access_.draft().attachments;
    strip_->setAttachments(attachments, state_.preferences().previewComposeAttachments.get());
    strip_->setRemovable(!access_.isHeld());
    strip_->set_visible(!attachments.empty());
}

void AttachmentStripHost::refreshSizes() {
    // The draft is reported as changed, and the strip redrawn, only when the size check answers
    // true, so a check that finds nothing new does not mark the draft.
    if (compose::refreshAttachmentSizes(access_.draft().attachments, attachments::fileSize)) {
        access_.changed();
        refresh();
    }
}

void AttachmentStripHost::remove(const UUID& id) {
    if (access_.isHeld()) return;
    auto& attachments = access_.draft().attachments;
    // The copy stays on disk; only the draft lets go of it.
    std::erase_if(attachments, [&](const model::ComposeAttachment& attachment) { return attachment.id == id; });
    access_.changed();
    // Comes last: it rebuilds the chips, and `id` may live in the handler of the chip that was
    // clicked, so it is not read after this.
    refresh();
}

void AttachmentStripHost::preview(const model::ComposeAttachment& attachment) {
    // Made on the first preview and kept for later ones, so that later clicks reuse the same
    // window.
    if (!previewWindow_) {
        previewWindow_ = std::make_unique<AttachmentPreviewWindow>(state_.scheduler());
        previewWindow_->onOpen = [](const PreviewPage& page) { attachments::openWithDefaultApplication(page.file); };
    }
    std::vector<PreviewPage> pages;
    // All attachments of the draft become pages, not only the one clicked. They are built anew
    // each time because the draft may have changed since the last preview, and set before showFile
    // so that the wanted file is among them.
    for (const auto& each : access_.draft().attachments)
        pages.push_back({compose::attachmentFilePath(each.url), each.filename, each.mimeType});
    previewWindow_->setPages(std::move(pages));
    previewWindow_->showFile(compose::attachmentFilePath(attachment.url));
}

// The application the user picks gets the attachment's copy, which is what is sent.
void AttachmentStripHost::openWith(const model::ComposeAttachment& attachment) {
    auto file = Gio::File::create_for_path(compose::attachmentFilePath(attachment.url));
    auto* parent = dynamic_cast<Gtk::Window*>(strip_->get_root());
    // A top-level window has no container to own it, so it is made with new and deleted by its own
    // response handler.
    auto* dialog = new Gtk::AppChooserDialog(file);
    if (parent) dialog->set_transient_for(*parent);
    dialog->set_modal(true);
    dialog->signal_response().connect([dialog, file](int response) {
        if (response == Gtk::ResponseType::OK)
            if (auto app = dialog->get_app_info()) app->launch(file);
        // The handler runs inside a signal of the dialog, so deleting it here would destroy the
        // object still sending the signal. It is hidden at once and deleted when the main loop is
        // next idle.
        dialog->hide();
        Glib::signal_idle().connect_once([dialog] { delete dialog; });
    });
    dialog->show();
}

}  // namespace nalvo::ui

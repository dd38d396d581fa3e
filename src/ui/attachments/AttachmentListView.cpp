/*
 * Builds the attachment block of a message and runs the actions started from it. Chip clicks and
 * chip menus lead to runCommand(), which either opens or saves through the reading state or hands
 * over to preview(). Previewing collects local copies in previewURLsByID_, and the preview
 * window's pages are rebuilt from that map. Progress lives in loadingAttachmentID_ and
 * isSavingAll_; after changing one of them, refreshProgress() has to run to bring the chips and
 * the header in line. Actions are coroutines that may outlast this widget, so they work on copies
 * and test a token after waiting.
 */
#include "ui/attachments/AttachmentListView.h"
#include "ui/common/Accessible.h"
#include "ui/common/WindowOf.h"

#include "ui/attachments/AttachmentChip.h"
#include "ui/attachments/AttachmentImagePreview.h"
#include "viewrules/common/MenuLabel.h"
#include "ui/common/Tooltip.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/flowboxchild.h>
#include <gtkmm/image.h>

#include <gtk/gtk.h>

namespace nalvo::ui {

namespace {

constexpr int kChipMinimumWidth = 170;

// The same name is used to add an action to the chip's group and to build the menu entry's "chip."
// target, so the two cannot drift apart. Save leaves the switch and shares the final return, which
// gives the function a result on every path.
const char* actionName(attachments::ChipCommand command) {
    switch (command) {
    case attachments::ChipCommand::preview: return "preview";
    case attachments::ChipCommand::open: return "open";
    case attachments::ChipCommand::save: break;
    }
    return "save";
}

}  // namespace

AttachmentListView::AttachmentListView(state::AppState& state, model::MailMessage message,
                                       std::vector<model::MailAttachment> attachments,
                                       std::set<UUID> previewExcludedIDs)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8),
      state_(state),
      message_(std::move(message)),
      attachments_(std::move(attachments)),
      previewExcludedIDs_(std::move(previewExcludedIDs)) {
    set_name("attachment-list");
    add_css_class("nalvo-attachment-list");
    set_margin_top(4);

    previews_.set_name("attachment-previews");
    append(previews_);

    header_.add_css_class("nalvo-attachment-header");
    header_.add_css_class("dim-label");
    title_.add_css_class("nalvo-attachment-title");
    summary_.set_name("attachment-summary");
    summary_.set_text(attachments::attachmentListSummary(attachments_));
    // A narrow pane cuts the summary rather than widening the window.
    summary_.set_ellipsize(Pango::EllipsizeMode::END);
    header_.append(title_);
    header_.append(summary_);
    // The button and its spinner join the header only under this condition;
    // refreshDownloadAllHelp() tests the same one, so both have to change together.
    if (attachments::showsDownloadAll(attachments_.size())) {
        auto* space = Gtk::make_managed<Gtk::Box>();
        space->set_hexpand(true);
        space->set_size_request(8, -1);
        header_.append(*space);
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        auto* icon = Gtk::make_managed<Gtk::Image>();
        icon->set_from_icon_name("folder-download-symbolic");
        content->append(*icon);
        content->append(*Gtk::make_managed<Gtk::Label>("Download All"));
        downloadAll_.set_child(*content);
        downloadAll_.set_name("download-all");
        downloadAll_.add_css_class("flat");
        downloadAll_.add_css_class("nalvo-download-all");
        downloadAll_.signal_clicked().connect([this] { saveAll(); });
        header_.append(downloadAll_);
        savingAll_.set_name("saving-all");
        savingAll_.set_size_request(12, 12);
        savingAll_.set_visible(false);
        header_.append(savingAll_);
    }
    append(header_);

    grid_.set_name("attachment-grid");
    ui::setAccessibleLabel(grid_, "Attachments");
    grid_.set_selection_mode(Gtk::SelectionMode::NONE);
    grid_.set_homogeneous(true);
    grid_.set_column_spacing(6);
    grid_.set_row_spacing(6);
    grid_.set_min_children_per_line(1);
    grid_.set_max_children_per_line(32);
    grid_.set_valign(Gtk::Align::START);
    append(grid_);
    buildChips();

    auto& preferences = state_.preferences();
    // The connections are kept in lifetime_, because the handlers capture this and must not run
    // once the list is gone. Only the parts that depend on a preference are redone: the pictures,
    // the chips or the tooltip.
    lifetime_ += preferences.showImageAttachmentPreviews.signalChanged().connect([this] { rebuildPreviews(); });
    lifetime_ += preferences.previewComposeAttachments.signalChanged().connect([this] { buildChips(); });
    lifetime_ += preferences.saveAttachmentsToFolder.signalChanged().connect([this] { refreshDownloadAllHelp(); });
    lifetime_ += preferences.attachmentSaveFolder.signalChanged().connect([this] { refreshDownloadAllHelp(); });
    rebuildPreviews();
    refreshDownloadAllHelp();
    refreshProgress();
}

AttachmentListView::~AttachmentListView() {
    // Pending actions are cut off from this object first; after that their resumed code no longer
    // reaches the window or the chips.
    lifetime_.reset();
    if (window_) window_->hide();
}

// Starts from an empty grid each time, since the menu entries depend on the click preference.
// chips_ holds plain pointers to widgets owned by the grid, so it is cleared together with it.
// Chips are added in the order of attachments_, and refreshProgress() relies on equal indexes in
// both.
void AttachmentListView::buildChips() {
    while (auto* child = grid_.get_child_at_index(0)) grid_.remove(*child);
    chips_.clear();
    const bool previewOnClick = state_.preferences().previewComposeAttachments.get();
    for (const auto& attachment : attachments_) {
        auto* chip = Gtk::make_managed<AttachmentChip>(attachment.filename, attachment.size);
        chip->set_size_request(kChipMinimumWidth, -1);
        chip->setActivatable(true);
        // The attachment is captured by value, as the handler outlives this loop. Loading state
        // and preference are read at the moment of the click; when the rule returns no command,
        // the click does nothing.
        chip->signalActivate().connect([this, attachment] {
            if (auto command = attachments::chipClickCommand(loadingAttachmentID_.has_value(),
                                                             state_.preferences().previewComposeAttachments.get()))
                runCommand(*command, attachment);
        });
        chip->setOnDownload([this, attachment] { runCommand(attachments::ChipCommand::save, attachment); });

        auto group = Gio::SimpleActionGroup::create();
        auto menu = Gio::Menu::create();
        for (const auto& item : attachments::chipMenuItems(previewOnClick)) {
            // The loop variable is copied into the handler through an init capture, because it is
            // gone by the time the entry is chosen.
            group->add_action(actionName(item.command),
                              [this, attachment, command = item.command] { runCommand(command, attachment); });
            menu->append(menuLabel(item.title), std::string("chip.") + actionName(item.command));
        }
        chip->insert_action_group("chip", group);
        chip->setMenu(menu);
        grid_.append(*chip);
        // The grid's own cell around the tile goes by the tile's name, and Tab stops on
        // the tile, which shows the ring, not on the cell as well.
        if (auto* cell = chip->get_parent()) {
            ui::labelledBy(*cell, *chip);
            cell->set_focusable(false);
        }
        chips_.push_back(chip);
    }
    // New chips know nothing of a running action, so the spinner has to be put back on the one
    // that is loading.
    refreshProgress();
}

// Removing a preview destroys it, which also cancels a load it still has running. Pictures already
// decoded come back from the cache without another fetch.
void AttachmentListView::rebuildPreviews() {
    while (auto* child = previews_.get_first_child()) previews_.remove(*child);
    const auto shown = attachments::imagePreviewAttachments(
        attachments_, previewExcludedIDs_, state_.preferences().showImageAttachmentPreviews.get());
    for (const auto& attachment : shown)
        previews_.append(*Gtk::make_managed<AttachmentImagePreview>(state_, message_, attachment));
    // An empty box is hidden, as a visible one would still take up the spacing between it and the
    // header.
    previews_.set_visible(!shown.empty());
}

void AttachmentListView::refreshDownloadAllHelp() {
    // A tooltip on a button that is not in the window yet upsets GTK's tooltip query.
    if (!attachments::showsDownloadAll(attachments_.size())) return;
    const auto& preferences = state_.preferences();
    ui::setTooltip(downloadAll_, attachments::downloadAllHelp(
        attachments_.size(), preferences.saveAttachmentsToFolder.get(), preferences.attachmentSaveFolder.get()));
}

void AttachmentListView::refreshProgress() {
    // An empty optional equals no id, so with nothing loading each chip gets false. With the
    // second attachment's id set, the second chip spins and the others stop.
    for (std::size_t index = 0; index < chips_.size(); ++index)
        chips_[index]->setLoading(loadingAttachmentID_ == attachments_[index].id);
    // Button and spinner take turns in the same place: while everything is being saved the button
    // is hidden, and while a single attachment is loading it stays visible but cannot be clicked.
    downloadAll_.set_visible(!isSavingAll_);
    downloadAll_.set_sensitive(!loadingAttachmentID_);
    savingAll_.set_visible(isSavingAll_);
    savingAll_.set_spinning(isSavingAll_);
}

void AttachmentListView::setLoading(std::optional<UUID> id) {
    loadingAttachmentID_ = std::move(id);
    refreshProgress();
}

// Previews take their own path because they cache the copy and drive the window; open and save
// share one coroutine that differs in a single call.
void AttachmentListView::runCommand(attachments::ChipCommand command, const model::MailAttachment& attachment) {
    if (command == attachments::ChipCommand::preview) {
        preview(attachment);
        return;
    }
    // Open and save: the chip spins until the operation ends; the last one started
    // owns the spinner and the first one to end clears it.
    auto run = [](std::weak_ptr<const void> alive, AttachmentListView* self, state::AppState& state,
                  attachments::ChipCommand command, model::MailAttachment attachment,
                  model::MailMessage message) -> Task<void> {
        self->setLoading(attachment.id);
        if (command == attachments::ChipCommand::open) co_await state.reading().openAttachment(attachment, message);
        else co_await state.reading().saveAttachment(attachment, message);
        // The operation is carried through even if the list was destroyed meanwhile; just the
        // spinner update is skipped then.
        if (!alive.expired()) self->setLoading(std::nullopt);
    };
    // Attachment and message are passed by value into the coroutine, so they stay valid after the
    // list and the caller's reference are gone. No handle is stored, which leaves the destructor
    // nothing to cancel.
    spawn(state_.scheduler(), run(lifetime_.token(), this, state_, command, attachment, message_));
}

// Sets the flag before the save begins and clears it afterwards if the list still exists. While
// the flag is set the button is hidden, so a second run cannot be started from it.
void AttachmentListView::saveAll() {
    auto run = [](std::weak_ptr<const void> alive, AttachmentListView* self, state::AppState& state,
                  std::vector<model::MailAttachment> attachments, model::MailMessage message) -> Task<void> {
        self->isSavingAll_ = true;
        self->refreshProgress();
        co_await state.reading().saveAllAttachments(std::move(attachments), std::move(message));
        if (alive.expired()) co_return;
        self->isSavingAll_ = false;
        self->refreshProgress();
    };
    spawn(state_.scheduler(), run(lifetime_.token(), this, state_, attachments_, message_));
}

// Shows the chosen attachment as soon as its copy is ready and prepares the rest behind it. A
// known copy is handled below without starting the coroutine at all, so no spinner appears and the
// remaining attachments are not tried again in that case.
void AttachmentListView::preview(const model::MailAttachment& attachment) {
    auto run = [](std::weak_ptr<const void> alive, AttachmentListView* self, state::AppState& state,
                  model::MailAttachment attachment, model::MailMessage message) -> Task<void> {
        self->setLoading(attachment.id);
        auto file = co_await state.reading().previewFileURL(attachment, message, true);
        if (alive.expired()) co_return;
        self->setLoading(std::nullopt);
        if (!file) co_return;  // the operation reported why
        // The copy has to be in the map before presentPreview(): the pages are built from the map,
        // and the window ignores a file that is not among its pages.
        self->previewURLsByID_[attachment.id] = *file;
        self->presentPreview(*file);

        // The others are prepared one after another so the window can page
        // through all of them; one that fails is left out quietly and tried again
        // by the next preview.
        for (const auto& next : attachments::attachmentsToPrepare(self->attachments_, self->previewURLsByID_)) {
            // The list was worked out before the waits in this loop. Another preview started
            // meanwhile may have prepared this attachment, so the map is asked again to avoid a
            // second download.
            if (self->previewURLsByID_.contains(next.id)) continue;
            auto copy = co_await state.reading().previewFileURL(next, message, false);
            // Tested after each wait, because the next line already writes to the list's own map.
            if (alive.expired()) co_return;
            if (!copy) continue;
            self->previewURLsByID_[next.id] = *copy;
            // The window gains pages one by one while it is open; the page in view stays, as
            // setPages() finds it again by its path.
            self->updateWindowPages();
        }
    };
    if (auto found = previewURLsByID_.find(attachment.id); found != previewURLsByID_.end()) {
        // Prepared before: shown at once without a download.
        presentPreview(found->second);
        return;
    }
    spawn(state_.scheduler(), run(lifetime_.token(), this, state_, attachment, message_));
}

// The window is created at the first preview and reused afterwards, so its handler is connected
// once. Pages must be updated before showFile(), which looks the file up among them.
void AttachmentListView::presentPreview(const std::filesystem::path& file) {
    if (!window_) {
        window_ = std::make_unique<AttachmentPreviewWindow>(state_.scheduler());
        // The window knows files, not attachments. The page is traced back by comparing its path
        // with the prepared copies, and the command then runs as if it came from the chip's menu.
        window_->onOpen = [this](const PreviewPage& page) {
            for (const auto& attachment : attachments_)
                if (auto found = previewURLsByID_.find(attachment.id);
                    found != previewURLsByID_.end() && found->second == page.file)
                    runCommand(attachments::ChipCommand::open, attachment);
        };
    }
    // Set again at each showing, since the list may sit in another window by then or in none.
    if (auto* root = ui::windowOf(*this)) window_->set_transient_for(*root);
    updateWindowPages();
    window_->showFile(file);
}

// Walks attachments_ rather than the map, whose order follows the ids, so paging matches the order
// of the chips. With three attachments of which the first and third are prepared, the window gets
// two pages. Without a window there is nothing to update; presentPreview() calls this again once
// it has created one.
void AttachmentListView::updateWindowPages() {
    if (!window_) return;
    std::vector<PreviewPage> pages;
    for (const auto& attachment : attachments_)
        if (auto found = previewURLsByID_.find(attachment.id); found != previewURLsByID_.end())
            pages.push_back({found->second, attachment.filename, attachment.mimeType});
    window_->setPages(std::move(pages));
}

}  // namespace nalvo::ui

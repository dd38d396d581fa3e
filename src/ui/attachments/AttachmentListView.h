#pragma once

#include "base/UUID.h"
#include "model/MailAttachment.h"
#include "model/MailMessage.h"
#include "state/AppState.h"
#include "ui/attachments/AttachmentPreviewWindow.h"
#include "ui/common/ViewLifetime.h"
#include "viewrules/attachments/AttachmentListRules.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace nalvo::ui {

class AttachmentChip;

// The block under a received message that lists its attachments: image previews
// (when the preference is on), the header line with count, total size and
// "Download All", and a grid of chips that preview, open and save. It owns the
// progress of these actions and the Preview window with the copies prepared so
// far. Started actions finish even when the list goes away. Main thread.
class AttachmentListView : public Gtk::Box {
public:
    AttachmentListView(state::AppState& state, model::MailMessage message,
                       std::vector<model::MailAttachment> attachments, std::set<UUID> previewExcludedIDs);
    ~AttachmentListView() override;

    // For tests.
    AttachmentChip& chip(std::size_t index) { return *chips_.at(index); }
    Gtk::Button& downloadAllButton() { return downloadAll_; }
    Gtk::Spinner& savingAllSpinner() { return savingAll_; }
    Gtk::Label& summary() { return summary_; }
    Gtk::Box& previews() { return previews_; }
    AttachmentPreviewWindow* previewWindow() { return window_.get(); }
    const std::optional<UUID>& loadingAttachmentID() const { return loadingAttachmentID_; }
    bool isSavingAll() const { return isSavingAll_; }
    const std::map<UUID, std::filesystem::path>& preparedPreviews() const { return previewURLsByID_; }

    void runCommand(attachments::ChipCommand command, const model::MailAttachment& attachment);

private:
    void buildChips();
    void rebuildPreviews();
    void refreshProgress();
    void refreshDownloadAllHelp();
    void setLoading(std::optional<UUID> id);
    void saveAll();
    void preview(const model::MailAttachment& attachment);
    void presentPreview(const std::filesystem::path& file);
    void updateWindowPages();

    state::AppState& state_;
    model::MailMessage message_;
    std::vector<model::MailAttachment> attachments_;
    std::set<UUID> previewExcludedIDs_;

    std::optional<UUID> loadingAttachmentID_;
    bool isSavingAll_ = false;
    std::map<UUID, std::filesystem::path> previewURLsByID_;

    Gtk::Box previews_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 5};
    Gtk::Label title_{"Attachments"};
    Gtk::Label summary_;
    Gtk::Button downloadAll_;
    Gtk::Spinner savingAll_;
    Gtk::FlowBox grid_;
    std::vector<AttachmentChip*> chips_;
    std::unique_ptr<AttachmentPreviewWindow> window_;

    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui

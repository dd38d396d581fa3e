/*
 * Drives the attachment strip and the window's drop target together, in a window built like a
 * compose window. A drop enters through the callback given to installAttachmentDrop, goes on to
 * attach(), which has the state object copy the files, and ends as chips and a size total on the
 * strip. The draft belongs to the test, so the strip is handed the whole list after a change and
 * reports a removal only by id. The size test skips the copying and uses made-up attachments,
 * since only their sizes matter there.
 */
#include "ui/attachments/AttachmentChip.h"
#include "ui/compose/AttachmentStrip.h"
#include "ui/compose/AttachmentStripDrop.h"

#include "compose/ComposeDraft.h"
#include "ui/common/CommonWidgetsFixture.h"

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include <fstream>

namespace nalvo::ui::testing {
namespace {

using test::ui::waitUntil;

// A compose-like window: a body area and the strip, the drop overlay above both, and
// drops attaching through the state object into the test's draft.
class AttachmentStripTest : public CommonWidgetsFixture {
protected:
    void SetUp() override {
        CommonWidgetsFixture::SetUp();
        make();
        auto* overlay = Gtk::make_managed<Gtk::Overlay>();
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        auto* body = Gtk::make_managed<Gtk::Label>("Message body");
        body->set_vexpand(true);
        strip = Gtk::make_managed<AttachmentStrip>(AttachmentStrip::Actions{
            .onRemove = [this](const UUID& id) { removed.push_back(id); }, .onPreview = {}, .onOpenWith = {}});
        content->append(*body);
        content->append(*strip);
        overlay->set_child(*content);
        dropOverlay = Gtk::make_managed<AttachmentStripDropOverlay>();
        dropOverlay->set_visible(false);
        overlay->add_overlay(*dropOverlay);
        // The drop target sits on the overlay, so it covers body and strip alike. The first
        // callback's answer becomes the result of the drop: false while held refuses the files
        // before attach() is reached.
        drop = installAttachmentDrop(
            *overlay,
            [this](std::vector<std::filesystem::path> files) {
                if (held) return false;
                attach(std::move(files));
                return true;
            },
            [this](bool dragging) { dropOverlay->set_visible(dragging); });
        window = &showWindow("attachment-strip", overlay, 560, 260);
    }

    // Attaches through the state object, which copies off the main thread.
    void attach(std::vector<std::filesystem::path> files) {
        // runBlocking drives the scheduler until the copies exist, so draft and strip are up to
        // date when attach() returns.
        auto copied = runBlocking(scheduler, state->compose().attachFiles(std::move(files))).attachments;
        draft.attachments.insert(draft.attachments.end(), copied.begin(), copied.end());
        strip->setAttachments(draft.attachments, true);
    }

    std::filesystem::path file(const std::string& name, std::size_t bytes) {
        const auto path = dir.path() / "picked" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << std::string(bytes, 'x');
        return path;
    }

    // What a drop from a file manager hands over.
    bool dropFiles(const std::vector<std::filesystem::path>& paths) {
        // GDK's list takes its own references to the files, so this list and its references are
        // freed here. The value then owns the GdkFileList, and g_value_unset frees it. Appending
        // keeps the order of the paths.
        GSList* files = nullptr;
        for (const auto& path : paths) files = g_slist_append(files, g_file_new_for_path(path.c_str()));
        GdkFileList* list = gdk_file_list_new_from_list(files);
        g_slist_free_full(files, g_object_unref);
        GValue value = G_VALUE_INIT;
        g_value_init(&value, GDK_TYPE_FILE_LIST);
        g_value_take_boxed(&value, list);
        gboolean taken = FALSE;
        g_signal_emit_by_name(drop->gobj(), "drop", &value, 10.0, 10.0, &taken);
        g_value_unset(&value);
        return taken;
    }

    // No file stands behind the url; the strip gets the size from the attachment itself.
    model::ComposeAttachment sized(const std::string& name, std::int64_t size) {
        return {UUID::random(), "file:///nowhere/" + name, name, "application/pdf", size};
    }

    compose::ComposeDraft draft;
    AttachmentStrip* strip = nullptr;
    AttachmentStripDropOverlay* dropOverlay = nullptr;
    Glib::RefPtr<Gtk::DropTarget> drop;
    Gtk::Window* window = nullptr;
    std::vector<UUID> removed;
    bool held = false;
};

TEST_F(AttachmentStripTest, TwoFilesAttachedAndAThirdDropped) {
    attach({file("notes.txt", 1200), file("plan.pdf", 3000)});
    EXPECT_TRUE(dropFiles({file("photo.png", 500)}));
    ASSERT_EQ(draft.attachments.size(), 3u);
    EXPECT_EQ(draft.attachments[2].filename, "photo.png");
    // The file holds nothing but the letter x, so the type has to come from the name.
    EXPECT_EQ(draft.attachments[2].mimeType, "image/png");
    // Each is a copy of its own, not the picked file.
    EXPECT_NE(compose::attachmentFilePath(draft.attachments[2].url), (dir.path() / "picked" / "photo.png").string());
    EXPECT_EQ(strip->chips().size(), 3u);
    // 1200 + 3000 + 500 = 4700 bytes, and 4700 / 1024 is 4.59, shown as 4.6; with units of 1000 it
    // would read 4.7.
    EXPECT_EQ(strip->sizeLabel().get_text(), "4.6 KB");

    // While the window is held a drop adds nothing.
    held = true;
    EXPECT_FALSE(dropFiles({file("late.txt", 10)}));
    EXPECT_EQ(draft.attachments.size(), 3u);

    // The chip's remove button names its attachment.
    auto* chip = dynamic_cast<AttachmentChip*>(test::ui::findByName(*strip, "attachment-chip-plan.pdf"));
    ASSERT_NE(chip, nullptr);
    g_signal_emit_by_name(chip->removeButton().gobj(), "clicked");
    // Entry 1 is plan.pdf, by order of attaching. The strip only reports the click; the draft
    // still has the attachment.
    EXPECT_EQ(removed, std::vector<UUID>{draft.attachments[1].id});

    // Files dragged over the window show the overlay.
    dropOverlay->set_visible(true);
    waitFrames(*window);
    test::ui::saveScreenshot(*window, "attachment-drop-overlay");
}

TEST_F(AttachmentStripTest, TheTotalTurnsOrangeNearAndRedOverTheLimit) {
    // The cases sit right at the limits: 20,971,520 bytes is exactly 20 MiB and still plain, one
    // byte more is near, and 20,971,520 + 5,242,881 = 26,214,401 is one byte over 25 MiB.
    const struct {
        const char* name;
        std::int64_t second;  // added to a 20 MiB file
        const char* cssClass;
        const char* remark;
    } cases[] = {
        {"attachment-strip-under-limit", 0, "dim-label", ""},
        {"attachment-strip-near-limit", 1, "nalvo-attachment-size-near", "· near Gmail's 25 MB limit"},
        {"attachment-strip-over-limit", 5'242'881, "nalvo-attachment-size-over", "· over Gmail's 25 MB limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<model::ComposeAttachment> list{sized("big.pdf", 20'971'520)};
        if (c.second > 0) list.push_back(sized("more.pdf", c.second));
        strip->setAttachments(list, false);
        EXPECT_TRUE(strip->sizeLabel().has_css_class(c.cssClass));
        EXPECT_EQ(strip->remarkLabel().get_text(), c.remark);
        EXPECT_EQ(strip->remarkLabel().get_visible(), c.second > 0);
        if (c.second > 0) screenshotLightAndDark(*window, c.name);
    }
    // Folding hides the chips and keeps the header.
    g_signal_emit_by_name(strip->header().gobj(), "clicked");
    // The strip still holds the two files of the last case, so there is a first chip to look at.
    EXPECT_TRUE(strip->isFolded());
    EXPECT_EQ(strip->header().get_tooltip_text(), "Show attachments");
    waitFrames(*window);
    EXPECT_FALSE(strip->chips().front()->get_mapped());
}

}  // namespace
}  // namespace nalvo::ui::testing

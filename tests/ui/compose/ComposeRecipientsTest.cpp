#include "ComposeFixture.h"

#include "ui/common/CommonWidgetsFixture.h"

#include "people/Contacts.h"
#include "people/SenderAvatarService.h"
#include "support/PropertyWriter.h"
#include "support/SolidPicture.h"
#include "ui/people/SenderAvatarView.h"
#include "model/MailAddress.h"
#include "ui/compose/AttachmentStripHost.h"
#include "ui/compose/RecipientBadgeView.h"
#include "ui/compose/RecipientTokenField.h"
#include "ui/people/ContactPickerSheet.h"

#include <gtkmm/searchentry.h>

#include <adwaita.h>

#include <sys/stat.h>

#include <fstream>

namespace nalvo::ui {
namespace {

using test::ui::findByName;

constexpr const char* cards =
    "BEGIN:VCARD\nVERSION:3.0\nUID:c-bo\nFN:Bo Berg\nEMAIL;TYPE=WORK:bo@work.example\n"
    "EMAIL;TYPE=HOME:bo@home.example\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nUID:c-ann\nFN:Ann Lee\nEMAIL:ANN@example.org\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nUID:c-anon\nEMAIL:mia@example.com\nEND:VCARD\n";

// Compose windows over the stand-in Gmail, with a contacts folder of three cards
// and four addresses: Ann Lee, Bo Berg (home), Bo Berg (work), mia (no name).
class ComposeRecipientsTest : public testing::ComposeFixture {
protected:
    void SetUp() override {
        ComposeFixture::SetUp();
        folder = people::ensureContactsFolder(folders);
        std::ofstream(folder / "people.vcf") << cards;
    }

    void TearDown() override {
        if (GtkWindow* left = picker()) gtk_window_destroy(left);
        ComposeFixture::TearDown();
    }

    bool closed(const UUID& id) { return !openDraft(id) && !isShown(id); }
    static GtkWindow* picker() { return test::ui::findWindow("contact-picker"); }

    // Opens the To row's picker and waits for its rows.
    Gtk::Window& openPicker(ComposeWindow& content) {
        click(content, "compose-to-contacts");
        EXPECT_TRUE(pump([] { return picker() != nullptr; }));
        auto* sheet = Glib::wrap(picker());
        EXPECT_TRUE(pump([&] { return findByName(*sheet, "contact-row-0") != nullptr; }));
        return *sheet;
    }

    RecipientTokenField& to(ComposeWindow& content) { return widget<RecipientTokenField>(content, "compose-to"); }

    std::filesystem::path folder;
};

TEST_F(ComposeRecipientsTest, TwoAddressesTypedAndSentAtOnceReachGmailAsTwoRecipients) {
    auto draft = newDraft({}, "Plans", "See you at ten");
    auto& content = open(draft);
    auto& window = windowOf(draft.id);
    content.form()->focus(compose_rules::FocusField::to);
    ASSERT_TRUE(pump([&] { return focusIsIn(to(content)); }));
    // Typed and sent in one go: Ctrl+Return comes before the field splits the text.
    ASSERT_TRUE(test::ui::typeText(window, "kim@example.org; Lou <lou@example.org>"));
    ASSERT_TRUE(test::ui::pressKeys(window, "ctrl+Return"));
    ASSERT_TRUE(pump([&] { return closed(draft.id); }));
    const auto sent = rawsIn("SENT");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("To: kim@example.org, Lou <lou@example.org>\r\n"), std::string::npos) << sent[0];
}

// The badges of a field, in order.
std::vector<RecipientBadgeView*> badgesIn(Gtk::Widget& field) {
    std::vector<RecipientBadgeView*> badges;
    const std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
        if (auto* badge = dynamic_cast<RecipientBadgeView*>(&widget)) badges.push_back(badge);
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child);
    };
    collect(field);
    return badges;
}

// A pasted list whose first entry is no address: its red badge stops the send, however
// the list is written into the draft, and Boss alone is never sent to.
TEST_F(ComposeRecipientsTest, APastedInvalidRecipientStopsTheSend) {
    auto draft = newDraft({}, "Quarterly numbers", "Attached.");
    auto& content = open(draft);
    auto& window = windowOf(draft.id);
    content.form()->focus(compose_rules::FocusField::to);
    ASSERT_TRUE(pump([&] { return focusIsIn(to(content)); }));
    to(content).get_clipboard()->set_text("\"<\">, Boss <boss@corp.example>");
    ASSERT_TRUE(test::ui::pressKeys(window, "ctrl+v"));
    ASSERT_TRUE(pump([&] { return !recipientInput(content, "compose-to").get_text().empty(); }));
    ASSERT_TRUE(test::ui::pressKeys(window, "ctrl+Return"));
    ASSERT_TRUE(pump([&] { return badgesIn(to(content)).size() == 2; }));
    const auto badges = badgesIn(to(content));
    EXPECT_EQ(badges[0]->recipient().email, "\"<\">");
    EXPECT_TRUE(badges[0]->has_css_class("invalid"));
    EXPECT_EQ(badges[1]->recipient().email, "boss@corp.example");
    // The draft's text reads back as the two badges, and the send is refused.
    EXPECT_EQ(model::parseRecipientList(openDraft(draft.id)->to), to(content).model().recipients());
    EXPECT_FALSE(widget(content, "compose-send").is_sensitive());
    EXPECT_EQ(widget<Gtk::Label>(content, "compose-message-line").get_text().raw(),
              "Correct the invalid address in To to send.");
    // Refused at once: the form never turns busy (a send would dim Save Draft as it
    // starts), and the one message sent below is the corrected one.
    content.form()->send(false);
    EXPECT_TRUE(widget(content, "compose-save-draft").is_sensitive());
    EXPECT_TRUE(isShown(draft.id));
    test::ui::saveScreenshot(window, "compose-pasted-invalid-recipient");

    // Removing the red badge lets Boss be sent to, as shown.
    ASSERT_TRUE(test::ui::clickWithPointer(badges[0]->removeButton(), 6, 6));
    ASSERT_TRUE(pump([&] { return badgesIn(to(content)).size() == 1; }));
    ASSERT_TRUE(pump([&] { return widget(content, "compose-send").is_sensitive(); }));
    content.form()->send(false);
    ASSERT_TRUE(pump([&] { return closed(draft.id); }));
    const auto sent = rawsIn("SENT");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("To: Boss <boss@corp.example>\r\n"), std::string::npos) << sent[0];
}

// A quote inside a word of a name is a letter of it: each pasted entry is its own
// token, none swallows the next, and the saved draft keeps both recipients.
TEST_F(ComposeRecipientsTest, APastedNameWithAQuoteInsideAWordKeepsEveryRecipient) {
    auto draft = newDraft({}, "Board review", "Agenda attached.");
    auto& content = open(draft);
    auto& window = windowOf(draft.id);
    content.form()->focus(compose_rules::FocusField::to);
    ASSERT_TRUE(pump([&] { return focusIsIn(to(content)); }));
    to(content).get_clipboard()->set_text("Jo\"hn <john@example.com>, \"Evil <x@y.z> Boss\" <boss@example.com>");
    ASSERT_TRUE(test::ui::pressKeys(window, "ctrl+v"));
    ASSERT_TRUE(pump([&] { return !recipientInput(content, "compose-to").get_text().empty(); }));
    ASSERT_TRUE(test::ui::pressKeys(window, "Return"));
    ASSERT_TRUE(pump([&] { return badgesIn(to(content)).size() == 2; }));
    const auto badges = badgesIn(to(content));
    EXPECT_EQ(badges[0]->recipient(), (compose::RecipientAddress{"Jo\"hn", "john@example.com"}));
    EXPECT_EQ(badges[1]->recipient(), (compose::RecipientAddress{"Evil <x@y.z> Boss", "boss@example.com"}));
    for (auto* badge : badges) EXPECT_FALSE(badge->has_css_class("invalid")) << badge->recipient().email;
    ASSERT_TRUE(pump([&] { return badges[1]->is_drawable(); }));
    test::ui::saveScreenshot(window, "compose-pasted-name-with-a-quote");

    click(content, "compose-save-draft");
    ASSERT_TRUE(pump([&] { return content.form()->draft().gmailDraftId.has_value(); }));
    const auto drafts = server.model().drafts();
    ASSERT_EQ(drafts.size(), 1u);
    const std::string raw = server.model().rawOf(drafts[0].message.id).value_or("");
    const auto at = raw.find("To: ");
    ASSERT_NE(at, std::string::npos) << raw;
    EXPECT_EQ(raw.substr(at, raw.find("\r\n", at) - at),
              "To: \"Jo\\\"hn\" <john@example.com>, \"Evil <x@y.z> Boss\" <boss@example.com>");
}

// A long address gives up the middle of its local part on its badge, never the domain
// that says where the mail goes.
TEST_F(ComposeRecipientsTest, ALongAddressShowsItsDomainOnItsBadge) {
    auto draft = newDraft({}, "Quarterly numbers");
    auto& content = open(draft);
    auto& window = windowOf(draft.id);
    content.form()->focus(compose_rules::FocusField::to);
    ASSERT_TRUE(pump([&] { return focusIsIn(to(content)); }));
    const std::string address =
        "ceo\uFF20corp.example.quarterly.numbers.for.the.board.review.and.the.audit.committee.2026@evil.net";
    to(content).get_clipboard()->set_text(address + ", " + std::string(60, 'n') + "@" + std::string(40, 'd') +
                                          ".example");
    ASSERT_TRUE(test::ui::pressKeys(window, "ctrl+v"));
    ASSERT_TRUE(pump([&] { return !recipientInput(content, "compose-to").get_text().empty(); }));
    ASSERT_TRUE(test::ui::pressKeys(window, "Return"));
    ASSERT_TRUE(pump([&] { return badgesIn(to(content)).size() == 2; }));
    const auto badges = badgesIn(to(content));
    ASSERT_TRUE(pump([&] { return badges[1]->is_drawable(); }));
    test::ui::waitForFrames(window);
    const struct {
        RecipientBadgeView* badge;
        std::string shown;
    } expected[] = {
        {badges[0], "ceo\uFF20corp.exampl\u2026.committee.2026@evil.net"},
        {badges[1], "n\u2026n@" + std::string(40, 'd') + ".example"},
    };
    for (const auto& [badge, shown] : expected) {
        auto& text = widget<Gtk::Label>(*badge, "recipient-badge-text");
        EXPECT_EQ(text.get_text().raw(), shown);
        // Drawn whole: GTK cut nothing more off, and it lies inside the window.
        EXPECT_FALSE(pango_layout_is_ellipsized(text.get_layout()->gobj()));
        graphene_rect_t bounds;
        ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(text.gobj()), GTK_WIDGET(window.gobj()), &bounds));
        EXPECT_LE(bounds.origin.x + bounds.size.width, window.get_width()) << shown;
    }
    test::ui::saveScreenshot(window, "compose-long-address-badges");
}

// A name that holds "@" reads as an address: the badge shows the real one beside it,
// whether the name came with the draft or was pasted.
TEST_F(ComposeRecipientsTest, ABadgeWhoseNameLooksLikeAnAddressShowsTheAddress) {
    auto draft = newDraft("\"ceo@corp.example\" <evil@example.net>, Ann <ann@example.org>, "
                          "\"bo@example.org\" <BO@example.org>",
                          "Quarterly numbers");
    auto& content = open(draft);
    auto& window = windowOf(draft.id);
    content.form()->focus(compose_rules::FocusField::to);
    ASSERT_TRUE(pump([&] { return focusIsIn(to(content)); }));
    to(content).get_clipboard()->set_text("\"cfo@corp.example\" <mallory@example.net>");
    ASSERT_TRUE(test::ui::pressKeys(window, "ctrl+v"));
    ASSERT_TRUE(pump([&] { return !recipientInput(content, "compose-to").get_text().empty(); }));
    ASSERT_TRUE(test::ui::pressKeys(window, "Return"));
    ASSERT_TRUE(pump([&] { return badgesIn(to(content)).size() == 4; }));
    const auto badges = badgesIn(to(content));
    const auto besideOf = [&](RecipientBadgeView& badge) -> std::string {
        auto* address = dynamic_cast<Gtk::Label*>(test::ui::findByName(badge, "recipient-badge-address"));
        return address && address->is_drawable() ? address->get_text().raw() : "";
    };
    ASSERT_TRUE(pump([&] { return badges[3]->is_drawable(); }));
    EXPECT_EQ(besideOf(*badges[0]), "<evil@example.net>");
    EXPECT_EQ(besideOf(*badges[1]), "");  // a plain name
    EXPECT_EQ(besideOf(*badges[2]), "");  // the name is its own address
    EXPECT_EQ(besideOf(*badges[3]), "<mallory@example.net>");
    testing::screenshotLightAndDark(window, "compose-badge-name-with-at");
}

TEST_F(ComposeRecipientsTest, ContactsPickedFromTheFolderAreAddedOnceAfterTheRowsOwn) {
    auto draft = newDraft("Ann <ann@example.org>", "Hi");
    auto& content = open(draft);
    auto& sheet = openPicker(content);
    testing::screenshotLightAndDark(sheet, "contact-picker");
    EXPECT_FALSE(widget(sheet, "contact-add").is_sensitive());
    click(sheet, "contact-check-2");  // Bo Berg, work
    click(sheet, "contact-check-0");  // Ann again, in capitals
    // The search hides the ticked rows; "Add" still hands them back in list order.
    widget<Gtk::SearchEntry>(sheet, "contact-search").set_text("mia");
    ASSERT_TRUE(pump([&] { return findByName(sheet, "contact-row-1") == nullptr; }));
    click(sheet, "contact-add");
    ASSERT_TRUE(pump([] { return picker() == nullptr; }));
    EXPECT_EQ(openDraft(draft.id)->to, "Ann <ann@example.org>, Bo Berg <bo@work.example>");
    EXPECT_EQ(to(content).model().recipients().size(), 2u);
    test::ui::saveScreenshot(windowOf(draft.id), "compose-recipients-after-contacts");
}

TEST_F(ComposeRecipientsTest, APlainClickPicksOneRowAndCancelChangesNothing) {
    auto draft = newDraft("ann@example.org", "Hi");
    auto& content = open(draft);
    auto& sheet = openPicker(content);
    click(sheet, "contact-check-1");
    test::ui::focusWindow(sheet);
    testing::waitFrames(sheet, 3);
    ASSERT_TRUE(test::ui::clickWithPointer(*findByName(sheet, "contact-text-3"), 40, 8));
    ASSERT_TRUE(pump([] { return picker() == nullptr; }));
    EXPECT_EQ(openDraft(draft.id)->to, "ann@example.org, mia@example.com");

    auto& again = openPicker(content);
    click(again, "contact-cancel");
    ASSERT_TRUE(pump([] { return picker() == nullptr; }));
    EXPECT_EQ(openDraft(draft.id)->to, "ann@example.org, mia@example.com");
}

// Badges ask the picture service: a known picture shows, others and all with pictures
// off draw the person's initials.
TEST_F(ComposeRecipientsTest, BadgesShowThePictureServicesPicturesOrInitials) {
    people::SenderAvatarService::Sources sources;
    sources.gravatarPictures = [] { return false; };
    sources.domainIconPictures = [] { return false; };
    people::SenderAvatarService service(scheduler, std::move(sources));
    service.setAccountPictures({{"ann@example.org", test::solidPNG(64, 64, 30, 160, 90)}});
    state->senderPictures().setService(&service);
    auto draft = newDraft("Ann Lee <ann@example.org>, bo@example.org", "Hi");
    auto& content = open(draft);
    std::vector<SenderAvatarView*> avatars;
    const std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
        if (auto* avatar = dynamic_cast<SenderAvatarView*>(&widget)) avatars.push_back(avatar);
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child);
    };
    collect(to(content));
    ASSERT_EQ(avatars.size(), 2u);
    EXPECT_EQ(avatars[0]->get_content_width(), 18);
    EXPECT_TRUE(pump([&] { return avatars[0]->showsPicture(); }));
    EXPECT_TRUE(pump([&] { return std::holds_alternative<people::AvatarInitials>(avatars[1]->drawing()); }));

    state::PropertyWriter::set(state->preferences().showSenderPictures, false);
    EXPECT_TRUE(pump([&] { return !avatars[0]->showsPicture(); }));
    EXPECT_EQ(std::get<people::AvatarInitials>(avatars[0]->drawing()).letters, "AL");
    testing::screenshotLightAndDark(windowOf(draft.id), "compose-recipient-initials");
    state->senderPictures().setService(nullptr);
}

// A file where the contacts folder goes: the button says so instead of opening the picker.
TEST_F(ComposeRecipientsTest, AContactsFolderThatCannotBeReadIsSaidInAnAlert) {
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    auto draft = newDraft();
    auto& content = open(draft);
    click(content, "compose-to-contacts");
    GtkWindow* alert = nullptr;
    ASSERT_TRUE(pump([&] { return (alert = test::ui::findWindow("contacts-not-available")) != nullptr; }));
    EXPECT_STREQ(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(alert)), "Contacts Not Available");
    EXPECT_STREQ(adw_message_dialog_get_body(ADW_MESSAGE_DIALOG(alert)),
                 "Nalvo cannot read the contacts folder. Check it, then try again.");
    EXPECT_EQ(picker(), nullptr);
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(alert), "cancel");
    ASSERT_TRUE(pump([] { return test::ui::findWindow("contacts-not-available") == nullptr; }));
    EXPECT_EQ(openDraft(draft.id)->to, "");
}

// The folder turned unreadable after the access was granted: the picker says so.
TEST_F(ComposeRecipientsTest, AnUnreadableFolderOffersToOpenItAndTryAgain) {
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    auto draft = newDraft();
    open(draft);
    ContactPickerSheet::presentOver(windowOf(draft.id), state->scheduler(), folder, {});
    ASSERT_TRUE(pump([] { return picker() != nullptr; }));
    auto& sheet = *Glib::wrap(picker());
    ASSERT_TRUE(pump([&] { return widget(sheet, "contact-message").get_mapped(); }));
    EXPECT_EQ(widget<Gtk::Label>(sheet, "contact-message").get_text(),
              "Nalvo cannot read your contacts. Check the contacts folder, then click Try Again.");
    EXPECT_TRUE(widget(sheet, "contact-open-folder").get_visible());
    testing::screenshotLightAndDark(sheet, "contact-picker-unreadable");
    // Repaired, the folder is listed by "Try Again" without reopening the sheet.
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    std::ofstream(folder / "people.vcf") << cards;
    click(sheet, "contact-try-again");
    ASSERT_TRUE(pump([&] { return findByName(sheet, "contact-row-3") != nullptr; }));
    click(sheet, "contact-cancel");
    ASSERT_TRUE(pump([] { return picker() == nullptr; }));
}

TEST_F(ComposeRecipientsTest, TwoFilesAttachedAndADroppedOneAreSentWithTheMessage) {
    auto draft = newDraft("Ann Lee <ann@example.org>, not-an-address", "Files", "Three files");
    auto& content = open(draft);
    const auto picked = dir.path() / "picked";
    std::filesystem::create_directories(picked);
    for (const char* name : {"notes.txt", "plan.pdf", "photo.png"}) std::ofstream(picked / name) << "bytes of " << name;
    auto& files = content.form()->attachments();
    ASSERT_TRUE(files.attachFiles({picked / "notes.txt", picked / "plan.pdf"}));
    ASSERT_TRUE(pump([&] { return openDraft(draft.id)->attachments.size() == 2; }));

    // A drop from a file manager anywhere on the window.
    GSList* list = g_slist_append(nullptr, g_file_new_for_path((picked / "photo.png").c_str()));
    GValue value = G_VALUE_INIT;
    g_value_init(&value, GDK_TYPE_FILE_LIST);
    g_value_take_boxed(&value, gdk_file_list_new_from_list(list));
    g_slist_free_full(list, g_object_unref);
    gboolean taken = FALSE;
    g_signal_emit_by_name(files.dropTarget()->gobj(), "drop", &value, 20.0, 20.0, &taken);
    g_value_unset(&value);
    EXPECT_TRUE(taken);
    ASSERT_TRUE(pump([&] { return openDraft(draft.id)->attachments.size() == 3; }));
    EXPECT_EQ(files.strip().chips().size(), 3u);
    // One badge is red: the invalid address.
    testing::screenshotLightAndDark(windowOf(draft.id), "compose-recipients-and-attachments");

    setRecipients(content, "compose-to", "Ann Lee <ann@example.org>");
    content.form()->send(false);
    ASSERT_TRUE(pump([&] { return closed(draft.id); }));
    const auto sent = rawsIn("SENT");
    ASSERT_EQ(sent.size(), 1u);
    for (const char* name : {"notes.txt", "plan.pdf", "photo.png"})
        EXPECT_NE(sent[0].find(name), std::string::npos) << name;
}

TEST_F(ComposeRecipientsTest, PicturesGoIntoTheBodyAndOtherFilesBecomeAttachments) {
    auto draft = newDraft("ann@example.org", "Pictures");
    auto& content = open(draft);
    const auto picked = dir.path() / "Pictures";
    std::filesystem::create_directories(picked);
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 40, 30);
    gdk_pixbuf_fill(pixbuf, 0x3b82c4ff);
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, (picked / "beach.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
    std::ofstream(picked / "scan.pdf") << "%PDF-1.4 scanned";
    ASSERT_EQ(::mkfifo((picked / "pipe.png").c_str(), 0600), 0);
    content.form()->attachments().addPhotoFiles({picked / "beach.png", picked / "scan.pdf", picked / "pipe.png"});
    // The picture is in the body, the scan an attachment named by its place; the
    // pipe is never waited for, and the window says why it was left out.
    ASSERT_TRUE(pump([&] { return openDraft(draft.id)->attachments.size() == 1; }));
    EXPECT_EQ(openDraft(draft.id)->attachments[0].filename, "Photo 2.pdf");
    EXPECT_EQ(content.form()->editor().text().text().string().indexOf(char16_t(0xFFFC)), 0);
    EXPECT_EQ(content.form()->errorMessage(), "Could not insert pipe.png: It is not a regular file.");
    EXPECT_EQ(widget<Gtk::Label>(content, "compose-message-line").get_text().raw(), *content.form()->errorMessage());
}

}  // namespace
}  // namespace nalvo::ui

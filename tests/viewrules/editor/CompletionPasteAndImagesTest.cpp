/*
 * Exercises what enters the mail body other than by plain typing: completions, pastes, pictures
 * and dropped files, and then what goes out again as plain text and HTML. Typing a trigger makes
 * the body ask a candidate callback and hold a pending completion, which insertCompletion then
 * settles. Pictures pass through ComposeImages, which checks and converts them, before the body
 * inserts them as attachments kept in the InlineImageStore. Dropped files are read on workers, so
 * those tests must run the scheduler before looking at the text.
 */
#include "BodyTestSupport.h"

#include "../../editor/EditorImages.h"
#include "editor/ComposeImages.h"
#include "editor/HTMLImport.h"
#include "editor/InlineImageStore.h"
#include "base/ManualScheduler.h"
#include "support/HostilePictures.h"
#include "support/TempDir.h"
#include "viewrules/editor/BodyWriteBack.h"
#include "viewrules/editor/ToolbarRules.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

namespace nalvo::editor::test {
namespace {

// Sets just the two fields that the matching and the row titles use; the rest stays as in a new
// MailTemplate.
MailTemplate makeTemplate(std::string name, std::string shortcut) {
    MailTemplate t;
    t.name = std::move(name);
    t.shortcut = std::move(shortcut);
    return t;
}

TEST(Completion, TemplateTriggerNeedsAStartOrASpaceAndAShortShortcut) {
    struct Case {
        const char* typed;
        std::optional<std::string> query;  // none: no completion
    };
    // The shortcut may have 20 characters but not 21, and may hold letters, "_" and "-" but no
    // dot. A lone ";" already asks, with an empty query, so the list can open at once.
    for (const Case& c : {Case{";", ""}, Case{"hi ;th", "th"}, Case{"a;th", std::nullopt},
                          Case{";abcdefghijklmnopqrstu", std::nullopt}, Case{";abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
                          Case{";a.b", std::nullopt}, Case{";a_b-c", "a_b-c"}}) {
        Body body;
        // The body asks again as keys come in, so the last query is the one that belongs to the
        // finished text.
        std::vector<std::string> queries;
        body.view->templateCandidates = [&](const std::string& q) {
            queries.push_back(q);
            return std::vector<MailTemplate>{makeTemplate("Thanks", "th")};
        };
        body.type(c.typed);
        EXPECT_EQ(body.view->pendingTemplate.has_value(), c.query.has_value()) << c.typed;
        if (c.query) {
            EXPECT_EQ(queries.back(), *c.query) << c.typed;
            // The range has to reach up to the caret; whoever replaces it would otherwise leave
            // part of the typed shortcut behind.
            EXPECT_EQ(body.view->pendingTemplate->range.end(), body.view->selection().location);
            EXPECT_EQ(body.view->completionRows(), std::vector<std::string>{"Thanks  ;th"});
        }
    }
}

TEST(Completion, MentionQueriesOneOrTwoWords) {
    struct Case {
        const char* typed;
        std::optional<std::string> query;
        // Counts the "@" and a trailing space as well: "@ann " asks for "ann" but covers five
        // characters, so accepting a row does not leave a double space.
        std::int32_t rangeLength = 0;
    };
    // One space may still lead to a last name, a second one ends the mention. The "@" in x@ann
    // looks like part of an address and starts nothing, and 31 letters are too many.
    for (const Case& c : {Case{"@ann", "ann", 4}, Case{"to @ann lee", "ann lee", 8}, Case{"@ann ", "ann", 5},
                          Case{"@ann lee ", std::nullopt}, Case{"x@ann", std::nullopt},
                          Case{"@abcdefghijklmnopqrstuvwxyzabcde", std::nullopt}}) {
        Body body;
        std::string asked;
        body.view->mentionCandidates = [&](const std::string& q) {
            asked = q;
            return std::vector<RecipientAddress>{{"Ann Lee", "ann@example.org"}};
        };
        body.type(c.typed);
        // Checked after the last key. For "@ann lee " a mention was pending one key earlier, so
        // this also shows that the final space takes it away.
        EXPECT_EQ(body.view->pendingMention.has_value(), c.query.has_value()) << c.typed;
        if (c.query) {
            EXPECT_EQ(asked, *c.query) << c.typed;
            EXPECT_EQ(body.view->pendingMention->range.length, c.rangeLength) << c.typed;
        }
    }
}

TEST(Completion, NoCompletionInCodeOrWithoutCandidates) {
    Body body;
    body.view->templateCandidates = [](const std::string&) { return std::vector<MailTemplate>{}; };
    body.type(";");
    EXPECT_FALSE(body.view->pendingTemplate);
    // From here on there is a candidate to offer, so the code block is the one reason left for
    // getting no completion.
    body.view->templateCandidates = [](const std::string&) { return std::vector<MailTemplate>{makeTemplate("A", "")}; };
    body.controller.toggleCodeBlock();
    // The space gives the semicolon the start it needs; without it the trigger would fail for
    // another reason than the code block.
    body.type(" ;");
    EXPECT_FALSE(body.view->pendingTemplate);
}

TEST(Completion, ReturnHandsTheTemplateToTheOwnerAndEscapeKeepsTheText) {
    for (const auto movement : {ComposeBodyText::CompletionMovement::returnKey, ComposeBodyText::CompletionMovement::other}) {
        Body body;
        std::vector<std::pair<std::string, TextRange>> picked;
        body.view->templateCandidates = [](const std::string&) {
            // Both rows have the same title, so the title passed to insertCompletion cannot tell
            // them apart. The first match is the one handed over.
            return std::vector<MailTemplate>{makeTemplate("Thanks", "th"), makeTemplate("Thanks", "th")};
        };
        body.view->onTemplatePicked = [&](const MailTemplate& t, TextRange r) { picked.emplace_back(t.name, r); };
        body.type("ok ;th");
        // Copied before the insert, because insertCompletion clears pendingTemplate and the
        // handler below still needs the id.
        const auto first = body.view->pendingTemplate->templates.front().id;
        body.view->onTemplatePicked = [&, first](const MailTemplate& t, TextRange r) {
            EXPECT_EQ(t.id, first);
            picked.emplace_back(t.name, r);
        };
        body.view->insertCompletion("Thanks  ;th", movement);
        // The text stays the same even after Return: the body does not insert a template itself
        // but gives the owner the template and the range to replace.
        EXPECT_EQ(body.text(), "ok ;th");
        EXPECT_FALSE(body.view->pendingTemplate);
        if (movement == ComposeBodyText::CompletionMovement::returnKey) {
            ASSERT_EQ(picked.size(), 1u);
            // In "ok ;th" the semicolon stands at 3, and ";th" is three characters long.
            EXPECT_EQ(picked[0].second, (TextRange{3, 3}));
        } else {
            EXPECT_TRUE(picked.empty());
        }
    }
}

TEST(Completion, AcceptedMentionIsABoldBlueLinkAndTypingAfterItIsPlain) {
    Body body;
    std::vector<std::string> told;
    body.view->mentionCandidates = [](const std::string&) {
        return std::vector<RecipientAddress>{{std::nullopt, "Bo@Example.org"}, {"Bad", "bad address"}};
    };
    body.view->onMention = [&](const RecipientAddress& p) { told.push_back(p.email); };
    // The trailing space is part of the pending range, so the result below has one space after the
    // address and not two.
    body.type("hi @bo ");
    body.view->insertCompletion("Bo@Example.org", ComposeBodyText::CompletionMovement::tab);
    EXPECT_EQ(body.text(), "hi @Bo@Example.org ");
    const TextAttributes& mention = body.at("@Bo");
    EXPECT_TRUE(mention.font->isBold());
    EXPECT_EQ(mention.foregroundColor, Color::srgb(0.1, 0.45, 0.91));
    // The link keeps the spelling of the address, while the mention attribute holds it in lower
    // case, so the same person can be compared whatever the spelling.
    EXPECT_EQ(mention.link, "mailto:Bo@Example.org");
    EXPECT_EQ(mention.mention, "bo@example.org");
    // The next letter must not inherit the bold font or the mention, or the typed words would
    // become part of the address.
    body.type("z");
    EXPECT_EQ(body.at("z").mention, std::nullopt);
    EXPECT_FALSE(body.at("z").font->isBold());
    // The owner is told the address as the candidate spells it; mentionedAddresses gives the
    // lower-case form.
    EXPECT_EQ(told, std::vector<std::string>{"Bo@Example.org"});
    EXPECT_EQ(body.view->mentionedAddresses(), std::vector<std::string>{"bo@example.org"});
    // An address that forms no mailto URL inserts nothing.
    body.type(" @ba");
    body.view->insertCompletion("Bad <bad address>", ComposeBodyText::CompletionMovement::returnKey);
    EXPECT_EQ(body.text(), "hi @Bo@Example.org z @ba");
}

TEST(Paste, ComposeFontIsAdoptedAndThePasteIsOneUndoStep) {
    Body body;
    body.type("ab");
    body.select(1);
    // With this set, a paste takes family and size from here and keeps its own traits: Tinos 30
    // bold becomes Georgia 15 bold.
    body.view->pasteFont = Font{"Georgia", 15};
    AttributedText pasted = AttributedText::fromUTF8("XY", TextAttributes{.font = Font{"Tinos", 30, FontTraits::bold}});
    body.view->paste(pasted);
    EXPECT_EQ(body.text(), "aXYb");
    EXPECT_EQ(body.at("XY").font, (Font{"Georgia", 15, FontTraits::bold}));
    EXPECT_EQ(body.view->selection(), (TextRange{3, 0}));
    // A single undo takes back the paste and leaves the typed "ab", so the two are separate steps.
    body.view->undo();
    EXPECT_EQ(body.text(), "ab");
}

TEST(Paste, WithoutAComposeFontFontsStayAndLiteralMarkersGo) {
    Body body;
    body.view->paste(*HTMLImport::attributedStringFromHTML("<ul><li>one</li><li>two</li></ul>", *bodyFonts()));
    // List markers that come in as tabs and characters would show twice beside the paragraph's own
    // list style. The text loses them, and the next check makes sure the style itself is still
    // there.
    EXPECT_EQ(body.text().find("\t"), std::string::npos) << body.text();
    EXPECT_TRUE(body.at("two").paragraphStyle && !body.at("two").paragraphStyle->textLists.empty());
    EXPECT_EQ(body.view->selection().location, body.view->text().length());
}

TEST(Paste, PastedHTMLNeverReachesTheNetworkAndRemoteImagesStayOut) {
    Body body;
    auto pasted = HTMLImport::attributedStringFromHTML(
        "<p>see <img src=\"https://tracker.example/p.png\"><b>this</b></p><script>x()</script>", *bodyFonts());
    ASSERT_TRUE(pasted);
    body.view->paste(*pasted);
    // U+FFFC is the character an attachment occupies in the text, so its absence means that the
    // remote picture left no trace. The words around it keep their formatting.
    EXPECT_EQ(body.view->text().string().indexOf(char16_t(0xFFFC)), -1);
    EXPECT_TRUE(body.at("this").font->isBold());
}

TEST(Paste, AsMarkdown) {
    Body body;
    body.view->pasteAsMarkdown("**big** news");
    EXPECT_EQ(body.text(), "big news");
    EXPECT_TRUE(body.at("big").font->isBold());
    // No text to paste, as with an empty clipboard, leaves the body as it is.
    body.view->pasteAsMarkdown(std::nullopt);
    EXPECT_EQ(body.text(), "big news");
    // The source view takes the text unchanged, in its own font: the compose font a
    // paste adopts stays out.
    body.view->isShowingMarkdownSource = true;
    body.view->pasteFont = Font{"Georgia", 15};
    TextAttributes source = body.view->typingAttributes();
    source.font = Font{"Menlo", 13};
    body.view->setTypingAttributes(source);
    body.view->pasteAsMarkdown(" **raw**");
    // Asterisks and the leading space survive, since this view shows the Markdown itself and must
    // not interpret it.
    EXPECT_EQ(body.text(), "big news **raw**");
    EXPECT_EQ(body.at("**raw").font, (Font{"Menlo", 13}));
    body.view->undo();
    EXPECT_EQ(body.text(), "big news");
}

// Paste and Match Style: the text as it is, in the typing attributes, one undo step.
TEST(Paste, PlainTextTakesTheTypingAttributes) {
    Body body;
    body.type("ab");
    body.select(1);
    TextAttributes typing = body.view->typingAttributes();
    typing.font = Font{"Georgia", 15, FontTraits::italic};
    body.view->setTypingAttributes(typing);
    body.view->pasteAsPlainText("- one *two*");
    EXPECT_EQ(body.text(), "a- one *two*b");
    EXPECT_EQ(body.at("one").font, (Font{"Georgia", 15, FontTraits::italic}));
    // The text starts at 1 and has 11 characters, so the caret ends behind it at 12. The asterisks
    // and the dash count, as nothing is read as Markdown.
    EXPECT_EQ(body.view->selection(), (TextRange{12, 0}));
    body.view->undo();
    EXPECT_EQ(body.text(), "ab");
}

class ImagesTest : public ::testing::Test {
protected:
    // Pictures go to a folder inside the test's own temporary directory, so tests neither share
    // files nor write into the user's store.
    void SetUp() override { InlineImageStore::useFolder(dir.path() / "NalvoInlineImages"); }
    nalvo::test::TempDir dir;
    // Dropped files are read on the workers and inserted on this thread.
    ManualScheduler scheduler;
    // Declared after the scheduler it is built from: members are destroyed in reverse order, so
    // this one goes while the scheduler is still alive.
    ScopedScheduler current{scheduler};
};

// Files from outside that a photo is read from, each refused before it is read or
// decoded, with the reason.
struct HostileFile {
    // Also the file name on disk. Its extension is part of the case, since it can contradict the
    // content.
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    // The full sentence that the user would read, compared word for word.
    const char* refusal;
};

std::vector<HostileFile> hostileFiles() {
    const auto write = [](std::string bytes) {
        // Holds its own copy of the bytes, because the maker runs long after the lambda that built
        // it has returned.
        return [bytes](const std::filesystem::path& path) { std::ofstream(path, std::ios::binary) << bytes; };
    };
    // The same content appears under a fitting and a false extension, so a refusal has to come
    // from the file and not from its name. A claimed 16,000 x 16,000 picture has 256 megapixels
    // and is refused from its header.
    return {
        {"pipe.png", [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "It is not a regular file."},
        {"zero.png", [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "It is not a regular file."},
        {"folder.png", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); },
         "It is not a regular file."},
        {"huge.png", write(nalvo::test::pngClaiming(16'000, 16'000)), "The picture is larger than 50 megapixels."},
        {"drawing.svg", write(nalvo::test::svgOfSize(400, 300)), "Drawings (SVG) cannot be inserted as photos."},
        {"drawing.png", write(nalvo::test::svgOfSize(400, 300)), "Drawings (SVG) cannot be inserted as photos."},
        // A GIF is kept as it is, but its name promises nothing either.
        {"huge.gif", write(nalvo::test::pngClaiming(16'000, 16'000)), "The picture is larger than 50 megapixels."},
        {"drawing.gif", write(nalvo::test::svgOfSize(400, 300)), "Drawings (SVG) cannot be inserted as photos."},
        {"text.gif", write("just text"), "It is not a picture that can be read."},
        {"big.jpeg",
         [](const std::filesystem::path& path) {
             // resize_file works on an existing file, so one is made first and then stretched to
             // one byte over the bound.
             std::ofstream(path, std::ios::binary) << "x";
             std::filesystem::resize_file(path, ComposeImages::kMaxPhotoFileBytes + 1);  // sparse: no disk
         },
         "It is larger than 64 MB."},
        {"text.png", write("just text"), "It is not a picture that can be read."},
    };
}

TEST_F(ImagesTest, InsertedImagesComeEachWithALineBreakAsOneStep) {
    Body body;
    body.type("ab");
    const auto png = encodedImage(4, 3, "png");
    // The second picture has a type that says nothing about the format; it still has to be stored
    // as a PNG, which the extension check below confirms.
    ASSERT_TRUE(body.view->insertImages({{png, "a.png", "image/png"}, {png, "b.png", "application/x-unknown"}}, 1, false));
    EXPECT_EQ(body.view->text().string(), icu::UnicodeString(u"a\uFFFC\n\uFFFC\nb"));
    // Each picture adds two characters, itself and a line break, so the caret moves from 1 to 1 +
    // 2 x 2 = 5 and the attachments stand at 1 and 3.
    EXPECT_EQ(body.view->selection(), (TextRange{5, 0}));
    const auto* first = dynamic_cast<const InlineImageAttachment*>(body.view->text().attributesAt(1).attachment.get());
    const auto* second = dynamic_cast<const InlineImageAttachment*>(body.view->text().attributesAt(3).attachment.get());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(InlineImageStore::fileURL(second->cid())->extension(), ".png");
    EXPECT_EQ(first->width(), 4);
    // One undo takes out both pictures with their line breaks.
    body.view->undo();
    EXPECT_EQ(body.text(), "ab");
    // Bytes that are no picture make the call return false, even with a proper name and type.
    EXPECT_FALSE(body.view->insertImages({{{1, 2, 3}, "x.png", "image/png"}}, 0, true));
}

TEST_F(ImagesTest, FilesFromOutsideAreCheckedBeforeTheyAreRead) {
    for (const HostileFile& file : hostileFiles()) {
        SCOPED_TRACE(file.name);
        const auto path = dir.path() / file.name;
        file.make(path);
        // Started before the file is opened so that it covers the whole attempt.
        nalvo::test::LargestAllocation largest;
        // A pipe is not waited for: this returns (it would hang on the old reading).
        const auto made = ComposeImages::itemFromFile(path, "Photo");
        EXPECT_FALSE(made.item);
        EXPECT_EQ(made.refusal, file.refusal);
        if (nalvo::test::LargestAllocation::available()) {
            // The bound is far below the 64 MB file and the pixels of the claimed picture, so
            // reading or decoding either would break it. The check is skipped where allocations
            // cannot be measured.
            EXPECT_LT(largest.bytes(), 8u * 1024 * 1024);
        }
    }
    // A link to a picture is read as the picture.
    const auto png = encodedImage(5, 4, "png");
    std::ofstream(dir.path() / "real.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                    std::streamsize(png.size()));
    std::filesystem::create_symlink(dir.path() / "real.png", dir.path() / "link.png");
    const auto made = ComposeImages::itemFromFile(dir.path() / "link.png", "Photo");
    ASSERT_TRUE(made.item) << made.refusal;
    // The name comes from the title passed in, with the extension of the real format; neither the
    // link's name nor its target's is used.
    EXPECT_EQ(made.item->filename, "Photo.png");
}

TEST_F(ImagesTest, DroppedPicturesRefusedAreNamedWithTheReason) {
    Body body;
    body.type("abc");
    std::vector<std::filesystem::path> dropped;
    std::vector<std::string> expected;
    for (const HostileFile& file : hostileFiles()) {
        dropped.push_back(dir.path() / file.name);
        file.make(dropped.back());
        // Built in the order of the drop, which the refusals have to keep.
        expected.push_back(std::string("Could not insert ") + file.name + ": " + file.refusal);
    }
    const auto png = encodedImage(2, 2, "png");
    std::ofstream(dir.path() / "fine.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                    std::streamsize(png.size()));
    // A good picture comes last, to show that the refused ones before it do not stop the drop.
    dropped.push_back(dir.path() / "fine.png");
    std::vector<std::string> refusals;
    int inserted = 0;
    // An empty handler is enough, but it has to be there: without an owner for files dropFiles
    // returns false, as the next test shows.
    body.view->onDropFiles = [](const std::vector<std::filesystem::path>&) {};
    body.view->onDropRefused = [&](const std::vector<std::string>& texts) { refusals = texts; };
    ASSERT_TRUE(body.view->dropFiles(dropped, 1, [&] { ++inserted; }));
    // Runs the work queued for this thread until the refusals arrive. They come as one list, so
    // the user sees one report and not one for each file.
    ASSERT_TRUE(scheduler.runUntil([&] { return !refusals.empty(); }, std::chrono::seconds(120)));
    EXPECT_EQ(refusals, expected);
    // The callback counts drops, not pictures, and has run by the time the refusals are reported.
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(body.view->text().string(), icu::UnicodeString(u"a\uFFFC\nbc"));
}

TEST_F(ImagesTest, DropInsertsImagesAtThePointAndHandsTheRestToTheOwner) {
    Body body;
    body.type("abc");
    // A selection that the drop must leave alone: the "a" is still there at the end, as pictures
    // go to the drop point and replace nothing.
    body.select(0, 1);
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        const auto path = dir.path() / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    };
    const auto one = write("one.png", encodedImage(2, 2, "png"));
    // An upper-case extension has to count as a picture too.
    const auto two = write("two.JPG", encodedImage(3, 2, "jpeg"));
    const auto pdf = write("doc.pdf", {'%', 'P', 'D', 'F'});
    // Without an extension the file is not taken for a picture and goes to the owner.
    const auto plain = write("notes", {'x'});
    // Taken for a picture by its name, so it is not offered to the owner; the failure comes out
    // when its bytes are read.
    const auto broken = write("broken.png", {1, 2, 3});
    std::vector<std::filesystem::path> attached;
    EXPECT_FALSE(body.view->dropFiles({one}, 2));  // no owner for files: the platform's
    body.view->onDropFiles = [&](const std::vector<std::filesystem::path>& files) { attached = files; };
    std::vector<std::string> refusals;
    body.view->onDropRefused = [&](const std::vector<std::string>& texts) { refusals = texts; };
    // The position is far beyond the three letters, so the pictures land at the end of the text.
    ASSERT_TRUE(body.view->dropFiles({one, pdf, two, plain, broken}, 99));
    // The others are the owner's at once; the pictures follow once read.
    EXPECT_EQ(attached, (std::vector<std::filesystem::path>{pdf, plain}));
    ASSERT_TRUE(scheduler.runUntil([&] { return !refusals.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(refusals, std::vector<std::string>{"Could not insert broken.png: It is not a picture that can be read."});
    EXPECT_EQ(body.view->text().string(), icu::UnicodeString(u"abc\uFFFC\n\uFFFC\n"));
    // At index 5 stands the second picture, and its width of 3 tells that it is two.JPG: the order
    // of the drop is kept even though other files lay between.
    const auto* second = dynamic_cast<const InlineImageAttachment*>(body.view->text().attributesAt(5).attachment.get());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->width(), 3);
}

// A dropped picture is decoded once, on a worker, and the insert shows that picture:
// the main thread decodes nothing.
TEST_F(ImagesTest, DroppedPicturesAreDecodedOnceAwayFromTheMainThread) {
    Body body;
    body.type("abc");
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        const auto path = dir.path() / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    };
    const auto png = write("photo.png", encodedImage(7, 5, "png"));
    const auto gif = write("anim.gif", tinyGIF());
    body.view->onDropFiles = [](const std::vector<std::filesystem::path>&) {};
    int inserted = 0;
    // The counter runs on over the whole process, so the test compares with its value before the
    // drop.
    const auto before = nalvo::model::decodeBudgetUse().decodes;
    ASSERT_TRUE(body.view->dropFiles({png, gif}, 3, [&] { ++inserted; }));
    ASSERT_TRUE(scheduler.runUntil([&] { return inserted == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(nalvo::model::decodeBudgetUse().decodes - before, 2);  // one each, both read on the worker
    EXPECT_EQ(body.view->text().string(), icu::UnicodeString(u"abc\uFFFC\n\uFFFC\n"));
    const auto* first = dynamic_cast<const InlineImageAttachment*>(body.view->text().attributesAt(3).attachment.get());
    const auto* second = dynamic_cast<const InlineImageAttachment*>(body.view->text().attributesAt(5).attachment.get());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->width(), 7);
    EXPECT_EQ(second->width(), 1);
    ASSERT_TRUE(first->image());
    // The attachment already has its picture, in the size of the dropped file, so showing it needs
    // no further decode.
    EXPECT_EQ(first->image()->height(), 5);
}

TEST(ComposeImagesTest, ItemsByType) {
    const auto png = encodedImage(5, 4, "png");
    const auto jpeg = encodedImage(5, 4, "jpeg");
    const auto gif = tinyGIF();
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> extension;
        const char* filename;
        const char* mimeType;
        // Set where the bytes must come through as they are. PNG and JPEG may be written anew, so
        // their data is not compared.
        bool unchanged;
    };
    // The content decides over the extension: JPEG bytes called heic become pic.jpeg. A GIF stays
    // untouched, and a file that is no picture keeps its own extension and type.
    for (const Case& c : {Case{png, "png", "pic.png", "image/png", false}, Case{jpeg, "heic", "pic.jpeg", "image/jpeg", false},
                          Case{jpeg, std::nullopt, "pic.jpeg", "image/jpeg", false},
                          Case{gif, "gif", "pic.gif", "image/gif", true},
                          Case{{'%', 'P', 'D', 'F'}, "pdf", "pic.pdf", "application/pdf", true}}) {
        auto item = ComposeImages::makeItem(c.bytes, "pic", c.extension);
        ASSERT_TRUE(item) << c.filename;
        EXPECT_EQ(item->filename, c.filename);
        EXPECT_EQ(item->mimeType, c.mimeType);
        if (c.unchanged) {
            EXPECT_EQ(item->data, c.bytes) << c.filename;
        }
    }
    const std::vector<std::uint8_t> junk{1, 2, 3};
    // Three stray bytes under a picture extension give no item, while the PDF above passes.
    EXPECT_FALSE(ComposeImages::makeItem(junk, "x", "png"));
}

// A JPEG that says it was taken rotated and where: an EXIF block with the
// orientation "rotate 90" and a GPS marker string.
std::vector<std::uint8_t> rotatedJPEGWithLocation() {
    auto jpeg = encodedImage(6, 2, "jpeg");
    const unsigned char exif[] = {0xFF, 0xE1, 0x00, 0x2E, 'E', 'x', 'i', 'f', 0, 0,
                                  'M', 'M', 0, 42, 0, 0, 0, 8,
                                  0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0,
                                  0, 0, 0, 0, 'G', 'P', 'S', '-', '5', '1', '.', '5', 'N', 0};
    // A JPEG opens with a two-byte start marker, and further segments must follow it; at the very
    // front the block would make the file unreadable.
    jpeg.insert(jpeg.begin() + 2, exif, exif + sizeof exif);
    return jpeg;
}

TEST(ComposeImagesTest, PhotosComeOutUprightWithoutTheirMetadata) {
    const auto photo = rotatedJPEGWithLocation();
    auto item = ComposeImages::makeItem(photo, "Photo", "jpg");
    ASSERT_TRUE(item);
    const std::string bytes(item->data.begin(), item->data.end());
    // Looks for the marker in the raw bytes, which finds it wherever in the file it might have
    // survived.
    EXPECT_EQ(bytes.find("GPS-51.5N"), std::string::npos);
    EXPECT_EQ(bytes.find("Exif"), std::string::npos);
    // A plain loader does not turn the picture by its orientation tag, so the size below is that
    // of the stored pixels. The 6 x 2 source has to come out as 2 x 6.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, item->data.data(), item->data.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(gdk_pixbuf_get_width(decoded), 2);
    EXPECT_EQ(gdk_pixbuf_get_height(decoded), 6);
    // The pixbuf belongs to the loader, so the loader is released after the last use of the size.
    g_object_unref(loader);
}

TEST(ComposeImagesTest, ResizingToTheChosenBound) {
    struct Case {
        int width, height;
        const char* type;
        ComposeImages::Size size;
        int expectedWidth, expectedHeight;
    };
    // The bound applies to the longer side and the shape is kept: 1000 x 500 becomes 640 x 320 for
    // small, and 2560 x 1920 becomes 1280 x 960 for medium. A picture within the bound is not
    // enlarged.
    for (const Case& c : {Case{1000, 500, "png", ComposeImages::Size::small, 640, 320},
                          Case{2560, 1920, "jpeg", ComposeImages::Size::medium, 1280, 960},
                          Case{600, 400, "png", ComposeImages::Size::small, 600, 400},
                          Case{1280, 720, "jpeg", ComposeImages::Size::medium, 1280, 720},
                          Case{1000, 500, "png", ComposeImages::Size::actualSize, 1000, 500}}) {
        const std::string mime = std::string("image/") + c.type;
        const ComposeImages::Item item{encodedImage(c.width, c.height, c.type), "x", mime};
        const auto resized = ComposeImages::resize(item, c.size);
        EXPECT_EQ(resized.mimeType, mime);
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        gdk_pixbuf_loader_write(loader, resized.data.data(), resized.data.size(), nullptr);
        gdk_pixbuf_loader_close(loader, nullptr);
        GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(gdk_pixbuf_get_width(decoded), c.expectedWidth);
        EXPECT_EQ(gdk_pixbuf_get_height(decoded), c.expectedHeight);
        if (c.expectedWidth == c.width) {
            // With nothing to shrink, the same bytes come back, which spares a JPEG another lossy
            // encoding.
            EXPECT_EQ(resized.data, item.data);
        }
        g_object_unref(loader);
    }
    // The question starts above 5 x 1,048,576 bytes; exactly that much is still sent without
    // asking.
    EXPECT_FALSE(ComposeImages::asksToShrink(5'242'880));
    EXPECT_TRUE(ComposeImages::asksToShrink(5'242'881));
    // The text counts in millions of bytes, so 6,000,000 reads as 6.0. The space before the unit
    // does not break, which keeps number and unit on one line.
    EXPECT_EQ(ComposeImages::shrinkQuestionDetail(6'000'000),
              "The images add up to 6.0\u00a0MB. Smaller images send faster and fit more mailboxes.");
}

TEST(WriteBack, PlainBodiesWriteNoHTMLAndAFailedExportKeepsTheLastGoodHTML) {
    BodyWriteBack writer(bodyFonts());
    AttributedText text = AttributedText::fromUTF8("hello", defaultTextAttributes(*bodyFonts()));
    // Default attributes alone do not make a body rich, so the HTML field stays empty.
    EXPECT_EQ(writer.write(text).fields, (BodyFields{"hello", "", false}));
    text.addAttributes({0, 2}, TextAttributes{.underlineStyle = 1});
    const auto rich = writer.write(text);
    EXPECT_TRUE(rich.fields.isRich);
    // The underline covers "he" and splits the word in the markup, so the test looks for the rest
    // of it.
    EXPECT_NE(rich.fields.html.find("llo"), std::string::npos);
    // From here on the export gives no result, as if it had failed.
    writer.exporter = [](const AttributedText&) { return std::optional<std::string>(); };
    text.replace({5, 0}, AttributedText::fromUTF8("!", defaultTextAttributes(*bodyFonts())));
    const auto failed = writer.write(text);
    EXPECT_TRUE(failed.exportFailed);
    // The plain text follows the edit while the HTML is still the one without the exclamation
    // mark: older formatting is kept in preference to losing it.
    EXPECT_EQ(failed.fields.html, rich.fields.html);
    EXPECT_EQ(failed.fields.plain, "hello!");
    // An empty body gives empty fields even though the exporter still fails, so the kept HTML does
    // not come back for a body that was cleared.
    EXPECT_EQ(writer.write(AttributedText()).fields, BodyFields{});
}

TEST(ToolbarRulesTest, SizeChoicesAndLabels) {
    // 13 is one of the standard sizes, so nothing is added. A size that is missing is put in by
    // order: 15 makes 14 entries, and 12.5 lands at index 4, right after 12.
    EXPECT_EQ(fontSizeChoices(13).size(), 13u);
    EXPECT_EQ(fontSizeChoices(15), (std::vector<double>{9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 24, 28, 36, 48}));
    EXPECT_EQ(fontSizeChoices(12.5)[4], 12.5);
    // Whole sizes are written without a decimal part, others with it.
    EXPECT_EQ(formattedFontSize(12), "12");
    EXPECT_EQ(formattedFontSize(12.5), "12.5");
    EXPECT_EQ(textColorChoices().size(), 6u);
    EXPECT_EQ(highlightColorChoices().front().name, "Yellow");
}

}  // namespace
}  // namespace nalvo::editor::test

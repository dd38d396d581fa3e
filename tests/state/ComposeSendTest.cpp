// Replies, forwards, Gmail drafts, sending and undo send against two stateful
// stand-in mailboxes, on the manual scheduler's clock.

#include "MessageActionsFixture.h"

#include "editor/InlineImageStore.h"
#include "model/StableMessageID.h"
#include "support/GmailMessageShape.h"
#include "support/PropertyWriter.h"

#include <glib.h>

#include <fstream>
#include <map>
#include <span>
#include <sstream>

namespace nalvo::state::testing {
namespace {

// Fixture for the compose tests. It owns one `AppState` wired to the mailboxes `a` and `b`. A test
// either waits for an operation with `run` or starts it with `spawn`, so that it can move the
// clock or the server while the operation is under way. Time passes only as the manual scheduler
// is advanced, so delays of ten or thirty seconds can be checked to the second.
class ComposeSendTest : public MessageActionsFixture {
protected:
    void SetUp() override {
        // Both mailboxes are reached through one base URL, so `forward` handles the requests of
        // either account.
        gmailServer.setHandler([this](const test::RecordedRequest& request) { return forward(request); });
        auto dependencies = test::stateDependencies(dir.path(), scheduler, gmailServer.baseURL());
        // Kept before `dependencies` is moved into `AppState` below; after the move the local
        // object must not be read for it.
        preferences = dependencies.preferences;
        // Tokens are looked up at call time, so a test can add an account to `lostTokens` halfway
        // and make the next operation fail.
        dependencies.accessTokens = [this](UUID id) { return tokenFor(id); };
        dependencies.hooks.postDesktopNotification = [this](std::string title, std::string body) {
            notifications.push_back(title + ": " + body);
        };
        state = std::make_unique<AppState>(std::move(dependencies));
        std::vector<model::MailAccount> accounts;
        // Each account goes into the store and into the observable list, `a` first. Setting the
        // list directly avoids having to load it from the store.
        for (Mailbox* mailbox : {&a, &b}) {
            state->accountStore().upsertAccount(mailbox->account);
            accounts.push_back(mailbox->account);
        }
        nalvo::state::PropertyWriter::set(state->accountList().accounts, accounts);
    }

    // The draft belongs to mailbox `a` and has no Gmail ids, so its first save has to create a
    // Gmail draft. It is not registered as open: a test that depends on `openComposes` must call
    // `openComposeWindow` itself.
    ComposeDraft newDraft(std::string to, std::string subject = "Hello", std::string body = "Body text") {
        ComposeDraft draft;
        draft.id = UUID::random();
        draft.accountId = a.account.id;
        draft.to = std::move(to);
        draft.subject = std::move(subject);
        draft.bodyPlain = std::move(body);
        return draft;
    }

    // Quits while a held send is queued: `quitDone` turns true when quitting may go on.
    void startQuitting() {
        // Spawned rather than run, because the quit may have to wait for a response the test is
        // still holding back, or for a time limit the test has yet to reach.
        spawn<void>(scheduler, state->compose().finishPendingSendBeforeQuit(), [this](auto) { quitDone = true; });
    }

    // Runs the clock on in small steps until quitting may go on (bounded).
    bool waitForQuit() {
        // At most 600 rounds of 50 ms, which is 30 s on the scheduler's clock. Each round first
        // gives server answers a chance to arrive, then moves the clock, since work after an
        // answer may itself wait on a timer.
        for (int i = 0; i < 600 && !quitDone; ++i) {
            scheduler.runUntil([&] { return quitDone; }, std::chrono::milliseconds(20));
            scheduler.advance(std::chrono::milliseconds(50));
        }
        return quitDone;
    }

    // Set by the callback in `startQuitting`. GoogleTest builds a new fixture object for each
    // test, so it starts false every time.
    bool quitDone = false;

    // Lets the clock run `seconds` forward, firing each timer as it falls due.
    void advance(int seconds) {
        // Steps of 100 ms, so `advance(9)` makes 90 steps. Running pending work after each step
        // lets a fired timer's follow-up set its own timers from about the right moment; one big
        // jump would put them all at the end.
        for (int i = 0; i < seconds * 10; ++i) {
            scheduler.advance(std::chrono::milliseconds(100));
            scheduler.runPending();
        }
    }

    // The path need not be complete: `/drafts/` counts updates whatever the draft's id is.
    std::size_t requests(Mailbox& mailbox, std::string_view method, std::string_view path) {
        return mailbox.server.requestCount(method, path);
    }

    // Reads the mailbox's own state rather than the requests, so it shows what was really
    // delivered. A listed message without raw text yields an empty entry, which keeps the size
    // equal to the number of sent messages.
    std::vector<std::string> sentRaws(Mailbox& mailbox) {
        std::vector<std::string> raws;
        for (const auto& listed : mailbox.model().listMessages({"SENT"}, "", false))
            raws.push_back(mailbox.model().rawOf(listed.ref.id).value_or(""));
        return raws;
    }

    // One entry per desktop notification, joined as "title: body", in the order they were posted.
    std::vector<std::string> notifications;
};

std::string fileText(const std::string& url) {
    gchar* decoded = g_filename_from_uri(url.c_str(), nullptr, nullptr);
    const std::string path = decoded ? decoded : url;
    g_free(decoded);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Searches all requests recorded since the last `clearRequests`, so a test with several phases
// must clear between them or an earlier fetch will answer for a later one.
bool askedForFormat(test::StatefulGmailServer& server, std::string_view format) {
    for (const auto& request : server.requests())
        for (const auto& value : request.queryValues("format"))
            if (value == format) return true;
    return false;
}

// The images a message carries, by the Content-ID the stand-in parsed, with their
// bytes whether they came inline or behind an attachment id.
std::map<std::string, std::string> inlineImagesOf(const std::string& raw) {
    const test::GmailMessageShape shape = test::shapeGmailMessage(raw, 1024, "img");
    std::map<std::string, std::string> found;
    // Stack of parts still to visit. The pointers lead into `shape.payload`, which is not changed
    // during the walk, so they stay valid and `part` can still be used after its pointer is
    // popped.
    std::vector<const nlohmann::json*> pending{&shape.payload};
    while (!pending.empty()) {
        const nlohmann::json& part = *pending.back();
        pending.pop_back();
        if (part.contains("parts"))
            for (const auto& child : part.at("parts")) pending.push_back(&child);
        for (const auto& header : part.value("headers", nlohmann::json::array())) {
            // Header names are case-insensitive in MIME, so "Content-Id" has to match too.
            if (g_ascii_strcasecmp(header.at("name").get<std::string>().c_str(), "Content-ID") != 0) continue;
            const auto& body = part.at("body");
            std::string bytes = body.contains("attachmentId") ? shape.attachments.at(body.at("attachmentId"))
                                                              : test::base64URLDecode(body.value("data", "")).value_or("");
            // The key is the header value as it stands, angle brackets included, so callers look
            // for "<ii_one>" and not "ii_one". If two parts share an id, the one visited last
            // wins.
            found[header.at("value").get<std::string>()] = std::move(bytes);
        }
    }
    return found;
}

// Encodes for a MIME body: lines of at most 76 characters, each ended by CRLF. For example, 5000
// bytes give 6668 characters, so 87 full lines and a last one of 56. The trailing CRLF lets a
// boundary line follow directly.
std::string base64Lines(std::string_view bytes) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string text(encoded);
    g_free(encoded);
    std::string lines;
    for (std::size_t at = 0; at < text.size(); at += 76) lines += text.substr(at, 76) + "\r\n";
    return lines;
}

TEST_F(ComposeSendTest, ReplyTakesTheQuoteFromTheCacheElseFromGmail) {
    const std::string uncached = addMessage(a, {"INBOX"});
    const std::string cached = addMessage(a, {"INBOX"});
    syncBoth();
    model::MailMessageBody body;
    // Only the second message gets a stored body, and only as HTML, so the first reply must fetch
    // its quote while the second can do without.
    body.messageId = stored(a, cached).id;
    body.bodyHTML = "<p>Cached <b>HTML</b></p>";
    state->messageStore().upsertBody(body);

    run(state->compose().replyToMessage(stored(a, uncached), false));
    ASSERT_EQ(state->compose().openComposes.get().size(), 1u);
    // Copied, not referenced, because the second reply adds to the map and the loop below needs
    // the first draft's id.
    const ComposeDraft first = state->compose().openComposes.get().begin()->second;
    EXPECT_EQ(first.to, "token-a-1@example.org");
    EXPECT_EQ(first.subject, "Re: Message token-a-1");
    EXPECT_EQ(first.inReplyTo, std::optional<std::string>("<token-a-1@example.org>"));
    ASSERT_TRUE(first.quotedOriginal);
    EXPECT_NE(first.quotedOriginal->text.find("Body token-a-1"), std::string::npos);
    EXPECT_FALSE(first.quotedOriginal->html);
    EXPECT_TRUE(askedForFormat(a.server, "full"));

    // Forgets the full fetch of the first reply; without this the check that no full fetch took
    // place would fail.
    a.server.clearRequests();
    run(state->compose().replyToMessage(stored(a, cached), true));
    ASSERT_EQ(state->compose().openComposes.get().size(), 2u);
    EXPECT_FALSE(askedForFormat(a.server, "full"));
    // Even with a cached body the reply still asks Gmail for the message's headers.
    EXPECT_TRUE(askedForFormat(a.server, "metadata"));
    for (const auto& [id, draft] : state->compose().openComposes.get()) {
        // The draft ids give no clue to the order of creation, so the second draft is found by
        // skipping the first.
        if (draft.id == first.id) continue;
        EXPECT_EQ(draft.mode, ComposeMode::replyAll);
        EXPECT_EQ(draft.quotedOriginal->html, std::optional<std::string>("<p>Cached <b>HTML</b></p>"));
        // The cached body had no plain text, so this text was made from the HTML by dropping the
        // tags.
        EXPECT_EQ(draft.quotedOriginal->text, "Cached HTML");
    }
    EXPECT_FALSE(state->mailSync().isSyncing.get());
}

TEST_F(ComposeSendTest, ReplyWithoutTokenShowsTheErrorAndOpensNothing) {
    const std::string id = addMessage(a, {"INBOX"});
    syncBoth();
    // Must come after `syncBoth`, which still needs a working token to bring the message in.
    lostTokens.insert(a.account.id);
    run(state->compose().replyToMessage(stored(a, id), false));
    EXPECT_TRUE(state->compose().openComposes.get().empty());
    ASSERT_TRUE(state->statusLine().statusMessage.get());
    // Only the start is compared, since the error's own text follows it; `rfind` with position 0
    // is a test for a prefix.
    EXPECT_EQ(state->statusLine().statusMessage.get()->rfind("Could not prepare reply: ", 0), 0u);
    EXPECT_FALSE(state->mailSync().isSyncing.get());
}

TEST_F(ComposeSendTest, ForwardStartsWithTheForwardedBlock) {
    const std::string id = addMessage(a, {"INBOX"});
    syncBoth();
    run(state->compose().forwardMessage(stored(a, id), std::nullopt));
    ASSERT_EQ(state->compose().openComposes.get().size(), 1u);
    const ComposeDraft draft = state->compose().openComposes.get().begin()->second;
    EXPECT_EQ(draft.mode, ComposeMode::forward);
    EXPECT_EQ(draft.subject, "Fwd: Message token-a-1");
    // The block must open the body, with the From line straight after the divider. The next check
    // takes the rest in one piece, so the order Subject, To, blank line, body text is fixed as
    // well.
    EXPECT_EQ(draft.bodyPlain.rfind("---------- Forwarded message ----------\nFrom: Sender token-a-1", 0), 0u);
    EXPECT_NE(draft.bodyPlain.find("\nSubject: Message token-a-1\nTo: a@example.com\n\nBody token-a-1"),
              std::string::npos);
    // A forward starts a new conversation, unlike a reply, so it must not carry the original's
    // thread id.
    EXPECT_FALSE(draft.threadId);
}

TEST_F(ComposeSendTest, ForwardAsAttachmentFromTwoAccounts) {
    const std::string fromA = addMessage(a, {"INBOX"});
    const std::string fromB = addMessage(b, {"INBOX"});
    syncBoth();
    run(state->compose().forwardAsAttachment({stored(a, fromA), stored(b, fromB)}));
    ASSERT_EQ(state->compose().openComposes.get().size(), 1u);
    const ComposeDraft draft = state->compose().openComposes.get().begin()->second;
    // With messages from two accounts, the first one in the list decides which account the forward
    // is sent from.
    EXPECT_EQ(draft.accountId, a.account.id);
    EXPECT_EQ(draft.subject, "Fwd: 2 messages");
    ASSERT_EQ(draft.attachments.size(), 2u);
    EXPECT_EQ(draft.attachments[0].filename, "Message token-a-1.eml");
    EXPECT_EQ(draft.attachments[0].mimeType, "message/rfc822");
    // Beside every other draft attachment, in the one private compose area.
    for (const auto& attachment : draft.attachments)
        EXPECT_TRUE(attachment.url.starts_with("file://" + (folders.temporary / "attachments" / "compose").string()))
            << attachment.url;
    // The attachment is the original message byte for byte, each fetched from its own mailbox, not
    // a message rebuilt from parsed fields.
    EXPECT_EQ(fileText(draft.attachments[0].url), *a.model().rawOf(fromA));
    EXPECT_EQ(fileText(draft.attachments[1].url), *b.model().rawOf(fromB));
    // Each attachment needs a file of its own; a shared path would let one message overwrite the
    // other.
    EXPECT_NE(draft.attachments[0].url, draft.attachments[1].url);
}

TEST_F(ComposeSendTest, SaveCreatesThenUpdatesOneDraft) {
    // With neither recipient nor subject the draft could not be sent, yet saving has to accept it.
    ComposeDraft draft = newDraft("");
    draft.subject.clear();
    state->compose().openComposeWindow(draft);
    const auto saved = run(state->compose().saveDraft(draft));
    ASSERT_TRUE(saved && saved->gmailDraftId);
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::optional<std::string>("Draft saved"));
    // The ids reach the open window's draft as well as the returned copy, so a later save from
    // either one updates the same Gmail draft.
    EXPECT_EQ(state->compose().openComposes.get().at(draft.id).gmailDraftId, saved->gmailDraftId);

    ComposeDraft edited = *saved;
    edited.bodyPlain = "Second version";
    const auto again = run(state->compose().saveDraft(edited));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->gmailDraftId, saved->gmailDraftId);
    // An update keeps the draft id but gives the draft a new message id, so code that stores the
    // message id must take it from the latest save.
    EXPECT_NE(again->gmailMessageId, saved->gmailMessageId);
    EXPECT_EQ(requests(a, "POST", "/drafts"), 1u);
    EXPECT_EQ(requests(a, "PUT", "/drafts/"), 1u);
    EXPECT_EQ(a.model().drafts().size(), 1u);
}

TEST_F(ComposeSendTest, TwoQuickSavesMakeOneDraft) {
    ComposeDraft draft = newDraft("x@example.org");
    state->compose().openComposeWindow(draft);
    int finished = 0;
    // Both saves start from the same copy, which has no draft id. The second must therefore pick
    // up the id the first one received; going by its own argument it would create a second draft.
    spawn<std::optional<ComposeDraft>>(scheduler, state->compose().saveDraft(draft), [&](auto) { ++finished; });
    spawn<std::optional<ComposeDraft>>(scheduler, state->compose().saveDraft(draft), [&](auto) { ++finished; });
    ASSERT_TRUE(scheduler.runUntil([&] { return finished == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(a.model().drafts().size(), 1u);
    EXPECT_EQ(requests(a, "POST", "/drafts"), 1u);
}

TEST_F(ComposeSendTest, SaveFinishingAfterDiscardDeletesItsDraft) {
    ComposeDraft draft = newDraft("x@example.org");
    state->compose().openComposeWindow(draft);
    a.server.addFault({"POST", "/drafts", 1, test::GmailFaultAction::hold});
    bool done = false;
    spawn<std::optional<ComposeDraft>>(scheduler, state->compose().saveDraft(draft), [&](auto) { done = true; });
    // Waiting for the request to be in flight makes sure the window closes in the middle of the
    // save. Closing earlier could catch the save before it had sent anything.
    ASSERT_TRUE(a.server.waitUntil([](const auto& s) { return s.inFlight() == 1; }));
    state->compose().closeCompose(draft.id);
    a.server.releaseHeld();
    ASSERT_TRUE(scheduler.runUntil([&] { return done; }, std::chrono::seconds(30)));
    // When the save comes back and finds its window gone, it has to remove the Gmail draft it has
    // just created, or a discarded message would reappear in Drafts.
    EXPECT_TRUE(a.model().drafts().empty());
    EXPECT_TRUE(state->compose().openComposes.get().empty());
}

TEST_F(ComposeSendTest, InvalidFieldsAreRefusedBeforeAnyRequest) {
    struct Case {
        // The rows also fix the order of the checks. A Cc alone does not count as a recipient. In
        // the third row both Cc and Bcc are wrong and Cc is named, as it is checked first. In the
        // fourth, a Cc of only white space counts as empty, so the check moves on to Bcc.
        std::string to, cc, bcc, expected;
    } cases[] = {
        {"", "c@example.org", "", "Add at least one recipient."},
        {"nobody", "", "", "Invalid To address."},
        {"x@example.org", "c@", "word", "Invalid Cc address."},
        {"x@example.org", " \n", "word", "Invalid Bcc address."},
        // Sent as shown or not at all: a control character, a pasted header line, an
        // entry read by its last brackets.
        {"boss@corp.example\x1b.evil.example", "", "", "Invalid To address."},
        {"x@example.org", "Bcc: evil@example.net", "", "Invalid Cc address."},
        {"x <, boss@corp.example, Eve <eve@example.net>", "", "", "Invalid To address."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ComposeDraft draft = newDraft(c.to);
        draft.cc = c.cc;
        draft.bcc = c.bcc;
        EXPECT_FALSE(run(state->compose().sendDraft(draft)));
        EXPECT_EQ(state->statusLine().statusMessage.get(), std::optional<std::string>(c.expected));
    }
    // This test never syncs, so any recorded request would have to come from a refused send.
    EXPECT_TRUE(a.server.requests().empty());
    EXPECT_FALSE(state->mailSync().isSyncing.get());
}

// A draft is kept as it is: an address still being written does not stop the save,
// and Gmail holds the fields as they were typed.
TEST_F(ComposeSendTest, DraftsWithUnfinishedAddressesAreSaved) {
    struct Case {
        std::string to, cc, bcc;
    } cases[] = {{"nobody", "", ""}, {"x@example.org", "c@", "word"}, {"", "", "ann@"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to + "|" + c.cc + "|" + c.bcc);
        ComposeDraft draft = newDraft(c.to);
        draft.cc = c.cc;
        draft.bcc = c.bcc;
        state->compose().openComposeWindow(draft);
        const auto saved = run(state->compose().saveDraft(draft));
        ASSERT_TRUE(saved && saved->gmailDraftId);
        EXPECT_EQ(state->statusLine().statusMessage.get(), std::optional<std::string>("Draft saved"));
        // Looked up by the message id the save returned, so the text checked is that of this row's
        // draft and not of an earlier row's.
        const std::string raw = a.model().rawOf(*saved->gmailMessageId).value_or("");
        for (const auto& [header, text] : {std::pair{"To: ", c.to}, {"Cc: ", c.cc}, {"Bcc: ", c.bcc}}) {
            // An empty field is left unchecked: the test makes no demand on whether its header is
            // written.
            if (!text.empty()) {
                EXPECT_NE(raw.find(header + text + "\r\n"), std::string::npos) << raw;
            }
        }
    }
}

TEST_F(ComposeSendTest, SizeLimitLetsExactlyTwentyFiveMegabytesPass) {
    // A small file whose recorded size stands at the limit: the check reads the
    // recorded size, and a refused token shows that the check was passed.
    const auto file = dir.path() / "a.bin";
    std::ofstream(file) << "x";
    lostTokens.insert(a.account.id);
    // 25 × 1024 × 1024 = 26,214,400 bytes is the last size that passes; one byte more is refused.
    // Subject and body are empty, so the attachment is the only content.
    for (std::int64_t size : {std::int64_t{26'214'400}, std::int64_t{26'214'401}}) {
        SCOPED_TRACE(size);
        ComposeDraft draft = newDraft("x@example.org", "", "");
        draft.attachments.push_back({UUID::random(), file.string(), "a.bin", "application/octet-stream", size});
        // Both sizes end in failure, so the return value cannot tell them apart; the status text
        // shows which check stopped the send.
        EXPECT_FALSE(run(state->compose().sendDraft(draft)));
        const std::string status = state->statusLine().statusMessage.get().value_or("");
        if (size == 26'214'400) EXPECT_EQ(status.rfind("Send failed: ", 0), 0u) << status;
        else EXPECT_EQ(status, "Attachments exceed Gmail's 25 MB limit.");
    }
}

// A Gmail draft with one image behind an attachment id and one that came inside the
// message under an id no file may be named by: reopened, both are stored and the
// HTML names them; saved and sent, Gmail receives both again.
TEST_F(ComposeSendTest, ReopenedDraftKeepsItsInlineImagesThroughSaveAndSend) {
    // The 5000 bytes of this picture lie above the 1024 that `inlineImagesOf` passes on, and the
    // 13 bytes of the other lie below it.
    const std::string big(5000, 'P');
    const std::string small = "small picture";
    const std::string raw =
        "From: a@example.com\r\nTo: x@example.org\r\nSubject: Pictures\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
        "--rel\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        "<p>Look</p><img src=\"cid:ii_one\"><img src=\"cid:Part/2+x@mail\">\r\n"
        "--rel\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <ii_one>\r\n"
        "Content-Disposition: inline; filename=\"one.png\"\r\n\r\n" +
        base64Lines(big) +
        "--rel\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <Part/2+x@mail>\r\n"
        "Content-Disposition: inline\r\n\r\n" +
        base64Lines(small) + "--rel--\r\n";
    // Created straight in the mailbox, so the app knows nothing of it beforehand. The hand-made
    // message carries only the message and thread ids, and `openDraft` has to get from there to
    // the draft.
    const auto draftRef = a.model().createDraft(raw);
    model::MailMessage message;
    message.id = UUID::random();
    message.accountId = a.account.id;
    message.gmailMessageId = draftRef.message.id;
    message.gmailThreadId = draftRef.message.threadId;
    message.labelIds = {"DRAFT"};

    run(state->reading().openDraft(message));
    ASSERT_TRUE(state->compose().composeWindowDraftID.get());
    const ComposeDraft draft = state->compose().openComposes.get().at(*state->compose().composeWindowDraftID.get());
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::nullopt);
    const auto ids = editor::InlineImageStore::contentIDs(draft.bodyHTML);
    ASSERT_EQ(ids.size(), 2u) << draft.bodyHTML;
    // An id that can serve as a file name is kept. "Part/2+x@mail" has a slash, so it is replaced
    // by a new id ending in "@nalvo", and the HTML is rewritten to match.
    EXPECT_EQ(ids[0], "ii_one");
    EXPECT_TRUE(ids[1].ends_with("@nalvo")) << ids[1];
    // Pictures the HTML shows are kept in the image store and must not be listed as attachments
    // too, or they would go out twice.
    EXPECT_TRUE(draft.attachments.empty());
    const auto stored = editor::InlineImageStore::fileURL(ids[0]);
    ASSERT_TRUE(stored);
    EXPECT_EQ(fileText(stored->string()), big);
    EXPECT_TRUE(stored->string().starts_with(folders.temporary.string()));

    const auto saved = run(state->compose().saveDraft(draft));
    ASSERT_TRUE(saved);
    // Gmail must see the second picture under its new id, because the HTML now refers to that one;
    // the bytes are unchanged.
    const std::map<std::string, std::string> gmailSees{{"<ii_one>", big}, {"<" + ids[1] + ">", small}};
    EXPECT_EQ(inlineImagesOf(a.model().rawOf(saved->gmailMessageId.value()).value_or("")), gmailSees);

    ASSERT_TRUE(run(state->compose().sendDraft(*saved)));
    const auto raws = sentRaws(a);
    ASSERT_EQ(raws.size(), 1u);
    // Sending builds the message from the saved draft once more, so the pictures have to survive
    // that second round as well.
    EXPECT_EQ(inlineImagesOf(raws[0]), gmailSees);
}

// The images count toward the limit: a file recorded just under it passes alone and
// fails with the pictures of the HTML beside it.
TEST_F(ComposeSendTest, InlineImagesCountTowardTheSizeLimit) {
    const std::string picture(1000, 'P');
    const std::string cid = editor::InlineImageStore::newContentID();
    ASSERT_TRUE(editor::InlineImageStore::store(
        std::span(reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size()), "image/png", cid));
    const auto file = dir.path() / "a.bin";
    std::ofstream(file) << "x";
    lostTokens.insert(a.account.id);
    // The picture is in the store in both rounds, but only the second HTML refers to it, so a
    // picture counts only when it is used. The sum is 26,214,000 + 1,000 = 26,215,000, which is
    // 600 over the limit; the file alone is 400 under it.
    for (const bool withPicture : {false, true}) {
        SCOPED_TRACE(withPicture);
        ComposeDraft draft = newDraft("x@example.org", "", "");
        draft.isRichBody = true;
        draft.bodyHTML = withPicture ? "<img src=\"cid:" + cid + "\">" : "<p>no picture</p>";
        draft.attachments.push_back({UUID::random(), file.string(), "a.bin", "application/octet-stream", 26'214'000});
        // Saving applies the size limit too, although it lets unfinished addresses pass. With the
        // token gone, a round that passes the limit ends in "Save draft failed".
        EXPECT_FALSE(run(state->compose().saveDraft(draft)));
        const std::string status = state->statusLine().statusMessage.get().value_or("");
        if (withPicture) EXPECT_EQ(status, "Attachments exceed Gmail's 25 MB limit.");
        else EXPECT_EQ(status.rfind("Save draft failed: ", 0), 0u) << status;
    }
}

TEST_F(ComposeSendTest, ImmediateSendGoesOutAndReadsBackWithAttachment) {
    const auto file = dir.path() / "notes.txt";
    std::ofstream(file) << "attached words";
    ComposeDraft draft = newDraft("Friend <x@example.org>", "Hello there", "Plain body");
    draft.cc = "c@example.org";
    // The recorded size, 14, is the real length of "attached words".
    draft.attachments.push_back({UUID::random(), file.string(), "notes.txt", "text/plain", 14});
    ASSERT_TRUE(run(state->compose().sendDraft(draft)));
    EXPECT_EQ(requests(a, "POST", "/messages/send"), 1u);
    // With no undo delay set, a message that was never saved goes out directly and leaves no draft
    // behind on the way.
    EXPECT_EQ(requests(a, "POST", "/drafts"), 0u);
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::optional<std::string>("Message sent"));
    const auto raws = sentRaws(a);
    ASSERT_EQ(raws.size(), 1u);
    const test::GmailMessageShape shape = test::shapeGmailMessage(raws[0], 1 << 20, "m");
    const std::string json = shape.payload.dump();
    EXPECT_NE(raws[0].find("Subject: Hello there"), std::string::npos);
    EXPECT_NE(raws[0].find("To: Friend <x@example.org>"), std::string::npos);
    EXPECT_NE(raws[0].find("Cc: c@example.org"), std::string::npos);
    EXPECT_NE(raws[0].find("From: a@example.com"), std::string::npos);
    EXPECT_NE(json.find("notes.txt"), std::string::npos);
    EXPECT_NE(shape.snippet.find("Plain body"), std::string::npos);
    EXPECT_EQ(shape.subject, "Hello there");
    EXPECT_FALSE(state->mailSync().isSyncing.get());
}

TEST_F(ComposeSendTest, SavedDraftSentAtOnceIsUpdatedThenSent) {
    ComposeDraft draft = newDraft("x@example.org");
    state->compose().openComposeWindow(draft);
    const auto saved = run(state->compose().saveDraft(draft));
    ASSERT_TRUE(saved);
    // Drops the requests of the first save, so the counts below belong to the send alone.
    a.server.clearRequests();
    ASSERT_TRUE(run(state->compose().sendDraft(*saved)));
    // The update comes before the send because Gmail sends the draft as it is stored; without it,
    // edits made since the last save would be lost.
    EXPECT_EQ(requests(a, "PUT", "/drafts/" + *saved->gmailDraftId), 1u);
    EXPECT_EQ(requests(a, "POST", "/drafts/send"), 1u);
    EXPECT_TRUE(a.model().drafts().empty());
}

TEST_F(ComposeSendTest, HeldSendGoesOutWhenTheDelayEnds) {
    nalvo::state::PropertyWriter::set(state->preferences().undoSendDelay, 10);
    ComposeDraft draft = newDraft("x@example.org");
    ASSERT_TRUE(run(state->compose().sendDraft(draft)));
    ASSERT_TRUE(state->compose().pendingSend.get());
    EXPECT_EQ(state->compose().pendingSend.get()->sendAt.unixMicroseconds() -
                  state->compose().pendingSend.get()->queuedAt.unixMicroseconds(),
              10'000'000);
    // The held message is already in Gmail's Drafts during the delay, so it is not lost if the
    // countdown never ends.
    EXPECT_EQ(a.model().drafts().size(), 1u);
    // Stops one second short of the deadline; the next step reaches exactly 10 s and fires the
    // timer.
    advance(9);
    EXPECT_EQ(requests(a, "POST", "/drafts/send"), 0u);
    advance(1);
    // The timer only starts the send. Its answers come from the server afterwards, so the test
    // waits for both the outcome and the status text.
    ASSERT_TRUE(scheduler.runUntil(
        [&] {
            return state->compose().finishedPendingSend.get().has_value() &&
                   state->statusLine().statusMessage.get() == std::optional<std::string>("Message sent");
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(state->compose().finishedPendingSend.get()->sent);
    EXPECT_EQ(requests(a, "POST", "/drafts/send"), 1u);
    EXPECT_EQ(sentRaws(a).size(), 1u);
    EXPECT_FALSE(state->compose().pendingSend.get());
}

TEST_F(ComposeSendTest, UndoAtNineSecondsBringsTheDraftBack) {
    nalvo::state::PropertyWriter::set(state->preferences().undoSendDelay, 10);
    ComposeDraft draft = newDraft("x@example.org");
    state->compose().openComposeWindow(draft);
    ASSERT_TRUE(run(state->compose().sendDraft(draft)));
    state->compose().closeCompose(draft.id);  // the window closes after a queued send
    advance(9);
    state->compose().cancelPendingSend();
    ASSERT_TRUE(state->compose().openComposes.get().contains(draft.id));
    // The local `draft` never had an id; this one comes from the save made when the message was
    // queued.
    EXPECT_TRUE(state->compose().openComposes.get().at(draft.id).gmailDraftId);
    EXPECT_FALSE(state->compose().finishedPendingSend.get()->sent);
    // Runs to 14 s, past the 10 s deadline, to show that the countdown was stopped and not just
    // hidden.
    advance(5);
    EXPECT_EQ(requests(a, "POST", "/drafts/send"), 0u);
    EXPECT_EQ(a.model().drafts().size(), 1u);

    // Kept open: the status line says so instead.
    ASSERT_TRUE(run(state->compose().sendDraft(state->compose().openComposes.get().at(draft.id))));
    state->compose().cancelPendingSend();
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::optional<std::string>("Send cancelled. You can edit the message."));
    // Still one draft: the second send updated the one from the first round.
    EXPECT_EQ(a.model().drafts().size(), 1u);
}

TEST_F(ComposeSendTest, SendNowAndASecondQueueSendTheHeldMessageFirst) {
    nalvo::state::PropertyWriter::set(state->preferences().undoSendDelay, 10);
    ASSERT_TRUE(run(state->compose().sendDraft(newDraft("x@example.org", "First"))));
    ASSERT_TRUE(run(state->compose().sendDraft(newDraft("y@example.org", "Second"))));
    // Only one message can be held, so queueing the second sends the first at once instead of
    // dropping it. The clock has not been advanced here, so the countdown did not send it.
    EXPECT_EQ(requests(a, "POST", "/drafts/send"), 1u);
    ASSERT_TRUE(state->compose().pendingSend.get());
    EXPECT_EQ(state->compose().pendingSend.get()->draft.subject, "Second");
    run(state->compose().sendHeldMessageNow());
    EXPECT_EQ(requests(a, "POST", "/drafts/send"), 2u);
    advance(12);  // the cancelled countdown does nothing
    EXPECT_EQ(requests(a, "POST", "/drafts/send"), 2u);
    EXPECT_EQ(sentRaws(a).size(), 2u);
}

// A third message is held while the second send waits for the first, held one to go
// out: every message goes out, the third before the second, none pushed out unsent.
TEST_F(ComposeSendTest, AMessageHeldWhileAnOlderOneGoesOutIsSentToo) {
    nalvo::state::PropertyWriter::set(state->preferences().undoSendDelay, 10);
    ASSERT_TRUE(run(state->compose().sendDraft(newDraft("x@example.org", "First"))));
    // Holds the send of the first message, which gives the test a gap in which to queue the third.
    a.server.addFault({"POST", "/drafts/send", 1, test::GmailFaultAction::hold});
    bool secondQueued = false;
    spawn<bool>(scheduler, state->compose().sendDraft(newDraft("y@example.org", "Second")),
                [&](auto) { secondQueued = true; });
    // The second is saved, and the first held one is on its way (held at the server).
    const auto firstOnItsWay = [&] { return requests(a, "POST", "/drafts/send") == 1; };
    // Up to 1500 rounds of 20 ms. The clock is not advanced, so it is the second send that pushes
    // the first message out and not its countdown.
    for (int i = 0; i < 1500 && !firstOnItsWay(); ++i) scheduler.runUntil(firstOnItsWay, std::chrono::milliseconds(20));
    ASSERT_TRUE(firstOnItsWay());
    // The first message has already left the held place, so the third takes it without waiting and
    // `run` can finish.
    ASSERT_TRUE(run(state->compose().sendDraft(newDraft("z@example.org", "Third"))));
    EXPECT_EQ(state->compose().pendingSend.get()->draft.subject, "Third");

    a.server.releaseHeld();
    // The steps after each send run on the clock too; well within the third's delay.
    for (int i = 0; i < 100 && !secondQueued; ++i) {
        scheduler.runUntil([&] { return secondQueued; }, std::chrono::milliseconds(20));
        scheduler.advance(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(secondQueued);
    ASSERT_TRUE(state->compose().pendingSend.get());
    EXPECT_EQ(state->compose().pendingSend.get()->draft.subject, "Second");
    // These two are the first and the third. When the second resumed it found the place taken
    // again and had to send that message before taking it.
    EXPECT_EQ(sentRaws(a).size(), 2u);
    advance(11);
    ASSERT_TRUE(scheduler.runUntil(
        [&] {
            return !state->compose().pendingSend.get() && !state->mailSync().isSyncing.get() &&
                   state->statusLine().statusMessage.get() == std::optional<std::string>("Message sent");
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(sentRaws(a).size(), 3u);
    EXPECT_TRUE(a.model().drafts().empty());
}

TEST_F(ComposeSendTest, FailedHeldSendStaysInDrafts) {
    nalvo::state::PropertyWriter::set(state->preferences().undoSendDelay, 10);
    // Fails the held send itself; saving the draft uses other paths and still works, so the
    // message can be queued.
    a.server.addFault({"POST", "/drafts/send", std::nullopt, test::GmailFaultAction::status, 500});
    ASSERT_TRUE(run(state->compose().sendDraft(newDraft("x@example.org"))));
    run(state->compose().sendHeldMessageNow());
    EXPECT_EQ(state->statusLine().statusMessage.get().value_or("").rfind("Send failed. The message is in Drafts: ", 0), 0u);
    // A failed send is reported through the same property as an undone one, with `sent` false.
    EXPECT_FALSE(state->compose().finishedPendingSend.get()->sent);
    EXPECT_EQ(a.model().drafts().size(), 1u);
    EXPECT_FALSE(state->mailSync().isSyncing.get());
}

TEST_F(ComposeSendTest, QuitWaitsForTheHeldSend) {
    nalvo::state::PropertyWriter::set(state->preferences().undoSendDelay, 10);
    a.server.addFault({"POST", "/drafts/send", 1, test::GmailFaultAction::hold});
    ASSERT_TRUE(run(state->compose().sendDraft(newDraft("x@example.org"))));
    startQuitting();
    // The clock has not moved since the message was queued, so quitting sends it at once rather
    // than sitting out the 10 s delay.
    ASSERT_TRUE(a.server.waitUntil([](const auto& s) { return s.inFlight() == 1; }));
    advance(2);
    EXPECT_FALSE(quitDone);
    a.server.releaseHeld();
    EXPECT_TRUE(waitForQuit());
    EXPECT_EQ(sentRaws(a).size(), 1u);
    // A send that succeeds during quit is silent; a notification is only for a message that may be
    // or is unsent.
    EXPECT_TRUE(notifications.empty());
}

// A held send still on its way at the 30 s limit is let go: quitting goes on and says the
// message may not have gone out. The send, cancelled, ends on a later turn, after the
// wait for it has ended, and touches nothing of it then.
TEST_F(ComposeSendTest, QuitStopsWaitingForAStalledSendAtTheLimit) {
    nalvo::state::PropertyWriter::set(state->preferences().undoSendDelay, 10);
    a.server.addFault({"POST", "/drafts/send", 1, test::GmailFaultAction::hold});
    ASSERT_TRUE(run(state->compose().sendDraft(newDraft("x@example.org"))));
    startQuitting();
    ASSERT_TRUE(a.server.waitUntil([](const auto& s) { return s.inFlight() == 1; }));
    // One second before the limit quitting still waits; two more seconds bring the clock to 31 s,
    // past it.
    advance(29);
    EXPECT_FALSE(quitDone);
    advance(2);
    ASSERT_TRUE(scheduler.runUntil([&] { return quitDone; }, std::chrono::seconds(30)));
    ASSERT_EQ(notifications.size(), 1u);
    // The wording leaves the outcome open because the request had reached the server. A definite
    // error gives the firmer text checked in `FailedSendAtQuitPostsANotification`.
    EXPECT_EQ(notifications[0], "Send failed: The message may not have been sent. It is in Drafts.");
    // The cancelled send ends now.
    ASSERT_TRUE(scheduler.runUntil([&] { return state->compose().finishedPendingSend.get().has_value(); },
                                   std::chrono::seconds(30)));
    scheduler.runPending();
    EXPECT_FALSE(state->compose().finishedPendingSend.get()->sent);
    // Releases the request the server is still holding before the fixture is torn down.
    a.server.releaseHeld();
}

TEST_F(ComposeSendTest, FailedSendAtQuitPostsANotification) {
    nalvo::state::PropertyWriter::set(state->preferences().undoSendDelay, 10);
    a.server.addFault({"POST", "/drafts/send", std::nullopt, test::GmailFaultAction::status, 500});
    ASSERT_TRUE(run(state->compose().sendDraft(newDraft("x@example.org"))));
    startQuitting();
    // A failure also ends the wait: quitting goes on and is not blocked by a message that could
    // not be sent.
    ASSERT_TRUE(waitForQuit());
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0], "Send failed: The message is in Drafts.");
    EXPECT_EQ(a.model().drafts().size(), 1u);
}

TEST_F(ComposeSendTest, AccountSwitchDeletesTheOldDraftOnlyAfterTheNewSave) {
    ComposeDraft draft = newDraft("x@example.org");
    state->compose().openComposeWindow(draft);
    const auto saved = run(state->compose().saveDraft(draft));
    ASSERT_TRUE(saved);
    ComposeDraft moved = state->compose().openComposes.get().at(draft.id);
    // Takes the old account and ids while `moved` still has them; they are cleared just below, and
    // this call is what lets the old draft be found later.
    state->compose().switchDraftAccount(moved.id, a.account.id, moved.gmailDraftId, moved.gmailMessageId);
    moved.accountId = b.account.id;
    // The ids belong to the first account. Left in place, the next save would try to update a
    // draft that the second account does not have.
    moved.gmailDraftId.reset();
    moved.gmailMessageId.reset();
    state->compose().updateComposeDraft(moved);
    scheduler.runPending();
    EXPECT_EQ(a.model().drafts().size(), 1u);  // nothing removed before the new save

    ASSERT_TRUE(run(state->compose().saveDraft(moved)));
    EXPECT_EQ(b.model().drafts().size(), 1u);
    // The old draft is deleted in the background after the save has returned, so the condition
    // itself keeps the scheduler going until the mailbox is empty.
    ASSERT_TRUE(a.server.waitUntil([&](const auto&) {
        scheduler.runPending();
        return a.model().drafts().empty();
    }));
    EXPECT_EQ(requests(a, "DELETE", "/drafts/" + *saved->gmailDraftId), 1u);
}

TEST_F(ComposeSendTest, DeleteDraftFromTheListFindsItByMessageID) {
    const ComposeDraft draft = newDraft("x@example.org");
    state->compose().openComposeWindow(draft);
    const auto saved = run(state->compose().saveDraft(draft));
    ASSERT_TRUE(saved);
    // Only the message id is given, as when a draft is picked from the message list, so the draft
    // id has to be looked up first. The open window for the same draft is closed too.
    EXPECT_TRUE(run(state->compose().deleteDraft(a.account.id, std::nullopt, saved->gmailMessageId, std::nullopt)));
    EXPECT_TRUE(a.model().drafts().empty());
    EXPECT_TRUE(state->compose().openComposes.get().empty());
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::optional<std::string>("Draft deleted"));
    // The same call again finds nothing: it returns false and says so, and does not report a
    // second deletion.
    EXPECT_FALSE(run(state->compose().deleteDraft(a.account.id, std::nullopt, saved->gmailMessageId, std::nullopt)));
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::optional<std::string>("Could not find this draft in Gmail."));
}

TEST_F(ComposeSendTest, SendToOwnOtherAccountSyncsItAtFourAndNineteenSeconds) {
    // The address has a display name and other capitals than the account's, so it has to be parsed
    // and compared without regard to case to be known as one of the user's own.
    ASSERT_TRUE(run(state->compose().sendDraft(newDraft("Me Too <B@Example.com>"))));
    // Lets syncs already under way finish first; otherwise their requests could arrive after the
    // clearing and be taken for the timed ones.
    ASSERT_TRUE(
        scheduler.runUntil([&] { return state->mailSync().inboxSyncTasks.get().empty(); }, std::chrono::seconds(10)));
    b.server.clearRequests();
    advance(3);
    EXPECT_TRUE(b.server.requests().empty());
    advance(1);
    // The first pass starts at 4 s; it may already be over when the clock has moved, so
    // its requests tell (the clock stands still meanwhile).
    ASSERT_TRUE(
        scheduler.runUntil([&] { return state->mailSync().inboxSyncTasks.get().empty(); }, std::chrono::seconds(10)));
    const std::size_t firstPass = b.server.requests().size();
    EXPECT_GT(firstPass, 0u);
    // 4 + 14 = 18 s, still quiet; the next second reaches 19 s and starts the second pass.
    advance(14);
    EXPECT_EQ(b.server.requests().size(), firstPass);
    advance(1);
    ASSERT_TRUE(
        scheduler.runUntil([&] { return state->mailSync().inboxSyncTasks.get().empty(); }, std::chrono::seconds(10)));
    EXPECT_GT(b.server.requests().size(), firstPass);
}

TEST(MessageFileNames, EmlNamesAlwaysHaveAStemAndTheExtension) {
    // The NUL case is built with a count because a plain "\0" literal would convert to an empty
    // string and repeat the first row. Names made only of dots, blanks or control characters fall
    // back to "Message", and a leading dot is dropped so the file is not hidden.
    const std::pair<std::string, std::string> cases[] = {
        {"", "Message.eml"},     {".", "Message.eml"},          {"..", "Message.eml"},
        {"...", "Message.eml"},  {std::string(1, '\0'), "Message.eml"}, {" . ", "Message.eml"},
        {"Plan", "Plan.eml"},    {".hidden", "hidden.eml"},     {std::string(300, 'a'), std::string(196, 'a') + ".eml"},
    };
    // The longest name is 200 characters with its extension: 300 letters are cut to 196, and
    // ".eml" adds 4. The cut is made on the stem, so the extension is never lost.
    for (const auto& [subject, name] : cases) EXPECT_EQ(ComposeState::emlFileName(subject), name) << subject;
}

}  // namespace
}  // namespace nalvo::state::testing

/*
 * Turns a seed into raw mail messages, and adds messages, generated or read from disk, to a
 * mailbox model. populate() plans whole conversations with draws from one random engine,
 * buildRaw() serialises each plan through GMime, and the finished messages are sorted by date
 * before the model sees them. The order and number of draws is part of the output: a roll added,
 * dropped or moved changes what the same seed yields from there on. The loaders for message
 * directories and mbox files bypass the generator and pass on the bytes they read, not a
 * re-serialised form.
 */
#include "support/MailboxGenerator.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace nalvo::test {

namespace {

// Lets a unique_ptr own one reference to a GObject. GMime containers take a reference of their own
// when something is added to them, so callers pass get() and let the GRef drop its share at the
// end of the scope.
struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// Both pointers are borrowed. Whoever fills them from a std::string must keep that string alive
// until buildRaw() has returned.
struct Person {
    const char* name;
    const char* address;
};

// Picked by index, so reordering or extending the table changes what a given seed generates.
// Several names are not ASCII, which makes the address headers need encoding.
constexpr Person kPeople[] = {
    {"Anna Berg", "anna.berg@example.org"},        {"José Müller", "jose.mueller@example.de"},
    {"Chloé Dubois", "chloe@example.fr"},          {"山田太郎", "taro.yamada@example.jp"},
    {"Ola Nordmann", "ola@example.no"},            {"Priya Natarajan", "priya@example.in"},
    {"Mailing List", "list@lists.example.com"},    {"Build Robot", "ci-noreply@example.dev"},
    {"Zoë O'Brien", "zoe.obrien@example.ie"},      {"佐藤花子", "hanako.sato@example.jp"},
    {"Björn Åkesson", "bjorn@example.se"},         {"Newsletter", "news@shop.example.com"},
};

// Sentences per charset: each uses only characters its charset can carry.
const std::vector<std::string>& sentencesFor(const std::string& charset) {
    // The markup characters in these sentences give escapeHTML() something to escape.
    static const std::vector<std::string> ascii = {
        "Please find the quarterly numbers below.", "Can we move the meeting to Thursday?",
        "The build on main is green again & the release notes are ready.", "Thanks for the quick reply!",
        "Let's discuss the \"roadmap\" tomorrow <at 10>.", "I've attached the draft for your review."};
    static const std::vector<std::string> latin1 = {
        "Le café est prêt, à bientôt.", "Viele Grüße aus München!", "¿Dónde está la reunión?",
        "Naïve façade, déjà vu.", "Smörgåsbord für alle."};
    static const std::vector<std::string> cp1252 = {
        "The price is €42 – “final” offer.", "Don’t forget the … agenda.", "Œuvre complète — tome II.",
        "Ticket ‘A-17’ is closed."};
    static const std::vector<std::string> japanese = {
        "お世話になっております。", "会議の資料を添付いたします。", "明日の打ち合わせは十時からです。",
        "よろしくお願いいたします。"};
    static const std::vector<std::string> utf8 = {
        "Ünïcödé everywhere 🎉 and “quotes”.", "Привет, как дела?", "Ελληνικά γράμματα.",
        "Emoji check: ✅ 📎 🚀", "Mixed 日本語 and English text."};
    if (charset == "iso-8859-1")
        return latin1;
    if (charset == "windows-1252")
        return cp1252;
    if (charset == "iso-2022-jp")
        return japanese;
    if (charset == "utf-8")
        return utf8;
    // A charset without a list of its own gets the ASCII sentences.
    return ascii;
}

// Subjects are drawn independently of the body's charset, so a Japanese subject can sit above a
// us-ascii body.
constexpr const char* kSubjects[] = {
    "Quarterly report",  "Lunch on Friday",     "Release 2.4 planning", "Invoice #4711",      "Trip to Kyoto",
    "Weekly digest",     "Build failed on main", "Café opening",         "Budget – final",     "Photos from the weekend",
    "Contract renewal",  "会議のお知らせ",       "Grüße aus Berlin",     "Your order shipped", "Re-org announcement",
};

// A null colour means that the label is added without one; populate() turns it into nullopt.
struct LabelPlan {
    const char* name;
    const char* background;
    const char* text;
};
constexpr LabelPlan kUserLabels[] = {
    {"Work", "#16a765", "#ffffff"},    {"Family", "#fad165", "#000000"},   {"Receipts", "#4986e7", "#ffffff"},
    {"Travel/2024", nullptr, nullptr}, {"Projects/Nalvo", "#a479e2", "#ffffff"}, {"Newsletters", nullptr, nullptr},
};

// Text for utf-8 and us-ascii passes through unchecked, so a us-ascii caller must supply pure
// ASCII. For other charsets a character that the charset lacks raises an exception instead of
// being replaced.
std::string convertFromUTF8(const std::string& text, const std::string& charset) {
    if (charset == "utf-8" || charset == "us-ascii")
        return text;
    gsize written = 0;
    GError* error = nullptr;
    char* converted = g_convert(text.data(), static_cast<gssize>(text.size()), charset.c_str(), "UTF-8", nullptr,
                                &written, &error);
    if (!converted) {
        // Copied before g_clear_error() frees the text it comes from.
        const std::string message = error ? error->message : "conversion failed";
        g_clear_error(&error);
        throw std::runtime_error("cannot convert to " + charset + ": " + message);
    }
    std::string bytes(converted, written);
    g_free(converted);
    return bytes;
}

// The text is converted to the charset first, because GMime only labels the part with the charset
// name and does not convert the content. The transfer encoding is applied later, when the message
// is written out.
GRef<GMimeTextPart> textPart(const char* subtype, const std::string& utf8, const std::string& charset,
                             GMimeContentEncoding encoding) {
    GRef<GMimeTextPart> part(g_mime_text_part_new_with_subtype(subtype));
    const std::string bytes = convertFromUTF8(utf8, charset);
    // The memory stream copies the buffer, so `bytes` may go away when this function returns.
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    // DEFAULT says that the stream holds plain, not yet encoded bytes. Naming the part's transfer
    // encoding here would make GMime decode them first.
    GRef<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(GMIME_PART(part.get()), content.get());
    g_mime_text_part_set_charset(part.get(), charset.c_str());
    g_mime_part_set_content_encoding(GMIME_PART(part.get()), encoding);
    return part;
}

// Base64 lets arbitrary bytes, NUL and bare line feeds included, survive both the string
// conversion and the line ending pass in buildRaw().
GRef<GMimePart> attachmentPart(const char* type, const char* subtype, const std::string& filename, const std::string& bytes) {
    GRef<GMimePart> part(g_mime_part_new_with_type(type, subtype));
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    GRef<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part.get(), content.get());
    g_mime_object_set_disposition(GMIME_OBJECT(part.get()), GMIME_DISPOSITION_ATTACHMENT);
    g_mime_part_set_filename(part.get(), filename.c_str());
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    return part;
}

// Works byte by byte, which is sound for UTF-8 because the bytes of a multi-byte character never
// equal an ASCII one. It has to run before the charset conversion: ISO-2022-JP encodes its
// characters with bytes from the ASCII range, '&' and '<' among them.
std::string escapeHTML(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Gives a bare line feed a carriage return and leaves existing pairs alone, so "a\nb\r\n" becomes
// "a\r\nb\r\n". The reserve is only a guess of one line break per 40 bytes; the string still grows
// when lines are shorter.
std::string withCRLF(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 40);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

// Everything buildRaw() needs for one message. Message ids are stored without angle brackets and
// references run from oldest to newest. When `alternative` is set, `html` is not looked at, since
// both forms are written.
struct MessagePlan {
    std::string subject;
    Person from;
    Person to;
    std::int64_t dateMs = 0;
    int zoneMinutes = 0;
    std::string messageId;
    std::vector<std::string> references;
    std::string charset;
    std::vector<std::string> paragraphs;
    bool html = false;
    bool alternative = false;
    std::vector<std::pair<std::string, std::string>> attachments;  // file name -> bytes
};

std::string buildRaw(const MessagePlan& plan) {
    ensureGMimeInitialised();
    GRef<GMimeMessage> message(g_mime_message_new(TRUE));
    // For a us-ascii body the choice of header charset is left to GMime, which still has to encode
    // a subject that is not ASCII.
    const char* headerCharset = plan.charset == "us-ascii" ? nullptr : "utf-8";
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, plan.from.name, plan.from.address);
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, plan.to.name, plan.to.address);
    g_mime_message_set_subject(message.get(), plan.subject.c_str(), headerCharset);
    // The zone changes only how the Date header is written, not the instant. GLib wants the offset
    // in seconds and the time in whole seconds, so milliseconds are cut off.
    GTimeZone* zone = g_time_zone_new_offset(plan.zoneMinutes * 60);
    GDateTime* utc = g_date_time_new_from_unix_utc(plan.dateMs / 1000);
    GDateTime* local = g_date_time_to_timezone(utc, zone);
    g_mime_message_set_date(message.get(), local);
    g_date_time_unref(local);
    g_date_time_unref(utc);
    g_time_zone_unref(zone);
    g_mime_message_set_message_id(message.get(), plan.messageId.c_str());
    // For the ids a@x and b@x this writes References as "<a@x> <b@x>" and In-Reply-To as "<b@x>",
    // the direct parent. The first message of a conversation gets neither header.
    if (!plan.references.empty()) {
        std::string references;
        for (const auto& id : plan.references)
            references += (references.empty() ? "<" : " <") + id + ">";
        g_mime_object_set_header(GMIME_OBJECT(message.get()), "References", references.c_str(), nullptr);
        g_mime_object_set_header(GMIME_OBJECT(message.get()), "In-Reply-To", ("<" + plan.references.back() + ">").c_str(),
                                 nullptr);
    }

    // Both forms are built from the same paragraphs whichever the plan asks for, so the two halves
    // of an alternative body say the same.
    std::string plain;
    std::string html = "<html><head><style>p { margin: 0 }</style></head><body>";
    for (const auto& paragraph : plan.paragraphs) {
        plain += paragraph + "\n\n";
        html += "<p>" + escapeHTML(paragraph) + "</p>\n";
    }
    html += "</body></html>\n";
    // ISO-2022-JP switches character sets with escape sequences and stays within seven bits, as
    // ASCII does. The other charsets have bytes above 127 and need quoted-printable.
    const GMimeContentEncoding encoding = plan.charset == "iso-2022-jp" || plan.charset == "us-ascii"
                                              ? GMIME_CONTENT_ENCODING_7BIT
                                              : GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;

    // GMime picks random boundaries; fixed ones keep the output a function of the seed.
    std::string boundary = plan.messageId;
    // '@' is not among the characters that MIME allows in a boundary. The different prefixes below
    // keep the inner and outer boundaries apart when an alternative body is nested in a mixed one.
    std::replace(boundary.begin(), boundary.end(), '@', '.');
    GRef<GMimeObject> body;
    if (plan.alternative) {
        GRef<GMimeMultipart> alternative(g_mime_multipart_new_with_subtype("alternative"));
        g_mime_multipart_set_boundary(alternative.get(), ("=-alt-" + boundary).c_str());
        // The temporary GRef lives until the call has returned, by which time the multipart holds
        // its own reference.
        g_mime_multipart_add(alternative.get(), GMIME_OBJECT(textPart("plain", plain, plan.charset, encoding).get()));
        // HTML comes last because readers of an alternative body prefer the last form they can
        // show.
        g_mime_multipart_add(alternative.get(), GMIME_OBJECT(textPart("html", html, plan.charset, encoding).get()));
        // release() hands the existing reference over to `body`; using get() here would drop it
        // twice.
        body.reset(GMIME_OBJECT(alternative.release()));
    } else {
        body.reset(GMIME_OBJECT(textPart(plan.html ? "html" : "plain", plan.html ? html : plain, plan.charset, encoding).release()));
    }
    // Attachments wrap the finished body in an outer multipart, with the body as its first child.
    // The reset at the end drops this function's reference to the inner body, which the multipart
    // keeps alive.
    if (!plan.attachments.empty()) {
        GRef<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_set_boundary(mixed.get(), ("=-mixed-" + boundary).c_str());
        g_mime_multipart_add(mixed.get(), body.get());
        for (const auto& [name, bytes] : plan.attachments) {
            // The type follows from the file name alone, and a name that is neither .pdf nor .csv
            // is declared image/png.
            const bool pdf = name.ends_with(".pdf");
            const bool csv = name.ends_with(".csv");
            auto part = attachmentPart(pdf ? "application" : csv ? "text" : "image", pdf ? "pdf" : csv ? "csv" : "png",
                                       name, bytes);
            g_mime_multipart_add(mixed.get(), GMIME_OBJECT(part.get()));
        }
        body.reset(GMIME_OBJECT(mixed.release()));
    }
    g_mime_message_set_mime_part(message.get(), body.get());

    // The result is a C string that ends at the first NUL, which is one more reason for
    // attachments to be base64. It belongs to the caller and is copied before being freed.
    char* text = g_mime_object_to_string(GMIME_OBJECT(message.get()), nullptr);
    std::string raw = text ? text : "";
    g_free(text);
    return withCRLF(raw);
}

}  // namespace

// The seed is kept besides the engine because it goes into every message id, so that generators
// with different seeds do not produce the same ids.
MailboxGenerator::MailboxGenerator(std::uint64_t seed) : random_(seed), seed_(seed) {}

// Yields a number from 0 to bound - 1, or 0 for a zero bound without drawing. The standard fixes
// the engine's sequence but not that of its distributions, so the plain modulo gives the same
// values with every standard library.
std::uint64_t MailboxGenerator::roll(std::uint64_t bound) { return bound == 0 ? 0 : random_() % bound; }

// With 25, the rolls 0 to 24 count as true. 0 is never true and 100 always is, yet both still
// consume a draw.
bool MailboxGenerator::chance(int percent) { return static_cast<int>(roll(100)) < percent; }

std::string MailboxGenerator::sentence(const std::string& charset) {
    const auto& choices = sentencesFor(charset);
    return choices[roll(choices.size())];
}

// `html` asks for a plain and HTML alternative, not for HTML alone. The id counter and the random
// engine are shared with populate(), so the result also depends on the calls made before on this
// generator.
std::string MailboxGenerator::makeMessage(const std::string& subject, const std::string& from, const std::string& to,
                                          std::int64_t dateMs, bool html, bool withAttachment) {
    MessagePlan plan;
    plan.subject = subject;
    plan.from = {"", from.c_str()};
    plan.to = {"", to.c_str()};
    plan.dateMs = dateMs;
    plan.messageId = "single-" + std::to_string(seed_) + "-" + std::to_string(++counter_) + "@generator.example";
    plan.charset = "utf-8";
    // A braced list is evaluated from left to right, which fixes the order of the two draws.
    plan.paragraphs = {sentence("us-ascii"), sentence("utf-8")};
    plan.alternative = html;
    if (withAttachment) {
        // Between 6000 and 9999 random bytes; only the name and the declared type make this a PDF.
        std::string bytes(6000 + roll(4000), '\0');
        for (char& c : bytes)
            c = static_cast<char>(roll(256));
        plan.attachments.emplace_back("report.pdf", std::move(bytes));
    }
    return buildRaw(plan);
}

// Adds the user labels first, since conversations refer to their ids, then exactly messageCount
// messages. With a count of zero only the labels are added.
GeneratedMailbox MailboxGenerator::populate(GmailMailboxModel& model, const MailboxGeneratorOptions& options) {
    GeneratedMailbox result;
    for (const auto& label : kUserLabels)
        result.userLabelIds.push_back(model.addUserLabel(
            label.name, label.background ? std::optional<std::string>(label.background) : std::nullopt,
            label.text ? std::optional<std::string>(label.text) : std::nullopt));
    // Only the name is used from here. The address comes from `myAddress`, which outlives every
    // plan that points into it.
    const Person me{"Me Myself", nullptr};
    const std::string myAddress = model.emailAddress();

    // Messages are held back until all conversations exist, because a long thread can still be
    // running when later conversations start.
    struct Pending {
        std::string raw;
        std::int64_t dateMs;
        std::vector<std::string> labels;
    };
    std::vector<Pending> pending;
    // Repetition is the weighting: utf-8 fills four of the eight slots, the others one each.
    static constexpr const char* charsets[] = {"utf-8", "utf-8", "utf-8", "iso-8859-1", "windows-1252",
                                               "iso-2022-jp", "us-ascii", "utf-8"};
    std::int64_t conversationStart = options.firstDateMs;
    while (pending.size() < options.messageCount) {
        // Mostly single messages, some short exchanges, a few long threads.
        const auto shape = roll(100);
        // Of 100 conversations about 55 are single messages, 25 have 2 or 3, 15 have 4 to 8 and 5
        // have 9 to 30.
        std::size_t length = shape < 55 ? 1 : shape < 80 ? 2 + roll(2) : shape < 95 ? 4 + roll(5) : 9 + roll(22);
        // The last conversation is cut short where needed so that the total comes out exact.
        length = std::min(length, options.messageCount - pending.size());
        // Conversations start 5 to 604 minutes apart.
        conversationStart += 60000 * static_cast<std::int64_t>(5 + roll(600));

        const std::string subject = kSubjects[roll(std::size(kSubjects))];
        const Person other = kPeople[roll(std::size(kPeople))];
        const std::string charset = charsets[roll(std::size(charsets))];
        const bool inbox = chance(options.inboxPercent);
        // Inbox, spam and trash exclude each other, and a later chance is drawn only when the
        // earlier ones failed. The percentages therefore apply to what is left: with 35 for inbox
        // and 2 for spam, 2% of the remaining 65% is 1.3% of all conversations. A conversation
        // that gets none of the three carries no place label, like archived mail.
        const bool spam = !inbox && chance(options.spamPercent);
        const bool trash = !inbox && !spam && chance(options.trashPercent);
        std::optional<std::string> userLabel;
        if (chance(options.userLabelPercent))
            userLabel = result.userLabelIds[roll(result.userLabelIds.size())];
        const char* category = nullptr;
        if (inbox) {
            static constexpr const char* categories[] = {"CATEGORY_PERSONAL", "CATEGORY_UPDATES", "CATEGORY_PROMOTIONS",
                                                         "CATEGORY_SOCIAL", "CATEGORY_FORUMS"};
            category = categories[roll(std::size(categories))];
        }

        std::vector<std::string> references;
        std::int64_t date = conversationStart;
        for (std::size_t i = 0; i < length; ++i) {
            // The two sides take turns, the other person first. Spam is never answered, so all its
            // messages come from the other side.
            const bool fromMe = i % 2 == 1 && !spam;
            MessagePlan plan;
            plan.subject = i == 0 ? subject : "Re: " + subject;
            plan.from = fromMe ? Person{me.name, myAddress.c_str()} : other;
            plan.to = fromMe ? other : Person{me.name, myAddress.c_str()};
            plan.dateMs = date;
            // Whole hours from -12 to +12: a roll of 14 gives 840 - 720 = 120 minutes, or +02:00.
            plan.zoneMinutes = static_cast<int>(roll(25)) * 60 - 12 * 60;
            plan.messageId = "gen-" + std::to_string(seed_) + "-" + std::to_string(++counter_) + "@generator.example";
            plan.references = references;
            plan.charset = charset;
            // The count is drawn once, in the loop's initialiser; in the condition it would be
            // rolled anew on every pass.
            for (std::uint64_t p = 0, count = 1 + roll(4); p < count; ++p) {
                std::string paragraph;
                for (std::uint64_t s = 0, sentences = 1 + roll(4); s < sentences; ++s)
                    paragraph += (s ? " " : "") + sentence(charset);
                plan.paragraphs.push_back(std::move(paragraph));
            }
            // 0 leaves both flags unset and gives a plain text body.
            const auto bodyKind = roll(3);
            plan.html = bodyKind == 1;
            plan.alternative = bodyKind == 2;
            if (chance(options.attachmentPercent)) {
                static constexpr const char* names[] = {"report.pdf", "photo.png", "data.csv", "Übersicht.pdf"};
                // One or two files, and both may have the same name.
                for (std::uint64_t a = 0, count = 1 + roll(2); a < count; ++a) {
                    const std::string name = names[roll(std::size(names))];
                    const std::size_t size = name.ends_with(".csv") ? 200 + roll(2000) : 1000 + roll(60000);
                    std::string bytes(size, '\0');
                    for (char& c : bytes)
                        c = name.ends_with(".csv") ? static_cast<char>("0123456789,;\n"[roll(13)])
                                                   : static_cast<char>(roll(256));
                    plan.attachments.emplace_back(name, std::move(bytes));
                }
            }

            std::vector<std::string> labels;
            // Sent messages skip the inbox, unread and category labels, and also the unread draw.
            // Spam, trash, starred and user labels further down do not depend on the sender.
            if (fromMe) {
                labels.push_back("SENT");
            } else {
                if (inbox)
                    labels.push_back("INBOX");
                if (chance(options.unreadPercent))
                    labels.push_back("UNREAD");
                if (category)
                    labels.push_back(category);
            }
            if (spam)
                labels.push_back("SPAM");
            if (trash)
                labels.push_back("TRASH");
            if (chance(options.starredPercent))
                labels.push_back("STARRED");
            if (userLabel)
                labels.push_back(*userLabel);

            // The id joins `references` only after the message is built, so that a message never
            // refers to itself. The date moves on 1 to 240 minutes for the next one, which keeps
            // replies later than their parents.
            pending.push_back({buildRaw(plan), date, std::move(labels)});
            references.push_back(plan.messageId);
            date += 60000 * static_cast<std::int64_t>(1 + roll(240));
        }
    }
    // Chronological order, so a reply always follows the message it references.
    std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.dateMs < b.dateMs; });
    for (auto& message : pending)
        result.messageIds.push_back(model.addMessage(message.raw, {message.labels, std::nullopt, std::nullopt}));
    return result;
}

// With the default empty argument this is the corpus directory itself. NALVO_CORPUS_DIR is a macro
// that the build has to define.
std::filesystem::path corpusPath(const std::filesystem::path& relative) {
    return std::filesystem::path(NALVO_CORPUS_DIR) / relative;
}

namespace {

// Binary mode keeps line endings and all other bytes as they are on disk.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

}  // namespace

// An explicit choice wins even when it is an empty list, which then means no labels at all.
std::vector<std::string> fileMessageLabels(std::string_view raw, const std::optional<std::vector<std::string>>& chosen) {
    if (chosen) return *chosen;
    std::vector<std::string> labels{"INBOX", "UNREAD"};
    // The header block only: up to the first blank line.
    std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string_view::npos) end = raw.find("\n\n");
    // When there is no blank line, `end` is npos and the whole text counts as headers.
    const std::string_view headers = raw.substr(0, end);
    std::size_t at = 0;
    while (at < headers.size()) {
        std::size_t next = headers.find('\n', at);
        if (next == std::string_view::npos) next = headers.size();
        std::string_view line = headers.substr(at, next - at);
        at = next + 1;
        // Nine characters are enough for the longer prefix, "x-status:". Only this copy is
        // lowered; the value is searched in the original line, where the flag must be a capital R.
        std::string lower(line.substr(0, std::min<std::size_t>(line.size(), 9)));
        std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const bool status = lower.starts_with("status:") || lower.starts_with("x-status:");
        // "Status: RO" removes UNREAD, while "Status: O" leaves it and the search goes on to the
        // next header.
        if (status && line.substr(line.find(':') + 1).find('R') != std::string_view::npos) {
            std::erase(labels, std::string("UNREAD"));
            break;
        }
    }
    return labels;
}

std::vector<std::string> loadEmlFiles(GmailMailboxModel& model, const std::filesystem::path& directory,
                                      const GmailAddOptions& options,
                                      const std::function<std::vector<std::string>(std::string_view raw)>& labelsOf) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file())
            continue;
        const std::string name = entry.path().filename().string();
        if (name.starts_with("LICENSE") || name.starts_with("COPYING") || name.starts_with("README"))
            continue;
        files.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting makes the messages and the returned ids
    // come out alike on every machine.
    std::sort(files.begin(), files.end());
    std::vector<std::string> ids;
    for (const auto& file : files) {
        const std::string raw = readFile(file);
        // A fresh copy for each message, so labels chosen for one file do not carry over to the
        // next.
        GmailAddOptions messageOptions = options;
        if (labelsOf) messageOptions.labelIds = labelsOf(raw);
        ids.push_back(model.addMessage(raw, messageOptions));
    }
    return ids;
}

// GMime only finds where each message begins and ends. The offsets it reports index `contents`,
// because the stream holds the same bytes from position zero.
std::vector<std::string> loadMbox(GmailMailboxModel& model, const std::filesystem::path& file,
                                  const GmailAddOptions& options,
                                  const std::function<std::vector<std::string>(std::string_view raw)>& labelsOf) {
    ensureGMimeInitialised();
    const std::string contents = readFile(file);
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(contents.data(), contents.size()));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MBOX);
    // Lets a body with a Content-Length header contain lines that start with "From " without being
    // split there.
    g_mime_parser_set_respect_content_length(parser.get(), TRUE);
    std::vector<std::string> ids;
    while (!g_mime_parser_eos(parser.get())) {
        GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
        // A message that cannot be parsed ends the loop; those already added stay in the model and
        // their ids are returned.
        if (!message)
            break;
        // The original bytes, not GMime's re-serialisation, so the raw form stays as received.
        const auto begin = static_cast<std::size_t>(g_mime_parser_get_headers_begin(parser.get()));
        // GMime reports a failed offset as -1, which the cast turns into a huge number. The clamp
        // handles that for the end, and the check below skips the message when it happens to the
        // beginning.
        const auto end = std::min(static_cast<std::size_t>(g_mime_parser_tell(parser.get())), contents.size());
        if (begin >= end)
            continue;
        std::string raw = contents.substr(begin, end - begin);
        // Drop the blank line that separates the message from the next From_ line.
        while (raw.ends_with("\n\n"))
            raw.pop_back();
        GmailAddOptions messageOptions = options;
        if (labelsOf) messageOptions.labelIds = labelsOf(raw);
        ids.push_back(model.addMessage(raw, messageOptions));
    }
    return ids;
}

}  // namespace nalvo::test

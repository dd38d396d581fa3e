/*
 * Serves a Gmail-like REST API over HTTP, backed by GmailMailboxModel objects, with faults and
 * delays that a test can script. Each request enters through handle(), which records it, picks the
 * first fault rule that applies, resolves the bearer token to a mailbox, waits out the latency or
 * hold, and then answers from the fault or from route(). route() splits the path into segments,
 * calls the model and wraps the outcome in a Reply, which handle() turns into the HTTP response.
 * One mutex guards the settings, request log, counters and fault rules; it is released before the
 * token callbacks, the waits and the model calls run. The condition variable changed_ wakes held
 * handlers as well as tests blocked in waitUntil().
 */
#include "support/StatefulGmailServer.h"

#include "support/Bounds.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <stdexcept>

namespace nalvo::test {

namespace {

using nlohmann::json;

// Used when a listing request has no maxResults; messages, history and drafts share it through
// pageSize() in route().
constexpr std::size_t kDefaultPageSize = 100;
constexpr std::size_t kMaxPageSize = 500;

// Builds the error envelope with the HTTP code inside the body, where Reply::error reads it back.
// The errors list is built with json::array so that its single entry stays an array and does not
// depend on how nested braces are interpreted.
json gmailError(int code, const std::string& message, const std::string& reason, const std::string& status) {
    return {{"error",
             {{"code", code},
              {"message", message},
              {"errors", json::array({{{"message", message}, {"domain", "global"}, {"reason", reason}}})},
              {"status", status}}}};
}

json notFound() { return gmailError(404, "Requested entity was not found.", "notFound", "NOT_FOUND"); }

json badRequest(const std::string& message) { return gmailError(400, message, "invalidArgument", "INVALID_ARGUMENT"); }

// Gives the body for a status fault that brings none of its own, and for the 401 sent on a bad
// token. Other codes share one generic body: 503 gets the status UNAVAILABLE, while 418 gets
// UNKNOWN.
std::string defaultErrorBody(int status) {
    switch (status) {
    case 401:
        return gmailError(401,
                          "Request had invalid authentication credentials. Expected OAuth 2 access token, login "
                          "cookie or other valid authentication credential.",
                          "authError", "UNAUTHENTICATED")
            .dump();
    // The reason is rateLimitExceeded although the status says PERMISSION_DENIED, so a client has
    // to read the reason to see that this 403 is about quota. A test that needs another kind of
    // 403 must put a body in its fault.
    case 403:
        return gmailError(403, "Quota exceeded for quota metric 'Queries'.", "rateLimitExceeded", "PERMISSION_DENIED")
            .dump();
    case 404:
        return notFound().dump();
    case 429:
        return gmailError(429, "Too many concurrent requests for user.", "rateLimitExceeded", "RESOURCE_EXHAUSTED")
            .dump();
    default:
        return gmailError(status, "Backend Error", "backendError", status >= 500 ? "UNAVAILABLE" : "UNKNOWN").dump();
    }
}

// Empty segments are dropped, so leading, trailing and doubled slashes make no difference:
// "/messages//18c/" gives "messages" and "18c". An empty path gives an empty list, which route()
// answers with 404.
std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> segments;
    while (!path.empty()) {
        if (path.front() == '/') {
            path.remove_prefix(1);
            continue;
        }
        const auto slash = path.find('/');
        segments.emplace_back(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash);
    }
    return segments;
}

// Accepts plain decimal digits only, and the whole text must be consumed. "42" gives 42, while "",
// "-1", "12x" and a value beyond 64 bits all give nullopt, so callers can treat every bad number
// alike.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Page tokens are opaque to clients; inside they name the position after which the next page starts.
std::string makeToken(const std::string& kind, const std::string& position) {
    return base64URLEncode(kind + ":" + position);
}

// The kind is checked as a prefix so that a token from one listing is refused by another: "h:150"
// read with kind "m" gives nullopt. Otherwise the text after the colon is returned, and the caller
// still has to validate it.
std::optional<std::string> readToken(const std::string& kind, std::string_view token) {
    const auto text = base64URLDecode(token);
    if (!text || text->rfind(kind + ":", 0) != 0)
        return std::nullopt;
    return text->substr(kind.size() + 1);
}

// A missing format means full, while an unknown word gives nullopt, which the callers turn into a
// 400.
std::optional<GmailMessageFormat> parseFormat(const std::optional<std::string>& format) {
    if (!format || *format == "full")
        return GmailMessageFormat::full;
    if (*format == "metadata")
        return GmailMessageFormat::metadata;
    if (*format == "minimal")
        return GmailMessageFormat::minimal;
    if (*format == "raw")
        return GmailMessageFormat::raw;
    return std::nullopt;
}

// A missing key, a value that is not an array and entries that are not strings are skipped without
// an error, so a body lacking the key behaves like one with an empty list.
std::vector<std::string> stringList(const json& body, const char* key) {
    std::vector<std::string> values;
    if (const auto found = body.find(key); found != body.end() && found->is_array())
        for (const auto& value : *found)
            if (value.is_string())
                values.push_back(value.get<std::string>());
    return values;
}

// A value of the wrong type counts as absent, so {"name": 5} is treated like a body without a
// name.
std::optional<std::string> optionalString(const json& body, const char* key) {
    if (const auto found = body.find(key); found != body.end() && found->is_string())
        return found->get<std::string>();
    return std::nullopt;
}

}  // namespace

// Separates choosing an answer from writing it to httplib, so route() can return from any branch.
// When drop is set, handle() ignores the other fields and breaks the connection off.
struct StatefulGmailServer::Reply {
    int status = 200;
    std::string body;
    HeaderList headers;
    bool drop = false;

    static Reply ok(const json& body) { return {200, body.dump(), {}, false}; }
    static Reply noContent() { return {204, "", {}, false}; }
    // Takes the HTTP status from the body itself, so the two cannot disagree. The body must
    // therefore have the shape that gmailError() builds.
    static Reply error(const json& body) { return {body["error"]["code"].get<int>(), body.dump(), {}, false}; }
};

// The HTTP callback captures this, so the object must stay at its address and outlive the
// handlers; the destructor stops the server before the members go away.
StatefulGmailServer::StatefulGmailServer(std::string accessToken, std::string emailAddress)
    : model_(std::move(emailAddress)),
      accessToken_(std::move(accessToken)),
      server_("StatefulGmailServer",
              [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); }) {}

// stopping_ has to be set and announced before the server is stopped: a handler in a hold waits
// without a time limit, and only this flag or a release gets it out.
StatefulGmailServer::~StatefulGmailServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    server_.stop();
}

std::string StatefulGmailServer::apiBaseURL() const { return baseURL() + std::string(kBasePath); }

void StatefulGmailServer::setAccessToken(std::string token) {
    std::lock_guard lock(mutex_);
    accessToken_ = std::move(token);
}

// Replaces the comparison with the fixed token, but is consulted only while no owner function is
// set. The function is called from handler threads without the lock held.
void StatefulGmailServer::setAccessTokenCheck(std::function<bool(const std::string&)> check) {
    std::lock_guard lock(mutex_);
    tokenCheck_ = std::move(check);
}

// Takes precedence over both the fixed token and the check function: a token is valid exactly when
// this function names an owner, and that address also selects the mailbox.
void StatefulGmailServer::setAccessTokenOwner(std::function<std::optional<std::string>(const std::string&)> owner) {
    std::lock_guard lock(mutex_);
    tokenOwner_ = std::move(owner);
}

// Adding an address twice returns the existing mailbox with its content. The map holds pointers,
// so the returned reference stays valid while further mailboxes are added.
GmailMailboxModel& StatefulGmailServer::addMailbox(std::string emailAddress) {
    std::lock_guard lock(mutex_);
    // The lookup copies the address into the key, which must happen before the next line moves the
    // string into the model.
    auto& mailbox = otherMailboxes_[emailAddress];
    if (!mailbox) mailbox = std::make_unique<GmailMailboxModel>(std::move(emailAddress));
    return *mailbox;
}

// An unknown or missing address falls back to the main mailbox. It takes the mutex itself, so it
// must not be called with the lock held.
GmailMailboxModel& StatefulGmailServer::mailboxOf(const std::optional<std::string>& emailAddress) {
    std::lock_guard lock(mutex_);
    if (emailAddress) {
        const auto found = otherMailboxes_.find(*emailAddress);
        if (found != otherMailboxes_.end()) return *found->second;
    }
    return model_;
}

// handle() copies the value when a request arrives, so requests already waiting keep the latency
// they started with.
void StatefulGmailServer::setLatency(std::chrono::milliseconds latency) {
    std::lock_guard lock(mutex_);
    latency_ = latency;
}

// The count starts at zero here, so nth is relative to the moment the rule was added: nth = 1 is
// the first matching request after this call. Rules are tried in the order they were added.
void StatefulGmailServer::addFault(GmailFault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back({std::move(fault), 0});
}

// Requests already caught by a fault hold their own copy of it, so a held one stays held until
// releaseHeld() or destruction.
void StatefulGmailServer::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// A counter serves better than a flag because it needs no reset: requests held at generation 3 go
// on when it becomes 4, while a request arriving afterwards notes 4 and waits for the next
// release.
void StatefulGmailServer::releaseHeld() {
    {
        std::lock_guard lock(mutex_);
        ++releaseGeneration_;
    }
    changed_.notify_all();
}

std::vector<RecordedRequest> StatefulGmailServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// The path prefix is relative to the API base path, and an empty method matches every method.
// Being a prefix, a path for the message list also counts requests below it, such as sends and
// single messages.
std::size_t StatefulGmailServer::requestCount(std::string_view method, std::string_view pathPrefix) const {
    std::lock_guard lock(mutex_);
    const std::string prefix = std::string(kBasePath) + std::string(pathPrefix);
    std::size_t count = 0;
    for (const auto& request : requests_)
        if ((method.empty() || request.method == method) && request.path.rfind(prefix, 0) == 0)
            ++count;
    return count;
}

void StatefulGmailServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::size_t StatefulGmailServer::inFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

std::size_t StatefulGmailServer::maxInFlight() const {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
}

// Restarts from the current load and not from zero, since requests still running would otherwise
// be left out of the new maximum.
void StatefulGmailServer::resetMaxInFlight() {
    std::lock_guard lock(mutex_);
    maxInFlight_ = inFlight_;
}

// Returns true as soon as the predicate holds, and otherwise the predicate's value once the
// deadline has passed. The predicate must be called without the lock because the mutex is not
// recursive and the accessors take it.
bool StatefulGmailServer::waitUntil(const std::function<bool(const StatefulGmailServer&)>& predicate,
                                    std::chrono::milliseconds timeout) const {
    // The predicate reads counters through the public (locking) accessors, so it is polled
    // on each change notification with the lock released.
    const auto deadline = std::chrono::steady_clock::now() + test::bound(timeout);
    while (!predicate(*this)) {
        // A notification can arrive between the predicate call and this lock and would then be
        // missed. Each wait is therefore capped at 20 ms, so such a change is noticed at the next
        // round at the latest, not only at the deadline.
        std::unique_lock lock(mutex_);
        if (changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            return predicate(*this);
        }
    }
    return true;
}

// Waits in one of two ways: with heldAt until the release counter differs from it, ignoring the
// duration, or else for the duration. Shutdown ends both early, and a zero duration returns at
// once.
void StatefulGmailServer::pause(std::chrono::milliseconds duration, std::optional<std::uint64_t> heldAt) {
    std::unique_lock lock(mutex_);
    // If the counter was 3 on arrival and a release has already made it 4, the condition is true
    // at once and the handler does not block, even though the release came before this wait.
    if (heldAt) {
        changed_.wait(lock, [&] { return stopping_ || releaseGeneration_ != *heldAt; });
    } else if (duration.count() > 0) {
        changed_.wait_for(lock, duration, [&] { return stopping_; });
    }
}

// Runs on the HTTP server's threads, possibly several at once. Settings are copied under the lock
// at arrival and used afterwards without it, so a change made while a request waits applies to
// later requests only.
void StatefulGmailServer::handle(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    if (const auto question = request.target.find('?'); question != std::string::npos)
        recorded.rawQuery = request.target.substr(question + 1);
    recorded.query = parseQuery(recorded.rawQuery);
    for (const auto& [name, value] : request.headers)
        recorded.headers.emplace_back(name, value);
    recorded.body = request.body;

    // Stays empty for a path outside the API; such a request matches only fault rules with an
    // empty prefix, and gets a 404 if nothing else answers first.
    const std::string relative = recorded.path.rfind(kBasePath, 0) == 0 ? recorded.path.substr(kBasePath.size()) : "";
    std::chrono::milliseconds latency{0};
    std::optional<GmailFault> fault;
    std::string token;
    std::function<bool(const std::string&)> tokenCheck;
    std::function<std::optional<std::string>(const std::string&)> tokenOwner;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        // Taken together with the in-flight count, so a release seen by a waiting test applies.
        generation = releaseGeneration_;
        // Logged before faults and authorization are decided, so requests() also shows calls that
        // are later refused, held or dropped.
        requests_.push_back(recorded);
        ++inFlight_;
        maxInFlight_ = std::max(maxInFlight_, inFlight_);
        latency = latency_;
        token = accessToken_;
        tokenCheck = tokenCheck_;
        tokenOwner = tokenOwner_;
        // The loop goes on after a fault has been chosen, so that every matching rule counts the
        // request.
        for (auto& rule : faults_) {
            if ((!rule.fault.method.empty() && rule.fault.method != recorded.method) ||
                relative.rfind(rule.fault.pathPrefix, 0) != 0)
                continue;
            ++rule.seen;
            // The first applicable rule wins. With rule A lacking nth and rule B having nth = 2,
            // both matching, the second request brings B to 2 but A is already chosen; B's turn
            // has then passed, as its count moves on to 3.
            if (!fault && (!rule.fault.nth || *rule.fault.nth == rule.seen))
                fault = rule.fault;
        }
    }
    changed_.notify_all();

    // Whose mailbox the request reaches: the owner of its token when several are served.
    const auto bearer = [&]() -> std::optional<std::string> {
        // The scheme is matched exactly, including case and the single space; the 7 is the length
        // of "Bearer ". A missing header becomes an empty string and so yields no token.
        const auto authorization = recorded.header("Authorization").value_or("");
        if (!authorization.starts_with("Bearer ")) return std::nullopt;
        return authorization.substr(7);
    }();
    std::optional<std::string> owner;
    bool authorized = false;
    // Without an owner function, owner stays empty and the main mailbox is used. The result is
    // fixed before the waits below, so a token replaced during a hold does not affect this
    // request.
    if (tokenOwner) {
        owner = bearer ? tokenOwner(*bearer) : std::nullopt;
        authorized = owner.has_value();
    } else {
        authorized = bearer && (tokenCheck ? tokenCheck(*bearer) : *bearer == token);
    }
    GmailMailboxModel& model = mailboxOf(owner);

    Reply reply;
    // The general latency comes first and a delay fault adds to it: 50 ms latency and a 200 ms
    // delay make about 250 ms.
    pause(latency);
    if (fault && fault->action == GmailFaultAction::delay)
        pause(fault->delay);
    // Uses the generation noted on arrival, not the current one. A test may see the request in
    // flight and release it before this line is reached; reading the counter here would miss that
    // release and wait for another.
    if (fault && (fault->action == GmailFaultAction::hold || fault->action == GmailFaultAction::holdThenStatus))
        pause({}, generation);

    // Fault answers come before the authorization check, so a scripted status is sent even to a
    // request with a bad token. Faults of kind delay and hold match none of these branches and
    // continue to the normal answer, which reflects the mailbox as it is after the wait.
    if (fault && (fault->action == GmailFaultAction::status || fault->action == GmailFaultAction::holdThenStatus)) {
        reply = {fault->status, fault->body.empty() ? defaultErrorBody(fault->status) : fault->body, fault->headers, false};
    } else if (fault && fault->action == GmailFaultAction::malformedBody) {
        // The status is 200 on purpose: only parsing the body, which has a missing quote and ends
        // inside an array, reveals the failure.
        reply = {200, R"({"id": "18c2a4f0, "threadId": [)", {}, false};
    } else if (fault && fault->action == GmailFaultAction::dropConnection) {
        reply.drop = true;
    } else if (!authorized) {
        reply = {401, defaultErrorBody(401), {{"WWW-Authenticate", R"(Bearer realm="https://accounts.google.com/", error="invalid_token")"}}, false};
    } else if (recorded.path.rfind(kBasePath, 0) != 0) {
        reply = Reply::error(notFound());
    } else {
        try {
            // Branches in route() report bad input by throwing. JSON errors, such as an unparsable
            // body, get one fixed message, while std::invalid_argument supplies its own text; both
            // become a 400.
            reply = route(model, recorded, relative);
        } catch (const json::exception&) {
            reply = Reply::error(badRequest("Invalid JSON payload received."));
        } catch (const std::invalid_argument& error) {
            reply = Reply::error(badRequest(error.what()));
        }
    }

    {
        // The request stops counting before its response is written, so a test that sees no
        // requests in flight cannot conclude that the client has its answer yet.
        std::lock_guard lock(mutex_);
        --inFlight_;
    }
    changed_.notify_all();

    if (reply.drop) {
        // The promised length never arrives: the client sees the connection close mid-answer.
        response.set_content_provider(
            1024, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        response.set_header(name, value);
    if (!reply.body.empty())
        response.set_content(reply.body, "application/json; charset=UTF-8");
}

// Matches on resource, segment count and method in turn; a combination that no branch takes falls
// through to the 404 at the end, including a known path with the wrong method. The mutex is not
// held here.
StatefulGmailServer::Reply StatefulGmailServer::route(GmailMailboxModel& model, const RecordedRequest& request,
                                                          const std::string& relativePath) {
    const auto segments = splitPath(relativePath);
    const std::string& method = request.method;
    // Takes the first value of a repeated parameter; parameters that may repeat, such as labelIds,
    // are read with queryValues() instead.
    const auto query = [&](std::string_view name) -> std::optional<std::string> {
        const auto values = request.queryValues(name);
        if (values.empty())
            return std::nullopt;
        return values.front();
    };
    const auto pageSize = [&]() -> std::size_t {
        const auto text = query("maxResults");
        if (!text)
            return kDefaultPageSize;
        const auto value = parseNumber(*text);
        if (!value)
            throw std::invalid_argument("Invalid value for maxResults: " + *text);
        // A maxResults of 0 becomes 1 and 9000 becomes 500, without an error. The lower bound also
        // matters to the message listing, which reads the entry at size - 1.
        return std::clamp<std::size_t>(*value, 1, kMaxPageSize);
    };
    // An empty body counts as an empty object, so required fields are reported as missing and not
    // as a JSON error.
    const auto body = [&] { return request.body.empty() ? json::object() : json::parse(request.body); };
    const auto decodeRaw = [](const json& holder) {
        const auto raw = optionalString(holder, "raw");
        if (!raw)
            throw std::invalid_argument("'raw' RFC822 payload message string or uploading message via /upload/* URL required");
        const auto bytes = base64URLDecode(*raw);
        if (!bytes)
            throw std::invalid_argument("Invalid value for ByteString: " + *raw);
        return *bytes;
    };
    // The message is dereferenced without a check, so the id must exist in the model; callers use
    // it after a successful send, import or change.
    const auto minimalRef = [&](const std::string& id) {
        auto message = model.messageJSON(id, GmailMessageFormat::minimal);
        return json{{"id", (*message)["id"]}, {"threadId", (*message)["threadId"]},
                    {"labelIds", message->value("labelIds", json::array())}};
    };
    // Called before the model is changed, so one unknown label rejects the whole request and
    // leaves the messages as they were. Callers pass the labels to be added; unknown ones in a
    // removal list cause no error here.
    const auto knownLabels = [&](const std::vector<std::string>& ids) {
        for (const auto& id : ids)
            if (!model.label(id))
                throw std::invalid_argument("Invalid label: " + id);
    };

    if (segments.empty())
        return Reply::error(notFound());
    const std::string& resource = segments[0];

    if (resource == "profile" && segments.size() == 1 && method == "GET")
        return Reply::ok(model.profileJSON());

    if (resource == "labels") {
        if (segments.size() == 1 && method == "GET")
            return Reply::ok(model.labelsListJSON());
        if (segments.size() == 1 && method == "POST") {
            const json request_ = body();
            const auto name = optionalString(request_, "name");
            if (!name || name->empty())
                throw std::invalid_argument("Invalid label name");
            // Names are compared exactly, so names that differ only in case do not conflict here.
            for (const auto& label : model.labels())
                if (label.name == *name)
                    return Reply::error(gmailError(409, "Label name exists or conflicts", "conflict", "ALREADY_EXISTS"));
            std::optional<std::string> background, text;
            if (const auto color = request_.find("color"); color != request_.end() && color->is_object()) {
                background = optionalString(*color, "backgroundColor");
                text = optionalString(*color, "textColor");
            }
            const std::string id = model.addUserLabel(*name, background, text,
                                                       optionalString(request_, "labelListVisibility").value_or("labelShow"),
                                                       optionalString(request_, "messageListVisibility").value_or("show"));
            // The id has just been created, so the label is there to dereference. The totals are
            // then removed, which leaves them to the GET answers.
            auto label = *model.labelJSON(id);
            for (const char* count : {"messagesTotal", "messagesUnread", "threadsTotal", "threadsUnread"})
                label.erase(count);
            return Reply::ok(label);
        }
        if (segments.size() == 2 && method == "GET") {
            if (auto label = model.labelJSON(segments[1]))
                return Reply::ok(*label);
            return Reply::error(notFound());
        }
        if (segments.size() == 2 && method == "DELETE")
            return model.removeLabel(segments[1]) ? Reply::noContent() : Reply::error(notFound());
        if (segments.size() == 2 && (method == "PUT" || method == "PATCH")) {
            auto label = model.label(segments[1]);
            if (!label)
                return Reply::error(notFound());
            // PATCH keeps what the body leaves out; PUT replaces the whole label.
            const json request_ = body();
            const bool patch = method == "PATCH";
            // For a body of {"name": "X"}, PATCH keeps the current visibility settings, while PUT
            // clears them to nullopt.
            const auto field = [&](const char* key, std::optional<std::string> current) {
                const auto value = optionalString(request_, key);
                return value ? value : (patch ? current : std::nullopt);
            };
            // The name is the exception to the PUT rule: the fallback keeps the old one, so a
            // label cannot lose its name.
            label->name = field("name", label->name).value_or(label->name);
            label->labelListVisibility = field("labelListVisibility", label->labelListVisibility);
            label->messageListVisibility = field("messageListVisibility", label->messageListVisibility);
            // Colours follow the same rule as field(), applied to each of the two separately: a
            // PATCH with only textColor keeps the background, and a PUT with only textColor clears
            // it.
            const json color = request_.value("color", json::object());
            label->backgroundColor = optionalString(color, "backgroundColor") ? optionalString(color, "backgroundColor")
                                     : patch ? label->backgroundColor : std::nullopt;
            label->textColor = optionalString(color, "textColor") ? optionalString(color, "textColor")
                               : patch ? label->textColor : std::nullopt;
            if (!model.updateLabel(*label))
                throw std::invalid_argument("Invalid label update: system labels cannot be changed");
            auto answer = *model.labelJSON(label->id);
            for (const char* count : {"messagesTotal", "messagesUnread", "threadsTotal", "threadsUnread"})
                answer.erase(count);
            return Reply::ok(answer);
        }
    }

    if (resource == "messages") {
        if (segments.size() == 1 && method == "GET") {
            const std::size_t size = pageSize();
            std::optional<GmailListKey> after;
            if (const auto token = query("pageToken"); token && !token->empty()) {
                const auto position = readToken("m", *token);
                // The position has the form date:sequence, for example "1700000000000:42", split
                // at the first colon. A token that could not be read leaves colon at npos, so both
                // numbers are missing and the request ends in a 400.
                const auto colon = position ? position->find(':') : std::string::npos;
                const auto date = colon != std::string::npos ? parseNumber(position->substr(0, colon)) : std::nullopt;
                const auto sequence = colon != std::string::npos ? parseNumber(position->substr(colon + 1)) : std::nullopt;
                if (!date || !sequence)
                    throw std::invalid_argument("Invalid pageToken");
                after = GmailListKey{static_cast<std::int64_t>(*date), *sequence};
            }
            const bool includeSpamTrash = query("includeSpamTrash") == "true";
            // The result holds every match after the given key, not just one page; the code below
            // cuts it to size and uses the surplus to tell whether another page follows.
            const auto listed = model.listMessages(request.queryValues("labelIds"), query("q").value_or(""),
                                                    includeSpamTrash, after);
            json answer = json::object();
            json messages = json::array();
            for (std::size_t i = 0; i < listed.size() && i < size; ++i)
                messages.push_back({{"id", listed[i].ref.id}, {"threadId", listed[i].ref.threadId}});
            if (!messages.empty())
                answer["messages"] = std::move(messages);
            if (listed.size() > size) {
                // The token names the last message on this page, not the first of the next. With
                // 250 matches and a size of 100, entries 0 to 99 are sent, the token comes from
                // entry 99, and the estimate says 250.
                const auto& last = listed[size - 1].key;
                answer["nextPageToken"] =
                    makeToken("m", std::to_string(last.internalDateMs) + ":" + std::to_string(last.sequence));
            }
            answer["resultSizeEstimate"] = listed.size();
            return Reply::ok(answer);
        }
        // The fixed names batchModify, batchDelete, send and import must be tested before the
        // general branch below, which takes the second segment for a message id.
        if (segments.size() == 2 && method == "POST" && segments[1] == "batchModify") {
            const json request_ = body();
            const auto add = stringList(request_, "addLabelIds");
            const auto remove = stringList(request_, "removeLabelIds");
            knownLabels(add);
            const auto ids = stringList(request_, "ids");
            // Gmail's own limit per request.
            if (ids.size() > 1000)
                throw std::invalid_argument("Too many ids: at most 1000 per request");
            // The result of each change is ignored, so ids that are not in the mailbox do not fail
            // the batch; the answer is 204 either way.
            for (const auto& id : ids)
                model.modifyLabels(id, add, remove);
            return Reply::noContent();
        }
        if (segments.size() == 2 && method == "POST" && segments[1] == "batchDelete") {
            for (const auto& id : stringList(body(), "ids"))
                model.deleteMessage(id);
            return Reply::noContent();
        }
        if (segments.size() == 2 && method == "POST" && segments[1] == "send") {
            const json request_ = body();
            const auto sent = model.sendMessage(decodeRaw(request_), optionalString(request_, "threadId"));
            return Reply::ok(minimalRef(sent.id));
        }
        if (segments.size() == 2 && method == "POST" && segments[1] == "import") {
            const json request_ = body();
            const auto labelIds = stringList(request_, "labelIds");
            knownLabels(labelIds);
            // With any internalDateSource other than receivedTime, the date stays unset and is
            // left to the model; without the parameter, the current time is used.
            GmailAddOptions options{labelIds, optionalString(request_, "threadId"), std::nullopt};
            if (query("internalDateSource").value_or("receivedTime") == "receivedTime")
                options.internalDateMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count();
            return Reply::ok(minimalRef(model.addMessage(decodeRaw(request_), options)));
        }
        if (segments.size() >= 2) {
            const std::string& id = segments[1];
            // Existence is checked before anything else, so an unknown id gives 404 even when the
            // format or the labels are invalid too.
            if (!model.hasMessage(id))
                return Reply::error(notFound());
            if (segments.size() == 2 && method == "GET") {
                const auto format = parseFormat(query("format"));
                if (!format)
                    throw std::invalid_argument("Invalid value at 'format'");
                if (auto message = model.messageJSON(id, *format, request.queryValues("metadataHeaders")))
                    return Reply::ok(*message);
                return Reply::error(notFound());
            }
            if (segments.size() == 2 && method == "DELETE")
                return model.deleteMessage(id) ? Reply::noContent() : Reply::error(notFound());
            if (segments.size() == 3 && method == "POST" && segments[2] == "trash")
                return model.trashMessage(id) ? Reply::ok(minimalRef(id)) : Reply::error(notFound());
            if (segments.size() == 3 && method == "POST" && segments[2] == "untrash")
                return model.untrashMessage(id) ? Reply::ok(minimalRef(id)) : Reply::error(notFound());
            if (segments.size() == 3 && method == "POST" && segments[2] == "modify") {
                const json request_ = body();
                const auto add = stringList(request_, "addLabelIds");
                knownLabels(add);
                return model.modifyLabels(id, add, stringList(request_, "removeLabelIds")) ? Reply::ok(minimalRef(id))
                                                                                          : Reply::error(notFound());
            }
            if (segments.size() == 4 && method == "GET" && segments[2] == "attachments") {
                if (auto attachment = model.attachmentJSON(id, segments[3]))
                    return Reply::ok(*attachment);
                return Reply::error(notFound());
            }
        }
    }

    if (resource == "history" && segments.size() == 1 && method == "GET") {
        const auto startText = query("startHistoryId");
        const auto start = startText ? parseNumber(*startText) : std::nullopt;
        if (!start)
            throw std::invalid_argument("Invalid startHistoryId");
        // The larger of start and token counts: start 100 with a token for 150 continues after
        // 150, while a token older than the start cannot move the request backwards.
        std::uint64_t startAfter = *start;
        if (const auto token = query("pageToken"); token && !token->empty()) {
            const auto position = readToken("h", *token);
            const auto last = position ? parseNumber(*position) : std::nullopt;
            if (!last)
                throw std::invalid_argument("Invalid pageToken");
            startAfter = std::max(startAfter, *last);
        }
        // Gmail keeps history for a limited time; a start point older than that is not found.
        if (startAfter < model.historyFloor())
            return Reply::error(notFound());
        const auto page = model.historyPage(startAfter, pageSize());
        json answer = json::object();
        if (!page.records.empty())
            answer["history"] = page.records;
        if (page.more)
            answer["nextPageToken"] = makeToken("h", std::to_string(page.lastId));
        // Sent on every page, also when there are no records, and taken from the mailbox as a
        // whole; the last record on this page is named by the page token instead.
        answer["historyId"] = std::to_string(model.historyId());
        return Reply::ok(answer);
    }

    if (resource == "threads" && segments.size() == 2 && method == "GET") {
        // Threads cannot be fetched as raw, so that format is refused just like an unknown word.
        const auto format = parseFormat(query("format"));
        if (!format || *format == GmailMessageFormat::raw)
            throw std::invalid_argument("Invalid value at 'format'");
        if (auto thread = model.threadJSON(segments[1], *format, request.queryValues("metadataHeaders")))
            return Reply::ok(*thread);
        return Reply::error(notFound());
    }

    if (resource == "drafts") {
        // The braces around "DRAFT" make a JSON array with one string, which is the form a client
        // expects for labelIds.
        const auto draftAnswer = [&](const GmailModelDraftRef& draft) {
            return json{{"id", draft.id},
                        {"message", {{"id", draft.message.id}, {"threadId", draft.message.threadId}, {"labelIds", {"DRAFT"}}}}};
        };
        if (segments.size() == 1 && method == "GET") {
            const std::size_t size = pageSize();
            std::size_t offset = 0;
            if (const auto token = query("pageToken"); token && !token->empty()) {
                const auto position = readToken("d", *token);
                const auto value = position ? parseNumber(*position) : std::nullopt;
                if (!value)
                    throw std::invalid_argument("Invalid pageToken");
                // Draft tokens hold an offset, unlike message tokens. With 250 drafts and a size
                // of 100, the pages start at 0, 100 and 200; the last has no token because 300 is
                // not below 250. A draft removed between two pages shifts the later ones.
                offset = *value;
            }
            const auto drafts = model.drafts();
            json answer = json::object();
            json list = json::array();
            for (std::size_t i = offset; i < drafts.size() && i < offset + size; ++i)
                list.push_back({{"id", drafts[i].id},
                                {"message", {{"id", drafts[i].message.id}, {"threadId", drafts[i].message.threadId}}}});
            if (!list.empty())
                answer["drafts"] = std::move(list);
            if (offset + size < drafts.size())
                answer["nextPageToken"] = makeToken("d", std::to_string(offset + size));
            answer["resultSizeEstimate"] = drafts.size();
            return Reply::ok(answer);
        }
        if (segments.size() == 1 && method == "POST") {
            const json request_ = body();
            // A body without a message becomes an empty object, so decodeRaw() reports the missing
            // raw text with a 400.
            const json message = request_.value("message", json::object());
            return Reply::ok(draftAnswer(model.createDraft(decodeRaw(message), optionalString(message, "threadId"))));
        }
        // The draft id comes from the body, since "send" occupies the place of the id in the path.
        // The answer describes the sent message, not the draft.
        if (segments.size() == 2 && method == "POST" && segments[1] == "send") {
            const auto id = optionalString(body(), "id");
            if (!id)
                throw std::invalid_argument("Invalid draft id");
            if (const auto sent = model.sendDraft(*id))
                return Reply::ok(minimalRef(sent->id));
            return Reply::error(notFound());
        }
        if (segments.size() == 2 && method == "GET") {
            const auto format = parseFormat(query("format"));
            if (!format)
                throw std::invalid_argument("Invalid value at 'format'");
            if (auto draft = model.draftJSON(segments[1], *format))
                return Reply::ok(*draft);
            return Reply::error(notFound());
        }
        if (segments.size() == 2 && method == "PUT") {
            const json request_ = body();
            const json message = request_.value("message", json::object());
            // The raw text is decoded before the model looks for the draft, so a missing or
            // invalid raw gives 400 even when the draft id is unknown.
            if (const auto draft = model.updateDraft(segments[1], decodeRaw(message), optionalString(message, "threadId")))
                return Reply::ok(draftAnswer(*draft));
            return Reply::error(notFound());
        }
        if (segments.size() == 2 && method == "DELETE")
            return model.deleteDraft(segments[1]) ? Reply::noContent() : Reply::error(notFound());
    }

    if (resource == "settings" && segments.size() == 2 && segments[1] == "sendAs" && method == "GET")
        return Reply::ok(model.sendAsJSON());

    return Reply::error(notFound());
}

}  // namespace nalvo::test

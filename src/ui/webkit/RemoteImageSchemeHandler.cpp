/*
 * Answers a web view's image requests, at once or after a fetch on a worker thread. start() ends
 * refused and ready-made answers on the spot; for a fetch it stores the request in active_ under a
 * new id and submits the work. The worker never touches the handler: it posts its result to the
 * main context, where finish() looks up the id and answers. stopAll() empties the same map, so
 * whichever of the two takes an entry first is the one that answers the request and drops its
 * reference.
 */
#include "ui/webkit/RemoteImageSchemeHandler.h"

#include "base/Background.h"
#include "base/CancelledError.h"
#include "render/RemoteImageScheme.h"

#include <glib.h>

#include <functional>
#include <utility>

namespace nalvo::render {

namespace {

// Maps a failure to a WebKit network error. An oversized image and a bad server response keep the
// general code and change only the message; a network failure keeps both defaults.
void finishWithError(WebKitURISchemeRequest* request, ImageSchemeFailure failure) {
    int code = WEBKIT_NETWORK_ERROR_FAILED;
    const char* message = "The image could not be loaded";
    switch (failure) {
    case ImageSchemeFailure::unsupportedURL:
        code = WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL;
        message = "Unsupported image address";
        break;
    case ImageSchemeFailure::cancelled:
        code = WEBKIT_NETWORK_ERROR_CANCELLED;
        message = "Cancelled";
        break;
    case ImageSchemeFailure::dataLengthExceedsMaximum:
        message = "The image is too large";
        break;
    case ImageSchemeFailure::badServerResponse:
        message = "Bad server response";
        break;
    case ImageSchemeFailure::network:
        break;
    }
    GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, code, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finishWithResponse(WebKitURISchemeRequest* request, const ImageSchemeResponse& answer) {
    // g_bytes_new copies the body, so the stream doesn't depend on `answer` after this function
    // returns.
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    // For "image/png ; q=1" the cut at the semicolon leaves "image/png " and the loop drops the
    // trailing space. Without a semicolon, find() gives npos and the whole value is kept.
    if (const auto* type = answer.header("Content-Type")) {
        // The MIME type alone: parameters stay in the header.
        std::string mime = type->substr(0, type->find(';'));
        while (!mime.empty() && mime.back() == ' ') mime.pop_back();
        webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    }
    // The response takes ownership of the headers, which is why they aren't released below with
    // the other objects.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Runs `work` on the main context's thread.
void postToMain(std::function<void()> work) {
    // The callable moves to the heap to outlive this call. The source runs it once, and the
    // destroy callback then deletes it.
    auto* heap = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

// Workers get only a weak pointer to life_, through which a posted result can tell whether the
// handler still exists.
RemoteImageSchemeHandler::RemoteImageSchemeHandler(std::shared_ptr<RemoteImageFetcher> fetcher)
    : fetcher_(std::move(fetcher)), life_(std::make_shared<Life>(Life{this})) {}

RemoteImageSchemeHandler::~RemoteImageSchemeHandler() {
    // Cleared before the requests are stopped, so a result already on its way finds no handler to
    // call.
    life_->handler = nullptr;
    stopAll();
}

void RemoteImageSchemeHandler::stopAll() {
    // Works on a local copy of the map, so active_ is already empty while the requests are being
    // answered. The clear() is there because a moved-from map has no guaranteed content.
    auto active = std::move(active_);
    active_.clear();
    for (auto& [id, entry] : active) {
        entry.stop.request_stop();
        // Released at once so the page stops waiting; a late fetch result finds no entry.
        finishWithError(entry.request, ImageSchemeFailure::cancelled);
        g_object_unref(entry.request);
    }
}

void RemoteImageSchemeHandler::start(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri) {
        finishWithError(request, ImageSchemeFailure::unsupportedURL);
        return;
    }
    SoupMessageHeaders* requestHeaders = webkit_uri_scheme_request_get_http_headers(request);
    // acceptsImage() is given null when the request has no headers or no Accept header.
    if (!acceptsImage(requestHeaders ? soup_message_headers_get_one(requestHeaders, "Accept") : nullptr)) {
        finishWithError(request, ImageSchemeFailure::unsupportedURL);
        return;
    }
    auto decision = decideImageSchemeRequest(uri, allowsInsecureContent, blocksTrackers);
    if (std::holds_alternative<ImageSchemeRefusal>(decision)) {
        finishWithError(request, std::get<ImageSchemeRefusal>(decision).failure);
        return;
    }
    if (auto* now = std::get_if<ImageSchemeAnswerNow>(&decision)) {
        finishWithResponse(request, now->response);
        return;
    }
    const std::string remote = std::get<ImageSchemeFetch>(decision).remoteURL;
    const std::uint64_t id = nextId_++;
    Active entry;
    // The answer comes after this call returns, so a reference keeps the request alive until
    // finish() or stopAll() drops it.
    entry.request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    // Taken before the entry is moved into the map, since a moved-from stop source no longer has a
    // stop state.
    const std::stop_token stop = entry.stop.get_token();
    active_.emplace(id, std::move(entry));

    std::weak_ptr<Life> life = life_;
    // Copied here so the worker doesn't read the handler's flag; a later change affects new
    // requests, not this fetch.
    const bool allowsHTTP = allowsInsecureContent;
    auto fetcher = fetcher_;
    // Capturing the shared fetcher keeps it alive for the fetch even if the handler is destroyed
    // meanwhile.
    detail::WorkerPool::shared().submit([life, id, stop, remote, allowsHTTP, fetcher] {
        std::optional<ImageFetchResponse> fetched;
        std::optional<ImageFetchError::Kind> error;
        bool cancelled = false;
        try {
            // Exceptions end on the worker as plain values, so exactly one of `fetched`, `error`
            // and `cancelled` is set when the result is posted.
            fetched = fetcher->fetch(remote, allowsHTTP, stop);
        } catch (const ImageFetchError& e) {
            error = e.kind();
        } catch (const CancelledError&) {
            cancelled = true;
        } catch (const std::exception&) {
            error = ImageFetchError::Kind::network;
        }
        postToMain([life, id, fetched = std::move(fetched), error, cancelled]() mutable {
            auto alive = life.lock();
            if (!alive || !alive->handler) return;  // the handler is gone: drop the result
            alive->handler->finish(id, std::move(fetched), error, cancelled);
        });
    });
}

void RemoteImageSchemeHandler::finish(std::uint64_t id, std::optional<ImageFetchResponse> fetched,
                                      std::optional<ImageFetchError::Kind> error, bool cancelled) {
    auto it = active_.find(id);
    if (it == active_.end()) return;  // stopped meanwhile: never touched again
    WebKitURISchemeRequest* request = it->second.request;
    // The request pointer was copied out first because erasing destroys the entry. The reference
    // itself stays held until the end of this method.
    active_.erase(it);
    if (cancelled) {
        finishWithError(request, ImageSchemeFailure::cancelled);
    } else if (error) {
        // Only the kind of error crossed the threads, so an error is rebuilt from it to choose the
        // failure.
        finishWithError(request, failureForFetchError(ImageFetchError(*error, "")));
    } else {
        // Neither cancelled nor failed means the fetch returned normally, so `fetched` holds a
        // value.
        finishWithResponse(request, responseForFetchedImage(*fetched));
    }
    g_object_unref(request);
}

}  // namespace nalvo::render

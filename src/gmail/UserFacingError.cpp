/*
 * Turns a caught failure into one sentence for the user and tells cancellations apart from other
 * failures. The message and cancellation functions take a reference or an exception_ptr; the
 * pointer form rethrows to reach the std::exception inside and hands it to the reference form. The
 * sentence comes from a chain of tests: text searches for admin policy and cancelled sign-in, then
 * the error's type, then a text search for an expired session. Order matters, since one error can
 * match several of them.
 */
#include "gmail/UserFacingError.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <initializer_list>

#include "base/CancelledError.h"
#include "gmail/AuthError.h"
#include "gmail/DecodingError.h"
#include "gmail/GmailAPIError.h"
#include "gmail/HTTPClient.h"

namespace nalvo::gmail {

namespace {

// Description of something thrown that is no std::exception.
constexpr std::string_view kUnknownErrorDescription = "The operation couldn't be completed.";

// Folding makes "OAuth" and "oauth" equal. The default folding does not depend on the user's
// locale, so a Turkish setting cannot change how "I" matches.
icu::UnicodeString folded(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return unicode;
}

// The caller folds the text, so several searches can share one folding; the needles are folded
// here. One match is enough.
bool containsAny(const icu::UnicodeString& foldedText, std::initializer_list<std::string_view> needles) {
    for (const std::string_view needle : needles) {
        if (foldedText.indexOf(folded(needle)) >= 0) {
            return true;
        }
    }
    return false;
}

bool isAbortedTransfer(const NetworkError& error) { return error.curlCode() == CURLE_ABORTED_BY_CALLBACK; }

std::string gmailAPIErrorSentence(const GmailAPIError& error) {
    // Goes before the status tests, because Gmail also reports some rate limits with 403, which
    // would otherwise read as denied access.
    if (error.isRateLimited()) {
        return "Gmail rate limit reached. Wait a moment and try again.";
    }
    // Also ahead of the status tests: this kind gets its sentence whatever status the error holds.
    if (error.kind() == GmailAPIError::Kind::invalidResponse) {
        return "Gmail returned an unexpected response. Check your network connection and try again.";
    }
    const long status = error.status();
    if (status == 401 || status == 403) {
        return "Gmail access was denied. Try signing in again or check account permissions.";
    }
    if (status == 404) {
        return "That message no longer exists in Gmail.";
    }
    if (status >= 500 && status <= 599) {
        return "Gmail is temporarily unavailable. Try again shortly.";
    }
    return "Gmail API error (" + std::to_string(status) + "). Try again.";
}

// Tried in order, the first match decides; `error` is null for something thrown that is
// no std::exception.
std::string sentenceFor(const std::exception* error, std::string_view description) {
    // Folded once for the first and the last text search; isCancelledSignIn folds the description
    // for itself.
    const icu::UnicodeString foldedDescription = folded(description);
    if (containsAny(foldedDescription, {"admin_policy_enforced"})) {
        return "This Google Workspace account blocked the requested Gmail permission. The Workspace admin may need "
               "to trust this OAuth app in Google Admin Console > Security > API controls.";
    }
    // The text outranks the type here: "Google sign-in was canceled" gives this sentence even when
    // the error is a GmailAPIError.
    if (isCancelledSignIn(description)) {
        return "Sign-in was cancelled.";
    }
    // A dynamic_cast of a null pointer gives null, so without a std::exception this and the
    // following type tests all fail and the text alone decides.
    if (const auto* apiError = dynamic_cast<const GmailAPIError*>(error)) {
        return gmailAPIErrorSentence(*apiError);
    }
    if (const auto* networkError = dynamic_cast<const NetworkError*>(error)) {
        // Tested first, so that an abort keeps its own description and is not worded as an offline
        // or timeout failure.
        if (isAbortedTransfer(*networkError)) {
            return std::string(description);
        }
        if (networkError->isOffline()) {
            return "Network unavailable. Check your connection and try again.";
        }
        // A network error that is none of these three goes on to the tests below and may end up
        // with its own description.
        if (networkError->isTimeout()) {
            return "The request timed out. Try again.";
        }
    }
    if (dynamic_cast<const nlohmann::json::exception*>(error) || dynamic_cast<const DecodingError*>(error)) {
        return "Gmail returned an unexpected response. Try again or check account permissions.";
    }
    // Stands before the session search, so an AuthError whose text mentions "refresh" keeps its
    // own wording.
    if (const auto* authError = dynamic_cast<const AuthError*>(error)) {
        return authError->what();
    }
    // UserFacingError is no std::exception, so this casts sideways through the object's real type;
    // it works for a class that derives publicly from both.
    if (const auto* ownSentence = dynamic_cast<const UserFacingError*>(error)) {
        return ownSentence->errorDescription();
    }
    if (containsAny(foldedDescription, {"invalid_grant", "expired or revoked", "refresh"})) {
        return "Your Google session expired. Reconnect this account in Settings.";
    }
    return std::string(description);
}

}  // namespace

bool isCancelledSignIn(std::string_view description) {
    const icu::UnicodeString text = folded(description);
    // Both groups must match: "OAuth flow cancelled" does, "Download cancelled" does not.
    return containsAny(text, {"cancelled", "canceled"}) && containsAny(text, {"sign", "oauth", "google"});
}

bool isCancellationError(const std::exception& error) {
    if (dynamic_cast<const CancelledError*>(&error)) {
        return true;
    }
    const auto* networkError = dynamic_cast<const NetworkError*>(&error);
    return networkError && isAbortedTransfer(*networkError);
}

bool isCancellationError(std::exception_ptr error) {
    // std::rethrow_exception needs a non-null pointer, so the empty one is answered first.
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return isCancellationError(caught);
    } catch (...) {
        return false;
    }
}

std::string userFacingErrorMessage(const std::exception& error) {
    if (const auto* ownSentence = dynamic_cast<const UserFacingError*>(&error)) {
        // The admin-policy and sign-in tests read the text the user would otherwise see.
        return sentenceFor(&error, ownSentence->errorDescription());
    }
    return sentenceFor(&error, error.what());
}

std::string userFacingErrorMessage(std::exception_ptr error) {
    if (!error) {
        // An empty pointer and a thrown value such as an int share the generic description. It
        // matches none of the text searches and comes back unchanged.
        return sentenceFor(nullptr, kUnknownErrorDescription);
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return userFacingErrorMessage(caught);
    } catch (...) {
        return sentenceFor(nullptr, kUnknownErrorDescription);
    }
}

}  // namespace nalvo::gmail

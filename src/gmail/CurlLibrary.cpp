// The libcurl functions this program calls, opened on the first call rather than at
// start: libcurl brings some twenty libraries with it (TLS, Kerberos, LDAP, SSH), and
// loading them at exec is a good part of a window's start, before any mail is fetched.
// The variadic option setters pass on the one argument each option takes, as libcurl
// reads it. Without the library every call fails the way libcurl reports a failure.

#define CURL_DISABLE_TYPECHECK
#include "base/Log.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <string>

namespace {

#define NALVO_CURL_FUNCTIONS(X)                                                                                   \
    X(curl_global_init) X(curl_easy_init) X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_cleanup)           \
    X(curl_easy_getinfo) X(curl_easy_reset) X(curl_easy_strerror) X(curl_free) X(curl_getdate)                    \
    X(curl_slist_append) X(curl_slist_free_all) X(curl_multi_init) X(curl_multi_add_handle)                       \
    X(curl_multi_remove_handle) X(curl_multi_perform) X(curl_multi_cleanup) X(curl_multi_info_read)               \
    X(curl_multi_poll) X(curl_multi_wakeup) X(curl_share_init) X(curl_share_setopt) X(curl_share_cleanup)         \
    X(curl_url) X(curl_url_cleanup) X(curl_url_get) X(curl_url_set)

struct Library {
#define NALVO_CURL_POINTER(name) decltype(&::name) name = nullptr;
    NALVO_CURL_FUNCTIONS(NALVO_CURL_POINTER)
#undef NALVO_CURL_POINTER
};

Library open() {
    Library found;
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        nalvo::log::error("http", std::string("libcurl could not be loaded: ") + (why ? why : "unknown reason"));
        return found;
    }
    bool complete = true;
#define NALVO_CURL_FIND(name)                                             \
    found.name = reinterpret_cast<decltype(found.name)>(dlsym(handle, #name)); \
    complete = complete && found.name;
    NALVO_CURL_FUNCTIONS(NALVO_CURL_FIND)
#undef NALVO_CURL_FIND
    if (!complete) {
        nalvo::log::error("http", "the libcurl found lacks functions this program needs");
        return Library{};
    }
    return found;
}

// Loaded once, by whichever thread asks first; the library stays for the process.
const Library& curl() {
    static const Library library = open();
    return library;
}

}  // namespace

// libcurl declares the parameter before "..." as an enum; clang warns that an enum may
// change under argument promotion, but these are int-sized and promote to themselves.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) { return curl().curl_global_init ? curl().curl_global_init(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init(void) { return curl().curl_easy_init ? curl().curl_easy_init() : nullptr; }

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!curl().curl_easy_setopt) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    // The option's number says the type of its argument.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = curl().curl_easy_setopt(handle, option, va_arg(arguments, long));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        result = curl().curl_easy_setopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = curl().curl_easy_setopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) { return curl().curl_easy_perform ? curl().curl_easy_perform(handle) : CURLE_FAILED_INIT; }

void curl_easy_cleanup(CURL* handle) {
    if (curl().curl_easy_cleanup) curl().curl_easy_cleanup(handle);
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!curl().curl_easy_getinfo) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    // Every piece of information is written through a pointer.
    const CURLcode result = curl().curl_easy_getinfo(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

void curl_easy_reset(CURL* handle) {
    if (curl().curl_easy_reset) curl().curl_easy_reset(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    return curl().curl_easy_strerror ? curl().curl_easy_strerror(code) : "libcurl could not be loaded";
}

void curl_free(void* pointer) {
    if (curl().curl_free) curl().curl_free(pointer);
}

time_t curl_getdate(const char* text, const time_t* unused) {
    return curl().curl_getdate ? curl().curl_getdate(text, unused) : -1;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return curl().curl_slist_append ? curl().curl_slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (curl().curl_slist_free_all) curl().curl_slist_free_all(list);
}

CURLM* curl_multi_init(void) { return curl().curl_multi_init ? curl().curl_multi_init() : nullptr; }

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    return curl().curl_multi_add_handle ? curl().curl_multi_add_handle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    return curl().curl_multi_remove_handle ? curl().curl_multi_remove_handle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return curl().curl_multi_perform ? curl().curl_multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    return curl().curl_multi_cleanup ? curl().curl_multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    return curl().curl_multi_info_read ? curl().curl_multi_info_read(multi, queued) : nullptr;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeout, int* ready) {
    return curl().curl_multi_poll ? curl().curl_multi_poll(multi, extra, count, timeout, ready) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    return curl().curl_multi_wakeup ? curl().curl_multi_wakeup(multi) : CURLM_BAD_HANDLE;
}

CURLSH* curl_share_init(void) { return curl().curl_share_init ? curl().curl_share_init() : nullptr; }

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    if (!curl().curl_share_setopt) return CURLSHE_INVALID;
    va_list arguments;
    va_start(arguments, option);
    CURLSHcode result;
    // What to share or stop sharing is an int; the rest are pointers.
    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
        result = curl().curl_share_setopt(share, option, va_arg(arguments, int));
    } else {
        result = curl().curl_share_setopt(share, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
    return curl().curl_share_cleanup ? curl().curl_share_cleanup(share) : CURLSHE_INVALID;
}

CURLU* curl_url(void) { return curl().curl_url ? curl().curl_url() : nullptr; }

void curl_url_cleanup(CURLU* url) {
    if (curl().curl_url_cleanup) curl().curl_url_cleanup(url);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
    return curl().curl_url_get ? curl().curl_url_get(url, part, text, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
    return curl().curl_url_set ? curl().curl_url_set(url, part, text, flags) : CURLUE_BAD_HANDLE;
}

}  // extern "C"

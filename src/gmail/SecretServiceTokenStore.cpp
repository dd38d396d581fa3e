/*
 * Keeps sign-in secrets in the desktop keyring through libsecret, which is loaded at run time on
 * first use. Every operation connects to the secret service, builds the attributes that identify
 * an item and makes one blocking call. Failures come back as a GError, which is logged and turned
 * into a TokenStoreError, with an unreachable service kept apart from other errors. GLib objects
 * are held in owning pointers, so the throwing paths release them too.
 */
#include "gmail/SecretServiceTokenStore.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>

#include "base/Log.h"
#include "gmail/TokenStoreError.h"

namespace nalvo::gmail {

#ifndef NALVO_SECRET_SONAME
// Defined only if the build has not already set another library name.
#define NALVO_SECRET_SONAME "libsecret-1.so.0"
#endif

namespace {

// The libsecret calls we make, taken from the library on the first keyring call rather
// than linked: linked, it and its crypto library are loaded at every start, before the
// first window, which needs no keyring.
#define NALVO_SECRET_FUNCTIONS(X)                                                                           \
    X(secret_service_get_sync) X(secret_service_store_sync) X(secret_service_lookup_sync)                    \
    X(secret_service_clear_sync) X(secret_service_search_sync) X(secret_value_new) X(secret_value_get)       \
    X(secret_value_unref)

// Each pointer takes its name and type from the libsecret header, so calls through it are
// type-checked like direct ones. A function added to the list above gets its member here and its
// lookup in open().
struct Library {
#define NALVO_SECRET_POINTER(name) decltype(&::name) name = nullptr;
    NALVO_SECRET_FUNCTIONS(NALVO_SECRET_POINTER)
#undef NALVO_SECRET_POINTER
};

// Gives either all functions or none: one missing symbol discards the whole set, which lets
// keyring() test a single pointer.
Library open() {
    Library found;
    // Kept for the process: its types stay registered with GObject.
    void* handle = dlopen(NALVO_SECRET_SONAME, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        // dlerror() may return null, and building a string from null is undefined.
        const char* why = dlerror();
        nalvo::log::error("gmail", std::string("libsecret could not be loaded: ") + (why ? why : "unknown reason"));
        return found;
    }
    bool complete = true;
#define NALVO_SECRET_FIND(name)                                                \
    found.name = reinterpret_cast<decltype(found.name)>(dlsym(handle, #name)); \
    complete = complete && found.name;
    NALVO_SECRET_FUNCTIONS(NALVO_SECRET_FIND)
#undef NALVO_SECRET_FIND
    if (!complete) {
        nalvo::log::error("gmail", "the libsecret found lacks functions this program needs");
        return Library{};
    }
    return found;
}

// Loaded once, by whichever thread asks first. Without it there is no keyring to reach.
const Library& keyring() {
    // Initialisation of a local static is thread-safe and happens once. A failed load is
    // remembered as well, so installing the library later has no effect until the program
    // restarts.
    static const Library library = open();
    if (!library.secret_service_get_sync) throw TokenStoreError::unavailable();
    return library;
}

// The attribute names must match those that attributes() fills in. Since no flag relaxes the
// match, the schema name is part of every lookup, and changing it would leave items already stored
// out of reach.
const SecretSchema& tokenSchema() {
    static const SecretSchema schema = {
        "com.orvendalim.Nalvo.Tokens",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return schema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;

// A value can exist only after the library was loaded, so keyring() does not throw from this
// deleter.
struct ValueUnref {
    void operator()(SecretValue* value) const { keyring().secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The table frees its keys and values with g_free, so even the literal names have to be
// duplicated; inserting them directly would free static memory.
AttributesPtr attributes(const std::string& service, const std::string& account) {
    AttributesPtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account.c_str()));
    return table;
}

// Tells whether the error means no keyring service could be reached or started. Other D-Bus errors
// come from a bus that works and are reported by their code.
bool meansNoService(const GError* error) {
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
            return true;
        default:
            return false;
        }
    }
    // No session bus at all (no address, no autolaunch) arrives as an I/O error.
    return error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED;
}

// Takes ownership of the error, which is freed while the exception leaves; its message and code
// are therefore used before that.
[[noreturn]] void throwFor(ErrorPtr error, const char* operation) {
    // The message names D-Bus objects and error names, never a secret.
    nalvo::log::error("gmail", std::string("Keyring ") + operation + " failed: " + error->message);
    if (meansNoService(error.get())) {
        throw TokenStoreError::unavailable();
    }
    throw TokenStoreError::unexpectedStatus(error->code);
}

// Opens the session through which secrets are transferred, so later calls need not negotiate one.
// Without a cancellable the call blocks until the service answers.
ServicePtr connect() {
    GError* raw = nullptr;
    // The shared proxy of the process; a new reference each time.
    SecretService* service = keyring().secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    if (service == nullptr) {
        throwFor(ErrorPtr(raw), "connection");
    }
    return ServicePtr(service);
}

}  // namespace

SecretServiceTokenStore::SecretServiceTokenStore(std::string service) : service_(std::move(service)) {}

void SecretServiceTokenStore::save(std::string_view secret, std::string_view account, std::string_view key) {
    const auto name = itemAccount(account, key);
    const auto service = connect();
    const auto attrs = attributes(service_, name);
    // The length is passed explicitly, so the secret may contain zero bytes. libsecret copies the
    // bytes, so the temporary string may end with this statement.
    ValuePtr value(keyring().secret_value_new(std::string(secret).c_str(), static_cast<gssize>(secret.size()),
                                    "text/plain"));
    // The label is what keyring managers display, so the item's account name is visible there;
    // lookups go by the attributes alone.
    const auto label = "Nalvo sign-in (" + name + ")";
    GError* raw = nullptr;
    // Stores into the default collection and replaces an item with the same attributes.
    if (!keyring().secret_service_store_sync(service.get(), &tokenSchema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                   label.c_str(), value.get(), nullptr, &raw)) {
        throwFor(ErrorPtr(raw), "save");
    }
}

std::optional<std::string> SecretServiceTokenStore::read(std::string_view account, std::string_view key) {
    const auto service = connect();
    const auto attrs = attributes(service_, itemAccount(account, key));
    GError* raw = nullptr;
    ValuePtr value(keyring().secret_service_lookup_sync(service.get(), &tokenSchema(), attrs.get(), nullptr, &raw));
    // A null value alone is ambiguous: it comes both from a failure and from an item that does not
    // exist. Only the error separates them, so it is checked first.
    if (raw != nullptr) {
        throwFor(ErrorPtr(raw), "read");
    }
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = keyring().secret_value_get(value.get(), &length);
    if (bytes == nullptr) {
        throw TokenStoreError::invalidData();
    }
    // Built from the reported length, so a secret with zero bytes comes back whole.
    return std::string(bytes, length);
}

void SecretServiceTokenStore::remove(std::string_view account, std::string_view key) {
    const auto service = connect();
    const auto attrs = attributes(service_, itemAccount(account, key));
    GError* raw = nullptr;
    // False without an error means there was nothing to remove.
    if (!keyring().secret_service_clear_sync(service.get(), &tokenSchema(), attrs.get(), nullptr, &raw) &&
        raw != nullptr) {
        throwFor(ErrorPtr(raw), "delete");
    }
}

// Counts the matching items without reading their secrets. SECRET_SEARCH_ALL is needed because the
// search otherwise returns only one match, and as no unlock is requested, locked items are counted
// without a prompt.
std::size_t SecretServiceTokenStore::itemCount(std::string_view account, std::string_view key) {
    const auto service = connect();
    const auto attrs = attributes(service_, itemAccount(account, key));
    GError* raw = nullptr;
    GList* items = keyring().secret_service_search_sync(service.get(), &tokenSchema(), attrs.get(), SECRET_SEARCH_ALL,
                                              nullptr, &raw);
    if (raw != nullptr) {
        throwFor(ErrorPtr(raw), "search");
    }
    // No match is a null list, whose length is 0.
    const auto count = static_cast<std::size_t>(g_list_length(items));
    // The caller owns both the list and a reference to each item in it.
    g_list_free_full(items, g_object_unref);
    return count;
}

}  // namespace nalvo::gmail

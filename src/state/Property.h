#pragma once

#include <sigc++/signal.h>

#include <concepts>
#include <functional>
#include <optional>
#include <utility>

namespace nalvo {
class TaskHandle;
}

namespace nalvo::state {

class AppState;
class PreferencesState;
class StatusLine;
class ComposeState;
class TemplateList;
class AccountList;
class MailSync;
class MailboxList;
class SidebarState;
class MessageActions;
class ReadingState;
class SearchState;
class ProfilesState;
struct PropertyWriter;

// Equality policies of a property: the value's own ==, or none (every assignment
// is a change, for values that cannot be compared).
struct ValueEquality {
    template <class T>
    bool operator()(const T& a, const T& b) const {
        return a == b;
    }
};
struct NoEquality {
    template <class T>
    bool operator()(const T&, const T&) const {
        return false;
    }
};

// One observed value of the state object. Main thread only. Anyone may read and
// observe it; only the state layer writes it (views call its operations).
//
// An assignment compares first: an equal value is stored without telling anyone;
// a different one is announced before it is stored (signalWillChange) and after
// (signalChanged). The store step (writing a preference, side effects) runs on
// every assignment, changed or not, between storing and the final announcement.
// An in-place edit (modify) is always a change and runs no store step.
template <class T, class Equal = ValueEquality>
class Property {
public:
    using Value = T;
    using StoreStep = std::function<void(const T&)>;

    Property() = default;
    explicit Property(T initial) : value_(std::move(initial)) {}
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }

    sigc::signal<void()>& signalWillChange() { return willChange_; }
    sigc::signal<void()>& signalChanged() { return changed_; }

private:
    friend class AppState;
    friend class PreferencesState;
    friend class StatusLine;
    friend class ComposeState;
    friend class TemplateList;
    friend class AccountList;
    friend class MailSync;
    friend class MailboxList;
    friend class SidebarState;
    friend class MessageActions;
    friend class ReadingState;
    friend class SearchState;
    friend class ProfilesState;
    friend struct PropertyWriter;  // the tests' seeding
    friend void replaceTask(Property<std::optional<TaskHandle>>& property, std::optional<TaskHandle> next);

    // Returns whether the value changed (and was announced).
    bool set(T value) {
        if (Equal{}(value_, value)) {
            value_ = std::move(value);
            runStoreStep();
            return false;
        }
        willChange_.emit();
        value_ = std::move(value);
        runStoreStep();
        changed_.emit();
        return true;
    }

    // Changes the value in place (inserting into a set, replacing one element);
    // always announced.
    template <class Edit>
    void modify(Edit&& edit) {
        willChange_.emit();
        std::forward<Edit>(edit)(value_);
        changed_.emit();
    }

    // Raises a token by one; always announced.
    void raise()
        requires std::integral<T>
    {
        modify([](T& token) { ++token; });
    }

    // Stores a value with no announcement and no store step: only while the owner
    // is being built, before anyone can observe it.
    void setInitial(T value) { value_ = std::move(value); }

    // Installed once by the owner for preference-backed properties.
    void setStoreStep(StoreStep step) { storeStep_ = std::move(step); }

    void runStoreStep() {
        if (storeStep_) storeStep_(value_);
    }

    T value_{};
    StoreStep storeStep_;
    sigc::signal<void()> willChange_;
    sigc::signal<void()> changed_;
};

}  // namespace nalvo::state

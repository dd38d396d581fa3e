#pragma once

#include <glib-object.h>

namespace nalvo {

// One owned reference to a GObject, dropped with the holder (or by reset).
template <typename T>
class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(T* object) : object_(object) {}  // takes the reference
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ObjectRef(ObjectRef&& other) noexcept : object_(other.release()) {}
    ObjectRef& operator=(ObjectRef&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~ObjectRef() { reset(); }

    // Drops the reference held, then holds `object` (taking its reference).
    void reset(T* object = nullptr) {
        T* old = object_;
        object_ = object;
        if (old) g_object_unref(old);
    }
    // Hands the reference to the caller.
    [[nodiscard]] T* release() {
        T* object = object_;
        object_ = nullptr;
        return object;
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

}  // namespace nalvo

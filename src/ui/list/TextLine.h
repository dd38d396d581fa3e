#pragma once

#include <glib-object.h>
#include <pango/pango.h>

#include <string_view>

namespace nalvo::list {

// A reference to a GObject that is dropped with the holder.
template <typename T>
class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(T* object) : object_(object) {}  // takes the reference
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ObjectRef(ObjectRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    ObjectRef& operator=(ObjectRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }
    ~ObjectRef() { reset(); }
    void reset() {
        if (object_) g_object_unref(object_);
        object_ = nullptr;
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// One line of shaped text, cut with an ellipsis at the end when it does not fit the
// width it was last fitted to. Fitting again re-lays the line out only when the cut
// would change.
class TextLine {
public:
    bool empty() const { return !layout_; }
    void reset() { layout_.reset(); }
    // `width`: the room in pixels, or 0 for the natural width. Giving the room here
    // shapes a long text once instead of twice.
    void set(PangoContext* context, std::string_view text, const PangoFontDescription* font, PangoAttrList* attributes,
             int width = 0);
    // Fits the line into `width` pixels (at least one pixel).
    void fit(int width);
    // Logical size as fitted, in pixels.
    int width() const { return width_; }
    int height() const { return height_; }
    bool isCut() const { return cutAt_ >= 0; }
    PangoLayout* layout() const { return layout_.get(); }
    std::string_view text() const;

private:
    void measure(int width);

    ObjectRef<PangoLayout> layout_;
    int natural_ = 0;  // known while not cut
    int width_ = 0;
    int height_ = 0;
    int cutAt_ = -1;
};

}  // namespace nalvo::list

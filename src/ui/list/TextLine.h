#pragma once

#include "base/ObjectRef.h"

#include <pango/pango.h>

#include <string_view>

namespace nalvo::list {

// How a text is broken into lines: one line, or wrapped at words into at most a few.
struct TextWrap {
    int maxLines = 1;
    int spacing = 0;  // between lines, in Pango units
};

// Shaped text, cut with an ellipsis at the end when it does not fit the width it was
// last fitted to: one line, or wrapped into a few with the last one cut. Fitting again
// re-lays the text out only when that could change how it breaks.
class TextLine {
public:
    bool empty() const { return !layout_; }
    void reset() { layout_.reset(); }
    // `width`: the room in pixels, or 0 for the natural width. Giving the room here
    // shapes a long text once instead of twice.
    void set(PangoContext* context, std::string_view text, const PangoFontDescription* font, PangoAttrList* attributes,
             int width = 0, TextWrap wrap = {});
    // Fits the text into `width` pixels (at least one pixel).
    void fit(int width);
    // Logical size as fitted, in pixels. Wrapped text is as wide as its room.
    int width() const { return width_; }
    int height() const { return height_; }
    bool isCut() const { return cut_; }
    PangoLayout* layout() const { return layout_.get(); }
    std::string_view text() const;

private:
    void measure(int width);

    ObjectRef<PangoLayout> layout_;
    int natural_ = 0;  // known while the room made no difference
    int width_ = 0;
    int height_ = 0;
    int fittedTo_ = -1;  // the room, while the text was cut or wrapped to it
    bool cut_ = false;
};

}  // namespace nalvo::list

#include "ui/list/TextLine.h"

#include <algorithm>

namespace nalvo::list {

void TextLine::set(PangoContext* context, std::string_view text, const PangoFontDescription* font,
                   PangoAttrList* attributes, int width, TextWrap wrap) {
    layout_ = ObjectRef<PangoLayout>(pango_layout_new(context));
    auto* layout = layout_.get();
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_font_description(layout, font);
    if (attributes) pango_layout_set_attributes(layout, attributes);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    if (wrap.maxLines > 1) {
        // Words longer than a line break between characters rather than run out.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_height(layout, -wrap.maxLines);
        pango_layout_set_spacing(layout, wrap.spacing);
    }
    if (width > 0) pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    measure(width);
}

void TextLine::measure(int width) {
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout_.get(), nullptr, &logical);
    height_ = logical.height;
    cut_ = width > 0 && pango_layout_is_ellipsized(layout_.get());
    if (width > 0 && pango_layout_get_line_count(layout_.get()) > 1) {
        // Wrapped: the breaks depend on the room, and the text keeps to all of it.
        fittedTo_ = width;
        width_ = width;
    } else if (cut_) {
        fittedTo_ = width;
        width_ = std::min(logical.width, width);
    } else {
        // One line, not cut: the line as shaped is its natural width, whatever room it
        // was given.
        fittedTo_ = -1;
        natural_ = width_ = logical.width;
    }
}

void TextLine::fit(int width) {
    if (!layout_) return;
    width = std::max(width, 1);
    if (fittedTo_ < 0 ? natural_ <= width : fittedTo_ == width) return;
    pango_layout_set_width(layout_.get(), width * PANGO_SCALE);
    measure(width);
}

std::string_view TextLine::text() const {
    if (!layout_) return {};
    return pango_layout_get_text(layout_.get());
}

}  // namespace nalvo::list

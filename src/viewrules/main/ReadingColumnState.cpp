/*
 * Picks the empty column's text from the selection size alone: 0 and 1 share one placeholder, 2 or
 * more put the count in the title.
 */
#include "viewrules/main/ReadingColumnState.h"

namespace nalvo::ui {

ReadingPlaceholder readingPlaceholder(std::size_t selectedThreadCount) {
    if (selectedThreadCount >= 2)
        return {std::to_string(selectedThreadCount) + " conversations selected", "square.stack",
                "Use the toolbar or Ctrl+→ / Ctrl+← to edit labels or move these conversations."};
    return {"No message selected", "envelope.open", "Choose a message from the list."};
}

}  // namespace nalvo::ui

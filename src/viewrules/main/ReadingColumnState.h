#pragma once

#include <cstddef>
#include <string>

namespace nalvo::ui {

// What the reading column shows while no conversation is open there.
struct ReadingPlaceholder {
    std::string title;
    std::string systemImage;
    std::string description;
    friend bool operator==(const ReadingPlaceholder&, const ReadingPlaceholder&) = default;
};

// Several conversations selected: their count; otherwise "No message selected".
ReadingPlaceholder readingPlaceholder(std::size_t selectedThreadCount);

}  // namespace nalvo::ui

#pragma once

#include "base/Folders.h"
#include "editor/ComposeImages.h"
#include "model/ComposeAttachment.h"

#include <cstddef>
#include <string>
#include <vector>

namespace nalvo::compose {

// A picked photo's name before its extension: "Photo" when one was picked, else
// "Photo " and its place in the selection (a photo that fails keeps the gap).
std::string photoBaseName(std::size_t position, std::size_t count);

// Imported pictures and documents: images go into the body, in order; every other
// item is written to a private folder of its own as a new attachment. An item that
// cannot be written is skipped.
struct ImportedItems {
    std::vector<editor::ComposeImages::Item> inlineImages;
    std::vector<model::ComposeAttachment> attachments;
};
ImportedItems importItems(const std::vector<editor::ComposeImages::Item>& items, const Folders& folders);

}  // namespace nalvo::compose

#pragma once

namespace nalvo::state {

// What the search and command panel shows.
enum class SearchPanelMode {
    search,    // query field, suggestions and matching conversations
    commands,  // the command list
};

}  // namespace nalvo::state

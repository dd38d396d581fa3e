#pragma once

#include <string>

// A long message as Markdown source: one paragraph of five kinds in turn (inline
// formatting and a link, a bullet with code, a numbered item, a quote, plain text).
inline std::string markdownSampleBody(int paragraphs) {
    std::string source;
    for (int i = 0; i < paragraphs; ++i) {
        switch (i % 5) {
            case 0: source += "Some **bold** words, *italic* ones and a [link](https://example.org/" + std::to_string(i) + ")."; break;
            case 1: source += "- a bullet with `code` in it"; break;
            case 2: source += "1. a numbered item ~~struck~~"; break;
            case 3: source += "> a quoted line of plain text that goes on for a while"; break;
            default: source += "plain paragraph text without any formatting at all"; break;
        }
        source += '\n';
    }
    return source;
}

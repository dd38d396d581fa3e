/*
 * Runs a fixed series of edits on one body, recording the text after each and how many undo steps
 * it adds, then walks back and forth through the recorded states. The edits build on each other
 * and their order matters, because later ones search for words that earlier ones left behind. The
 * storage callback is wrapped to count reports that cover the whole text, while the handler
 * already in place goes on running.
 */
#include "BodyTestSupport.h"

#include "viewrules/editor/LinkAddress.h"

#include <functional>
#include <vector>

namespace nalvo::editor::test {
namespace {

// A run of mixed edits, then undo all and redo all: after each undo and redo the text
// and its attributes are what they were at that point, the view is told only about
// the ranges that changed, and its mirror keeps up.
TEST(UndoHistory, UndoAndRedoOfMixedEditsPassBackThroughEveryState) {
    Body body;
    body.view->markdownShortcuts = true;
    int wholeTextEdits = 0;
    // The handler already installed is kept and called from the new one; replacing it outright
    // would stop whatever it does on each edit.
    auto mirrorEdit = body.view->onStorageEdited;
    body.view->onStorageEdited = [&](const StorageEdit& edit) {
        if (edit.wholeText) ++wholeTextEdits;
        mirrorEdit(edit);
    };
    // Both helpers read the text when called. Fixed offsets would go stale as the edits change its
    // length.
    const auto end = [&] { return body.view->text().length(); };
    const auto find = [&](const char* needle) { return body.view->text().string().indexOf(fromUTF8(needle)); };
    TextAttributes bold = defaultTextAttributes(*bodyFonts());
    bold.font = bold.font->withTraits(FontTraits::bold);
    AttributedText pasted = AttributedText::fromUTF8("pasted ", defaultTextAttributes(*bodyFonts()));
    pasted.append(u"strong", bold);

    struct Edit {
        const char* name;
        int steps;  // formatting commands are no steps of their own: they join the last one
        std::function<void()> run;
    };
    // The deletion starts inside the bolded word and runs beyond it: in "Hello world and more" it
    // covers 8 characters from index 7 and leaves "Hello w more". The two backspaces in a row
    // count as a single step.
    const Edit edits[] = {
        {"typing", 1, [&] { body.type("Hello world"); }},
        {"bold", 0, [&] { body.select(6, 5); body.controller.toggleFontTrait(FontTraits::bold); }},
        {"typing after a caret move", 2, [&] { body.select(end()); body.type(" and more\nsecond line"); }},
        {"delete across runs", 1, [&] { body.view->deleteRange({find("orld"), find(" more") - find("orld")}); }},
        {"backspaces", 1, [&] { body.select(end()); body.view->deleteRange({end() - 1, 1}); body.view->deleteRange({end() - 1, 1}); }},
        {"paste", 1, [&] { body.select(find("second")); body.view->paste(pasted); }},
        {"list", 0, [&] { body.select(find("second")); body.controller.toggleList(std::string(TextList::discFormat)); }},
        {"link", 1, [&] { body.select(0, 5); applyLinkToSelection(*body.view, "https://example.com"); }},
        {"strikethrough", 0, [&] { body.select(find("pasted"), 6); body.controller.toggleStrikethrough(); }},
        {"return, typing and the Markdown rule", 3, [&] { body.select(end()); body.type("\nsay **it**"); }},
        {"typing over a selection", 1, [&] { body.select(find("Hello"), 5); body.view->deleteRange(body.view->selection()); body.type("Hi"); }},
    };
    // The list starts with the text before any edit, so it is one longer than the step list, and
    // steps[i] leads from state i to state i + 1. Here 8 edits with steps make 9 states and 11
    // steps in all.
    std::vector<AttributedText> states{body.view->text()};
    std::vector<int> steps;
    for (const auto& edit : edits) {
        edit.run();
        if (edit.steps > 0) {
            states.push_back(body.view->text());
            steps.push_back(edit.steps);
        } else {
            // An edit with no step overwrites the state before it, since undo cannot stop between
            // the two. The first edit must therefore have a step, or the starting state would be
            // lost.
            states.back() = body.view->text();
        }
    }
    // Makes sure the edits really took effect before undo is judged: the typed word is there, the
    // Markdown asterisks are gone and the pasted text kept its bold.
    ASSERT_NE(find("it"), -1);
    ASSERT_EQ(find("**"), -1) << body.text();
    ASSERT_TRUE(body.at("strong").font->isBold());

    // The descriptions are compared first because they show the difference when a check fails; the
    // comparison below them covers the values themselves.
    const auto check = [&](std::size_t index, const char* way) {
        SCOPED_TRACE(std::string(way) + " to state " + std::to_string(index));
        EXPECT_EQ(body.view->text().debugDescription(), states[index].debugDescription());
        EXPECT_TRUE(body.view->text() == states[index]);
        EXPECT_EQ(toUTF8(body.mirror), body.text());
    };
    // The index is lowered before the body runs, so with 9 states it goes from 7 down to 0 and the
    // unsigned value never wraps inside the loop. Undoing steps[index] lands on states[index].
    for (std::size_t index = states.size() - 1; index-- > 0;) {
        for (int step = 0; step < steps[index]; ++step) {
            ASSERT_TRUE(body.view->canUndo());
            body.view->undo();
        }
        check(index, "undone");
    }
    // Nothing may be left after the recorded steps, so a surplus step fails as surely as a missing
    // one.
    EXPECT_FALSE(body.view->canUndo());
    for (std::size_t index = 1; index < states.size(); ++index) {
        // Redo leads into states[index], so its step count sits one place lower than in the undo
        // loop.
        for (int step = 0; step < steps[index - 1]; ++step) {
            ASSERT_TRUE(body.view->canRedo());
            body.view->redo();
        }
        check(index, "redone");
    }
    EXPECT_FALSE(body.view->canRedo());
    EXPECT_EQ(wholeTextEdits, 0);
}

}  // namespace
}  // namespace nalvo::editor::test

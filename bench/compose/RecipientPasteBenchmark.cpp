// Pasting a long recipient list into a recipient field: the paste becomes tokens, the
// tokens are written back as text, and a message to all of them is built.
// Run: nalvo_bench_recipients [addresses] (default 10000).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compose/MIMEMessage.h"
#include "viewrules/compose/RecipientTokenModel.h"

using namespace nalvo;

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0, which leaves the paste empty and expects no tokens.
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    std::string pasted;
    for (int i = 0; i < count; ++i) {
        // Odd entries follow a comma and even ones a newline, so the paste mixes both separators:
        // three addresses give "0, 1", a newline, then "2", with nothing before the first.
        if (i > 0) pasted += i % 2 ? ", " : "\n";
        pasted += "Person " + std::to_string(i) + " <person" + std::to_string(i) + "@example.org>";
    }

    auto start = std::chrono::steady_clock::now();
    compose::RecipientTokenModel model;
    // The model is constructed inside the timed span, so its setup counts towards the token time.
    model.commitDraftInput(pasted);
    const double tokens = millisecondsSince(start);

    start = std::chrono::steady_clock::now();
    const std::string text = model.formattedText();
    const double written = millisecondsSince(start);

    compose::OutgoingMessage message;
    message.from = "Ann <ann@example.org>";
    // Reading the name without a check relies on the paste above giving every address one. This
    // copying stays outside the timings.
    for (const auto& token : model.recipients()) message.to.push_back(*token.name + " <" + token.email + ">");
    message.subject = "Hi";
    message.plainText = "Hello";
    start = std::chrono::steady_clock::now();
    const std::string raw = compose::buildMIMEMessage(message);
    const double built = millisecondsSince(start);

    std::printf("%d addresses pasted: %zu tokens in %.1f ms, written as %zu bytes of text in %.1f ms, message of %zu bytes "
                "built in %.1f ms\n",
                count, model.recipients().size(), tokens, text.size(), written, raw.size(), built);
    // The number in each address makes it unique, so even a model that drops duplicates must end
    // with exactly `count` tokens.
    return model.recipients().size() == static_cast<std::size_t>(count) ? 0 : 1;
}

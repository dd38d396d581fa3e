/*
 * Checks that any given name becomes a single, visible path component of bounded length. Each row
 * compares the exact result and then repeats the general rules: within the byte limit, no slash,
 * no leading dot.
 */
#include "base/FileNames.h"

#include <gtest/gtest.h>

namespace nalvo {
namespace {

TEST(FileNames, HostileNamesBecomeOneSafeComponent) {
    const std::string longStem(300, 'a');
    // This makes 203 bytes. The limit of 200 falls between the two bytes of the first é, so the
    // whole character goes and 199 bytes remain.
    const std::string longAccented = std::string(199, 'x') + "\xC3\xA9\xC3\xA9";  // é is two bytes
    // The limit counts the extension too: 196 letters plus ".pdf" make 200 bytes. A byte that is
    // not UTF-8 becomes the three-byte replacement character. The control case includes U+0085,
    // which is two bytes long, and its literal is split so that the letters d and e are not read
    // as part of the hex escapes.
    const struct {
        const char* label;
        std::string name;
        std::string expected;
    } cases[] = {
        {"plain", "Report 2024.pdf", "Report 2024.pdf"},
        {"utf-8 kept", "Grüße.txt", "Grüße.txt"},
        {"dot", ".", "attachment"},
        {"dot dot", "..", "attachment"},
        {"hidden", ".hidden", "hidden"},
        {"several leading dots", "...bashrc", "bashrc"},
        {"dots only", ".....", "attachment"},
        {"spaces only", "    ", "attachment"},
        {"dots and spaces", " . . ", "attachment"},
        {"slash", "a/b", "a_b"},
        {"backslash", "a\\b", "a_b"},
        {"path climb", "../../etc/passwd", "_.._etc_passwd"},
        {"absolute", "/etc/passwd", "_etc_passwd"},
        {"NUL", std::string("a\0b.txt", 7), "ab.txt"},
        {"controls", "a\tb\r\nc\x7f" "d\xC2\x85" "e", "abcde"},
        {"blank ends", "  name.txt  ", "name.txt"},
        // Invisible characters that reorder or split what the name shows.
        {"right-to-left override", "invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"bidirectional marks and isolates", "a\u200Fb\u200Ec\u2066d\u2069.txt", "abcd.txt"},
        {"zero-width and word joiners", "a\u200Bb\u2060c\uFEFF.txt", "abc.txt"},
        {"line and paragraph separators", "a\u2028b\u2029c.txt", "abc.txt"},
        {"only invisible", "\u202E\u200B", "attachment"},
        {"not UTF-8", "caf\xE9.txt", "caf\xEF\xBF\xBD.txt"},
        {"300 bytes", longStem, std::string(200, 'a')},
        {"300 bytes keeps the extension", longStem + ".pdf", std::string(196, 'a') + ".pdf"},
        {"cut on a character boundary", longAccented, std::string(199, 'x')},
        {"empty", "", "attachment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string safe = safeFileNameComponent(c.name);
        EXPECT_EQ(safe, c.expected);
        EXPECT_LE(safe.size(), kMaxFileNameComponentBytes);
        EXPECT_EQ(safe.find('/'), std::string::npos);
        EXPECT_NE(safe.front(), '.');
    }
    // The second argument replaces "attachment" as the name used when nothing is left.
    EXPECT_EQ(safeFileNameComponent("..", "message"), "message");
}

}  // namespace
}  // namespace nalvo

// The rich-text reader of the rich edit, as far as a notice needs: groups, \b and \b0, \par,
// \line, \tab, \'hh in the document's code page (\ansicpg, 1250 by default), \uN with \ucN;
// the font and colour tables, the style sheet, the information group and {\*...} destinations
// are skipped, and every other control word is ignored.  The input is bounded: nesting deeper
// than 64 groups and malformed escapes end the read with the text read so far.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zui {

// A stretch of characters with one bold flag; paragraphs end with "\r\n".
struct TextRun {
    std::u16string text;
    bool bold = false;
};

inline constexpr int kMaxRichTextDepth = 64;

std::vector<TextRun> read_rich_text(std::string_view document);
// Adds text to runs, joining it to the last run when the bold flag is the same.
void append_run(std::vector<TextRun>& runs, std::u16string_view text, bool bold);

} // namespace zui

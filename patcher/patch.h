// A patch file: a second text from which a script copies pieces into the configuration. It has
// a window of its own (From, To) that searches in the patch set; the text never changes, so the
// same piece can be inserted any number of times.
#pragma once

#include <string>
#include <string_view>

namespace patcher {

class Patch {
  public:
    // Loads the file (text mode; NUL and CR become blanks). Throws RunTimeException.
    Patch(const std::string& path, int line);

    // From := first occurrence of `text` in the whole patch.
    void setFrom(std::string_view text, int line);
    // To := first occurrence of `text` starting at From + 1 or later.
    void setTo(std::string_view text, int line);
    // To := start of the line after the one To stands on (or the end of the text).
    void toNextLine();
    // The window's characters; a window with To before From is empty.
    std::string windowText(int line) const;

    int from() const { return from_; }
    int to() const { return to_; }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
    int from_ = 0;
    int to_ = 0;
};

}  // namespace patcher

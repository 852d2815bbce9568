// A report's HTML template and the page made from it: the report records keyword
// replacements, then processReport reads the template and replaces every keyword. The
// template's signature block (and the "#" line that carries it) is not part of the page.
#pragma once

#include <map>
#include <optional>
#include <string>

class HtmlReport {
  public:
    // The template file, as a path built with backslashes.
    explicit HtmlReport(std::string templatePath);

    // Drops every recorded keyword.
    void reset();
    // Records that `key` is replaced by `value` (a later value for the same key wins). Values
    // are put in as they are: callers escape what came from outside.
    void addKeyword(const std::string& key, const std::string& value);
    // Has the next processReport fill `text` (the template as a text-mode read delivers it)
    // instead of reading the file: a report that checked the template's signature on the text
    // it read fills its page from that same text, so a template replaced after the check is
    // never used.
    void useTemplateText(std::string text);
    // Reads the template (text mode), unless useTemplateText gave it, and leaves in result()
    // the page with every recorded keyword replaced; replaced text is not searched again.
    // Throws KTB_ErrorException when the template cannot be read.
    void processReport();

    // Whether the template the next processReport fills (as useTemplateText gave it) holds
    // `keyword`: a report fills the keywords that only a newer template has only for such a
    // template, and leaves the page of an older one as it was.
    bool holds(const std::string& keyword) const {
        return givenTemplate_ && givenTemplate_->find(keyword) != std::string::npos;
    }

    const std::string& result() const { return result_; }
    const std::string& templatePath() const { return templatePath_; }

    // The page for a template text: signature block and its "#" line taken out, keywords
    // replaced.
    std::string fill(const std::string& templateText) const;

  private:
    std::string templatePath_;
    std::map<std::string, std::string> keywords_;
    std::optional<std::string> givenTemplate_;
    std::string result_;
};

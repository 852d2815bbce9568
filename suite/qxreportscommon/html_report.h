// A report's HTML template and the page made from it: the report records keyword
// replacements, then processReport reads the template and replaces every keyword. The
// template's signature block (and the "#" line that carries it) is not part of the page.
#pragma once

#include <map>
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
    // Reads the template (text mode) and leaves in result() the page with every recorded
    // keyword replaced; replaced text is not searched again. Throws KTB_ErrorException when
    // the template cannot be read.
    void processReport();

    const std::string& result() const { return result_; }
    const std::string& templatePath() const { return templatePath_; }

    // The page for a template text: signature block and its "#" line taken out, keywords
    // replaced.
    std::string fill(const std::string& templateText) const;

  private:
    std::string templatePath_;
    std::map<std::string, std::string> keywords_;
    std::string result_;
};

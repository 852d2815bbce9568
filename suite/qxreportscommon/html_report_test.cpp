/*
 * Checks HtmlReport::fill for keyword replacement and signature removal, and checks that
 * processReport throws a message naming the path when the template cannot be read.
 */
#include "suite/qxreportscommon/html_report.h"

#include <gtest/gtest.h>

#include "signedfile/signed_text.h"
#include "suite/ktbmain/ktb_exceptions.h"

namespace {

TEST(HtmlReport, ReplacesKeywordsOnceLongestFirst) {
    HtmlReport report("unused");
    report.addKeyword("#A#", "x#B#x");
    report.addKeyword("#B#", "b");
    report.addKeyword("#A#B#", "long");
    report.addKeyword("#C#", "first");
    report.addKeyword("#C#", "second");
    // Replaced text is not searched again, so "x#B#x" keeps its "#B#". "#A#B#" wins over "#A#"
    // where both start, "#C#" takes its later value, and "#D#" has no keyword and stays.
    EXPECT_EQ(report.fill("<#A#|#B#|#A#B#|#C#|#D#>"), "<x#B#x|b|long|second|#D#>");
    report.reset();
    EXPECT_EQ(report.fill("#A#"), "#A#");
}

TEST(HtmlReport, SignatureIsNotPartOfThePage) {
    HtmlReport report("unused");
    report.addKeyword("#T#", "t");
    std::string page = "<html>#T#</html>\n";
    EXPECT_EQ(report.fill(*signedfile::signText(page)), "<html>t</html>\n");
    // Only a bare "#" line at the start is dropped; this first line has more after the "#" and
    // stays.
    EXPECT_EQ(report.fill(*signedfile::signText("#<!-- head -->\n" + page)),
              "#<!-- head -->\n<html>t</html>\n");
    EXPECT_EQ(report.fill(page), "<html>t</html>\n");
}

TEST(HtmlReport, UnreadableTemplateIsThrown) {
    // The constructor only stores the path; the read happens in processReport.
    HtmlReport report("/nonexistent\\poly_view.html");
    try {
        report.processReport();
        FAIL() << "no exception";
    } catch (const KTB_ErrorException& e) {
        EXPECT_EQ(e.message(),
                  "HtmlReport: the template /nonexistent\\poly_view.html cannot be read");
    }
}

}  // namespace

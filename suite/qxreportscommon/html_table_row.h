// How HtmlHelper lays out the rows of a table: the cells of each row in column order, and the
// CSS classes that rows and cells get.
#pragma once

#include <string>
#include <vector>

// One cell of every row. `numeric`: the value is a number and written as decimal digits;
// otherwise it is text and HTML-escaped. `text`: CSS class of the cell (none when empty).
// `alignment`: the cell's align attribute ("left", "right", "center").
struct HtmlTableColumn {
    bool numeric = false;
    std::string text;
    std::string alignment;
};

// One CSS class of the row stripes.
struct HtmlTableRowStripInfo {
    std::string text;
};

struct HtmlTableRow {
    // CSS class that every row gets (none when empty).
    std::string text;
    std::vector<HtmlTableColumn> columns;
    // When set, rows take the stripe classes in turn.
    bool striped = false;
    std::vector<HtmlTableRowStripInfo> stripes;
    // The stripe of the first row (an index into `stripes`).
    int firstStripe = 0;

    // Back to no class, no columns, no stripes.
    void clear() {
        text.clear();
        columns.clear();
        striped = false;
        stripes.clear();
        firstStripe = 0;
    }
    void addColumn(bool numeric, const std::string& cssClass, const std::string& alignment) {
        columns.push_back(HtmlTableColumn{numeric, cssClass, alignment});
    }
    void addStripe(const std::string& cssClass) {
        stripes.push_back(HtmlTableRowStripInfo{cssClass});
    }
};

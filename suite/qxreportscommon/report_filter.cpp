/*
 * Keeps the declared items in a vector in declaration order. Each lookup scans it by first name,
 * so when two items share a first name only the earlier one is ever found or set.
 */
#include "suite/qxreportscommon/report_filter.h"

void ReportFilter::add_item(const std::string& name, const std::string& secondName,
                            const std::string& thirdName, bool required) {
    items_.push_back(Item{name, secondName, thirdName, required, {}, false});
}

const ReportFilter::Item* ReportFilter::find(const std::string& name) const {
    for (const Item& item : items_) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

bool ReportFilter::set_value(const std::string& name, const std::string& value) {
    for (Item& item : items_) {
        if (item.name == name) {
            item.value = value;
            item.given = true;
            return true;
        }
    }
    return false;
}

void ReportFilter::clear_values() {
    for (Item& item : items_) {
        item.value.clear();
        item.given = false;
    }
}

std::vector<std::string> ReportFilter::missing_required() const {
    std::vector<std::string> missing;
    for (const Item& item : items_) {
        // This tests the value, not `given`, so an item explicitly set to an empty string still
        // counts as missing.
        if (item.required && item.value.empty())
            missing.push_back(item.name);
    }
    return missing;
}

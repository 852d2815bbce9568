// The request parameters a report declares: each item has its query key (first name), the
// environment variable that may carry it (second name), the parameter name under which the
// data services receive it (third name) and whether a request must give it.
#pragma once

#include <string>
#include <vector>

class ReportFilter {
  public:
    struct Item {
        std::string name;
        std::string secondName;
        std::string thirdName;
        bool required = false;
        std::string value;
        bool given = false;
    };

    void add_item(const std::string& name, const std::string& secondName,
                  const std::string& thirdName, bool required);

    const std::vector<Item>& items() const { return items_; }
    // The item with this first name, or null.
    const Item* find(const std::string& name) const;
    // Sets the value of the item with this first name; false when there is none.
    bool set_value(const std::string& name, const std::string& value);
    // Forgets every value: each request starts from no parameters.
    void clear_values();
    // The first names of required items that have no value, in declaration order.
    std::vector<std::string> missing_required() const;

  private:
    std::vector<Item> items_;
};

/*
 * Checks the page's request-changing parts against exact markup and query strings, all built from
 * one fixed request. request() builds a nine-filter poly_view request with some values changed.
 * kAll is that request's query with every filter empty, and withPair fills one empty pair, so each
 * expected link is kAll with one or two values set. controlIds lists the form's controls in page
 * order, so labels and field order can be checked.
 */
#include "report/filter_form.h"

#include <gtest/gtest.h>

namespace {

// Each changed pair overwrites the filter with that key. A key not among the nine is ignored, and
// a key given twice keeps its last value.
qxreport::PageRequest request(std::vector<std::pair<std::string, std::string>> changed = {}) {
    qxreport::PageRequest page;
    page.reportName = "poly_view";
    // This order must match kAll, because the page's query lists the filters in declaration order.
    page.filters = {{"period_from", "20261201000000"},
                    {"period_to", "22220101000000"},
                    {"adapter_name", ""},
                    {"source_address_mask", ""},
                    {"source_host_mask", ""},
                    {"dest_address_mask", ""},
                    {"dest_host_mask", ""},
                    {"service", ""},
                    {"protocol", ""}};
    for (const auto& [key, value] : changed)
        for (auto& filter : page.filters)
            if (filter.first == key)
                filter.second = value;
    // With this stamp, the quick period Yesterday runs from 20261213000000 to 20261214000000, as
    // QuickPeriodsKeepTheOtherFilters expects.
    page.now = "20261214093517";
    return page;
}

// There is no topcount pair here: the request's rows per table is empty, so pairs() leaves it out.
const std::string kAll =
    "?report_name=poly_view&period_from=20261201000000&period_to=22220101000000&adapter_name=&"
    "source_address_mask=&source_host_mask=&dest_address_mask=&dest_host_mask=&service=&"
    "protocol=";

// Inserts the value right after the first "&key=", which is empty in kAll, so withPair(kAll,
// "protocol", "tcp") ends in "&protocol=tcp". The key needs a leading ampersand, so report_name,
// which follows '?', cannot be set this way.
std::string withPair(std::string link, const std::string& key, const std::string& value) {
    const std::string pair = "&" + key + "=";
    link.insert(link.find(pair) + pair.size(), value);
    return link;
}

// A link as it stands in an attribute of the page.
std::string escapedAmpersands(const std::string& link) {
    std::string out;
    // Only the ampersand changes, to &amp;, and every other character is kept as it is.
    for (const char c : link)
        out += c == '&' ? std::string("&amp;") : std::string(1, c);
    return out;
}

// The ids of the form's inputs and selects, in the order they stand.
std::vector<std::string> controlIds(const std::string& form) {
    const std::string lead = " id=\"f-";
    std::vector<std::string> ids;
    for (auto at = form.find(lead); at != std::string::npos; at = form.find(lead, at + 1)) {
        // The whole text from the nearest '<' up to the id must equal the tag name. A datalist or
        // a problem paragraph carrying an f- id is skipped this way, and a control whose id is not
        // its first attribute would be missed.
        const auto tag = form.rfind('<', at);
        const std::string name = form.substr(tag + 1, at - tag - 1);
        if (name != "input" && name != "select")
            continue;
        const auto from = at + lead.size();
        ids.push_back(form.substr(from, form.find('"', from) - from));
    }
    return ids;
}

// A named host selects by host mask, and a host shown only by its own address selects by address
// mask. An IPv6 address alone gives no link, and an empty address list falls back to the host
// mask. Key text is percent-encoded ("a&b c" becomes "a%26b%20c"), and a filter already set to the
// key gives no link.
TEST(FilterForm, DrillDownSetsTheFilterOfTheRowsKey) {
    const struct {
        const char* id;
        qxreport::PageRequest page;
        const char* dimension;
        const char* key;
        const char* addresses;
        std::string link;
    } cases[] = {
        {"named.source", request(), "source", "ws-007.lan", "10.1.0.7",
         withPair(kAll, "source_host_mask", "ws-007.lan")},
        {"unnamed.source", request(), "source", "10.1.0.7", "10.1.0.7",
         withPair(kAll, "source_address_mask", "10.1.0.7")},
        {"unnamed.ipv6", request(), "destination", "2001:db8::1", "2001:db8::1", ""},
        {"named.ipv6", request(), "destination", "v6.lan", "2001:db8::1",
         withPair(kAll, "dest_host_mask", "v6.lan")},
        {"no.addresses", request(), "destination", "10.1.0.9", "",
         withPair(kAll, "dest_host_mask", "10.1.0.9")},
        {"protocol", request(), "protocol", "tcp", "", withPair(kAll, "protocol", "tcp")},
        {"service.port", request(), "service", "8443", "", withPair(kAll, "service", "8443")},
        {"escaped", request(), "source", "a&b c", "1.2.3.4",
         withPair(kAll, "source_host_mask", "a%26b%20c")},
        {"in.force", request({{"protocol", "tcp"}}), "protocol", "tcp", "", ""},
        {"keeps.others", request({{"service", "https"}}), "protocol", "tcp", "",
         withPair(withPair(kAll, "service", "https"), "protocol", "tcp")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qxreport::drillDownLink(c.page, c.dimension, c.key, c.addresses), c.link) << c.id;
    // A given rows per table follows all the filters as "&topcount=25", so drilling down keeps it.
    qxreport::PageRequest rows = request();
    rows.topCount = "25";
    EXPECT_EQ(qxreport::drillDownLink(rows, "protocol", "udp", ""),
              withPair(kAll, "protocol", "udp") + "&topcount=25");
}

TEST(FilterForm, EveryFieldIsLabelledFilledAndInOrder) {
    // A value with markup characters must come back escaped in its attribute, and "gre" is a
    // protocol the store does not offer.
    qxreport::PageRequest page = request({{"source_host_mask", "<b>\"x\""}, {"protocol", "gre"}});
    // As the options and datalist checked below show, the lists are the adapters, protocols and
    // services on offer.
    page.choices = {{"eth0", "eth1"}, {"icmp", "tcp"}, {"https"}};
    const std::string form = qxreport::filterForm(page);
    // Every control has a label for it, in the order of the filters within their groups.
    const std::vector<std::string> controls = controlIds(form);
    for (const std::string& id : controls)
        EXPECT_NE(form.find("<label for=\"f-" + id + "\">"), std::string::npos) << id;
    // The controls are grouped rather than in filter order: period, adapter, protocol, service,
    // the source masks, the destination masks, then rows per table.
    EXPECT_EQ(controls,
              (std::vector<std::string>{"period_from", "period_to", "adapter_name", "protocol",
                                        "service", "source_address_mask", "source_host_mask",
                                        "dest_address_mask", "dest_host_mask", "topcount"}));
    EXPECT_NE(form.find("name=\"source_host_mask\" value=\"&lt;b&gt;&quot;x&quot;\""),
              std::string::npos);
    // A value the store does not hold stays chosen; the store's are offered.
    EXPECT_NE(form.find("<option value=\"gre\" selected>gre</option>"), std::string::npos);
    EXPECT_NE(form.find("<option value=\"eth1\">eth1</option>"), std::string::npos);
    EXPECT_NE(form.find("<datalist id=\"f-service-choices\"><option value=\"https\">"),
              std::string::npos);
    // GET with no action attribute makes the form submit to the page's own URL.
    EXPECT_NE(form.find("<form class=\"filters\" method=\"get\""), std::string::npos);
    EXPECT_EQ(form.find("action="), std::string::npos);
    EXPECT_EQ(form.find("class=\"problem"), std::string::npos);
}

TEST(FilterForm, ProblemsStandBesideTheirFields) {
    qxreport::PageRequest page = request({{"protocol", "gre"}});
    page.problems = {{"protocol", "\"gre\" is not icmp, tcp, udp or a protocol number"}};
    const std::string form = qxreport::filterForm(page);
    EXPECT_NE(form.find("<p class=\"problems\" role=\"alert\">The request was refused: correct the "
                        "marked value and show the report again.</p>"),
              std::string::npos);
    // The wrong field gets the wrong class, aria-invalid, and aria-describedby pointing at its
    // problem paragraph, whose message is escaped.
    EXPECT_NE(form.find("<div class=\"field wrong\"><label for=\"f-protocol\">Protocol</label>"
                        "<input id=\"f-protocol\" name=\"protocol\" value=\"gre\" "
                        "autocomplete=\"off\" aria-describedby=\"f-protocol-problem\" "
                        "aria-invalid=\"true\"><p class=\"problem\" id=\"f-protocol-problem\">"
                        "&quot;gre&quot; is not icmp, tcp, udp or a protocol number</p></div>"),
              std::string::npos)
        << form;
    // A refused rows-per-table value still appears as the chosen option, so the user sees what was
    // refused.
    page.problems = {{"topcount", "\"x\" is not a number of rows from 1 to 100000"}};
    page.topCount = "x";
    const std::string rows = qxreport::filterForm(page);
    EXPECT_NE(rows.find("<option value=\"x\" selected>x</option>"), std::string::npos);
    EXPECT_NE(rows.find("<p class=\"problem\" id=\"f-topcount-problem\">"), std::string::npos);
}

TEST(FilterForm, QuickPeriodsKeepTheOtherFilters) {
    const std::string form = qxreport::filterForm(request({{"protocol", "udp"}}));
    // The link keeps protocol=udp while only the period changes, and its ampersands are escaped as
    // in an attribute.
    const std::string yesterday =
        "<a href=\"?report_name=poly_view&amp;period_from=20261213000000&amp;"
        "period_to=20261214000000&amp;adapter_name=&amp;source_address_mask=&amp;"
        "source_host_mask=&amp;dest_address_mask=&amp;dest_host_mask=&amp;service=&amp;"
        "protocol=udp\">Yesterday</a>";
    EXPECT_NE(form.find(yesterday), std::string::npos) << form;
}

TEST(FilterForm, EachFilterInForceIsRemovedByOneLink) {
    // With every filter empty, no list is written at all.
    EXPECT_EQ(qxreport::filtersInForce(request()), "");
    const std::string list = qxreport::filtersInForce(
        request({{"protocol", "tcp"}, {"source_address_mask", "10.1.*.*"}}));
    // Without the protocol, the source address mask stays.
    EXPECT_NE(list.find("<a href=\"" +
                        escapedAmpersands(withPair(kAll, "source_address_mask", "10.1.%2A.%2A")) +
                        "\" title=\"Remove this filter\">Protocol <b>tcp</b>"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("Source address <b>10.1.*.*</b>"), std::string::npos);
    EXPECT_NE(list.find("Remove all</a>"), std::string::npos);
}

TEST(FilterForm, RowsPerTable) {
    const struct {
        const char* value;
        // The range is 1 to 100000 inclusive, and anything that is not wholly digits, including a
        // trailing space, is refused.
        bool good;
    } cases[] = {{"", true},     {"1", true},       {"25", true},  {"100000", true},
                 {"0", false},   {"100001", false}, {"-1", false}, {"ten", false},
                 {"25 ", false}, {"9999999", false}};
    for (const auto& c : cases)
        EXPECT_EQ(qxreport::topCountProblem(c.value).empty(), c.good) << c.value;
    EXPECT_EQ(qxreport::topCountProblem("ten"), "\"ten\" is not a number of rows from 1 to 100000");
}

}  // namespace

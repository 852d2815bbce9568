// What the host viewer hands to RunReport and to the report runner.
#include <gtest/gtest.h>

#include "suite/hostviewer/host_request.h"

namespace {

const QDateTime Now(QDate(2024, 3, 2), QTime(9, 30, 5));

QString forRunReport(const QString& lastRequest, const QStringList& adapters) {
    return hostviewer::ForRunReport(lastRequest, adapters, Now).text;
}

TEST(HostRequest, FirstRunCoversTheLastDay) {
    EXPECT_EQ(forRunReport("", {"eth0", "lo"}),
              "?adapters_list=(eth0,lo)&period_from=20240301093005&period_to=20240302093005");
}

TEST(HostRequest, LastRequestIsPassedOnAfterTheAdapters) {
    EXPECT_EQ(
        forRunReport("/cgi-bin/Tabulon.exe?report_name=poly_view&period_from=1&service=", {"eth0"}),
        "?adapters_list=(eth0)&report_name=poly_view&period_from=1&service=");
}

// A request string ends at a blank: the adapters go before any kept value that holds one.
TEST(HostRequest, AdaptersComeBeforeAValueWithABlank) {
    EXPECT_EQ(forRunReport("/cgi-bin/Tabulon.exe?report_name=poly_view&source_host_mask=my "
                           "host&source_address_mask=&dest_host_mask=gw*",
                           {"eth0", "lo"}),
              "?adapters_list=(eth0,lo)&report_name=poly_view&source_host_mask=my "
              "host&source_address_mask=&dest_host_mask=gw*");
}

TEST(HostRequest, KeptAdapterListIsReplaced) {
    EXPECT_EQ(forRunReport("?adapters_list=(old)&protocol=tcp", {}),
              "?adapters_list=()&protocol=tcp");
    EXPECT_EQ(forRunReport("?", {"ppp0"}), "?adapters_list=(ppp0)");
}

// The whole text and its NUL must fit the plug-in's buffer; a kept request that does not
// is dropped for a request of the last day.
TEST(HostRequest, KeptRequestThatNoLongerFitsIsDropped) {
    const QString prefix = "?adapters_list=(eth0)&";
    const QString fresh =
        "?adapters_list=(eth0)&period_from=20240301093005&period_to=20240302093005";
    const struct {
        const char* id;
        qsizetype pairLength;  // of the one kept pair, "service=sss..."
        bool dropped;
    } cases[] = {
        {"fits", PolyviewRequestCapacity - 1 - prefix.size(), false},
        {"one-over", PolyviewRequestCapacity - prefix.size(), true},
        {"stored-near-limit", 4080, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const QString pair = "service=" + QString(c.pairLength - 8, u's');
        const hostviewer::RunReportRequest out = hostviewer::ForRunReport(
            "/cgi-bin/Tabulon.exe?" + pair, {"eth0"}, Now, PolyviewRequestCapacity);
        EXPECT_EQ(out.droppedLastRequest, c.dropped);
        EXPECT_EQ(out.text, c.dropped ? fresh : prefix + pair);
        EXPECT_LT(out.text.size(), PolyviewRequestCapacity);
    }
}

TEST(HostRequest, QueryForTheRunner) {
    EXPECT_EQ(hostviewer::QueryOf("/cgi-bin/Tabulon.exe?report_name=poly_view&protocol="),
              "report_name=poly_view&protocol=");
    EXPECT_EQ(hostviewer::QueryOf("report_name=poly_view"), "report_name=poly_view");
}

TEST(HostRequest, AdapterNamesAreIdentifiers) {
    for (const QString& name : hostviewer::LocalAdapters()) {
        EXPECT_FALSE(name.isEmpty());
        EXPECT_FALSE(name.front().isDigit()) << name.toStdString();
        EXPECT_FALSE(name.contains(u'-')) << name.toStdString();
    }
}

}  // namespace

// What the host viewer hands to RunReport and to the report runner.
#include <gtest/gtest.h>

#include "suite/hostviewer/host_request.h"

namespace {

const QDateTime Now(QDate(2024, 3, 2), QTime(9, 30, 5));

TEST(HostRequest, FirstRunCoversTheLastDay) {
    EXPECT_EQ(hostviewer::ForRunReport("", {"eth0", "lo"}, Now),
              "?period_from=20240301093005&period_to=20240302093005&adapters_list=(eth0,lo)");
}

TEST(HostRequest, LastRequestIsPassedOnWithTheAdapters) {
    EXPECT_EQ(hostviewer::ForRunReport(
                  "/cgi-bin/Tabulon.exe?report_name=poly_view&period_from=1&service=&x=a b",
                  {"eth0"}, Now),
              "?report_name=poly_view&period_from=1&service=&x=a b&adapters_list=(eth0)");
}

TEST(HostRequest, KeptAdapterListIsReplaced) {
    EXPECT_EQ(hostviewer::ForRunReport("?adapters_list=(old)&protocol=tcp", {}, Now),
              "?protocol=tcp&adapters_list=()");
    EXPECT_EQ(hostviewer::ForRunReport("?", {"ppp0"}, Now), "?adapters_list=(ppp0)");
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

#include "suite/collector/flow_journal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"

namespace flowcollect {
namespace {

flowstore::FlowRecord v4Flow() {
    flowstore::FlowRecord f;
    f.startTime = 1796040000;
    f.endTime = 1796040060;
    f.adapter = "192.0.2.1/3";
    f.sourceAddress = *flowstore::parseIpv4("10.1.0.7");
    f.sourceHost = "ws-007.office.example";
    f.destinationAddress = *flowstore::parseIpv4("93.184.216.34");
    f.protocol = 6;
    f.destinationPort = 443;
    f.service = "https";
    f.packets = 10;
    f.bytes = 4000;
    return f;
}

// Every flow the store can hold reads back as it was written, names and all.
TEST(FlowJournal, ReadsBackEveryFlowAsItWasWritten) {
    flowstore::FlowRecord v6 = v4Flow();
    v6.ipv6 = true;
    v6.sourceAddress = v6.destinationAddress = 0;
    v6.sourceAddress6 = *flowstore::parseIpv6("2001:db8::7");
    v6.destinationAddress6 = *flowstore::parseIpv6("2001:db8:1::80");
    flowstore::FlowRecord names = v4Flow();
    names.adapter = "wan 0%\t\n";
    names.sourceHost = "h\xc3\xa4st\x7f\x01";
    names.destinationHost = "";
    names.service = "";
    flowstore::FlowRecord extremes = v4Flow();
    extremes.startTime = -62135596800;
    extremes.packets = flowstore::kMaxFlowPackets;
    extremes.bytes = flowstore::kMaxFlowBytes;
    extremes.sourceAddress = 0;
    extremes.destinationAddress = 0xffffffff;
    const struct {
        const char* id;
        flowstore::FlowRecord flow;
    } cases[] = {{"v4", v4Flow()}, {"v6", v6}, {"names", names}, {"extremes", extremes}};
    for (const auto& c : cases) {
        const std::string line = journalLine(c.flow);
        ASSERT_EQ(line.back(), '\n') << c.id;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << c.id;
        const auto back = parseJournalLine(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(back) << c.id;
        EXPECT_EQ(*back, c.flow) << c.id;
    }
    EXPECT_EQ(journalLine(v4Flow()),
              "1796040000\t1796040060\t192.0.2.1/3\t10.1.0.7\tws-007.office.example\t"
              "93.184.216.34\t\t6\t443\thttps\t10\t4000\n");
}

// A journal is outside input after a crash: a line that is not one whole flow is skipped.
TEST(FlowJournal, SkipsLinesThatAreNotOneWholeFlow) {
    const std::string good = journalLine(v4Flow());
    const std::string cases[] = {
        "1\t2\teth0\t10.0.0.1\t\t10.0.0.2\t\t6\t80\t\t1",                    // a field short
        "1\t2\teth0\t10.0.0.1\t\t10.0.0.2\t\t6\t80\t\t1\t1\t1",              // a field more
        "1\t2\t\t10.0.0.1\t\t10.0.0.2\t\t6\t80\t\t1\t1",                     // no adapter
        "1\t2\teth0\t10.0.0.1\t\t2001:db8::1\t\t6\t80\t\t1\t1",              // mixed families
        "1\t2\teth0\t10.0.0.1\t\t10.0.0.2\t\t6\t80\t\t1\t4503599627370497",  // bytes > 2^52
        "1\t2\teth0\t10.0.0.1\t\t10.0.0.2\t\t256\t80\t\t1\t1",               // protocol
        "1\t2\teth0\t10.0.0.1\t\t10.0.0.2\t\t6\t65536\t\t1\t1",              // port
        "1\t2\teth%0\t10.0.0.1\t\t10.0.0.2\t\t6\t80\t\t1\t1",                // cut escape
        "1\t2\teth0\t10.0.0.1\t\t10.0.0.2\t\t6\t80\t\t-1\t1",                // negative count
        "x\t2\teth0\t10.0.0.1\t\t10.0.0.2\t\t6\t80\t\t1\t1",                 // time
    };
    for (const std::string& line : cases)
        EXPECT_FALSE(parseJournalLine(line)) << line;

    const auto path = std::filesystem::temp_directory_path() /
                      ("flow-journal-test-" + std::to_string(::getpid()));
    {
        std::ofstream out(path, std::ios::binary);
        out << "# a journal\n" << good << cases[0] << "\n" << good << good.substr(0, 20);
    }
    FlowJournal journal(path.string());
    EXPECT_TRUE(journal.holdsFlows());
    std::vector<flowstore::FlowRecord> flows;
    const auto replayed =
        journal.replay([&](const flowstore::FlowRecord& f) { flows.push_back(f); });
    EXPECT_EQ(replayed.flows, 2);
    EXPECT_EQ(replayed.damagedLines, 2);  // the short line and the cut last one
    EXPECT_EQ(flows.size(), 2u);
    journal.remove();
    EXPECT_FALSE(journal.holdsFlows());

    // Appending starts a new file with its header, and adds to it after.
    journal.append(std::vector<flowstore::FlowRecord>{v4Flow()});
    journal.append(std::vector<flowstore::FlowRecord>{v4Flow(), v4Flow()});
    flows.clear();
    EXPECT_EQ(journal.replay([&](const flowstore::FlowRecord& f) { flows.push_back(f); }).flows, 3);

    // Many flows are written in pieces and read back whole; an append that ends without its
    // commit leaves nothing of its pieces.
    std::vector<flowstore::FlowRecord> many(30000, v4Flow());
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i].packets = static_cast<std::int64_t>(i);
    journal.append(many);
    const auto size = std::filesystem::file_size(path);
    {
        FlowJournal::Appender cut(journal);
        for (const auto& f : many)
            cut.add(f);
    }
    EXPECT_EQ(std::filesystem::file_size(path), size);
    flows.clear();
    EXPECT_EQ(journal.replay([&](const flowstore::FlowRecord& f) { flows.push_back(f); }).flows,
              3 + 30000);
    ASSERT_EQ(flows.size(), 30003u);
    EXPECT_EQ(std::vector<flowstore::FlowRecord>(flows.begin() + 3, flows.end()), many);
    journal.remove();
}

}  // namespace
}  // namespace flowcollect

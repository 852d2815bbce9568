// Decodes the datagrams of flow exporters: NetFlow v5 (netflow_v5.h), NetFlow v9 and IPFIX.
// v9 and IPFIX templates are kept per exporter and observation domain (source id); options
// templates are learned only so that their records are not taken for flows, and to read the
// sampling rate and the exporter's boot time they announce. A template with no fields
// withdraws it; a new one replaces it. Never trusts a length: a datagram that does not add
// up is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "suite/collector/data_record.h"
#include "suite/collector/datagram_reader.h"
#include "suite/collector/exported_flow.h"

namespace flowcollect {

class NetflowDecoder {
  public:
    // Exporters and observation domains kept at most; a datagram of one more is refused.
    static constexpr std::size_t kMaxDomains = 4096;

    // `exporter` names the sender (its address), so templates stay apart per exporter.
    DecodeResult decode(const std::string& exporter, const std::uint8_t* data, std::size_t size);

  private:
    struct Field {
        std::uint16_t id = 0;
        std::uint16_t length = 0;  // 65535: variable length (IPFIX)
        bool enterprise = false;
    };
    struct Template {
        std::vector<Field> fields;
        bool options = false;
    };
    struct Domain {
        std::unordered_map<std::uint16_t, Template> templates;
        std::int64_t samplingRate = 1;  // from options records
        std::int64_t systemInitMs = -1;
    };
    using DomainKey = std::tuple<std::string, int, std::uint32_t>;

    // What the header of a v9 or IPFIX message says.
    struct MessageHeader {
        bool ipfix = false;
        std::size_t length = 0;  // of the header; the sets follow
        std::size_t end = 0;     // where the sets end
        std::int64_t exportMs = 0;
        std::int64_t uptimeMs = 0;  // v9: the exporter's uptime at the export
        std::uint32_t domainId = 0;
        int templateSetId = 0, optionsTemplateSetId = 0;
    };

    // Makes the uptime stamps of records wall-clock times: a v9 header gives the uptime at
    // the export, an IPFIX exporter announces its boot time in an options record.
    struct TimeBase {
        const MessageHeader& header;
        std::int64_t systemInitMs;  // -1: not announced

        std::optional<std::int64_t> fromUptime(std::uint64_t stamp) const;
        // A record's first and last packet; without stamps, the export time.
        void stamp(const DataRecord& record, flowstore::FlowSummary& summary) const;
    };

    static MessageHeader readHeader(int version, const DatagramReader& r);
    void decodeTemplated(int version, const std::string& exporter, const DatagramReader& r,
                         DecodeResult& result);
    Domain& domainOf(const std::string& exporter, int version, std::uint32_t domainId);
    static void readTemplateSet(const DatagramReader& r, std::size_t at, std::size_t setEnd,
                                const MessageHeader& header, Domain& domain);
    static void readOptionsTemplateSet(const DatagramReader& r, std::size_t at, std::size_t setEnd,
                                       const MessageHeader& header, Domain& domain);
    static void readDataSet(const DatagramReader& r, std::size_t at, std::size_t setEnd, int setId,
                            const MessageHeader& header, Domain& domain, DecodeResult& result);
    static Template readFields(const DatagramReader& r, std::size_t& at, std::size_t setEnd,
                               std::uint16_t id, std::size_t count, bool ipfix);
    static void withdraw(Domain& domain, std::uint16_t id, int setId, bool options);

    std::map<DomainKey, Domain> domains_;
};

}  // namespace flowcollect

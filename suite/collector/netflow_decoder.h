// Decodes the datagrams of flow exporters: NetFlow v5, NetFlow v9 and IPFIX.
// v9 and IPFIX templates are kept per exporter and observation domain (source
// id); options templates are learned only so that their records are not taken
// for flows, and to read the sampling rate and the exporter's boot time they
// announce. A template with no fields withdraws it; a new one replaces it.
// Never trusts a length: a datagram that does not add up is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "suite/flowassembly/flow_assembler.h"

namespace flowcollect {

// One flow record of an exporter: one direction, in UTC milliseconds.
struct ExportedFlow {
    std::uint32_t inputInterface = 0;
    flowstore::FlowSummary summary;
};

struct DecodeResult {
    std::vector<ExportedFlow> flows;
    std::int64_t unknownTemplateSets = 0;  // data sets dropped for want of their template
    std::string error;                     // why the datagram was refused; empty when it was not
};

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

    class Reader;
    void decodeV5(const std::uint8_t* data, std::size_t size, DecodeResult& result);
    void decodeTemplated(int version, const std::string& exporter, const std::uint8_t* data,
                         std::size_t size, DecodeResult& result);

    std::map<DomainKey, Domain> domains_;
};

}  // namespace flowcollect

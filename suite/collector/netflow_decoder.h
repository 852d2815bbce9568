// Decodes the datagrams of flow exporters: NetFlow v5 (netflow_v5.h), NetFlow v9 and IPFIX.
// v9 and IPFIX templates are kept per exporter and observation domain (source id); options
// templates are learned only so that their records are not taken for flows, and to read the
// sampling rate and the exporter's boot time they announce. A template with no fields
// withdraws it; a new one replaces it. Sequence numbers show what went missing on the way.
//
// Every byte is hostile until checked: a datagram that does not add up, or would need more
// than the limits allow, is refused whole, and nothing of it is kept (templates, options,
// sequence); the records of an accepted one are checked one by one (exported_values.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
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

// What the decoder keeps at most. When the table of domains or the room for templates is
// full, the domains heard from least recently are forgotten, so that a flood of dead ones
// never locks out a new exporter.
struct DecoderLimits {
    std::size_t domains = 4096;  // exporters and observation domains together
    std::size_t templatesPerDomain = 512;
    std::size_t fieldsPerTemplate = 512;
    // Room for all templates: a unit per field and kTemplateUnits per template (about 8 bytes
    // a unit).
    std::size_t templateUnits = std::size_t{1} << 20;
    std::int64_t idleMs = 3600000;  // a domain or template unheard of this long is forgotten
};

class NetflowDecoder {
  public:
    static constexpr std::size_t kTemplateUnits = 16;

    explicit NetflowDecoder(DecoderLimits limits = {});

    // `exporter` names the sender (its address), so templates stay apart per exporter;
    // `nowMs` is the collector's clock (UTC milliseconds): records are checked against it
    // and domains age by it. `result` is cleared first (its room is reused).
    void decode(const std::string& exporter, const std::uint8_t* data, std::size_t size,
                std::int64_t nowMs, DecodeResult& result);
    DecodeResult decode(const std::string& exporter, const std::uint8_t* data, std::size_t size,
                        std::int64_t nowMs);

    // Forgets the domains and templates not heard from for the idle time.
    void expire(std::int64_t nowMs);

    // A kept domain, for monitoring.
    struct DomainState {
        const std::string& exporter;
        int version;
        std::uint32_t domainId;
        std::int64_t missingRecords;
        std::int64_t missingDatagrams;
    };
    void forEachDomain(const std::function<void(const DomainState&)>& visit) const;

    std::size_t domainCount() const { return domains_.size(); }
    std::size_t templateUnits() const { return templateUnits_; }
    // Domains forgotten to make room for others.
    std::int64_t forgottenDomains() const { return forgotten_; }

  private:
    struct Field {
        std::uint16_t id = 0;
        std::uint16_t length = 0;  // 65535: variable length (IPFIX)
        bool enterprise = false;
    };
    struct Template {
        std::vector<Field> fields;
        bool options = false;
        std::int64_t lastUsedMs = 0;
        std::size_t units() const { return fields.size() + kTemplateUnits; }
    };
    using DomainKey = std::tuple<std::string, int, std::uint32_t>;
    struct Domain {
        std::unordered_map<std::uint16_t, Template> templates;
        std::int64_t samplingRate = 1;  // from options records
        std::int64_t systemInitMs = -1;
        std::optional<std::uint32_t> nextSequence;
        std::int64_t missingRecords = 0, missingDatagrams = 0;
        std::size_t templateUnits = 0;
        std::int64_t lastHeardMs = 0;
        std::list<DomainKey>::iterator age;  // its place in age_
    };

    // What one datagram changes in its domain, held apart until the whole datagram is read.
    struct Changes {
        const Domain* domain = nullptr;  // as kept; null for a domain not kept yet
        std::unordered_map<std::uint16_t, std::optional<Template>> templates;  // nullopt: gone
        bool withdrawnAll[2] = {false, false};  // every kept template of a kind: [options]
        std::int64_t samplingRate = 1;
        std::int64_t systemInitMs = -1;
        std::size_t dataRecords = 0;      // for the IPFIX sequence
        bool recordsUncounted = false;    // a data set's template was unknown
        std::vector<std::uint16_t> used;  // kept templates the data sets used

        void reset(const Domain* kept);
        const Template* find(std::uint16_t id) const;
    };

    // What the header of a v9 or IPFIX message says.
    struct MessageHeader {
        bool ipfix = false;
        std::size_t length = 0;  // of the header; the sets follow
        std::size_t end = 0;     // where the sets end
        std::int64_t exportMs = 0;
        std::int64_t uptimeMs = 0;  // v9: the exporter's uptime at the export
        std::uint32_t sequence = 0;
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
        void stamp(const DataRecord& record, FlowSummary& summary) const;
    };

    // What went missing by a datagram's sequence number; `next` is what the one after it
    // should carry, when that can be known.
    struct Sequence {
        std::uint32_t number = 0;
        std::optional<std::uint32_t> next;
        bool countsRecords = true;  // else datagrams (v9)
    };

    static MessageHeader readHeader(int version, const DatagramReader& r);
    void decodeV5(const std::string& exporter, const DatagramReader& r, std::int64_t nowMs,
                  DecodeResult& result);
    void decodeTemplated(int version, const std::string& exporter, const DatagramReader& r,
                         std::int64_t nowMs, DecodeResult& result);
    void readTemplateSet(const DatagramReader& r, std::size_t at, std::size_t setEnd,
                         const MessageHeader& header);
    void readOptionsTemplateSet(const DatagramReader& r, std::size_t at, std::size_t setEnd,
                                const MessageHeader& header);
    void readDataSet(const DatagramReader& r, std::size_t at, std::size_t setEnd, int setId,
                     const MessageHeader& header, std::int64_t nowMs, DecodeResult& result);
    Template readFields(const DatagramReader& r, std::size_t& at, std::size_t setEnd,
                        std::uint16_t id, std::size_t count, bool ipfix) const;
    void define(std::uint16_t id, Template t);
    void withdraw(std::uint16_t id, int setId, bool options);
    const Domain* find(const std::string& exporter, int version, std::uint32_t domainId) const;

    // Keeps what an accepted datagram changed, and notes what its sequence number says.
    void keep(const std::string& exporter, int version, std::uint32_t domainId,
              const Sequence& sequence, std::int64_t nowMs, DecodeResult& result);
    Domain& keptDomain(const std::string& exporter, int version, std::uint32_t domainId,
                       std::int64_t nowMs);
    void applyTemplateChanges(Domain& domain, std::int64_t nowMs);
    void recount(Domain& domain);
    void forgetOldest(bool forRoom);

    DecoderLimits limits_;
    std::map<DomainKey, Domain> domains_;
    std::list<DomainKey> age_;  // least recently heard first
    std::size_t templateUnits_ = 0;
    std::int64_t forgotten_ = 0;
    Changes changes_;  // reused from datagram to datagram
};

}  // namespace flowcollect

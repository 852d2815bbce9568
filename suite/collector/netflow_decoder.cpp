#include "suite/collector/netflow_decoder.h"

#include <algorithm>

#include "suite/collector/exported_values.h"
#include "suite/collector/netflow_v5.h"

namespace flowcollect {
namespace {

constexpr std::uint16_t kVariableLength = 65535;

// A template record's id and field count that mark the padding at the end of a set rather
// than a record: ids below 256 are no template's, except in an IPFIX withdrawal of every
// template of the set's kind; v9 has no withdrawals, so a count of 0 is padding.
bool isPadding(std::uint16_t id, std::size_t fieldCount, bool ipfix, int setId) {
    const bool withdrawAll = ipfix && fieldCount == 0 && id == setId;
    return (id < 256 && !withdrawAll) || (fieldCount == 0 && !ipfix);
}

}  // namespace

DecodeResult NetflowDecoder::decode(const std::string& exporter, const std::uint8_t* data,
                                    std::size_t size) {
    DecodeResult result;
    try {
        if (size < 4)
            throw BadDatagram("a datagram of " + std::to_string(size) + " bytes has no header");
        const DatagramReader r(data, size);
        const auto version = static_cast<int>(r.number(0, 2));
        if (version == 5)
            decodeNetflowV5(r, result);
        else if (version == 9 || version == 10)
            decodeTemplated(version, exporter, r, result);
        else
            throw BadDatagram("version " + std::to_string(version) +
                              " is not NetFlow v5, v9 or IPFIX");
    } catch (const BadDatagram& e) {
        result.flows.clear();
        result.error = e.what();
    }
    return result;
}

NetflowDecoder::MessageHeader NetflowDecoder::readHeader(int version, const DatagramReader& r) {
    MessageHeader h;
    h.ipfix = version == 10;
    h.length = h.ipfix ? 16 : 20;
    h.templateSetId = h.ipfix ? 2 : 0;
    h.optionsTemplateSetId = h.ipfix ? 3 : 1;
    const std::size_t size = r.size();
    if (size < h.length)
        throw BadDatagram(std::string(h.ipfix ? "an IPFIX" : "a NetFlow v9") + " header needs " +
                          std::to_string(h.length) + " bytes, the datagram has " +
                          std::to_string(size));
    h.end = size;
    if (h.ipfix) {
        const auto length = r.number(2, 2);
        if (length < h.length || length > size)
            throw BadDatagram("IPFIX message length " + std::to_string(length) +
                              " does not fit a datagram of " + std::to_string(size) + " bytes");
        h.end = length;
        h.exportMs = static_cast<std::int64_t>(r.number(4, 4)) * 1000;
    } else {
        h.uptimeMs = static_cast<std::int64_t>(r.number(4, 4));
        h.exportMs = static_cast<std::int64_t>(r.number(8, 4)) * 1000;
    }
    h.domainId = static_cast<std::uint32_t>(r.number(h.ipfix ? 12 : 16, 4));
    return h;
}

NetflowDecoder::Domain& NetflowDecoder::domainOf(const std::string& exporter, int version,
                                                 std::uint32_t domainId) {
    const DomainKey key{exporter, version, domainId};
    auto found = domains_.find(key);
    if (found == domains_.end()) {
        if (domains_.size() >= kMaxDomains)
            throw BadDatagram("too many exporters and observation domains");
        found = domains_.emplace(key, Domain{}).first;
    }
    return found->second;
}

void NetflowDecoder::decodeTemplated(int version, const std::string& exporter,
                                     const DatagramReader& r, DecodeResult& result) {
    const MessageHeader header = readHeader(version, r);
    Domain& domain = domainOf(exporter, version, header.domainId);
    // Templates take effect for the data sets after them, in this datagram too.
    std::size_t at = header.length;
    while (at + 4 <= header.end) {
        const auto setId = static_cast<int>(r.number(at, 2));
        const auto setLength = static_cast<std::size_t>(r.number(at + 2, 2));
        if (setLength < 4 || setLength > header.end - at)
            throw BadDatagram("set " + std::to_string(setId) + " of length " +
                              std::to_string(setLength) + " at byte " + std::to_string(at) +
                              " does not fit the datagram");
        const std::size_t setEnd = at + setLength;
        if (setId == header.templateSetId)
            readTemplateSet(r, at + 4, setEnd, header, domain);
        else if (setId == header.optionsTemplateSetId)
            readOptionsTemplateSet(r, at + 4, setEnd, header, domain);
        else if (setId >= 256)
            readDataSet(r, at + 4, setEnd, setId, header, domain, result);
        else
            throw BadDatagram("set id " + std::to_string(setId) + " is reserved");
        at = setEnd;
    }
}

void NetflowDecoder::readTemplateSet(const DatagramReader& r, std::size_t p, std::size_t setEnd,
                                     const MessageHeader& h, Domain& domain) {
    // Records until only padding (fewer than a record header) is left.
    while (p + 4 <= setEnd) {
        const auto id = static_cast<std::uint16_t>(r.number(p, 2));
        const auto fieldCount = static_cast<std::size_t>(r.number(p + 2, 2));
        p += 4;
        if (isPadding(id, fieldCount, h.ipfix, h.templateSetId))
            break;
        if (fieldCount == 0) {
            withdraw(domain, id, h.templateSetId, false);
            continue;
        }
        domain.templates[id] = readFields(r, p, setEnd, id, fieldCount, h.ipfix);
    }
}

void NetflowDecoder::readOptionsTemplateSet(const DatagramReader& r, std::size_t p,
                                            std::size_t setEnd, const MessageHeader& h,
                                            Domain& domain) {
    while (p + 4 <= setEnd) {
        const auto id = static_cast<std::uint16_t>(r.number(p, 2));
        const auto fieldCount = static_cast<std::size_t>(r.number(p + 2, 2));
        p += 4;
        if (isPadding(id, fieldCount, h.ipfix, h.optionsTemplateSetId))
            break;
        if (fieldCount == 0) {
            withdraw(domain, id, h.optionsTemplateSetId, true);
            continue;
        }
        const auto second = static_cast<std::size_t>(r.number(p, 2));
        p += 2;
        // IPFIX counts all fields, then the scope fields among them; v9 gives the scope and
        // option lengths in bytes, 4 per field.
        const std::size_t fields = h.ipfix ? fieldCount : (fieldCount + second) / 4;
        const std::size_t scopeFields = h.ipfix ? second : fieldCount / 4;
        if (scopeFields > fields && fields > 0)
            throw BadDatagram("template " + std::to_string(id) +
                              " has more scope fields than fields");
        Template t = readFields(r, p, setEnd, id, fields, h.ipfix);
        t.options = true;
        domain.templates[id] = std::move(t);
    }
}

NetflowDecoder::Template NetflowDecoder::readFields(const DatagramReader& r, std::size_t& p,
                                                    std::size_t setEnd, std::uint16_t id,
                                                    std::size_t count, bool ipfix) {
    if (count == 0)
        throw BadDatagram("template " + std::to_string(id) + " has no fields");
    Template t;
    for (std::size_t i = 0; i < count; ++i) {
        if (p + 4 > setEnd)
            throw BadDatagram("template " + std::to_string(id) + " runs past its set");
        Field f;
        f.id = static_cast<std::uint16_t>(r.number(p, 2));
        f.length = static_cast<std::uint16_t>(r.number(p + 2, 2));
        p += 4;
        if (ipfix && (f.id & 0x8000)) {
            f.enterprise = true;
            f.id &= 0x7fff;
            p += 4;  // the enterprise number
        }
        if (f.length == 0)
            throw BadDatagram("template " + std::to_string(id) + " has a field of length 0");
        if (f.length == kVariableLength && !ipfix)
            throw BadDatagram("template " + std::to_string(id) + " has a field of length 65535");
        t.fields.push_back(f);
    }
    if (p > setEnd)
        throw BadDatagram("template " + std::to_string(id) + " runs past its set");
    return t;
}

// An IPFIX withdrawal: the set's own id withdraws every template of its kind.
void NetflowDecoder::withdraw(Domain& domain, std::uint16_t id, int setId, bool options) {
    if (id == setId)
        std::erase_if(domain.templates,
                      [&](const auto& entry) { return entry.second.options == options; });
    else
        domain.templates.erase(id);
}

void NetflowDecoder::readDataSet(const DatagramReader& r, std::size_t p, std::size_t setEnd,
                                 int setId, const MessageHeader& h, Domain& domain,
                                 DecodeResult& result) {
    const auto it = domain.templates.find(static_cast<std::uint16_t>(setId));
    if (it == domain.templates.end()) {
        ++result.unknownTemplateSets;
        return;
    }
    const Template& t = it->second;
    std::size_t fixed = 0;
    for (const Field& f : t.fields)
        fixed += f.length == kVariableLength ? 1 : f.length;
    // Records until only padding (less than the record's fixed part) is left.
    while (p + fixed <= setEnd) {
        DataRecord v;
        for (const Field& f : t.fields) {
            std::size_t length = f.length;
            if (length == kVariableLength) {
                length = static_cast<std::size_t>(r.number(p, 1));
                p += 1;
                if (length == 255) {
                    length = static_cast<std::size_t>(r.number(p, 2));
                    p += 2;
                }
            }
            if (length > setEnd - std::min(p, setEnd))
                throw BadDatagram("a record of set " + std::to_string(setId) +
                                  " runs past its set");
            if (!f.enterprise)
                v.set(static_cast<InformationElement>(f.id), r.at(p), length);
            p += length;
        }
        if (t.options) {
            if (const auto rate = v.rate())
                domain.samplingRate = std::max<std::int64_t>(1, *rate);
            if (v.systemInitMs)
                domain.systemInitMs = *v.systemInitMs;
            continue;
        }
        if (!v.haveV4 && !v.haveV6)
            continue;  // a record of something else than IP traffic
        ExportedFlow f;
        auto& s = f.summary;
        s.endpoints = v.endpoints;
        s.endpoints.ipv6 = v.haveV6 && !v.haveV4;
        if (s.endpoints.ipv6)
            s.endpoints.source = s.endpoints.destination = 0;
        clearPortsWithoutMeaning(s.endpoints);
        f.inputInterface = v.inputInterface;
        const std::int64_t rate = v.rate().value_or(domain.samplingRate);
        s.bytes = scaled(v.bytes.value_or(v.totalBytes.value_or(v.outBytes.value_or(0))), rate);
        s.packets =
            scaled(v.packets.value_or(v.totalPackets.value_or(v.outPackets.value_or(0))), rate);
        TimeBase{h, domain.systemInitMs}.stamp(v, s);
        result.flows.push_back(f);
    }
}

std::optional<std::int64_t> NetflowDecoder::TimeBase::fromUptime(std::uint64_t stamp) const {
    if (!header.ipfix)
        return header.exportMs + uptimeOffset(static_cast<std::uint64_t>(header.uptimeMs), stamp);
    if (systemInitMs >= 0)
        return systemInitMs + static_cast<std::int64_t>(stamp);
    return std::nullopt;
}

void NetflowDecoder::TimeBase::stamp(const DataRecord& v, flowstore::FlowSummary& s) const {
    std::optional<std::int64_t> first, last;
    if (v.firstMs)
        first = static_cast<std::int64_t>(*v.firstMs);
    else if (v.firstUptime)
        first = fromUptime(*v.firstUptime);
    if (v.lastMs)
        last = static_cast<std::int64_t>(*v.lastMs);
    else if (v.lastUptime)
        last = fromUptime(*v.lastUptime);
    s.firstMs = first.value_or(header.exportMs);
    s.lastMs = last.value_or(s.firstMs);
}

}  // namespace flowcollect

#include "suite/collector/netflow_decoder.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

namespace flowcollect {
namespace {

// Refusal of a datagram, with the reason that goes to the log.
struct BadDatagram : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::uint64_t readUnsigned(const std::uint8_t* p, std::size_t length) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(length, 8); ++i)
        value = value << 8 | p[i];
    return value;
}

constexpr std::int64_t kNtpToUnixSeconds = 2208988800;
// Counters above this are refused: no real flow comes near, and products stay in range.
constexpr std::uint64_t kMaxCount = std::uint64_t{1} << 53;

std::int64_t ntpMilliseconds(std::uint64_t ntp) {
    const auto seconds = static_cast<std::int64_t>(ntp >> 32) - kNtpToUnixSeconds;
    const auto fraction = static_cast<std::int64_t>(((ntp & 0xffffffffu) * 1000) >> 32);
    return seconds * 1000 + fraction;
}

// Milliseconds from the export to an uptime stamp. Uptimes wrap after 49 days,
// so the two are compared as a signed 32-bit difference.
std::int64_t uptimeOffset(std::uint64_t exportUptime, std::uint64_t stamp) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(stamp - exportUptime));
}

// Exporters put the ICMP type and code where the ports go; flows of protocols
// without ports are kept, as captured ones are, with port 0.
void clearPortsWithoutMeaning(flowstore::PacketInfo& p) {
    if (p.protocol != 6 && p.protocol != 17)
        p.sourcePort = p.destinationPort = 0;
}

std::int64_t scaled(std::uint64_t count, std::int64_t rate) {
    if (count > kMaxCount)
        throw BadDatagram("a counter of " + std::to_string(count) + " is past any real flow");
    const auto value = static_cast<std::int64_t>(count);
    if (rate > 1 && value > std::numeric_limits<std::int64_t>::max() / rate)
        return std::numeric_limits<std::int64_t>::max();
    return value * rate;
}

// What one data record of a template says; fields not present stay unset.
struct RecordValues {
    std::optional<std::uint64_t> bytes, packets, totalBytes, totalPackets, outBytes, outPackets;
    std::optional<std::uint64_t> firstUptime, lastUptime, firstMs, lastMs;
    std::optional<std::int64_t> samplingRate, systemInitMs;
    std::uint64_t samplingInterval = 0, samplingSpace = 0;
    flowstore::PacketInfo endpoints;
    bool haveV4 = false, haveV6 = false;
    std::uint32_t inputInterface = 0;

    void set(const std::uint8_t* p, std::size_t length, std::uint16_t id) {
        const std::uint64_t v = readUnsigned(p, length);
        switch (id) {
            case 1:
                bytes = v;
                break;
            case 2:
                packets = v;
                break;
            case 4:
                endpoints.protocol = static_cast<int>(v & 0xff);
                break;
            case 7:
                endpoints.sourcePort = static_cast<int>(v & 0xffff);
                break;
            case 8:
                endpoints.source = static_cast<std::uint32_t>(v);
                haveV4 = length == 4;
                break;
            case 10:
                inputInterface = static_cast<std::uint32_t>(v);
                break;
            case 11:
                endpoints.destinationPort = static_cast<int>(v & 0xffff);
                break;
            case 12:
                endpoints.destination = static_cast<std::uint32_t>(v);
                break;
            case 21:
                lastUptime = v;
                break;
            case 22:
                firstUptime = v;
                break;
            case 23:
                outBytes = v;
                break;
            case 24:
                outPackets = v;
                break;
            case 27:
            case 28:
                if (length == 16) {
                    auto& a = id == 27 ? endpoints.source6 : endpoints.destination6;
                    std::copy(p, p + 16, a.begin());
                    haveV6 = true;
                }
                break;
            case 34:
            case 50:
                if (v > 0)
                    samplingRate = static_cast<std::int64_t>(std::min<std::uint64_t>(v, 1u << 30));
                break;
            case 85:
                totalBytes = v;
                break;
            case 86:
                totalPackets = v;
                break;
            case 150:
                firstMs = v * 1000;
                break;
            case 151:
                lastMs = v * 1000;
                break;
            case 152:
                firstMs = v;
                break;
            case 153:
                lastMs = v;
                break;
            case 154:
            case 156:
                firstMs = static_cast<std::uint64_t>(ntpMilliseconds(v));
                break;
            case 155:
            case 157:
                lastMs = static_cast<std::uint64_t>(ntpMilliseconds(v));
                break;
            case 160:
                systemInitMs = static_cast<std::int64_t>(v);
                break;
            case 305:
                samplingInterval = v;
                break;
            case 306:
                samplingSpace = v;
                break;
            default:
                break;
        }
    }

    std::optional<std::int64_t> rate() const {
        if (samplingInterval > 0 && samplingInterval < (1u << 30) && samplingSpace < (1u << 30))
            return static_cast<std::int64_t>((samplingInterval + samplingSpace) / samplingInterval);
        return samplingRate;
    }
};

}  // namespace

// Bounds-checked reading of one datagram.
class NetflowDecoder::Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t number(std::size_t at, std::size_t length) const {
        need(at, length);
        return readUnsigned(data_ + at, length);
    }
    void need(std::size_t at, std::size_t length) const {
        if (at > size_ || length > size_ - at)
            throw BadDatagram("reads past the end of the datagram at byte " + std::to_string(at));
    }
    const std::uint8_t* at(std::size_t offset) const { return data_ + offset; }
    std::size_t size() const { return size_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

DecodeResult NetflowDecoder::decode(const std::string& exporter, const std::uint8_t* data,
                                    std::size_t size) {
    DecodeResult result;
    try {
        if (size < 4)
            throw BadDatagram("a datagram of " + std::to_string(size) + " bytes has no header");
        const auto version = static_cast<int>(readUnsigned(data, 2));
        if (version == 5)
            decodeV5(data, size, result);
        else if (version == 9 || version == 10)
            decodeTemplated(version, exporter, data, size, result);
        else
            throw BadDatagram("version " + std::to_string(version) +
                              " is not NetFlow v5, v9 or IPFIX");
    } catch (const BadDatagram& e) {
        result.flows.clear();
        result.error = e.what();
    }
    return result;
}

void NetflowDecoder::decodeV5(const std::uint8_t* data, std::size_t size, DecodeResult& result) {
    constexpr std::size_t kHeader = 24, kRecord = 48;
    const Reader r(data, size);
    if (size < kHeader)
        throw BadDatagram("a NetFlow v5 header needs 24 bytes, the datagram has " +
                          std::to_string(size));
    const auto count = r.number(2, 2);
    if (count == 0 || count > 30 || kHeader + count * kRecord > size)
        throw BadDatagram("NetFlow v5 header announces " + std::to_string(count) +
                          " records in a datagram of " + std::to_string(size) + " bytes");
    const auto uptime = static_cast<std::uint32_t>(r.number(4, 4));
    const auto exportMs = static_cast<std::int64_t>(r.number(8, 4)) * 1000 +
                          static_cast<std::int64_t>(r.number(12, 4)) / 1000000;
    const auto sampling = static_cast<std::int64_t>(r.number(22, 2) & 0x3fff);
    const std::int64_t rate = sampling > 1 ? sampling : 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kHeader + i * kRecord;
        ExportedFlow f;
        auto& s = f.summary;
        s.endpoints.source = static_cast<std::uint32_t>(r.number(at, 4));
        s.endpoints.destination = static_cast<std::uint32_t>(r.number(at + 4, 4));
        f.inputInterface = static_cast<std::uint32_t>(r.number(at + 12, 2));
        s.packets = scaled(r.number(at + 16, 4), rate);
        s.bytes = scaled(r.number(at + 20, 4), rate);
        s.firstMs = exportMs + uptimeOffset(uptime, r.number(at + 24, 4));
        s.lastMs = exportMs + uptimeOffset(uptime, r.number(at + 28, 4));
        s.endpoints.sourcePort = static_cast<int>(r.number(at + 32, 2));
        s.endpoints.destinationPort = static_cast<int>(r.number(at + 34, 2));
        s.endpoints.protocol = static_cast<int>(r.number(at + 38, 1));
        clearPortsWithoutMeaning(s.endpoints);
        result.flows.push_back(f);
    }
}

void NetflowDecoder::decodeTemplated(int version, const std::string& exporter,
                                     const std::uint8_t* data, std::size_t size,
                                     DecodeResult& result) {
    const bool ipfix = version == 10;
    const std::size_t header = ipfix ? 16 : 20;
    const Reader r(data, size);
    if (size < header)
        throw BadDatagram(std::string(ipfix ? "an IPFIX" : "a NetFlow v9") + " header needs " +
                          std::to_string(header) + " bytes, the datagram has " +
                          std::to_string(size));
    std::size_t end = size;
    std::int64_t exportMs, uptime = 0;
    if (ipfix) {
        const auto length = r.number(2, 2);
        if (length < header || length > size)
            throw BadDatagram("IPFIX message length " + std::to_string(length) +
                              " does not fit a datagram of " + std::to_string(size) + " bytes");
        end = length;
        exportMs = static_cast<std::int64_t>(r.number(4, 4)) * 1000;
    } else {
        uptime = static_cast<std::int64_t>(r.number(4, 4));
        exportMs = static_cast<std::int64_t>(r.number(8, 4)) * 1000;
    }
    const auto domainId = static_cast<std::uint32_t>(r.number(ipfix ? 12 : 16, 4));
    const DomainKey key{exporter, version, domainId};
    auto found = domains_.find(key);
    if (found == domains_.end()) {
        if (domains_.size() >= kMaxDomains)
            throw BadDatagram("too many exporters and observation domains");
        found = domains_.emplace(key, Domain{}).first;
    }
    Domain& domain = found->second;
    const int templateSet = ipfix ? 2 : 0, optionsSet = ipfix ? 3 : 1;

    // Templates take effect for the data sets after them, in this datagram too.
    std::size_t at = header;
    while (at + 4 <= end) {
        const auto setId = static_cast<int>(r.number(at, 2));
        const auto setLength = static_cast<std::size_t>(r.number(at + 2, 2));
        if (setLength < 4 || setLength > end - at)
            throw BadDatagram("set " + std::to_string(setId) + " of length " +
                              std::to_string(setLength) + " at byte " + std::to_string(at) +
                              " does not fit the datagram");
        const std::size_t setEnd = at + setLength;
        std::size_t p = at + 4;
        if (setId == templateSet || setId == optionsSet) {
            const bool options = setId == optionsSet;
            // Records until only padding (fewer than a record header) is left.
            while (p + 4 <= setEnd) {
                const auto id = static_cast<std::uint16_t>(r.number(p, 2));
                const auto fieldCount = static_cast<std::size_t>(r.number(p + 2, 2));
                p += 4;
                if (id < 256 && !(ipfix && fieldCount == 0 && id == setId))
                    break;  // padding at the end of the set
                if (fieldCount == 0) {
                    if (!ipfix)
                        break;  // padding
                    // Withdrawal; the set's own id withdraws every template of its kind.
                    if (id == setId)
                        std::erase_if(domain.templates, [&](const auto& entry) {
                            return entry.second.options == options;
                        });
                    else
                        domain.templates.erase(id);
                    continue;
                }
                std::size_t scopeFields = 0;
                std::size_t fields = fieldCount;
                if (options) {
                    const auto second = static_cast<std::size_t>(r.number(p, 2));
                    p += 2;
                    if (ipfix) {
                        scopeFields = second;
                    } else {
                        // v9 gives the scope and option lengths in bytes, 4 per field.
                        fields = (fieldCount + second) / 4;
                        scopeFields = fieldCount / 4;
                    }
                }
                if (fields == 0)
                    throw BadDatagram("template " + std::to_string(id) + " has no fields");
                if (scopeFields > fields)
                    throw BadDatagram("template " + std::to_string(id) +
                                      " has more scope fields than fields");
                Template t;
                t.options = options;
                for (std::size_t i = 0; i < fields; ++i) {
                    if (p + 4 > setEnd)
                        throw BadDatagram("template " + std::to_string(id) + " runs past its set");
                    Field f;
                    f.id = static_cast<std::uint16_t>(r.number(p, 2));
                    f.length = static_cast<std::uint16_t>(r.number(p + 2, 2));
                    p += 4;
                    if (ipfix && (f.id & 0x8000)) {
                        f.enterprise = true;
                        f.id &= 0x7fff;
                        p += 4;
                    }
                    if (f.length == 0)
                        throw BadDatagram("template " + std::to_string(id) +
                                          " has a field of length 0");
                    if (f.length == 65535 && !ipfix)
                        throw BadDatagram("template " + std::to_string(id) +
                                          " has a field of length 65535");
                    t.fields.push_back(f);
                }
                if (p > setEnd)
                    throw BadDatagram("template " + std::to_string(id) + " runs past its set");
                domain.templates[id] = std::move(t);
            }
        } else if (setId >= 256) {
            const auto it = domain.templates.find(static_cast<std::uint16_t>(setId));
            if (it == domain.templates.end()) {
                ++result.unknownTemplateSets;
            } else {
                const Template& t = it->second;
                std::size_t fixed = 0;
                for (const Field& f : t.fields)
                    fixed += f.length == 65535 ? 1 : f.length;
                while (p + fixed <= setEnd) {
                    RecordValues v;
                    for (const Field& f : t.fields) {
                        std::size_t length = f.length;
                        if (length == 65535) {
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
                            v.set(r.at(p), length, f.id);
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
                    s.bytes = scaled(
                        v.bytes.value_or(v.totalBytes.value_or(v.outBytes.value_or(0))), rate);
                    s.packets = scaled(
                        v.packets.value_or(v.totalPackets.value_or(v.outPackets.value_or(0))),
                        rate);
                    // v9 stamps count from the exporter's boot, which the header gives;
                    // IPFIX exporters announce their boot time in an options record.
                    auto fromUptime = [&](std::uint64_t stamp) -> std::optional<std::int64_t> {
                        if (!ipfix)
                            return exportMs +
                                   uptimeOffset(static_cast<std::uint64_t>(uptime), stamp);
                        if (domain.systemInitMs >= 0)
                            return domain.systemInitMs + static_cast<std::int64_t>(stamp);
                        return std::nullopt;
                    };
                    std::optional<std::int64_t> first, last;
                    if (v.firstMs)
                        first = static_cast<std::int64_t>(*v.firstMs);
                    else if (v.firstUptime)
                        first = fromUptime(*v.firstUptime);
                    if (v.lastMs)
                        last = static_cast<std::int64_t>(*v.lastMs);
                    else if (v.lastUptime)
                        last = fromUptime(*v.lastUptime);
                    s.firstMs = first.value_or(exportMs);
                    s.lastMs = last.value_or(s.firstMs);
                    result.flows.push_back(f);
                }
            }
        } else {
            throw BadDatagram("set id " + std::to_string(setId) + " is reserved");
        }
        at = setEnd;
    }
}

}  // namespace flowcollect

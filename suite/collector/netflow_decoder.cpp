/*
 * Decodes NetFlow v5, v9 and IPFIX datagrams into a DecodeResult and keeps state in domains_, one
 * entry per exporter, version and domain id. While a datagram is read, changes_ lays its new or
 * withdrawn templates, sampling rate and boot time over the kept domain. Only when decoding ends
 * without BadDatagram does keep() fold those changes into the domain, account the sequence number
 * and mark the domain as heard, so a refused datagram leaves kept state unchanged. Memory stays
 * within limits_: domains are dropped least recently heard first and a domain's templates least
 * recently used first, and expire drops idle ones.
 */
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
    // Worked cases: an IPFIX record in template set 2 with id 2 and 0 fields withdraws all
    // templates. Id 300 with 0 fields is not padding and withdraws template 300. Id 5 is padding
    // whatever its count. In v9 any count of 0 is padding, so v9 never reaches withdraw.
    const bool withdrawAll = ipfix && fieldCount == 0 && id == setId;
    return (id < 256 && !withdrawAll) || (fieldCount == 0 && !ipfix);
}

}  // namespace

NetflowDecoder::NetflowDecoder(DecoderLimits limits) : limits_(limits) {}

// Returns a freshly built result, with no room reused.
DecodeResult NetflowDecoder::decode(const std::string& exporter, const std::uint8_t* data,
                                    std::size_t size, std::int64_t nowMs) {
    DecodeResult result;
    decode(exporter, data, size, nowMs, result);
    return result;
}

void NetflowDecoder::decode(const std::string& exporter, const std::uint8_t* data, std::size_t size,
                            std::int64_t nowMs, DecodeResult& result) {
    // Clearing first lets the caller reuse one result; its records never mix across datagrams.
    result.clear();
    try {
        // Fewer than 4 bytes are refused before the version is read from the first two.
        if (size < 4)
            throw BadDatagram("a datagram of " + std::to_string(size) + " bytes has no header");
        const DatagramReader r(data, size);
        const auto version = static_cast<int>(r.number(0, 2));
        if (version == 5)
            decodeV5(exporter, r, nowMs, result);
        else if (version == 9 || version == 10)
            decodeTemplated(version, exporter, r, nowMs, result);
        else
            throw BadDatagram("version " + std::to_string(version) +
                              " is not NetFlow v5, v9 or IPFIX");
    } catch (const BadDatagram& e) {
        // On refusal every record and count gathered so far is dropped, but the version and domain
        // id already read are kept so that the error can be placed.
        const int version = result.version;
        const std::uint32_t domainId = result.domainId;
        result.clear();
        result.version = version;
        result.domainId = domainId;
        result.error = e.what();
    }
}

void NetflowDecoder::decodeV5(const std::string& exporter, const DatagramReader& r,
                              std::int64_t nowMs, DecodeResult& result) {
    result.version = 5;
    // Reset before the v5 header is read, so that no domain from an earlier datagram is left in
    // changes_ if it throws.
    changes_.reset(nullptr);
    const NetflowV5Header header = decodeNetflowV5(r, nowMs, result);
    // Pointed at the kept domain so that keep() writes back that domain's sampling rate and boot
    // time unchanged and finds no template changes.
    changes_.reset(find(exporter, 5, header.engine));
    // v5 sequence numbers count flows: a datagram numbered 1000 with 30 records expects the next
    // one to carry 1030.
    const Sequence sequence{header.flowSequence,
                            header.flowSequence + static_cast<std::uint32_t>(header.records)};
    keep(exporter, 5, header.engine, sequence, nowMs, result);
}

NetflowDecoder::MessageHeader NetflowDecoder::readHeader(int version, const DatagramReader& r) {
    MessageHeader h;
    h.ipfix = version == 10;
    // Header lengths are 16 bytes for IPFIX and 20 for v9. The template and options template set
    // ids are 2 and 3 in IPFIX, 0 and 1 in v9.
    h.length = h.ipfix ? 16 : 20;
    h.templateSetId = h.ipfix ? 2 : 0;
    h.optionsTemplateSetId = h.ipfix ? 3 : 1;
    const std::size_t size = r.size();
    if (size < h.length)
        throw BadDatagram(std::string(h.ipfix ? "an IPFIX" : "a NetFlow v9") + " header needs " +
                          std::to_string(h.length) + " bytes, the datagram has " +
                          std::to_string(size));
    // v9 gives no message length, so its sets run to the datagram's end. The IPFIX length may end
    // them earlier, but never past the datagram.
    h.end = size;
    if (h.ipfix) {
        const auto length = r.number(2, 2);
        if (length < h.length || length > size)
            throw BadDatagram("IPFIX message length " + std::to_string(length) +
                              " does not fit a datagram of " + std::to_string(size) + " bytes");
        h.end = length;
        // The header's export time is in seconds, so it is multiplied by 1000 to give
        // milliseconds.
        h.exportMs = static_cast<std::int64_t>(r.number(4, 4)) * 1000;
        h.sequence = static_cast<std::uint32_t>(r.number(8, 4));
    } else {
        h.uptimeMs = static_cast<std::int64_t>(r.number(4, 4));
        h.exportMs = static_cast<std::int64_t>(r.number(8, 4)) * 1000;
        h.sequence = static_cast<std::uint32_t>(r.number(12, 4));
    }
    // The domain id is the last four bytes of either header: at offset 12 in IPFIX and 16 in v9.
    h.domainId = static_cast<std::uint32_t>(r.number(h.ipfix ? 12 : 16, 4));
    return h;
}

void NetflowDecoder::decodeTemplated(int version, const std::string& exporter,
                                     const DatagramReader& r, std::int64_t nowMs,
                                     DecodeResult& result) {
    result.version = version;
    const MessageHeader header = readHeader(version, r);
    result.domainId = header.domainId;
    // Set before any set is read, so that data sets see earlier datagrams' templates overlaid by
    // this one's definitions and withdrawals.
    changes_.reset(find(exporter, version, header.domainId));
    // Templates take effect for the data sets after them, in this datagram too.
    std::size_t at = header.length;
    // A tail shorter than a set header is ignored.
    while (at + 4 <= header.end) {
        const auto setId = static_cast<int>(r.number(at, 2));
        const auto setLength = static_cast<std::size_t>(r.number(at + 2, 2));
        // The set length includes its own 4-byte header; bounding it by header.end - at keeps
        // setEnd inside the message.
        if (setLength < 4 || setLength > header.end - at)
            throw BadDatagram("set " + std::to_string(setId) + " of length " +
                              std::to_string(setLength) + " at byte " + std::to_string(at) +
                              " does not fit the datagram");
        const std::size_t setEnd = at + setLength;
        if (setId == header.templateSetId)
            readTemplateSet(r, at + 4, setEnd, header);
        else if (setId == header.optionsTemplateSetId)
            readOptionsTemplateSet(r, at + 4, setEnd, header);
        else if (setId >= 256)
            readDataSet(r, at + 4, setEnd, setId, header, nowMs, result);
        else
            throw BadDatagram("set id " + std::to_string(setId) + " is reserved");
        at = setEnd;
    }
    // v9 sequence numbers count datagrams, so the next one should carry this number plus one.
    Sequence sequence{header.sequence, header.sequence + 1, false};
    if (header.ipfix) {
        sequence.countsRecords = true;
        // IPFIX sequence numbers count data records, options records included: sequence 500 with
        // 20 records read expects 520. A data set with an unknown template leaves the count
        // unknown, so nothing is expected.
        sequence.next = header.sequence + static_cast<std::uint32_t>(changes_.dataRecords);
        if (changes_.recordsUncounted)
            sequence.next.reset();
    }
    keep(exporter, version, header.domainId, sequence, nowMs, result);
}

void NetflowDecoder::readTemplateSet(const DatagramReader& r, std::size_t p, std::size_t setEnd,
                                     const MessageHeader& h) {
    // Records until only padding (fewer than a record header) is left.
    while (p + 4 <= setEnd) {
        const auto id = static_cast<std::uint16_t>(r.number(p, 2));
        const auto fieldCount = static_cast<std::size_t>(r.number(p + 2, 2));
        p += 4;
        if (isPadding(id, fieldCount, h.ipfix, h.templateSetId))
            break;
        // Reached only in IPFIX, since isPadding treats every v9 count of 0 as padding. It
        // withdraws one template, or all of its kind when the id equals the set id.
        if (fieldCount == 0) {
            withdraw(id, h.templateSetId, false);
            continue;
        }
        // readFields moves p past the field specifiers, so the loop goes on at the next template
        // record.
        define(id, readFields(r, p, setEnd, id, fieldCount, h.ipfix));
    }
}

void NetflowDecoder::readOptionsTemplateSet(const DatagramReader& r, std::size_t p,
                                            std::size_t setEnd, const MessageHeader& h) {
    while (p + 4 <= setEnd) {
        const auto id = static_cast<std::uint16_t>(r.number(p, 2));
        const auto fieldCount = static_cast<std::size_t>(r.number(p + 2, 2));
        p += 4;
        if (isPadding(id, fieldCount, h.ipfix, h.optionsTemplateSetId))
            break;
        if (fieldCount == 0) {
            withdraw(id, h.optionsTemplateSetId, true);
            continue;
        }
        const auto second = static_cast<std::size_t>(r.number(p, 2));
        p += 2;
        // IPFIX counts all fields, then the scope fields among them; v9 gives the scope and
        // option lengths in bytes, 4 per field.
        const std::size_t fields = h.ipfix ? fieldCount : (fieldCount + second) / 4;
        // v9 example: a scope length of 4 and an option length of 8 give (4 + 8) / 4 = 3 fields,
        // of which 4 / 4 = 1 is a scope field.
        const std::size_t scopeFields = h.ipfix ? second : fieldCount / 4;
        // When the v9 lengths round down to no fields, this check is skipped and readFields
        // refuses the template instead.
        if (scopeFields > fields && fields > 0)
            throw BadDatagram("template " + std::to_string(id) +
                              " has more scope fields than fields");
        // Scope fields are read like the others; a template remembers only that it is an options
        // template.
        Template t = readFields(r, p, setEnd, id, fields, h.ipfix);
        t.options = true;
        define(id, std::move(t));
    }
}

NetflowDecoder::Template NetflowDecoder::readFields(const DatagramReader& r, std::size_t& p,
                                                    std::size_t setEnd, std::uint16_t id,
                                                    std::size_t count, bool ipfix) const {
    if (count == 0)
        throw BadDatagram("template " + std::to_string(id) + " has no fields");
    // The limit is checked before reserve, so the announced count cannot make it allocate more
    // than the limit allows.
    if (count > limits_.fieldsPerTemplate)
        throw BadDatagram("template " + std::to_string(id) + " has " + std::to_string(count) +
                          " fields; at most " + std::to_string(limits_.fieldsPerTemplate) +
                          " are kept");
    Template t;
    t.fields.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (p + 4 > setEnd)
            throw BadDatagram("template " + std::to_string(id) + " runs past its set");
        Field f;
        f.id = static_cast<std::uint16_t>(r.number(p, 2));
        f.length = static_cast<std::uint16_t>(r.number(p + 2, 2));
        p += 4;
        // In IPFIX the high bit of the element id marks an enterprise field, which is followed by
        // a 4-byte enterprise number. The bit is cleared and the field's data is later skipped,
        // not decoded.
        if (ipfix && (f.id & 0x8000)) {
            f.enterprise = true;
            f.id &= 0x7fff;
            p += 4;  // the enterprise number
        }
        // A zero length would let a record take no bytes, so the data set loop in readDataSet
        // could never advance.
        if (f.length == 0)
            throw BadDatagram("template " + std::to_string(id) + " has a field of length 0");
        // Variable length exists only in IPFIX.
        if (f.length == kVariableLength && !ipfix)
            throw BadDatagram("template " + std::to_string(id) + " has a field of length 65535");
        t.fields.push_back(f);
    }
    // Catches an enterprise number of the last field that runs past the set.
    if (p > setEnd)
        throw BadDatagram("template " + std::to_string(id) + " runs past its set");
    return t;
}

void NetflowDecoder::define(std::uint16_t id, Template t) {
    // A later definition of the same id in this datagram replaces an earlier one. The cap counts
    // this datagram's entries, withdrawals included.
    changes_.templates[id] = std::move(t);
    if (changes_.templates.size() > limits_.templatesPerDomain)
        throw BadDatagram("more than " + std::to_string(limits_.templatesPerDomain) +
                          " templates in one datagram; a domain keeps no more");
}

// An IPFIX withdrawal: the set's own id withdraws every template of its kind.
void NetflowDecoder::withdraw(std::uint16_t id, int setId, bool options) {
    // A single withdrawn id is marked nullopt, so find misses it for the rest of the datagram and
    // keep() erases it from the domain.
    if (id != setId) {
        changes_.templates[id] = std::nullopt;
        return;
    }
    // Hides every kept template of this kind from find, and drops this datagram's earlier
    // definitions of that kind. Single withdrawals marked nullopt stay.
    changes_.withdrawnAll[options] = true;
    std::erase_if(changes_.templates, [&](const auto& entry) {
        return entry.second && entry.second->options == options;
    });
}

void NetflowDecoder::readDataSet(const DatagramReader& r, std::size_t p, std::size_t setEnd,
                                 int setId, const MessageHeader& h, std::int64_t nowMs,
                                 DecodeResult& result) {
    const auto id = static_cast<std::uint16_t>(setId);
    const Template* t = changes_.find(id);
    // Records under an unknown template cannot be measured, so the set is skipped whole and the
    // IPFIX record count becomes unknown.
    if (!t) {
        ++result.unknownTemplateSets;
        changes_.recordsUncounted = true;
        return;
    }
    // Only templates kept from earlier datagrams are noted as used; ones defined in this datagram
    // get their use time when applied.
    if (!changes_.templates.contains(id))
        changes_.used.push_back(id);
    // A variable field counts 1 byte, its shortest length prefix, so fixed is the least a record
    // can take: fields of 4, 4 and variable give 9.
    std::size_t fixed = 0;
    for (const Field& f : t->fields)
        fixed += f.length == kVariableLength ? 1 : f.length;
    // Records until only padding (less than the record's fixed part) is left.
    while (p + fixed <= setEnd) {
        DataRecord v;
        for (const Field& f : t->fields) {
            std::size_t length = f.length;
            if (length == kVariableLength) {
                // A variable length is one byte, or 255 followed by a two-byte length.
                length = static_cast<std::size_t>(r.number(p, 1));
                p += 1;
                if (length == 255) {
                    length = static_cast<std::size_t>(r.number(p, 2));
                    p += 2;
                }
            }
            // The min keeps the subtraction from wrapping when a length prefix has moved p past
            // setEnd.
            if (length > setEnd - std::min(p, setEnd))
                throw BadDatagram("a record of set " + std::to_string(setId) +
                                  " runs past its set");
            // Enterprise fields are skipped but still use up their bytes.
            if (!f.enterprise)
                v.set(static_cast<InformationElement>(f.id), r.at(p), length);
            p += length;
        }
        // Every record, options record or not, counts toward the IPFIX sequence.
        ++changes_.dataRecords;
        if (t->options) {
            if (const auto rate = v.rate())
                changes_.samplingRate = std::max<std::int64_t>(1, *rate);
            if (v.systemInitMs)
                changes_.systemInitMs = *v.systemInitMs;
            continue;
        }
        if (!v.haveV4 && !v.haveV6)
            continue;  // a record of something else than IP traffic
        ExportedFlow f;
        auto& s = f.summary;
        s.endpoints = v.endpoints;
        // A record is IPv6 only when it has IPv6 addresses and no IPv4 ones; its IPv4 addresses
        // are then zeroed.
        s.endpoints.ipv6 = v.haveV6 && !v.haveV4;
        if (s.endpoints.ipv6)
            s.endpoints.source = s.endpoints.destination = 0;
        clearPortsWithoutMeaning(s.endpoints);
        f.inputInterface = v.inputInterface;
        // Uses the boot time known so far, including one announced earlier in this datagram.
        const TimeBase time{h, changes_.systemInitMs};
        time.stamp(v, s);
        // A time counted on the uptime clock from an announced boot cannot lie before it: one
        // that does was read past a wrap the exporter never made.
        const bool fromBoot =
            h.ipfix && ((!v.firstMs && v.firstUptime) || (!v.lastMs && v.lastUptime));
        // Counts fall back from delta to total to post (OUT_) counters, then to 0. A record's own
        // sampling rate comes before the domain's. The boot time is passed only when an IPFIX time
        // came from the uptime clock, and -1 otherwise.
        admitFlow(f, v.packets.value_or(v.totalPackets.value_or(v.outPackets.value_or(0))),
                  v.bytes.value_or(v.totalBytes.value_or(v.outBytes.value_or(0))),
                  v.rate().value_or(changes_.samplingRate),
                  {nowMs, fromBoot ? changes_.systemInitMs : -1}, result);
    }
}

// For v9, the export time plus the stamp's offset from the header's uptime. For IPFIX without an
// announced boot time no time can be derived, so stamp falls back to the export time.
std::optional<std::int64_t> NetflowDecoder::TimeBase::fromUptime(std::uint64_t stamp) const {
    if (!header.ipfix)
        return header.exportMs + uptimeOffset(static_cast<std::uint64_t>(header.uptimeMs), stamp);
    if (systemInitMs < 0)
        return std::nullopt;
    // The uptime clock wraps after 49 days, as v9's does: a stamp is taken as the time
    // nearest the export that it can stand for.
    const auto uptimeAtExport = static_cast<std::uint64_t>(header.exportMs - systemInitMs);
    return header.exportMs + uptimeOffset(uptimeAtExport, stamp);
}

void NetflowDecoder::TimeBase::stamp(const DataRecord& v, FlowSummary& s) const {
    std::optional<std::int64_t> first, last;
    if (v.firstMs)
        first = *v.firstMs;
    else if (v.firstUptime)
        first = fromUptime(*v.firstUptime);
    if (v.lastMs)
        last = *v.lastMs;
    else if (v.lastUptime)
        last = fromUptime(*v.lastUptime);
    // With no first time the export time is used, and with no last time the first time, so a
    // record without stamps lasts 0 ms at the export.
    s.firstMs = first.value_or(header.exportMs);
    s.lastMs = last.value_or(s.firstMs);
}

// Starts a datagram's changes from the kept domain's rate and boot time, or from 1 and -1 for a
// domain not kept yet.
void NetflowDecoder::Changes::reset(const Domain* kept) {
    domain = kept;
    templates.clear();
    withdrawnAll[0] = withdrawnAll[1] = false;
    samplingRate = kept ? kept->samplingRate : 1;
    systemInitMs = kept ? kept->systemInitMs : -1;
    dataRecords = 0;
    recordsUncounted = false;
    used.clear();
}

// A change in this datagram wins, nullopt meaning withdrawn. Otherwise the kept template is used,
// unless every template of its kind was withdrawn here.
const NetflowDecoder::Template* NetflowDecoder::Changes::find(std::uint16_t id) const {
    if (const auto changed = templates.find(id); changed != templates.end())
        return changed->second ? &*changed->second : nullptr;
    if (!domain)
        return nullptr;
    const auto kept = domain->templates.find(id);
    if (kept == domain->templates.end() || withdrawnAll[kept->second.options])
        return nullptr;
    return &kept->second;
}

const NetflowDecoder::Domain* NetflowDecoder::find(const std::string& exporter, int version,
                                                   std::uint32_t domainId) const {
    const auto it = domains_.find(DomainKey{exporter, version, domainId});
    return it == domains_.end() ? nullptr : &it->second;
}

void NetflowDecoder::keep(const std::string& exporter, int version, std::uint32_t domainId,
                          const Sequence& sequence, std::int64_t nowMs, DecodeResult& result) {
    // May create the domain, evicting others, and marks it as heard now.
    Domain& domain = keptDomain(exporter, version, domainId, nowMs);
    applyTemplateChanges(domain, nowMs);
    // changes_ started from the kept values, so these change only when the datagram announced new
    // ones.
    domain.samplingRate = changes_.samplingRate;
    domain.systemInitMs = changes_.systemInitMs;
    if (domain.nextSequence) {
        // Later than expected by less than half the number space: that many went missing.
        // Earlier (a late or repeated datagram, a restarted exporter) counts nothing.
        const std::uint32_t ahead = sequence.number - *domain.nextSequence;
        if (ahead != 0 && ahead < 0x80000000u) {
            (sequence.countsRecords ? result.missingRecords : result.missingDatagrams) = ahead;
            (sequence.countsRecords ? domain.missingRecords : domain.missingDatagrams) += ahead;
        }
    }
    // When next is unset, the following datagram has nothing to compare with and counts nothing
    // missing.
    domain.nextSequence = sequence.next;
}

NetflowDecoder::Domain& NetflowDecoder::keptDomain(const std::string& exporter, int version,
                                                   std::uint32_t domainId, std::int64_t nowMs) {
    DomainKey key{exporter, version, domainId};
    auto it = domains_.find(key);
    if (it == domains_.end()) {
        // Evicts the least recently heard domains until one more fits.
        while (!domains_.empty() && domains_.size() >= limits_.domains)
            forgetOldest(true);
        age_.push_back(key);
        it = domains_.emplace(std::move(key), Domain{}).first;
        it->second.age = std::prev(age_.end());
    } else {
        // splice moves the domain to the newest end without invalidating its stored iterator.
        age_.splice(age_.end(), age_, it->second.age);
    }
    it->second.lastHeardMs = nowMs;
    return it->second;
}

void NetflowDecoder::applyTemplateChanges(Domain& domain, std::int64_t nowMs) {
    // Done before the early return, so templates that were only used still count as fresh.
    for (const std::uint16_t id : changes_.used)
        if (const auto t = domain.templates.find(id); t != domain.templates.end())
            t->second.lastUsedMs = nowMs;
    if (changes_.templates.empty() && !changes_.withdrawnAll[0] && !changes_.withdrawnAll[1])
        return;
    // Withdrawals of all are applied before this datagram's definitions, so templates defined
    // after the withdrawal survive it.
    for (const bool options : {false, true})
        if (changes_.withdrawnAll[options])
            std::erase_if(domain.templates,
                          [&](const auto& entry) { return entry.second.options == options; });
    for (auto& [id, change] : changes_.templates) {
        if (!change) {
            domain.templates.erase(id);
            continue;
        }
        // A new or redefined template counts as just used.
        change->lastUsedMs = nowMs;
        domain.templates[id] = std::move(*change);
    }
    // Over the domain's room, the templates used least recently go.
    while (domain.templates.size() > limits_.templatesPerDomain)
        domain.templates.erase(std::min_element(
            domain.templates.begin(), domain.templates.end(), [](const auto& a, const auto& b) {
                return a.second.lastUsedMs < b.second.lastUsedMs;
            }));
    // Recounted first so that templateUnits_ includes this domain's new size before the global
    // limit is checked.
    recount(domain);
    // Over the room for all templates, the domains heard from least recently go; this one,
    // just heard from, is the last of them.
    while (templateUnits_ > limits_.templateUnits && age_.size() > 1)
        forgetOldest(true);
}

// Replaces the domain's old share of templateUnits_ with its new one. A domain with one 10-field
// template holds 10 + 16 = 26 units.
void NetflowDecoder::recount(Domain& domain) {
    std::size_t units = 0;
    for (const auto& entry : domain.templates)
        units += entry.second.units();
    templateUnits_ = templateUnits_ - domain.templateUnits + units;
    domain.templateUnits = units;
}

// Drops the least recently heard domain and its units. Only evictions made for room count in
// forgotten_.
void NetflowDecoder::forgetOldest(bool forRoom) {
    const auto it = domains_.find(age_.front());
    templateUnits_ -= it->second.templateUnits;
    domains_.erase(it);
    age_.pop_front();
    forgotten_ += forRoom ? 1 : 0;
}

void NetflowDecoder::expire(std::int64_t nowMs) {
    const std::int64_t before = nowMs - limits_.idleMs;
    // keptDomain moves each heard domain to the back, so expiry stops at the first domain heard
    // recently enough.
    while (!age_.empty() && domains_.find(age_.front())->second.lastHeardMs < before) {
        forgetOldest(false);
    }
    // Idle templates are dropped from the domains that remain, and their units are recounted.
    for (auto& [key, domain] : domains_) {
        if (std::erase_if(domain.templates,
                          [&](const auto& entry) { return entry.second.lastUsedMs < before; }) > 0)
            recount(domain);
    }
}

// The exporter in each DomainState refers to the key held in domains_.
void NetflowDecoder::forEachDomain(const std::function<void(const DomainState&)>& visit) const {
    for (const auto& [key, domain] : domains_)
        visit({std::get<0>(key), std::get<1>(key), std::get<2>(key), domain.missingRecords,
               domain.missingDatagrams});
}

}  // namespace flowcollect

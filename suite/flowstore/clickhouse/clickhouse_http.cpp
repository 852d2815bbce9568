#include "suite/flowstore/clickhouse/clickhouse_http.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

#include "suite/flowstore/clickhouse/curl_library.h"
#include "suite/flowstore/flow_query.h"

namespace flowstore {
namespace {

// A server that is up accepts at once; this bounds the wait for one that is not.
constexpr std::chrono::milliseconds kConnectTimeout{10'000};

// "30 s", "2.5 s", "0.001 s".
std::string secondsText(std::chrono::milliseconds duration) {
    std::string text = std::to_string(duration.count() / 1000);
    if (const auto rest = duration.count() % 1000; rest != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof(fraction), ".%03lld", static_cast<long long>(rest));
        text += fraction;
        while (text.back() == '0')
            text.pop_back();
    }
    return text + " s";
}

CURL* handle(void* curl) {
    return static_cast<CURL*>(curl);
}

// Where an answer goes as it arrives: to the sink when the server answers with rows, else (an
// error's text, or no sink) into the body.
struct Receiver {
    CURL* curl;
    std::string* body;
    const ClickHouseHttp::Sink* sink;
    std::exception_ptr failure;  // thrown by the sink; it must not cross libcurl
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* receiver) {
    auto* r = static_cast<Receiver*>(receiver);
    const std::size_t length = size * count;
    if (r->sink != nullptr) {
        long status = 0;
        curlLibrary().easyGetinfo(r->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status == 200) {
            try {
                (*r->sink)(std::string_view(data, length));
                return length;
            } catch (...) {
                r->failure = std::current_exception();
                return 0;  // ends the transfer
            }
        }
    }
    r->body->append(data, length);
    return length;
}

std::string escaped(CURL* curl, const std::string& text) {
    const CurlLibrary& lib = curlLibrary();
    char* out = lib.easyEscape(curl, text.data(), static_cast<int>(text.size()));
    if (out == nullptr)
        throw FlowStoreError("out of memory");
    std::string result(out);
    lib.free(out);
    return result;
}

// The server's message ("Code: 60, e.displayText() = DB::Exception: ...") on one line,
// without its repetition.
std::string serverMessage(std::string body) {
    if (const auto what = body.find(", e.what()"); what != std::string::npos)
        body.resize(what);
    std::string message;
    for (char c : body) {
        const bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
        if (space && (message.empty() || message.back() == ' '))
            continue;
        message += space ? ' ' : c;
    }
    if (!message.empty() && message.back() == ' ')
        message.pop_back();
    body = std::move(message);
    if (body.size() > 600)
        body = body.substr(0, 600) + "...";
    return body;
}

struct MimeDeleter {
    void operator()(curl_mime* mime) const { curlLibrary().mimeFree(mime); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curlLibrary().slistFreeAll(list); }
};

// Compressing a report's tens of megabytes cost a server on this machine more than reading them
// (0.8 against 0.2 s of CPU for the million keys of 10 million flows), to save no link; so did
// inflating a bulk load's rows.
bool onThisMachine(const std::string& host) {
    return host == "localhost" || host.starts_with("127.") || host == "[::1]";
}

}  // namespace

ClickHouseHttp::ClickHouseHttp(ClickHouseUrl url, ClickHouseCredentials credentials)
    : url_(std::move(url)),
      credentials_(std::move(credentials)),
      compress_(!onThisMachine(url_.host)) {
    curl_ = curlLibrary().easyInit();
    if (curl_ == nullptr)
        throw FlowStoreError(url_.text() + ": cannot start an HTTP client");
}

ClickHouseHttp::~ClickHouseHttp() {
    curlLibrary().easyCleanup(handle(curl_));
}

std::string ClickHouseHttp::urlFor(const std::string& sql, const ClickHouseSettings& settings) {
    std::string target = "http://" + url_.host + ":" + std::to_string(url_.port) +
                         "/?query=" + escaped(handle(curl_), sql);
    for (const auto& [name, value] : settings)
        target += "&" + name + "=" + escaped(handle(curl_), value);
    return target;
}

std::string ClickHouseHttp::perform(const std::string& what, std::chrono::milliseconds timeout,
                                    const Sink* sink) {
    CURL* curl = handle(curl_);
    const CurlLibrary& lib = curlLibrary();
    body_.clear();
    Receiver receiver{curl, &body_, sink, nullptr};
    lib.easySetopt(curl, CURLOPT_WRITEFUNCTION, receive);
    lib.easySetopt(curl, CURLOPT_WRITEDATA, &receiver);
    // The whole request, connecting included, ends within the timeout: a server that stops
    // answering (stopped, overloaded, a firewall that drops packets) fails the request instead
    // of holding the caller, and the report's lock, for ever.
    lib.easySetopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    lib.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(timeout, kConnectTimeout).count()));
    lib.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Answers from another machine come back gzip-compressed (enable_http_compression);
    // libcurl inflates them.
    lib.easySetopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (!credentials_.user.empty()) {
        lib.easySetopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        lib.easySetopt(curl, CURLOPT_USERNAME, credentials_.user.c_str());
        lib.easySetopt(curl, CURLOPT_PASSWORD, credentials_.password.c_str());
    }
    char error[CURL_ERROR_SIZE] = {};
    lib.easySetopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode result = lib.easyPerform(curl);
    long status = 0;
    lib.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    lib.easyReset(curl);
    if (receiver.failure)
        std::rethrow_exception(receiver.failure);
    if (result == CURLE_OPERATION_TIMEDOUT) {
        // A server that was only slow reads the request it was sent once it goes on: an insert
        // given up here may still be stored.
        throw FlowStoreError(
            "ClickHouse at " + url_.text() + " did not answer within " + secondsText(timeout) +
            " (" + what + ")" +
            (what == "insert" ? "; the batch may still be stored when the server goes on" : ""));
    }
    if (result != CURLE_OK) {
        throw FlowStoreError("ClickHouse at " + url_.text() + " cannot be reached (" + what +
                             "): " + (error[0] != '\0' ? error : lib.easyStrerror(result)));
    }
    if (status != 200) {
        throw FlowStoreError("ClickHouse at " + url_.text() + " refused the " + what + ": " +
                             serverMessage(body_));
    }
    return std::move(body_);
}

std::string ClickHouseHttp::execute(const std::string& sql, const ClickHouseSettings& settings,
                                    const ExternalTable* table, std::chrono::milliseconds timeout) {
    return request(sql, settings, table, timeout, nullptr);
}

void ClickHouseHttp::stream(const std::string& sql, const ClickHouseSettings& settings,
                            const ExternalTable* table, const Sink& sink) {
    request(sql, settings, table, {}, &sink);
}

std::string ClickHouseHttp::request(const std::string& sql, const ClickHouseSettings& settings,
                                    const ExternalTable* table, std::chrono::milliseconds timeout,
                                    const Sink* sink) {
    CURL* curl = handle(curl_);
    const CurlLibrary& lib = curlLibrary();
    ClickHouseSettings all = settings;
    if (compress_) {
        all.emplace_back("enable_http_compression", "1");
        all.emplace_back("http_zlib_compression_level", "1");
    }
    // The server keeps the answer until the query has finished, so that a failure half-way is
    // an HTTP error rather than a cut answer.
    all.emplace_back("wait_end_of_query", "1");
    std::unique_ptr<curl_mime, MimeDeleter> mime;
    if (table != nullptr) {
        all.emplace_back(table->name + "_structure", table->structure);
        all.emplace_back(table->name + "_format", "RowBinary");
        mime.reset(lib.mimeInit(curl));
        curl_mimepart* part = lib.mimeAddpart(mime.get());
        lib.mimeName(part, table->name.c_str());
        lib.mimeFilename(part, table->name.c_str());
        lib.mimeData(part, table->rowBinary.data(), table->rowBinary.size());
    }
    const std::string target = urlFor(sql, all);
    lib.easySetopt(curl, CURLOPT_URL, target.c_str());
    if (mime) {
        lib.easySetopt(curl, CURLOPT_MIMEPOST, mime.get());
    } else {
        lib.easySetopt(curl, CURLOPT_POST, 1L);
        lib.easySetopt(curl, CURLOPT_POSTFIELDS, "");
        lib.easySetopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
    }
    return perform("request", timeout.count() > 0 ? timeout : url_.timeout, sink);
}

void ClickHouseHttp::insert(const std::string& sql, const std::string& rows,
                            const ClickHouseSettings& settings) {
    CURL* curl = handle(curl_);
    const CurlLibrary& lib = curlLibrary();
    const std::string target = urlFor(sql, settings);
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (compress_) {
        headers.reset(lib.slistAppend(nullptr, "Content-Encoding: gzip"));
        if (!headers)
            throw FlowStoreError("out of memory");
        lib.easySetopt(curl, CURLOPT_HTTPHEADER, headers.get());
    }
    lib.easySetopt(curl, CURLOPT_URL, target.c_str());
    lib.easySetopt(curl, CURLOPT_POST, 1L);
    lib.easySetopt(curl, CURLOPT_POSTFIELDS, rows.data());
    lib.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rows.size()));
    perform("insert", url_.insertTimeout, nullptr);
}

GzipBuffer::GzipBuffer() : stream_(new z_stream{}) {
    // Level 1: the server is on a fast link; most of the gain of gzip comes at its first level.
    if (deflateInit2(static_cast<z_stream*>(stream_), 1, Z_DEFLATED, 15 + 16, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        delete static_cast<z_stream*>(stream_);
        throw FlowStoreError("cannot start gzip compression");
    }
}

GzipBuffer::~GzipBuffer() {
    deflateEnd(static_cast<z_stream*>(stream_));
    delete static_cast<z_stream*>(stream_);
}

void GzipBuffer::deflateAll(std::string_view data, int flush) {
    auto* z = static_cast<z_stream*>(stream_);
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z->avail_in = static_cast<uInt>(data.size());
    char chunk[65536];
    int result;
    do {
        z->next_out = reinterpret_cast<Bytef*>(chunk);
        z->avail_out = sizeof(chunk);
        result = deflate(z, flush);
        if (result == Z_STREAM_ERROR)
            throw FlowStoreError("gzip compression failed");
        out_.append(chunk, sizeof(chunk) - z->avail_out);
    } while (z->avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

void GzipBuffer::append(std::string_view data) {
    deflateAll(data, Z_NO_FLUSH);
}

const std::string& GzipBuffer::finish() {
    deflateAll({}, Z_FINISH);
    return out_;
}

}  // namespace flowstore

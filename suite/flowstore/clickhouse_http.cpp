/*
 * Sends SQL to a ClickHouse server over HTTP with libcurl and compresses insert bodies with zlib.
 * ClickHouseHttp keeps one easy handle. execute puts the query and its settings in the URL and
 * posts either nothing or an external table as a multipart file, while insert posts an already
 * gzip-compressed body. Both end in perform, which runs the transfer, collects the answer into
 * body_, resets the handle and turns a transport failure or a non-200 status into FlowStoreError;
 * because of that reset each call sets all its options anew. GzipBuffer deflates appended data
 * into one gzip stream that finish completes.
 */
#include "suite/flowstore/clickhouse_http.h"

#include <curl/curl.h>
#include <zlib.h>

#include <memory>
#include <mutex>

#include "suite/flowstore/flow_query.h"

namespace flowstore {
namespace {

CURL* handle(void* curl) {
    return static_cast<CURL*>(curl);
}

// Write callback appending each block to the string given as CURLOPT_WRITEDATA; returning the full
// size tells libcurl everything was taken, and any other value aborts the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Percent-encodes text for a URL; libcurl's buffer is copied, then released with curl_free, and a
// null result is reported as out of memory.
std::string escaped(CURL* curl, const std::string& text) {
    char* out = curl_easy_escape(curl, text.data(), static_cast<int>(text.size()));
    if (out == nullptr)
        throw FlowStoreError("out of memory");
    std::string result(out);
    curl_free(out);
    return result;
}

// The server's message ("Code: 60, e.displayText() = DB::Exception: ...") on one line,
// without its repetition.
std::string serverMessage(std::string body) {
    // Drops everything from the repeated ", e.what()" part on.
    if (const auto what = body.find(", e.what()"); what != std::string::npos)
        body.resize(what);
    std::string message;
    for (char c : body) {
        // Runs of whitespace become one space and leading whitespace is dropped, so "Code: 60,\n
        // e" becomes "Code: 60, e".
        const bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
        if (space && (message.empty() || message.back() == ' '))
            continue;
        message += space ? ' ' : c;
    }
    if (!message.empty() && message.back() == ' ')
        message.pop_back();
    body = std::move(message);
    // At most 600 characters, marked with "..." when cut.
    if (body.size() > 600)
        body = body.substr(0, 600) + "...";
    return body;
}

struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

ClickHouseHttp::ClickHouseHttp(ClickHouseUrl url, ClickHouseCredentials credentials)
    : url_(std::move(url)), credentials_(std::move(credentials)) {
    static std::once_flag once;
    // curl_global_init must run once per process before handles are made; call_once guards it
    // across threads and instances.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_ = curl_easy_init();
    if (curl_ == nullptr)
        throw FlowStoreError(url_.text() + ": cannot start an HTTP client");
}

ClickHouseHttp::~ClickHouseHttp() {
    curl_easy_cleanup(handle(curl_));
}

// The query and each setting go in the URL as parameters; values are escaped, names are added as
// they are.
std::string ClickHouseHttp::urlFor(const std::string& sql, const ClickHouseSettings& settings) {
    std::string target = "http://" + url_.host + ":" + std::to_string(url_.port) +
                         "/?query=" + escaped(handle(curl_), sql);
    for (const auto& [name, value] : settings)
        target += "&" + name + "=" + escaped(handle(curl_), value);
    return target;
}

std::string ClickHouseHttp::perform(const std::string& what) {
    CURL* curl = handle(curl_);
    body_.clear();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body_);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    // Keeps libcurl from using signals for its timeouts, as a multithreaded program needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Answers come back gzip-compressed (enable_http_compression); libcurl inflates them.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (!credentials_.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, credentials_.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials_.password.c_str());
    }
    // libcurl writes its message here; the buffer lives on this stack frame, which is one reason
    // the handle is reset before returning.
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    // Read before the reset; 0 when no HTTP response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Clears every option, including the error buffer and the caller's URL, body and header
    // pointers, so none of them outlives this call.
    curl_easy_reset(curl);
    if (result != CURLE_OK) {
        throw FlowStoreError("ClickHouse at " + url_.text() + " cannot be reached (" + what +
                             "): " + (error[0] != '\0' ? error : curl_easy_strerror(result)));
    }
    if (status != 200) {
        throw FlowStoreError("ClickHouse at " + url_.text() + " refused the " + what + ": " +
                             serverMessage(body_));
    }
    // body_ is cleared at the start of the next perform, so its moved-from state does not matter.
    return std::move(body_);
}

std::string ClickHouseHttp::execute(const std::string& sql, const ClickHouseSettings& settings,
                                    const ExternalTable* table) {
    CURL* curl = handle(curl_);
    ClickHouseSettings all = settings;
    all.emplace_back("enable_http_compression", "1");
    // The server keeps the answer until the query has finished, so that a failure half-way is
    // an HTTP error rather than a cut answer.
    all.emplace_back("wait_end_of_query", "1");
    std::unique_ptr<curl_mime, MimeDeleter> mime;
    // The table goes as a file part named after it; the _structure and _format settings tell the
    // server its columns and that its data is RowBinary.
    if (table != nullptr) {
        all.emplace_back(table->name + "_structure", table->structure);
        all.emplace_back(table->name + "_format", "RowBinary");
        mime.reset(curl_mime_init(curl));
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, table->name.c_str());
        curl_mime_filename(part, table->name.c_str());
        curl_mime_data(part, table->rowBinary.data(), table->rowBinary.size());
    }
    const std::string target = urlFor(sql, all);
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    if (mime) {
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
    } else {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
    }
    // mime is freed only after perform returns, so the multipart body lives through the transfer.
    return perform("request");
}

void ClickHouseHttp::insert(const std::string& sql, const std::string& gzipRows,
                            const ClickHouseSettings& settings) {
    CURL* curl = handle(curl_);
    const std::string target = urlFor(sql, settings);
    // The body is already gzip data; the header tells the server to inflate it.
    std::unique_ptr<curl_slist, SlistDeleter> headers(
        curl_slist_append(nullptr, "Content-Encoding: gzip"));
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so gzipRows must stay alive until perform returns, as the
    // caller's reference does.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, gzipRows.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(gzipRows.size()));
    // The server's reply to an insert is not used.
    perform("insert");
}

GzipBuffer::GzipBuffer() : stream_(new z_stream{}) {
    // Level 1: the server is on a fast link; most of the gain of gzip comes at its first level.
    if (deflateInit2(static_cast<z_stream*>(stream_), 1, Z_DEFLATED, 15 + 16, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        // The destructor does not run when the constructor throws, so the stream is freed here.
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
    // Each pass deflates into a 64 KiB chunk and appends what came out; a full chunk means more
    // output may wait, and with Z_FINISH the loop runs until deflate reports the stream's end.
    do {
        z->next_out = reinterpret_cast<Bytef*>(chunk);
        z->avail_out = sizeof(chunk);
        result = deflate(z, flush);
        // Only Z_STREAM_ERROR is fatal; Z_BUF_ERROR just means no progress was possible on this
        // pass.
        if (result == Z_STREAM_ERROR)
            throw FlowStoreError("gzip compression failed");
        out_.append(chunk, sizeof(chunk) - z->avail_out);
    } while (z->avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

void GzipBuffer::append(std::string_view data) {
    deflateAll(data, Z_NO_FLUSH);
}

const std::string& GzipBuffer::finish() {
    // Empty input with Z_FINISH flushes what deflate still holds and writes the gzip trailer.
    deflateAll({}, Z_FINISH);
    return out_;
}

}  // namespace flowstore

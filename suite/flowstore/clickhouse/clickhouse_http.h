// ClickHouse's HTTP interface through libcurl: statements, queries with a small external
// table of values, and RowBinary inserts; answers and inserts compressed when the server is on
// another machine. One connection, kept open between calls; not thread-safe (the store
// serialises calls). Every request ends within the URL's timeout (inserts: its insert
// timeout), answered or failed.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "suite/flowstore/clickhouse/clickhouse_url.h"

namespace flowstore {

using ClickHouseSettings = std::vector<std::pair<std::string, std::string>>;

// A temporary table sent along with a query: the query reads it as `name`.
struct ExternalTable {
    std::string name;
    std::string structure;  // "a Int64, b String"
    std::string rowBinary;  // its rows
};

class ClickHouseHttp {
  public:
    ClickHouseHttp(ClickHouseUrl url, ClickHouseCredentials credentials);
    ~ClickHouseHttp();
    ClickHouseHttp(const ClickHouseHttp&) = delete;
    ClickHouseHttp& operator=(const ClickHouseHttp&) = delete;

    // Runs the statement (tables named with their database) and gives the answer's body. Throws
    // FlowStoreError naming the server (never the credentials) when it cannot be reached, does
    // not answer within `timeout` (zero: the URL's timeout) or refuses the statement.
    std::string execute(const std::string& sql, const ClickHouseSettings& settings = {},
                        const ExternalTable* table = nullptr,
                        std::chrono::milliseconds timeout = {});

    // Runs a query as execute() does, and hands its answer to `sink` piece by piece as it
    // arrives instead of gathering it: for answers of many megabytes. An exception from the
    // sink ends the request and comes out of stream().
    using Sink = std::function<void(std::string_view piece)>;
    void stream(const std::string& sql, const ClickHouseSettings& settings,
                const ExternalTable* table, const Sink& sink);

    // Sends `sql` ("INSERT ... FORMAT RowBinary") with its rows, gzip-compressed when
    // compresses() says so, within the URL's insert timeout.
    void insert(const std::string& sql, const std::string& rows,
                const ClickHouseSettings& settings);

    // Another connection to the same server as the same user, for requests that run beside
    // this one's.
    ClickHouseHttp sibling() const { return ClickHouseHttp(url_, credentials_); }

    const ClickHouseUrl& url() const { return url_; }
    // Whether answers and inserted rows travel gzip-compressed: only from and to a server on
    // another machine.
    bool compresses() const { return compress_; }

  private:
    std::string urlFor(const std::string& sql, const ClickHouseSettings& settings);
    std::string request(const std::string& sql, const ClickHouseSettings& settings,
                        const ExternalTable* table, std::chrono::milliseconds timeout,
                        const Sink* sink);
    std::string perform(const std::string& what, std::chrono::milliseconds timeout,
                        const Sink* sink);

    ClickHouseUrl url_;
    ClickHouseCredentials credentials_;
    // Gzip at level 1 unless the server is on this machine.
    bool compress_;
    void* curl_;
    std::string body_;
};

// Gzip-compresses rows as they are added, so that a large batch waits in memory compressed.
class GzipBuffer {
  public:
    GzipBuffer();
    ~GzipBuffer();
    GzipBuffer(const GzipBuffer&) = delete;
    GzipBuffer& operator=(const GzipBuffer&) = delete;
    void append(std::string_view data);
    // The complete gzip stream; the buffer takes no more data afterwards.
    const std::string& finish();

  private:
    void deflateAll(std::string_view data, int flush);
    void* stream_;
    std::string out_;
};

}  // namespace flowstore

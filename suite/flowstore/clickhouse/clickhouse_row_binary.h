// ClickHouse's RowBinary format: little-endian fixed-size numbers and strings prefixed with
// their length as a LEB128 number. Rows go to the server in it and come back in it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "suite/flowstore/flow_query.h"

namespace flowstore {

class RowBinaryWriter {
  public:
    template <typename T>
    void number(T value) {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));  // the machine is little-endian, like the format
        out_.append(bytes, sizeof(T));
    }
    void text(std::string_view value) {
        std::uint64_t n = value.size();
        do {
            char byte = static_cast<char>(n & 0x7f);
            n >>= 7;
            if (n != 0)
                byte = static_cast<char>(byte | 0x80);
            out_ += byte;
        } while (n != 0);
        out_.append(value);
    }
    void bytes(const void* data, std::size_t size) {
        out_.append(static_cast<const char*>(data), size);
    }
    std::string& data() { return out_; }

  private:
    std::string out_;
};

// Throws FlowStoreError when the answer ends inside a row.
class RowBinaryReader {
  public:
    explicit RowBinaryReader(std::string_view in) : in_(in) {}
    bool atEnd() const { return pos_ == in_.size(); }

    template <typename T>
    T number() {
        T value;
        std::memcpy(&value, take(sizeof(T)).data(), sizeof(T));
        return value;
    }
    std::string_view text() { return take(count()); }
    // A length: of a String, or the number of an Array's elements that follow.
    std::uint64_t count() {
        std::uint64_t n = 0;
        for (int shift = 0;; shift += 7) {
            if (shift > 63)
                broken();
            const auto byte = static_cast<unsigned char>(take(1)[0]);
            n |= std::uint64_t{byte & 0x7fu} << shift;
            if ((byte & 0x80) == 0)
                break;
        }
        return n;
    }
    std::string_view take(std::uint64_t size) {
        if (size > in_.size() - pos_)
            broken();
        const std::string_view part = in_.substr(pos_, size);
        pos_ += size;
        return part;
    }

  private:
    [[noreturn]] static void broken() {
        throw FlowStoreError("ClickHouse's answer ended inside a row");
    }
    std::string_view in_;
    std::size_t pos_ = 0;
};

}  // namespace flowstore

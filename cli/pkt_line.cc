/*
 * Turns a byte stream into packets and back. The reader pulls input through the given function
 * into one fixed buffer, where pos_ to end_ marks the bytes not yet consumed, and takes each
 * packet in two steps, length digits first and then the whole packet. The writer only appends to a
 * string, which its caller sends.
 */
#include "cli/pkt_line.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "codec/hex_digits.h"

namespace zorvane {
namespace {

constexpr std::size_t kLengthDigits = 4;
constexpr std::size_t kMaxPacket = kMaxPacketData + kLengthDigits;
// Must be at least kMaxPacket, or Fill would run out of room before a large packet is complete.
constexpr std::size_t kBufferSize = std::size_t{1} << 16;

}  // namespace

PacketReader::PacketReader(ReadSome read) : read_(std::move(read)), buffer_(kBufferSize, '\0') {}

bool PacketReader::Fill(std::size_t count) {
  if (available() >= count) return true;
  // Keep what is left at the front, so that the largest packet always fits.
  std::memmove(buffer_.data(), buffer_.data() + pos_, available());
  end_ = available();
  pos_ = 0;
  while (end_ < count) {
    // May read past `count`; the surplus stays buffered for later packets.
    const std::size_t got = read_(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) return false;
    end_ += got;
  }
  return true;
}

PacketReader::Kind PacketReader::Next(std::string& data) {
  data.clear();
  if (!Fill(kLengthDigits)) {
    if (available() == 0) return Kind::kEnd;
    throw ProtocolError("git からの入力がパケットの長さの途中で終わりました");
  }
  std::size_t length = 0;
  for (std::size_t i = 0; i < kLengthDigits; ++i) {
    const int digit = kHexValues[static_cast<unsigned char>(buffer_[pos_ + i])];
    if (digit < 0) {
      throw ProtocolError("git からの入力が pkt-line ではありません (長さ \"" +
                          std::string(buffer_, pos_, kLengthDigits) + "\")");
    }
    // "000a" gives 10: four digits and six bytes of data.
    length = length * 16 + static_cast<std::size_t>(digit);
  }
  if (length == 0) {
    pos_ += kLengthDigits;
    return Kind::kFlush;
  }
  // 0001 and 0002 are the delimiters of git's protocol v2 for fetching,
  // never sent to a filter; 0003 and 0004 carry no data.
  if (length <= kLengthDigits || length > kMaxPacket) {
    throw ProtocolError("git からのパケットの長さ " + std::string(buffer_, pos_, kLengthDigits) +
                        " は使えません");
  }
  // `length` counts the digits, still unconsumed at pos_. Fill may move them to the front, so pos_
  // is read afresh afterwards.
  if (!Fill(length)) throw ProtocolError("git からの入力がパケットの途中で終わりました");
  data.assign(buffer_, pos_ + kLengthDigits, length - kLengthDigits);
  pos_ += length;
  return Kind::kData;
}

std::vector<std::string> PacketReader::NextList() {
  std::vector<std::string> lines;
  std::string data;
  for (;;) {
    switch (Next(data)) {
      case Kind::kFlush:
        return lines;
      case Kind::kEnd:
        throw ProtocolError("git からの入力がリストの途中で終わりました");
      case Kind::kData:
        if (data.ends_with('\n')) data.pop_back();
        // The moved-from string can be reused because Next clears it first.
        lines.push_back(std::move(data));
        break;
    }
  }
}

void PacketWriter::Packet(std::string_view data) {
  constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t length = data.size() + kLengthDigits;
  // Highest digit first: six bytes of data make length 10, written "000a".
  for (int shift = 12; shift >= 0; shift -= 4) bytes_ += kDigits[(length >> shift) & 0xF];
  bytes_.append(data);
}

void PacketWriter::Text(std::string_view line) {
  std::string data(line);
  data += '\n';
  Packet(data);
}

void PacketWriter::Data(std::string_view bytes) {
  while (!bytes.empty()) {
    // 70,000 bytes become packets of 65,516 and 4,484.
    const std::size_t take = std::min(bytes.size(), kMaxPacketData);
    Packet(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
}

void PacketWriter::Flush() { bytes_ += "0000"; }

}  // namespace zorvane

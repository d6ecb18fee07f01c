// git's pkt-line framing: each packet is four hexadecimal digits giving its
// length (those four included) and then its data; "0000" is a flush packet,
// which ends a list. Reading and writing go through functions given, so that
// the framing holds no system call.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

/// The most data one packet carries: 65,520 bytes less the four of the length.
inline constexpr std::size_t kMaxPacketData = 65516;

/// Input that breaks the framing or the conversation; what() is the message
/// for the user.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads up to `size` bytes into `data`, waiting for at least one; 0 at the
/// end of the input.
using ReadSome = std::function<std::size_t(char* data, std::size_t size)>;

/// Reads packets from a stream.
class PacketReader {
 public:
  explicit PacketReader(ReadSome read);

  enum class Kind {
    kData,   ///< a packet with data
    kFlush,  ///< "0000"
    kEnd,    ///< the input ended between packets
  };

  /// Reads the next packet into `data` (emptied first). Throws
  /// ProtocolError when the input ends inside a packet or a length is not
  /// one git writes (not hexadecimal, 0001 to 0004, or over 65,520).
  Kind Next(std::string& data);

  /// Reads a list of text lines up to its flush, each without its final
  /// line feed (git sends one, but need not). Throws ProtocolError when the
  /// input ends before the flush.
  std::vector<std::string> NextList();

 private:
  // Makes `count` bytes available at pos_; false when the input ends first
  // (then available() holds what there was).
  bool Fill(std::size_t count);
  std::size_t available() const { return end_ - pos_; }

  ReadSome read_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

/// Collects packets to be sent together.
class PacketWriter {
 public:
  /// One packet holding `line` and a line feed.
  void Text(std::string_view line);
  /// `bytes` in as many packets as they take (none when empty).
  void Data(std::string_view bytes);
  void Flush();
  /// The packets collected so far, which the caller sends and then clears.
  std::string& bytes() { return bytes_; }

 private:
  void Packet(std::string_view data);
  std::string bytes_;
};

}  // namespace zorvane

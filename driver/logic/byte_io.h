// Bounds-checked little-endian access to byte buffers that come from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

namespace pylo {

using ByteSpan = std::span<const std::byte>;
using MutableByteSpan = std::span<std::byte>;

// Reads an unsigned little-endian integer at `offset`, or nothing when it would not fit.
template <typename T>
requires std::is_unsigned_v<T> std::optional<T> LoadLe(ByteSpan bytes, std::size_t offset) {
  // The offset is checked first so that size - offset cannot wrap. For example, size 6 and offset
  // 4 leave 2 bytes, too few for a uint32_t.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    value |= static_cast<T>(std::to_integer<std::uint8_t>(bytes[offset + i])) << (8 * i);
  return value;
}

// Writes an unsigned little-endian integer at `offset`; false when it would not fit.
template <typename T>
requires std::is_unsigned_v<T>
bool StoreLe(MutableByteSpan bytes, std::size_t offset, T value) {
  // Same bound as LoadLe; on failure nothing is written.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bytes[offset + i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
  return true;
}

// Sequential reader: every read checks what remains, and the first failure sticks, so a
// chain of reads can be checked once at its end.
class ByteReader {
 public:
  // The reader only views the span; the bytes must outlive it.
  explicit ByteReader(ByteSpan bytes) : bytes_(bytes) {}

  bool U8(std::uint8_t& out) { return Read(out); }
  bool U16(std::uint16_t& out) { return Read(out); }
  bool U32(std::uint32_t& out) { return Read(out); }
  bool U64(std::uint64_t& out) { return Read(out); }
  // The 64-bit pattern is reinterpreted as a two's-complement value.
  bool S64(std::int64_t& out) {
    std::uint64_t raw = 0;
    if (!Read(raw)) return false;
    out = static_cast<std::int64_t>(raw);
    return true;
  }
  // Take advances first, then the copy reads the bytes just taken. The empty check keeps memcpy
  // away from a possibly null data pointer.
  bool Bytes(std::span<std::byte> out) {
    if (!Take(out.size())) return false;
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + position_ - out.size(), out.size());
    return true;
  }
  bool Chars(std::span<char> out) { return Bytes(std::as_writable_bytes(out)); }
  // An overrun sets the same sticky failure as any other read.
  bool Skip(std::size_t count) { return Take(count); }

  std::size_t Position() const { return position_; }
  // After a failure this reports 0, even though position_ has not moved.
  std::size_t Remaining() const { return failed_ ? 0 : bytes_.size() - position_; }
  bool Ok() const { return !failed_; }

 private:
  template <typename T>
  bool Read(T& out) {
    if (!Take(sizeof(T))) return false;
    // The optional cannot be empty here, because Take has already proved that sizeof(T) bytes
    // remain.
    out = *LoadLe<T>(bytes_, position_ - sizeof(T));
    return true;
  }
  bool Take(std::size_t count) {
    // position_ never passes size, so the subtraction cannot wrap. Once failed_ is set, every
    // later call fails without moving.
    if (failed_ || bytes_.size() - position_ < count) {
      failed_ = true;
      return false;
    }
    position_ += count;
    return true;
  }

  ByteSpan bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

// Sequential writer with the same sticky failure.
class ByteWriter {
 public:
  explicit ByteWriter(MutableByteSpan bytes) : bytes_(bytes) {}

  bool U8(std::uint8_t v) { return Write(v); }
  bool U16(std::uint16_t v) { return Write(v); }
  bool U32(std::uint32_t v) { return Write(v); }
  bool U64(std::uint64_t v) { return Write(v); }
  bool S64(std::int64_t v) { return Write(static_cast<std::uint64_t>(v)); }
  bool Bytes(ByteSpan in) {
    if (!Take(in.size())) return false;
    if (!in.empty()) std::memcpy(bytes_.data() + position_ - in.size(), in.data(), in.size());
    return true;
  }
  bool Chars(std::span<const char> in) { return Bytes(std::as_bytes(in)); }
  // Fills padding or reserved space, with the same bounds and sticky failure as the other writes.
  bool Zeros(std::size_t count) {
    if (!Take(count)) return false;
    if (count != 0) std::memset(bytes_.data() + position_ - count, 0, count);
    return true;
  }

  std::size_t Position() const { return position_; }
  bool Ok() const { return !failed_; }

 private:
  template <typename T>
  bool Write(T v) {
    if (!Take(sizeof(T))) return false;
    // This cannot fail, because Take has already reserved the room.
    StoreLe<T>(bytes_, position_ - sizeof(T), v);
    return true;
  }
  bool Take(std::size_t count) {
    if (failed_ || bytes_.size() - position_ < count) {
      failed_ = true;
      return false;
    }
    position_ += count;
    return true;
  }

  MutableByteSpan bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

}  // namespace pylo

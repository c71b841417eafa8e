/*
 * Packs frames and their fields into bytes and unpacks them again, with numbers in little-endian
 * order on any machine. EncodeFrame puts a length before kind, id and fields; FrameReader gathers
 * stream pieces of any size and yields a frame once it is whole. WireReader then walks the fields,
 * and its first failure makes the later reads fail too, so callers can read a whole record and
 * check once.
 */
#include "platform/remote/HelperWire.h"

#include <algorithm>

namespace hibernest {
namespace {

void PutLittleEndian(std::string& out, std::uint64_t value, std::size_t bytes) {
  // Lowest byte first: 0x1234 in four bytes becomes 34 12 00 00.
  for (std::size_t i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t GetLittleEndian(std::string_view bytes) {
  std::uint64_t value = 0;
  // Starts at the last byte, the highest one. Empty input gives 0, which is what U32 and U64
  // return after a failed Take. The cast keeps a byte such as 0xFF from being sign-extended over
  // the whole value.
  for (std::size_t i = bytes.size(); i-- > 0;) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  }
  return value;
}

}  // namespace

std::string EncodeFrame(const Frame& frame) {
  std::string out;
  out.reserve(kFrameHeader + kFrameKindAndId + frame.Fields.size());
  // The length leaves out the header itself: one kind byte, four id bytes and three bytes of
  // fields give 8.
  PutLittleEndian(out, kFrameKindAndId + frame.Fields.size(), kFrameHeader);
  out.push_back(static_cast<char>(frame.Kind));
  PutLittleEndian(out, frame.Id, 4);
  out += frame.Fields;
  return out;
}

void FrameReader::Append(std::string_view bytes) {
  if (!Broken()) Buffer_.append(bytes);
}

std::optional<Frame> FrameReader::Next() {
  if (Broken() || Buffer_.size() < kFrameHeader) return std::nullopt;
  const std::uint64_t length = GetLittleEndian(std::string_view(Buffer_).substr(0, kFrameHeader));
  // Checked before waiting for the body, so an excessive length is never buffered. The lower bound
  // makes sure that the kind and id read below exist.
  if (length > kMaxFrameBody || length < kFrameKindAndId) {
    Problem_ = "a frame of " + std::to_string(length) + " bytes (at most " +
               std::to_string(kMaxFrameBody) + ")";
    Buffer_.clear();
    return std::nullopt;
  }
  // The piece stays buffered, and the header is read again on the next call.
  if (Buffer_.size() < kFrameHeader + length) return std::nullopt;
  const std::string_view body = std::string_view(Buffer_).substr(kFrameHeader, length);
  Frame frame;
  frame.Kind = static_cast<FrameKind>(static_cast<std::uint8_t>(body[0]));
  frame.Id = static_cast<std::uint32_t>(GetLittleEndian(body.substr(1, 4)));
  frame.Fields.assign(body.substr(kFrameKindAndId));
  // body points into Buffer_, so everything needed from it has to be copied out before this.
  Buffer_.erase(0, kFrameHeader + length);
  return frame;
}

WireWriter& WireWriter::U8(std::uint8_t value) {
  Bytes_.push_back(static_cast<char>(value));
  return *this;
}

WireWriter& WireWriter::U32(std::uint32_t value) {
  PutLittleEndian(Bytes_, value, 4);
  return *this;
}

WireWriter& WireWriter::U64(std::uint64_t value) {
  PutLittleEndian(Bytes_, value, 8);
  return *this;
}

// The length counts bytes and no terminator is added.
WireWriter& WireWriter::Text(std::string_view value) {
  U32(static_cast<std::uint32_t>(value.size()));
  Bytes_.append(value);
  return *this;
}

WireWriter& WireWriter::Id(const Guid& value) {
  Bytes_.append(reinterpret_cast<const char*>(value.Bytes.data()), value.Bytes.size());
  return *this;
}

std::string_view WireReader::Take(std::size_t count) {
  // Position_ never passes the size, so the subtraction cannot wrap, while adding a large count to
  // Position_ could. With 10 bytes and position 7, asking for 4 fails because 3 are left.
  if (!Ok_ || Bytes_.size() - Position_ < count) {
    Ok_ = false;
    return {};
  }
  const std::string_view piece = Bytes_.substr(Position_, count);
  Position_ += count;
  return piece;
}

std::uint8_t WireReader::U8() {
  const std::string_view piece = Take(1);
  return piece.empty() ? 0 : static_cast<std::uint8_t>(piece[0]);
}

std::uint32_t WireReader::U32() { return static_cast<std::uint32_t>(GetLittleEndian(Take(4))); }

std::uint64_t WireReader::U64() { return GetLittleEndian(Take(8)); }

bool WireReader::Bool() {
  const std::uint8_t value = U8();
  // Only 0 and 1 are valid; another value fails the reader and returns false.
  if (value > 1) Ok_ = false;
  return value == 1;
}

std::string WireReader::Text() {
  const std::uint32_t length = U32();
  // Take compares the length with what is left before the string is built, so a huge length
  // allocates nothing.
  return std::string(Take(length));
}

Guid WireReader::Id() {
  Guid id;
  const std::string_view piece = Take(id.Bytes.size());
  // After a failed Take the piece is empty and id stays as it was constructed.
  std::copy(piece.begin(), piece.end(), id.Bytes.begin());
  return id;
}

}  // namespace hibernest

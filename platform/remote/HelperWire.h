#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "disk/Guid.h"

namespace hibernest {

// The privileged helper's protocol: length-prefixed frames over its standard
// input and output. A frame is a 4-byte little-endian body length, then the
// body: a kind byte, a 4-byte request id and the kind's fields. Each side reads
// only whole frames of at most kMaxFrameBody bytes; a longer one ends the
// conversation, since nothing after it can be trusted to start a frame.
constexpr std::uint32_t kHelperProtocolVersion = 4;
constexpr std::uint32_t kMaxFrameBody = 1u << 20;
constexpr std::size_t kFrameHeader = 4;
constexpr std::size_t kFrameKindAndId = 5;

// What a frame asks (window to helper) or answers (helper to window).
enum class FrameKind : std::uint8_t {
  Hello = 1,  // the protocol version; the answer carries the helper's drives
  DrivePath,
  LetterPath,
  QueryDeviceNumber,
  QueryGeometry,
  QueryLayout,
  QueryDeviceDescriptor,
  LogicalDrives,
  InterfacePaths,
  ReadSmbiosTable,
  PrivateFolder,
  WriteScript,
  Interpreter,
  StartInterpreter,  // answered once, then Output frames and one Exited frame
  RapidStartWakeup,  // a change of the wake-up settings (none: a read); the answer, their state
  ChangeRecord,      // a ChangeRecordAction, and a note to write; the answer, a text

  Reply = 0x80,  // the answer's fields
  Error,         // a text: why the request was refused
  Output,        // a piece of the running interpreter's output
  Exited,        // the interpreter's exit code
};

// What a ChangeRecord request does. The answer's text is the note for Read, and
// for Write and Clear why they failed (empty: done).
enum class ChangeRecordAction : std::uint8_t { Read = 0, Write, Clear };
// The longest note the helper keeps.
constexpr std::size_t kMaxChangeNote = 65536;

struct Frame {
  FrameKind Kind = FrameKind::Error;
  std::uint32_t Id = 0;
  std::string Fields;

  friend bool operator==(const Frame&, const Frame&) = default;
};

// The frame as it goes over the pipe.
std::string EncodeFrame(const Frame& frame);

// Cuts a byte stream into frames. Once a frame announces more than
// kMaxFrameBody bytes, or fewer than its kind and id take, the stream is broken
// for good and no further frame comes out.
class FrameReader {
 public:
  void Append(std::string_view bytes);
  std::optional<Frame> Next();
  bool Broken() const { return !Problem_.empty(); }
  const std::string& Problem() const { return Problem_; }
  // Bytes of a frame begun but not complete.
  bool Partial() const { return !Buffer_.empty(); }

 private:
  std::string Buffer_;
  std::string Problem_;
};

// Writes the fields of a frame.
class WireWriter {
 public:
  WireWriter& U8(std::uint8_t value);
  WireWriter& U32(std::uint32_t value);
  WireWriter& U64(std::uint64_t value);
  WireWriter& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
  WireWriter& I64(std::int64_t value) { return U64(static_cast<std::uint64_t>(value)); }
  WireWriter& Bool(bool value) { return U8(value ? 1 : 0); }
  WireWriter& Text(std::string_view value);  // a 4-byte length, then the bytes
  WireWriter& Id(const Guid& value);         // the 16 stored bytes
  const std::string& Bytes() const { return Bytes_; }
  std::string Take() { return std::move(Bytes_); }

 private:
  std::string Bytes_;
};

// Reads the fields of a frame. Every read past the end, or of a value out of
// its range, fails and makes every later read fail too: a caller checks Ok()
// (and AtEnd(), so that trailing bytes count as malformed) once at the end.
class WireReader {
 public:
  explicit WireReader(std::string_view bytes) : Bytes_(bytes) {}

  std::uint8_t U8();
  std::uint32_t U32();
  std::uint64_t U64();
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::int64_t I64() { return static_cast<std::int64_t>(U64()); }
  bool Bool();
  std::string Text();
  Guid Id();

  // Makes this and every later read fail: a field held a value out of its range.
  void Fail() { Ok_ = false; }

  bool Ok() const { return Ok_; }
  // Ok and nothing left over: the fields were exactly what was expected.
  bool AtEnd() const { return Ok_ && Position_ == Bytes_.size(); }

 private:
  std::string_view Take(std::size_t count);

  std::string_view Bytes_;
  std::size_t Position_ = 0;
  bool Ok_ = true;
};

}  // namespace hibernest

/*
 * Loads and queries an IP location table. The file is a zlib stream; inflated, it holds a count,
 * an area size, then the area of entries. Each entry is a low and high address bound, a one-byte
 * text length and that text in GBK. LoadLocationTable reads the file up to kMaxInflatedTable,
 * ParseLocationTable inflates it within a limit, and ParseLocationContent copies the area into a
 * LocationTable. LookupLocation finds an address's text and converts it to UTF-8. One process-wide
 * table sits behind a mutex and is handed out as shared pointers.
 */
#include "app/tools/ip_location.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>

#include "app/link/program_folder.h"
#include "driver/logic/byte_io.h"

namespace kest {
namespace {

// 4 + 4 + 1 = 9 bytes before each entry's text.
constexpr std::size_t kEntryHeader = 9;  // low bound, high bound, text length
constexpr std::size_t kInflateStep = 64 * 1024;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

class Inflater {
 public:
  // The zeroed z_stream leaves zalloc and zfree null, so zlib uses its default allocator; ready_
  // records whether setup worked.
  Inflater() : ready_(inflateInit(&stream_) == Z_OK) {}
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // The whole stream inflated, or why not.
  std::optional<std::vector<std::byte>> Run(std::span<const std::byte> input, std::size_t limit,
                                            std::string& error) {
    if (!ready_) return Fail(error, "zlib cannot be started");
    // avail_in is a uInt, so a larger input is refused rather than truncated.
    if (input.size() > UINT_MAX) return Fail(error, "the file is too large");
    stream_.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    std::vector<std::byte> output;
    for (;;) {
      // One byte beyond the limit tells a stream that ends there from one that goes on.
      const std::size_t room = std::min(kInflateStep, limit + 1 - output.size());
      const std::size_t before = output.size();
      output.resize(before + room);
      stream_.next_out = reinterpret_cast<Bytef*>(output.data() + before);
      stream_.avail_out = static_cast<uInt>(room);
      const int result = inflate(&stream_, Z_NO_FLUSH);
      // Shrinks to what inflate actually wrote.
      output.resize(before + room - stream_.avail_out);
      if (result == Z_STREAM_END && output.size() <= limit) return output;
      if (output.size() > limit) return Fail(error, "it inflates to more than the limit");
      // Z_BUF_ERROR means no progress was possible. Z_OK with all input used and output room left
      // means zlib waits for input that does not exist.
      if (result == Z_BUF_ERROR ||
          (result == Z_OK && stream_.avail_in == 0 && stream_.avail_out != 0))
        return Fail(error, "the zlib stream ends early");
      // Z_DATA_ERROR, Z_MEM_ERROR and the like.
      if (result != Z_OK) return Fail(error, "the zlib stream is damaged");
    }
  }

 private:
  static std::optional<std::vector<std::byte>> Fail(std::string& error, std::string reason) {
    error = std::move(reason);
    return std::nullopt;
  }

  z_stream stream_{};
  bool ready_;
};

struct Entry {
  std::uint32_t low, high;
  std::size_t textAt, textSize;
};

// The entry at `at`, or nothing when it would reach past the area.
std::optional<Entry> EntryAt(std::span<const std::byte> area, std::size_t at) {
  pylo::ByteReader reader(area.subspan(at));
  Entry entry{};
  std::uint8_t size = 0;
  if (!(reader.U32(entry.low) && reader.U32(entry.high) && reader.U8(size) && reader.Skip(size)))
    return std::nullopt;
  // The text is only located, not copied: the entry at 0 with 5 text bytes has its text at 9 and
  // the next entry at 14.
  entry.textAt = at + kEntryHeader;
  entry.textSize = size;
  return entry;
}

}  // namespace

std::optional<std::string> LocationTable::FindText(std::uint32_t address) const {
  const std::span<const std::byte> area(entries_);
  std::optional<Entry> last;  // no early exit: the last containing entry wins
  std::size_t at = 0;
  // Entries are walked in order, since each one's place depends on the text lengths before it.
  for (std::uint32_t i = 0; i < count_; ++i) {
    const auto entry = EntryAt(area, at);
    if (!entry) break;  // whatever the count says, the walk stays inside the area
    if (entry->low <= address && address <= entry->high) last = entry;
    at = entry->textAt + entry->textSize;
  }
  if (!last) return std::nullopt;
  const auto text = area.subspan(last->textAt, last->textSize);
  // Bytes are copied unchanged; conversion from GBK happens in LookupLocation.
  std::string found(text.size(), '\0');
  std::transform(text.begin(), text.end(), found.begin(),
                 [](std::byte b) { return static_cast<char>(b); });
  return found;
}

std::string LocationTable::LookupLocation(std::uint32_t address) const {
  const auto text = FindText(address);
  // No containing entry gives an empty string.
  return text ? GbkToUtf8(*text) : std::string();
}

LocationLoad ParseLocationContent(std::span<const std::byte> content) {
  pylo::ByteReader reader(content);
  std::uint32_t count = 0, areaSize = 0;
  if (!(reader.U32(count) && reader.U32(areaSize)))
    return {{}, "the table ends before its header does"};
  // The count is not checked against the area here; FindText stops at the area's end instead.
  // Bytes after the area are ignored.
  if (reader.Remaining() < areaSize) return {{}, "the table ends before its entries do"};
  std::vector<std::byte> area(areaSize);
  reader.Bytes(area);
  return {LocationTable(count, std::move(area)), {}};
}

LocationLoad ParseLocationTable(std::span<const std::byte> stream, std::size_t maxInflated) {
  std::string error;
  const auto content = Inflater().Run(stream, maxInflated, error);
  if (!content) return {{}, std::move(error)};
  return ParseLocationContent(*content);
}

namespace {

std::mutex programLocationsLock;
// Starts as an empty table, so ProgramLocations never hands out null.
std::shared_ptr<const LocationTable>& ProgramLocationsSlot() {
  static std::shared_ptr<const LocationTable> table = std::make_shared<const LocationTable>();
  return table;
}

}  // namespace

std::shared_ptr<const LocationTable> ProgramLocations() {
  std::lock_guard lock(programLocationsLock);
  // The returned shared_ptr keeps its table alive even after SetProgramLocations replaces the
  // slot.
  return ProgramLocationsSlot();
}

void SetProgramLocations(std::shared_ptr<const LocationTable> table) {
  std::lock_guard lock(programLocationsLock);
  // Null resets to an empty table.
  ProgramLocationsSlot() = table ? std::move(table) : std::make_shared<const LocationTable>();
}

LocationLoad LoadLocationTable() { return LoadLocationTable(ProgramFolder() + "IPC.DAT"); }

LocationLoad LoadLocationTable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file is a load with no table and no error.
  if (fd < 0 && errno == ENOENT) return {};  // no table shipped: every location is empty
  if (fd < 0) return {{}, path + ": cannot be opened"};
  // Room for the file as it stands (one byte more tells a file that grew past the limit), not
  // for the limit: zeroing 64 MB would cost more than inflating the table.
  struct stat status {};
  // A zero or unknown size (a pipe, a procfs file) starts from 64 KB.
  const std::size_t expected = ::fstat(fd, &status) == 0 && status.st_size > 0
                                   ? static_cast<std::size_t>(status.st_size)
                                   : kInflateStep;
  // A 1000-byte file gets a 1001-byte buffer; a read that fills it shows the file grew.
  std::vector<std::byte> bytes(std::min(expected, kMaxInflatedTable) + 1);
  std::size_t size = 0;
  bool failed = false;
  for (;;) {
    // A file that grows while it is read is read on, up to the limit.
    if (size == bytes.size() && bytes.size() <= kMaxInflatedTable)
      bytes.resize(std::min(bytes.size() * 2, kMaxInflatedTable + 1));
    if (size == bytes.size()) break;
    const ssize_t got = ::read(fd, bytes.data() + size, bytes.size() - size);
    if (got < 0 && errno == EINTR) continue;
    failed = got < 0;
    // 0 is end of file; a failed read stops with `failed` set.
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (failed) return {{}, path + ": cannot be read"};
  if (size > kMaxInflatedTable) return {{}, path + ": the file is too large"};
  bytes.resize(size);
  LocationLoad load = ParseLocationTable(bytes);
  // Inflate and parse errors are prefixed with the path, as the read errors are.
  if (!load.error.empty()) load.error = path + ": " + load.error;
  return load;
}

std::string GbkToUtf8(std::string_view gbk) {
  const iconv_t converter = iconv_open("UTF-8", "GBK");
  const bool usable = converter != reinterpret_cast<iconv_t>(-1);
  // A copy, because iconv takes a non-const char**.
  std::string input(gbk);
  char* in = input.data();
  std::size_t inLeft = input.size();
  std::string utf8;
  while (inLeft > 0) {
    if (usable) {
      char buffer[256];
      char* out = buffer;
      std::size_t outLeft = sizeof(buffer);
      // Converts as much as fits in 256 bytes; E2BIG only means the buffer filled, so the loop
      // goes on with the rest.
      const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
      const int error = errno;
      utf8.append(buffer, out);
      // Success consumes all input and ends the loop. EILSEQ or EINVAL, or no converter at all,
      // falls through to the byte-by-byte step.
      if (result != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    }
    // A sequence GBK does not have, or one cut off: mark it and go on after its first byte.
    if (static_cast<unsigned char>(*in) < 0x80)
      utf8 += *in;
    else
      utf8 += kReplacement;
    ++in;
    --inLeft;
  }
  if (usable) iconv_close(converter);
  return utf8;
}

}  // namespace kest

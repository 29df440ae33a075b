#include "native/song_tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace nw::native {

namespace {

// Files up to this size are read whole, so that tags at the end (ID3v1, an M4A's moov after its
// audio, a WAV's LIST after its data) are found; of a larger file only the start is read, where
// nearly every tag is.
constexpr std::size_t kWholeFileBytes = std::size_t{512} << 20;
constexpr std::size_t kLargeFileHeadBytes = std::size_t{64} << 20;

}  // namespace

SongTags readSongTags(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  // A FIFO or a device could block or never end; the decoder says what is wrong with such a file.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {};
  }
  const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
  std::vector<std::uint8_t> bytes(size <= kWholeFileBytes ? size : kLargeFileHeadBytes);
  // The file may have shrunk since: what was read is what there is.
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return level::readSongTags(bytes);
}

}  // namespace nw::native

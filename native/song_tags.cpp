#include "native/song_tags.h"

#include <sys/stat.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "native/ffmpeg_util.h"

namespace nw::native {

namespace {

// Larger embedded pictures are ignored rather than held: a cover is a few hundred KB.
constexpr int kMaxPictureBytes = 16 << 20;

std::string trimmed(const char* text) {
  const std::string s = text ? text : "";
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The first non-blank value of any of the keys (matched without regard to case) in any of
// the dictionaries: MP3, M4A and FLAC keep their tags on the file, OGG on the audio stream.
std::string tagText(const std::vector<const AVDictionary*>& dicts, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    for (const AVDictionary* d : dicts) {
      const AVDictionaryEntry* e = av_dict_get(d, key, nullptr, 0);
      if (e) {
        std::string v = trimmed(e->value);
        if (!v.empty()) return v;
      }
    }
  return "";
}

}  // namespace

SongTags readSongTags(const std::string& path) {
  av_log_set_level(AV_LOG_QUIET);
  SongTags tags;
  // Opening a FIFO or a device would block; the decoder says what is wrong with such a file.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return tags;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return tags;
  std::unique_ptr<AVFormatContext, AvCloser> fmt(raw);
  // Stream information is what fills in the tags of some containers (Ogg's comment packets).
  if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return tags;

  std::vector<const AVDictionary*> dicts = {fmt->metadata};
  const int audio = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (audio >= 0) dicts.push_back(fmt->streams[audio]->metadata);
  tags.title = tagText(dicts, {"title"});
  tags.artist = tagText(dicts, {"artist"});
  if (tags.artist.empty()) tags.artist = tagText(dicts, {"album_artist", "albumartist", "album artist"});

  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVStream* st = fmt->streams[i];
    if (!(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
    const AVPacket& pic = st->attached_pic;
    if (pic.size <= 0 || pic.size > kMaxPictureBytes) continue;
    tags.picture.assign(pic.data, pic.data + pic.size);
    break;
  }
  return tags;
}

}  // namespace nw::native

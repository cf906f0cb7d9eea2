// The video file: frames in the display's colours, enlarged by a whole
// factor, piped to ffmpeg as they are drawn; the music written alongside to
// a WAV file in a private folder and joined with the pictures at the end.
//
// Why a WAV file and not a second pipe: ffmpeg reads its inputs in an order
// of its own, so two pipes fed in lockstep from one thread can block each
// other; a file never blocks, and the music is known to the sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libraries/files/child_program.h"
#include "libraries/files/output_file.h"
#include "libraries/format_files/wav_file.h"

namespace capture {

enum class VideoKind { kNone, kMp4, kWebm, kMkv };

// The kind a file name's extension asks for (kNone when unknown).
VideoKind video_kind(const std::string& path);

class VideoOut {
public:
    VideoOut() = default;
    ~VideoOut() { discard(); }
    VideoOut(const VideoOut&) = delete;
    VideoOut& operator=(const VideoOut&) = delete;

    // Makes the private folder next to `path` and opens the music file there.
    // ffmpeg starts with the first frame, when the picture's size is known.
    bool begin(const std::string& path, VideoKind kind, int fps, int scale, const std::string& ffmpeg,
               std::string* error);
    void audio(const int16_t* samples, int frames);
    // Frame n of the timeline, with the display's colours (0x00RRGGBB).
    // Frames left out before it repeat the last picture.
    bool frame(int64_t n, const uint8_t* pixels, int width, int height, const uint32_t palette[256],
               std::string* error);
    // Pads the pictures to `frames`, ends the encoder and joins picture and
    // music into a temporary file beside the video's.
    bool finish(int64_t frames, std::string* error);
    // Renames the finished video into place and removes the private folder.
    bool commit(std::string* error);
    // Ends ffmpeg and removes everything made so far.
    void discard();
    bool active() const { return !folder_.empty(); }

private:
    bool start_encoder(std::string* error);
    bool write_frame(std::string* error);
    std::string failure(const std::string& what) const;

    std::string path_, folder_, ffmpeg_;
    VideoKind kind_ = VideoKind::kNone;
    int fps_ = 60, scale_ = 0;
    int out_w_ = 0, out_h_ = 0;  // the video's size
    int src_w_ = 0, src_h_ = 0;  // the size the column map was made for
    std::vector<int> column_;    // source column of each video column
    std::vector<uint8_t> rgb_;   // the video frame being written
    int64_t written_ = 0;
    tool::WavWriter music_;
    files::OutputFile joined_;  // the finished video until commit
    files::Child encoder_;
};

}  // namespace capture

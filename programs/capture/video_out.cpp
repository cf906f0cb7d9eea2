#include "programs/capture/video_out.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "programs/capture/capture.h"

namespace capture {

namespace {

bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

// The largest picture side the encoders take.
constexpr int kMaxSide = 8192;
// How many of ffmpeg's last lines a failure shows.
constexpr int kLogLines = 10;

// A file name as ffmpeg must be given it: ffmpeg reads "NAME:..." as one of
// its protocols and a leading '-' as an option, so every path goes with the
// plain-file protocol named.
std::string plain_file(const std::string& path) { return "file:" + path; }

}  // namespace

VideoKind video_kind(const std::string& path) {
    if (ends_with(path, ".mp4")) return VideoKind::kMp4;
    if (ends_with(path, ".webm")) return VideoKind::kWebm;
    if (ends_with(path, ".mkv")) return VideoKind::kMkv;
    return VideoKind::kNone;
}

bool VideoOut::begin(const std::string& path, VideoKind kind, int fps, int scale, const std::string& ffmpeg,
                     std::string* error) {
    path_ = path;
    kind_ = kind;
    fps_ = fps;
    scale_ = scale;
    ffmpeg_ = ffmpeg;
    // The private folder lies beside the file the video will replace (a
    // link's target), so the finished video is renamed within its folder; a
    // device or FIFO takes the video as it is joined, and the folder is made
    // in the temporary directory instead.
    files::OutputPlace place;
    if (!files::output_place(path, &place, error)) return false;
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path beside(place.path);
    std::string folder = place.streamed ? std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrin-video-XXXXXX"
                                        : (beside.has_parent_path() ? beside.parent_path().string() + "/" : std::string()) +
                                              "." + beside.filename().string() + ".part-XXXXXX";
    if (!mkdtemp(folder.data())) {
        *error = "cannot create a folder next to '" + path + "': " + std::strerror(errno);
        return false;
    }
    folder_ = folder;
    if (!music_.open(folder_ + "/music.wav", kSampleRate, error)) {
        discard();
        return false;
    }
    return true;
}

void VideoOut::audio(const int16_t* samples, int frames) { music_.write(samples, size_t(frames)); }

std::string VideoOut::failure(const std::string& what) const {
    const std::string tail = files::last_lines(folder_ + "/ffmpeg.log", kLogLines);
    return what + (tail.empty() ? "" : ":\n" + tail);
}

bool VideoOut::start_encoder(std::string* error) {
    std::vector<std::string> args = {
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
        "-video_size", std::to_string(out_w_) + "x" + std::to_string(out_h_), "-framerate", std::to_string(fps_),
        "-i", "pipe:0", "-an"};
    // 4:2:0 pictures need even sides: a black line or column is added where needed.
    const std::vector<std::string> even = {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p"};
    switch (kind_) {
        case VideoKind::kMp4:
            args.insert(args.end(), even.begin(), even.end());
            args.insert(args.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", "18"});
            break;
        case VideoKind::kWebm:
            args.insert(args.end(), even.begin(), even.end());
            args.insert(args.end(), {"-c:v", "libvpx-vp9", "-crf", "30", "-b:v", "0", "-row-mt", "1", "-deadline",
                                     "good", "-cpu-used", "4"});
            break;
        case VideoKind::kMkv:
        case VideoKind::kNone:
            args.insert(args.end(), {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0"});
            break;
    }
    // NUT keeps each frame's exact time (1 / fps); Matroska would round it to
    // milliseconds, and an MP4 made from that shows an odd frame rate.
    args.insert(args.end(), {"-f", "nut", "-y", plain_file(folder_ + "/picture.nut")});
    // A write to an encoder that has ended must come back as an error, not end us.
    signal(SIGPIPE, SIG_IGN);
    return files::start_child(ffmpeg_, args, folder_ + "/ffmpeg.log", true, &encoder_, error);
}

bool VideoOut::write_frame(std::string* error) {
    const uint8_t* p = rgb_.data();
    size_t left = rgb_.size();
    while (left > 0) {
        const ssize_t n = ::write(encoder_.input, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            files::finish_child(&encoder_);
            *error = failure("ffmpeg stopped taking frames");
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    ++written_;
    return true;
}

bool VideoOut::frame(int64_t n, const uint8_t* pixels, int width, int height, const uint32_t palette[256],
                     std::string* error) {
    if (n < written_) return true;  // this frame is in the video already
    if (out_w_ == 0) {
        // The first picture fixes the video's size: by default the smallest
        // whole enlargement that reaches 720 lines.
        const int factor = scale_ > 0 ? scale_ : (720 + height - 1) / height;
        if (int64_t(width) * factor > kMaxSide || int64_t(height) * factor > kMaxSide) {
            *error = "the video would be " + std::to_string(int64_t(width) * factor) + " x " +
                     std::to_string(int64_t(height) * factor) + " pixels; at most " + std::to_string(kMaxSide) +
                     " on a side (a smaller --scale?)";
            return false;
        }
        out_w_ = width * factor;
        out_h_ = height * factor;
        rgb_.assign(size_t(out_w_) * size_t(out_h_) * 3, 0);
        if (!start_encoder(error)) return false;
    }
    // Frames in which nothing was shown keep the previous picture.
    while (written_ < n)
        if (!write_frame(error)) return false;
    // Nearest neighbour; a picture of another size fills the frame, as the
    // display stretches every screen to its own size.
    if (width != src_w_ || height != src_h_) {
        src_w_ = width;
        src_h_ = height;
        column_.resize(size_t(out_w_));
        for (int x = 0; x < out_w_; ++x) column_[size_t(x)] = int(int64_t(x) * width / out_w_);
    }
    uint8_t colour[256][3];
    for (int i = 0; i < 256; ++i) {
        colour[i][0] = uint8_t(palette[i] >> 16);
        colour[i][1] = uint8_t(palette[i] >> 8);
        colour[i][2] = uint8_t(palette[i]);
    }
    const size_t stride = size_t(out_w_) * 3;
    int last_source = -1;
    for (int y = 0; y < out_h_; ++y) {
        const int sy = int(int64_t(y) * height / out_h_);
        uint8_t* dst = &rgb_[size_t(y) * stride];
        if (sy == last_source) {
            std::memcpy(dst, dst - stride, stride);
            continue;
        }
        last_source = sy;
        const uint8_t* row = pixels + size_t(sy) * size_t(width);
        for (int x = 0; x < out_w_; ++x) std::memcpy(dst + size_t(x) * 3, colour[row[column_[size_t(x)]]], 3);
    }
    return write_frame(error);
}

bool VideoOut::finish(int64_t frames, std::string* error) {
    if (!active()) return true;
    if (out_w_ == 0) {
        *error = "no frame was shown, so there is no video";
        discard();
        return false;
    }
    while (written_ < frames)
        if (!write_frame(error)) {
            discard();
            return false;
        }
    if (!music_.commit(error)) {
        *error = "cannot write the music for the video: " + *error;
        discard();
        return false;
    }
    if (files::finish_child(&encoder_) != 0) {
        *error = failure("ffmpeg could not encode the video");
        discard();
        return false;
    }
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                     "-i", plain_file(folder_ + "/picture.nut"), "-i", plain_file(folder_ + "/music.wav"),
                                     "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy"};
    // The video's place is opened first: a FIFO waits here for its reader.
    if (!joined_.open(path_, error)) {
        discard();
        return false;
    }
    const char* format = "matroska";
    switch (kind_) {
        case VideoKind::kMp4:
            // A stream cannot be gone back over to put the index first: it
            // gets a fragmented MP4, whose index travels with each fragment.
            args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-movflags",
                                     joined_.streamed() ? "+frag_keyframe+empty_moov" : "+faststart"});
            format = "mp4";
            break;
        case VideoKind::kWebm:
            args.insert(args.end(), {"-c:a", "libopus", "-b:a", "160k"});
            format = "webm";
            break;
        case VideoKind::kMkv:
        case VideoKind::kNone:
            args.insert(args.end(), {"-c:a", "flac"});
            break;
    }
    // ffmpeg writes the video over the temporary file made for it beside the
    // target, renamed into place by commit(); a device or FIFO it is handed
    // as its standard output.
    args.insert(args.end(), {"-f", format, "-y", joined_.streamed() ? "pipe:1" : plain_file(joined_.temporary())});
    files::Child mux;
    if (!files::start_child(ffmpeg_, args, folder_ + "/ffmpeg.log", false, &mux, error,
                            joined_.streamed() ? fileno(joined_.stream()) : -1)) {
        discard();
        return false;
    }
    if (files::finish_child(&mux) != 0) {
        *error = failure("ffmpeg could not join the picture and the music");
        discard();
        return false;
    }
    return true;
}

bool VideoOut::commit(std::string* error) {
    if (!joined_.commit(error)) {
        discard();
        return false;
    }
    discard();
    return true;
}

void VideoOut::discard() {
    if (encoder_.pid > 0) {
        kill(encoder_.pid, SIGTERM);
        files::finish_child(&encoder_);
    }
    music_.discard();
    joined_.discard();
    if (folder_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    folder_.clear();
}

}  // namespace capture
